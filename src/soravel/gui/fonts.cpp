#include "soravel/gui/fonts.h"

#include <QFont>
#include <QStringList>

namespace soravel::gui {

QFont display_font(int point_size, bool italic, bool bold)
{
    QFont font(DISPLAY_FAMILY);
    font.setPointSize(point_size);
    font.setItalic(italic);
    font.setBold(bold);
    return font;
}

void install_font_substitutions()
{
    // Gelasio is drawn to Georgia's metrics; DejaVu Serif (always installed on Debian) is the
    // closest common screen serif with a similar large x-height.
    QFont::insertSubstitutions(DISPLAY_FAMILY, {QStringLiteral("Gelasio"),
                                                QStringLiteral("DejaVu Serif"),
                                                QStringLiteral("Liberation Serif")});
    const QStringList mono{QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono")};
    QFont::insertSubstitutions(QStringLiteral("SF Mono"), mono);
    QFont::insertSubstitutions(QStringLiteral("Menlo"), mono);
}

} // namespace soravel::gui
