/*
 * Cleans artist and title into single-line text and builds a track from them; cleaning comes first
 * in make_track, so the separator search sees single blanks.
 */
#include "helper/track_info.h"

#include "metadata/text_decode.h"

namespace soravel::helper {

QString decode_broadcast_text(QByteArrayView bytes)
{
    // The listeners read now-playing files the same way, so a track reads alike whichever way
    // it arrives.
    return metadata::decode_dj_text(bytes);
}

QString clean_field(const QString& text)
{
    QString out = text;
    // simplified() leaves control characters such as NUL alone, so they become blanks first.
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
        // The first separator splits: "A - B - C" gives artist "A" and title "B - C".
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
