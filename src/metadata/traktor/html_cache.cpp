#include "metadata/traktor/html_cache.h"

#include "metadata/djlookup.h"
#include "metadata/error.h"
#include "metadata/normalize.h"
#include "metadata/sqlite_guard.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <QDir>
#include <QFileInfo>

#include <string>
#include <tuple>

namespace soravel::metadata {

namespace {

constexpr const char* SCHEMA = R"sql(
CREATE TABLE tracks (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    title TEXT NOT NULL,
    artist TEXT NOT NULL DEFAULT '',
    genre TEXT DEFAULT '',
    comment TEXT DEFAULT '',
    comment2 TEXT DEFAULT '',
    release_date TEXT DEFAULT '',
    path TEXT DEFAULT '',
    title_norm TEXT NOT NULL,
    artist_norm TEXT NOT NULL DEFAULT ''
);
CREATE INDEX ix_traktor_title_norm ON tracks (title_norm);
CREATE INDEX ix_traktor_artist_norm ON tracks (artist_norm);
)sql";

// Caches that carry the application id are of this version; earlier ones have 0 for both.
constexpr int CACHE_VERSION = 1;

// Every object of the schema with the text that created it: the cache's tables must be exactly
// ours, column for column.
using Signature = std::vector<std::tuple<std::string, std::string, std::string, QString>>;

Signature signature_of(SQLite::Database& db)
{
    Signature out;
    SQLite::Statement objects(db, "SELECT type, name, tbl_name, sql FROM sqlite_schema "
                                  "ORDER BY type, name");
    while (objects.executeStep())
        out.emplace_back(objects.getColumn(0).getString(), objects.getColumn(1).getString(),
                         objects.getColumn(2).getString(),
                         QString::fromStdString(objects.getColumn(3).getString()).simplified());
    return out;
}

const Signature& cache_signature()
{
    static const Signature signature = [] {
        SQLite::Database db(":memory:", SQLite::OPEN_READWRITE);
        db.exec(SCHEMA);
        return signature_of(db);
    }();
    return signature;
}

enum class CacheState { empty, ours };

class NotACache : public Error {
public:
    explicit NotACache(const QString& path)
        : Error(utf8(path) + " is not a Traktor lookup cache made by Soravel; it is left untouched")
    {
    }
};

// Throws Error, naming the file, when it is not a cache this program made.
CacheState recognise(SQLite::Database& db, const QString& path)
{
    require_plain_tables(db, path, {"tracks", "sqlite_sequence"});
    const int application_id = db.execAndGet("PRAGMA application_id").getInt();
    const int version = db.execAndGet("PRAGMA user_version").getInt();
    const Signature signature = signature_of(db);
    const bool unmarked = application_id == 0 && version == 0;
    const bool marked = application_id == TRAKTOR_CACHE_APPLICATION_ID && version == CACHE_VERSION;
    // A database with nothing in it has nothing to lose.
    if (signature.empty() && (unmarked || marked))
        return CacheState::empty;
    if ((unmarked || marked) && signature == cache_signature())
        return CacheState::ours;
    throw NotACache(path);
}

CacheState recognise_file(const QString& path)
{
    CacheState state = CacheState::empty;
    try {
        read_outside(path, [&](SQLite::Database& db) { state = recognise(db, path); });
    } catch (const NotACache&) {
        throw;
    } catch (const std::exception& e) {
        // Not a database at all, or one that holds a view, a trigger or a damaged page.
        throw Error(utf8(path) + " is not a Traktor lookup cache made by Soravel (" + e.what() +
                    "); it is left untouched");
    }
    return state;
}

} // namespace

void write_traktor_cache(const std::vector<ExportTrack>& tracks, const QString& cache_path)
{
    const QFileInfo info(cache_path);
    if (info.exists()) {
        if (!info.isFile())
            throw Error(utf8(cache_path) + " is not a file; it is left untouched");
        // Before the file is opened for writing, which would already leave side files beside a
        // database in WAL mode. A file with a rollback journal beside it is in no such mode, and
        // only a writing connection can roll that journal back to look inside.
        if (!QFileInfo::exists(cache_path + QLatin1String("-journal")))
            recognise_file(cache_path);
    } else if (!QDir().mkpath(info.absolutePath())) {
        throw Error("cannot create the folder " + utf8(info.absolutePath()));
    }
    try {
        SQLite::Database db(utf8(info.absoluteFilePath()),
                            SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        guard_connection(db);
        db.setBusyTimeout(2000);
        // Dropping, recreating and filling in one transaction: readers see the old tracks or the
        // new ones, and a failure anywhere leaves the old ones.
        SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
        // Again under the write lock: the file may have been replaced since it was looked at.
        recognise(db, cache_path);
        db.exec("DROP TABLE IF EXISTS tracks");
        db.exec(SCHEMA);
        db.exec("PRAGMA application_id = " + std::to_string(TRAKTOR_CACHE_APPLICATION_ID));
        db.exec("PRAGMA user_version = " + std::to_string(CACHE_VERSION));
        SQLite::Statement insert(db, "INSERT INTO tracks (title, artist, genre, comment, comment2, "
                                     "release_date, path, title_norm, artist_norm) "
                                     "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
        for (const ExportTrack& t : tracks) {
            int index = 0;
            for (const QString* value : {&t.title, &t.artist, &t.genre, &t.comment, &t.comment2,
                                         &t.release_date, &t.location})
                insert.bind(++index, value->toStdString());
            insert.bind(++index, dj_title_key(t.title).toStdString());
            insert.bind(++index, dj_artist_key(t.artist).toStdString());
            insert.exec();
            insert.reset();
        }
        transaction.commit();
    } catch (const SQLite::Exception& e) {
        throw Error("cannot write the Traktor cache " + utf8(cache_path) + ": " + e.what());
    }
}

std::unique_ptr<SQLite::Database> open_traktor_cache(const QString& cache_path)
{
    if (!QFileInfo(cache_path).isFile())
        throw Error(utf8(cache_path) + " does not exist");
    // Looked at first without locks: a foreign database in WAL mode must not get side files.
    recognise_file(cache_path);
    try {
        // Then through the locks, so that a lookup never reads an import half-way.
        std::unique_ptr<SQLite::Database> db = open_outside(cache_path, OutsideOpen::read_only);
        db->setBusyTimeout(2000);
        recognise(*db, cache_path);
        return db;
    } catch (const SQLite::Exception& e) {
        throw Error("cannot read the Traktor cache " + utf8(cache_path) + ": " + e.what());
    }
}

void check_traktor_cache(const QString& cache_path)
{
    open_traktor_cache(cache_path);
}

} // namespace soravel::metadata
