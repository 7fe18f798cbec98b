#pragma once

#include "metadata/djlookup.h"

#include <QDateTime>
#include <QString>

#include <memory>
#include <mutex>

namespace SQLite {
class Database;
}

// The Traktor lookup for DJs without a readable collection file: an HTML export of the collection,
// made by hand in Traktor and imported once into a small SQLite cache that survives restarts.
namespace soravel::metadata {

// The cache file in the per-user data folder.
QString default_traktor_cache();

// Replaces the cache with the tracks of the HTML export at export_path and returns how many were
// stored. The export is read completely before the cache is touched, and the cache is replaced in
// one transaction: an unreadable export, one without a track table or without a single track, a
// file at cache_path that is not a cache this program made (html_cache.h) and a failing write
// raise soravel::Error and leave the previous file as it was.
int import_html(const QString& export_path, const QString& cache_path = default_traktor_cache());

// The audio file named by an export's location cell ("Volume:dir:…:file.mp3"): the path under
// <root>Volumes/<volume>/ when it exists, else under <root>, else empty. root ends with "/".
QString resolve_export_location(const QString& location, const QString& root = QStringLiteral("/"));

// Answers from the imported cache. It follows the cache by itself: a cache that appears, changes
// or disappears is noticed at the next lookup, so it never asks to be rebuilt.
class TraktorLookup : public DjLookup {
public:
    explicit TraktorLookup(const QString& db_path = default_traktor_cache());
    ~TraktorLookup() override;

    // genre, comment, comment2, release_date and file_path (all strings), or absent.
    std::optional<QVariantMap> lookup(const QString& title, const QString& artist) const override;

private:
    // The open cache, reopened when the file's modification time changes; null without a cache.
    SQLite::Database* current_db() const;

    QString m_db_path;
    mutable std::mutex m_mutex;
    mutable std::unique_ptr<SQLite::Database> m_db;
    mutable QDateTime m_db_mtime;
};

} // namespace soravel::metadata
