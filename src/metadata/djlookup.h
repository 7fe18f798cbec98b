#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

namespace soravel::metadata {

// The keys every DJ-application lookup indexes and searches by: the normalized title, and the
// normalized display form of the artist so that 'Modelo, Juan' and 'Juan Modelo' meet. An empty
// artist gives an empty artist key.
QString dj_title_key(const QString& title);
QString dj_artist_key(const QString& artist);
// One text key for a (title key, artist key) pair. normalize() turns "|" into a word break, so
// the separator cannot occur inside either key.
QString dj_pair_key(const QString& title_key, const QString& artist_key);

// Modification time of a regular file in milliseconds since the epoch, absent when there is no
// such file; how the providers tell that their source changed.
std::optional<qint64> file_modified_ms(const QString& path);

// A DJ application's own knowledge of a track (its database entry), looked up by the title and
// artist the listener reported. Providers are built off the GUI thread and then only read there.
class DjLookup {
public:
    virtual ~DjLookup() = default;

    // The entry's metadata map (genre, release_date, year, duration_s, comment, comment2, album,
    // file_path — whichever the provider knows), or absent when the track is unknown.
    virtual std::optional<QVariantMap> lookup(const QString& title, const QString& artist) const = 0;

    // Whether the provider can tell that its source changed; only then is needs_reload() asked.
    virtual bool can_reload() const { return false; }
    // The source file changed since the provider was built: a new one should be built.
    virtual bool needs_reload() const { return false; }
};

} // namespace soravel::metadata
