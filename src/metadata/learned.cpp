/*
 * Stores recordings taken from resolved results in a SQLite table and hands them back as records.
 * An upsert reduces a result to a natural key, looks that key up, then either raises the hit count
 * of the row found or inserts a new one, inside one transaction. Reading goes through the shared
 * store helpers, which shift the row ids into the learned range. upsert() and close() take the
 * same mutex.
 */
#include "metadata/learned.h"

#include "metadata/error.h"
#include "metadata/learning_store.h"
#include "metadata/normalize.h"

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Transaction.h>

namespace soravel::metadata {

namespace {

// Applied on each open, so IF NOT EXISTS leaves an existing table and its rows alone. nat_key is
// UNIQUE, so inserting a second row with the same key would fail.
constexpr const char* SCHEMA = R"sql(
CREATE TABLE IF NOT EXISTS learned_recordings (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    title TEXT NOT NULL,
    orchestra TEXT,
    singers TEXT,
    genre TEXT,
    sub_genre TEXT,
    date TEXT,
    year INTEGER,
    duration_s INTEGER,
    nat_key TEXT UNIQUE,
    source TEXT,
    hits INTEGER DEFAULT 1,
    created TEXT,
    updated TEXT
);
)sql";

// A trusted string often gives only the date; its leading four characters then name the year.
std::optional<int> year_of(const Resolution& res)
{
    if (res.year && *res.year != 0)
        return res.year;
    // "1941-05-03" gives 1941, while "May 1941" gives no year because "May " is not a number.
    if (res.date.size() >= 4) {
        bool ok = false;
        const int year = res.date.left(4).toInt(&ok);
        if (ok)
            return year;
    }
    return std::nullopt;
}

} // namespace

QString natural_key(const QString& title, const QString& orchestra, std::optional<int> year)
{
    // Year 0 counts as absent, so both cases end the key with a bare "|" and match the same row.
    const QString y = year && *year != 0 ? QString::number(*year) : QString();
    return normalize(title) + u'|' + normalize(orchestra) + u'|' + y;
}

QString learning_timestamp(const QDateTime& when)
{
    // The conversion must come first because the suffix is fixed text: 23:15:00 at +02:00 becomes
    // 21:15:00+00:00.
    return when.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")) +
           QStringLiteral("+00:00");
}

LearnedDB::LearnedDB(const QString& path) : m_path(path), m_db(learning::open_store(path, SCHEMA))
{
}

// Defined here because destroying the unique_ptr needs the complete Database type, which the
// header only declares.
LearnedDB::~LearnedDB() = default;

bool LearnedDB::is_open() const
{
    return m_db != nullptr;
}

SQLite::Database& LearnedDB::db() const
{
    if (!m_db)
        throw Error("The learned recordings store " + m_path.toStdString() + " is closed");
    return *m_db;
}

bool LearnedDB::upsert(const Resolution& res)
{
    const std::optional<int> year = year_of(res);
    const QString key = natural_key(res.title, res.orchestra, year);
    const QString now = learning_timestamp();

    std::lock_guard lock(m_mutex);
    try {
        // IMMEDIATE takes SQLite's write lock before the lookup, so another process cannot insert
        // the same key between the SELECT and the INSERT. An exception before commit() rolls the
        // work back when tx is destroyed.
        SQLite::Transaction tx(db(), SQLite::TransactionBehavior::IMMEDIATE);
        SQLite::Statement find(db(), "SELECT id FROM learned_recordings WHERE nat_key = ?");
        learning::bind_text(find, 1, key);
        if (find.executeStep()) {
            // A repeat changes only hits and updated; the other columns keep what the first result
            // stored.
            SQLite::Statement count(
                db(), "UPDATE learned_recordings SET hits = hits + 1, updated = ? WHERE id = ?");
            learning::bind_text(count, 1, now);
            count.bind(2, find.getColumn(0).getInt64());
            count.exec();
            tx.commit();
            return false;
        }
        SQLite::Statement insert(
            db(), "INSERT INTO learned_recordings (title, orchestra, singers, genre, sub_genre, "
                  "date, year, duration_s, nat_key, source, hits, created, updated) "
                  "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 'trusted_prefix', 1, ?, ?)");
        learning::bind_text(insert, 1, res.title);
        learning::bind_text(insert, 2, res.orchestra);
        learning::bind_text(insert, 3, learning::singers_json(res.singers));
        learning::bind_text(insert, 4, res.genre);
        learning::bind_text(insert, 5, res.sub_genre);
        learning::bind_text(insert, 6, res.date);
        learning::bind_int(insert, 7, year);
        learning::bind_int(insert, 8, res.duration_s);
        learning::bind_text(insert, 9, key);
        learning::bind_text(insert, 10, now);
        learning::bind_text(insert, 11, now);
        insert.exec();
        tx.commit();
        return true;
    } catch (const SQLite::Exception& e) {
        throw Error("Cannot write to the learned recordings store " + m_path.toStdString() + ": " +
                    e.what());
    }
}

std::vector<Record> LearnedDB::records() const
{
    try {
        return learning::read_records(db(),
                                      "SELECT id, title, orchestra, singers, genre, sub_genre, "
                                      "date, year, duration_s FROM learned_recordings ORDER BY id",
                                      LEARNED_ID_OFFSET);
    } catch (const SQLite::Exception& e) {
        throw Error("Cannot read the learned recordings store " + m_path.toStdString() + ": " +
                    e.what());
    }
}

qint64 LearnedDB::count() const
{
    try {
        SQLite::Statement query(db(), "SELECT COUNT(*) FROM learned_recordings");
        // COUNT(*) yields a row even for an empty table, so the step result needs no check.
        query.executeStep();
        return query.getColumn(0).getInt64();
    } catch (const SQLite::Exception& e) {
        throw Error("Cannot read the learned recordings store " + m_path.toStdString() + ": " +
                    e.what());
    }
}

void LearnedDB::close()
{
    // Waits for a running upsert() to finish, since its statements use the database released here.
    std::lock_guard lock(m_mutex);
    m_db.reset();
}

} // namespace soravel::metadata
