#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <array>
#include <optional>

// What an audio file says about itself: its common tags and its embedded cover picture. Paths
// often come from a DJ application's database, so only a regular file with an audio extension
// (AUDIO_FILE_SUFFIXES) is ever opened; anything else, and any file the tag reader cannot read,
// gives an empty result. Neither function throws.
namespace soravel::metadata {

// The extensions, in lower case without the dot, of the audio files whose tags and cover are read:
// the one list for every place that decides whether a path is an audio file.
inline constexpr std::array<QLatin1StringView, 18> AUDIO_FILE_SUFFIXES = {
    QLatin1StringView("mp3"),  QLatin1StringView("flac"), QLatin1StringView("m4a"),
    QLatin1StringView("mp4"),  QLatin1StringView("aac"),  QLatin1StringView("alac"),
    QLatin1StringView("ogg"),  QLatin1StringView("oga"),  QLatin1StringView("opus"),
    QLatin1StringView("wav"),  QLatin1StringView("aif"),  QLatin1StringView("aiff"),
    QLatin1StringView("aifc"), QLatin1StringView("wma"),  QLatin1StringView("ape"),
    QLatin1StringView("wv"),   QLatin1StringView("mpc"),  QLatin1StringView("dsf")};

// Whether a path may be opened for its tags: an existing regular file (a link to one counts) whose
// extension, in any case, is in AUDIO_FILE_SUFFIXES. A path from a DJ database may name anything;
// opening a fifo or a device would block or read something that is not ours.
bool is_audio_file(const QString& path);

// Any of genre, release_date, title and artist (strings, first value of each tag, never empty).
QVariantMap read_file_tags(const QString& path);

// The bytes of the first embedded picture: an ID3v2 attached picture (MP3, WAV, AIFF, DSF), the
// FLAC picture list, the MP4 "covr" atom, a Vorbis-comment picture (Ogg, Opus), a "WM/Picture"
// attribute (WMA) or an APE "Cover Art" item (Monkey's Audio, WavPack, Musepack).
std::optional<QByteArray> read_cover_art(const QString& path);

} // namespace soravel::metadata
