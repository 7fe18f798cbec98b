#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <optional>

// What an audio file says about itself: its common tags and its embedded cover picture. Paths
// often come from a DJ application's database, so only a regular file with an audio extension
// (mp3, flac, m4a, mp4, aac, ogg, oga, opus, wav, aif, aiff) is ever opened; anything else, and
// any file the tag reader cannot read, gives an empty result. Neither function throws.
namespace soravel::metadata {

// Any of genre, release_date, title and artist (strings, first value of each tag, never empty).
QVariantMap read_file_tags(const QString& path);

// The bytes of the first embedded picture: an ID3v2 attached picture (MP3, WAV, AIFF), the FLAC
// picture list, the MP4 "covr" atom or a Vorbis-comment picture (Ogg, Opus).
std::optional<QByteArray> read_cover_art(const QString& path);

} // namespace soravel::metadata
