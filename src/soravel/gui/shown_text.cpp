#include "soravel/gui/shown_text.h"

#include "metadata/normalize.h"

#include <algorithm>

namespace soravel::gui {

QString shown_text(const QString& text, qsizetype max_length)
{
    max_length = std::max<qsizetype>(max_length, 1);
    // Controls could hide in any length of text: look at a bounded slice only, ample for what
    // is kept once they are gone.
    QString out = metadata::strip_direction_controls(
        QStringView(text).first(std::min(text.size(), 4 * max_length + 4)));
    for (QChar& c : out) {
        if (c.category() == QChar::Other_Control)
            c = QChar(u' ');
    }
    if (out.size() <= max_length)
        return out;
    out.truncate(max_length - 1);
    if (!out.isEmpty() && out.back().isHighSurrogate())
        out.chop(1);
    out.append(QChar(0x2026));
    return out;
}

} // namespace soravel::gui
