#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace soravel::helper {

// One now-playing announcement, what the output file shows. Each announcement stands on its own:
// a new one replaces the previous track's fields, it never completes them.
struct TrackInfo {
    QString artist;
    QString title;

    bool operator==(const TrackInfo&) const = default;
};

// Broadcasters are meant to send UTF-8, but older encoders send Latin-1 or Windows-1252; what is
// not valid UTF-8 is read as Windows-1252 (metadata::decode_dj_text) so that accented names
// survive instead of turning into replacement marks.
QString decode_broadcast_text(QByteArrayView bytes);

// Control characters and runs of white space become single blanks, the ends are trimmed: the
// output file holds one line whatever the broadcaster sends.
QString clean_field(const QString& text);

// The announcement for an artist and a title, either possibly empty. A title without an artist that
// holds " - " is "artist - title" (how stream titles are usually written). Absent when neither
// names anything (for instance a header that carries only an encoder name).
std::optional<TrackInfo> make_track(const QString& artist, const QString& title);

} // namespace soravel::helper
