#pragma once

#include <QString>

#include <memory>
#include <vector>

namespace SQLite {
class Database;
}

// The SQLite cache that an imported Traktor HTML export lives in. Its path can be any file the DJ
// (or a script) names, so the file there may be anything: only a cache this program made is ever
// written or read. Such a cache holds exactly its `tracks` table with its two indexes and carries
// the cache's application id; caches of earlier versions carry no id and are recognised by their
// tables alone.
namespace soravel::metadata {

// One track row of an export, as the cache stores it.
struct ExportTrack {
    QString title;
    QString artist;
    QString genre;
    QString comment;
    QString location;
    QString release_date;
    QString comment2;
};

// The id the cache carries in its file header, "SoTr".
constexpr int TRAKTOR_CACHE_APPLICATION_ID = 0x536F5472;

// Replaces the cache's tracks with `tracks` in one transaction, creating the file (and its folder)
// when there is none: readers see the old tracks or the new ones, and a failure anywhere leaves
// the old ones. An existing file that is not a cache this program made (a session file, another
// program's database, any other file) is refused with Error and left untouched.
void write_traktor_cache(const std::vector<ExportTrack>& tracks, const QString& cache_path);

// An existing cache opened read-only for lookups, guarded like every file from elsewhere. Throws
// Error saying why when there is no file or it is not a cache this program made.
std::unique_ptr<SQLite::Database> open_traktor_cache(const QString& cache_path);
// The same test without keeping the connection: throws Error saying why the file is not a cache.
void check_traktor_cache(const QString& cache_path);

} // namespace soravel::metadata
