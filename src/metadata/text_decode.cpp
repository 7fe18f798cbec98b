#include "metadata/text_decode.h"

#include <QStringDecoder>

namespace soravel::metadata {

DecodedText decode_user_text(const QByteArray& data)
{
    DecodedText out;
    if (const auto bom = QStringConverter::encodingForData(data);
        bom && *bom != QStringConverter::Utf8) {
        QStringDecoder decoder(*bom, QStringConverter::Flag::Stateless);
        out.text = decoder.decode(data);
        return out;
    }

    // Stateless, so an incomplete sequence at the very end is an error rather than held back.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    out.text = utf8.decode(data);
    if (!utf8.hasError())
        return out;

    out.text.clear();
    // The byte-order mark goes before the lines are read, whichever encoding the first one has.
    qsizetype start = data.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (start < data.size()) {
        qsizetype end = data.indexOf('\n', start);
        end = end < 0 ? data.size() : end + 1;
        const QByteArrayView line(data.constData() + start, end - start);
        QStringDecoder line_utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        QString text = line_utf8.decode(line);
        if (line_utf8.hasError()) {
            text = decode_windows_1252(line);
            ++out.legacy_lines;
        }
        out.text += text;
        start = end;
    }
    return out;
}

} // namespace soravel::metadata
