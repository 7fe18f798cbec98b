#include "helper/track_info.h"

#include <QStringDecoder>

namespace soravel::helper {

QString decode_broadcast_text(QByteArrayView bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    return QString::fromLatin1(bytes);
}

QString clean_field(const QString& text)
{
    QString out = text;
    for (QChar& c : out) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    }
    return out.simplified();
}

std::optional<TrackInfo> make_track(const QString& artist, const QString& title)
{
    TrackInfo track{clean_field(artist), clean_field(title)};
    if (track.artist.isEmpty()) {
        static const QString SEPARATOR = QStringLiteral(" - ");
        const qsizetype at = track.title.indexOf(SEPARATOR);
        if (at >= 0) {
            track.artist = track.title.left(at).trimmed();
            track.title = track.title.mid(at + SEPARATOR.size()).trimmed();
        }
    }
    if (track.artist.isEmpty() && track.title.isEmpty())
        return std::nullopt;
    return track;
}

} // namespace soravel::helper
