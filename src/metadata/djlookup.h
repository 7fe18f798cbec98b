#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

namespace soravel::metadata {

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
