/*
 * Loads the recordings store into memory as a list of Record, ordered by id. The file is first
 * read whole under a size limit, and its leading bytes choose one of two routes. A plain store is
 * opened by SQLite from disk and gets its schema completed when a table is absent; an encrypted
 * one is decrypted and handed to an in-memory database. Both routes end in the same row reader,
 * and SQLite failures on either leave as soravel::Error with the path in the message.
 */
#include "metadata/store.h"

#include "metadata/bounded_read.h"
#include "metadata/crypto.h"
#include "metadata/duration.h"
#include "metadata/error.h"
#include "metadata/json.h"

#include <QDir>
#include <QFileInfo>

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <array>
#include <cstring>
#include <string>

namespace soravel::metadata {

namespace {

// A plain store lacking one of these has the schema statements run on it before reading. The
// encrypted route insists on performances alone.
constexpr std::array<const char*, 3> STORE_TABLES = {"performances", "orchestras", "singers"};

// Column order of the row query below.
constexpr const char* SELECT_PERFORMANCES =
    "SELECT id, title, title_normalized, orchestra, orchestra_normalized, singers, "
    "singers_normalized, genre, sub_genre, date, year, length, alt_title_normalized "
    "FROM performances ORDER BY id";

// Used for error messages only; SQLite is given the UTF-8 form of the path instead.
std::string native(const QString& path)
{
    return QDir::toNativeSeparators(path).toStdString();
}

// NULL gives a null QString, so callers testing isEmpty() treat NULL and empty text alike.
QString text_of(const SQLite::Column& column)
{
    if (column.isNull())
        return {};
    // The text is fetched before the byte count because fetching may convert the cell: an integer
    // 180 becomes "180", and getBytes() then reports 3.
    const char* text = column.getText();
    return QString::fromUtf8(text, column.getBytes());
}

// NULL and blank text mean "no value"; without the blank check SQLite would convert "" to 0 and a
// record would get the year 0.
std::optional<int> int_of(const SQLite::Column& column)
{
    if (column.isNull() || (column.isText() && text_of(column).trimmed().isEmpty()))
        return std::nullopt;
    // SQLite converts other text by its leading digits, so "1938-05" yields 1938 and "abc" yields
    // 0.
    return column.getInt();
}

// One cell that does not parse aborts the whole load; the record id in the message tells which row
// to repair.
QStringList singers_of(const QString& cell, qint64 id, const QString& path)
{
    std::optional<QStringList> singers = parse_singers_json(cell, NonNameItems::Refuse);
    if (!singers)
        throw soravel::Error("recordings store " + native(path) + ": singers of record " +
                             std::to_string(id) + " are not a JSON array of names");
    return std::move(*singers);
}

// Opens the decrypted bytes as a read-only in-memory database. SQLite takes ownership of its own
// copy of the bytes, so nothing is ever written to a file.
void deserialize_into(SQLite::Database& db, QByteArray& plain)
{
    if (plain.isEmpty())
        return; // an empty database: it has no tables, reported by the caller
    const auto size = static_cast<sqlite3_int64>(plain.size());
    // The buffer has to come from SQLite's allocator, since FREEONCLOSE makes SQLite release it
    // with sqlite3_free.
    auto* buffer = static_cast<unsigned char*>(sqlite3_malloc64(static_cast<sqlite3_uint64>(size)));
    if (buffer == nullptr)
        throw soravel::Error("out of memory opening the recordings store");
    std::memcpy(buffer, plain.constData(), static_cast<std::size_t>(size));
    // Do not leave a second plain copy lying in freed heap memory.
    plain.fill('\0');
    // With FREEONCLOSE SQLite frees the buffer itself, also when deserialization fails.
    const int rc =
        sqlite3_deserialize(db.getHandle(), "main", buffer, size, size,
                            SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_READONLY);
    if (rc != SQLITE_OK)
        throw SQLite::Exception(db.getHandle(), rc);
}

std::vector<Record> read_performances(SQLite::Database& db, const QString& path)
{
    std::vector<Record> records;
    // Preparing fails if the table lacks a selected column, which load_records reports as an
    // unreadable store.
    SQLite::Statement query(db, SELECT_PERFORMANCES);
    while (query.executeStep()) {
        Record r;
        // Indices follow the SELECT list, so a column inserted in its middle shifts every index
        // after it.
        r.id = query.getColumn(0).getInt64();
        r.title = text_of(query.getColumn(1));
        r.title_norm = text_of(query.getColumn(2));
        r.orchestra = text_of(query.getColumn(3));
        r.orch_norm = text_of(query.getColumn(4));
        r.singers = singers_of(text_of(query.getColumn(5)), r.id, path);
        r.singers_norm = text_of(query.getColumn(6));
        r.genre = text_of(query.getColumn(7));
        r.sub_genre = text_of(query.getColumn(8));
        r.date = text_of(query.getColumn(9));
        r.year = int_of(query.getColumn(10));
        r.duration_s = parse_duration(text_of(query.getColumn(11)));
        r.alt_title_norm = text_of(query.getColumn(12));
        records.push_back(make_record(std::move(r)));
    }
    return records;
}

} // namespace

// Existing tables and their rows are kept, but IF NOT EXISTS also means that columns absent from
// an existing table are not added.
void create_store_schema(SQLite::Database& db)
{
    static constexpr std::array<const char*, 11> STATEMENTS = {
        "CREATE TABLE IF NOT EXISTS performances ("
        " id INTEGER NOT NULL PRIMARY KEY,"
        " title VARCHAR(500) NOT NULL,"
        " title_normalized VARCHAR(500) NOT NULL,"
        " orchestra VARCHAR(300),"
        " orchestra_normalized VARCHAR(300),"
        " singers TEXT,"
        " singers_normalized TEXT,"
        " genre VARCHAR(50),"
        " sub_genre VARCHAR(100),"
        " date VARCHAR(20),"
        " year INTEGER,"
        " length VARCHAR(20),"
        " search_key TEXT NOT NULL,"
        " alt_title VARCHAR(500),"
        " alt_title_normalized VARCHAR(500))",
        "CREATE INDEX IF NOT EXISTS ix_perf_title_norm ON performances (title_normalized)",
        "CREATE INDEX IF NOT EXISTS ix_perf_orch_norm ON performances (orchestra_normalized)",
        "CREATE INDEX IF NOT EXISTS ix_perf_search_key ON performances (search_key)",
        "CREATE INDEX IF NOT EXISTS ix_perf_genre ON performances (genre)",
        "CREATE INDEX IF NOT EXISTS ix_perf_year ON performances (year)",
        "CREATE INDEX IF NOT EXISTS ix_perf_alt_title_norm ON performances (alt_title_normalized)",
        "CREATE TABLE IF NOT EXISTS orchestras ("
        " id INTEGER NOT NULL PRIMARY KEY,"
        " name VARCHAR(300) NOT NULL,"
        " name_normalized VARCHAR(300) NOT NULL)",
        "CREATE INDEX IF NOT EXISTS ix_orch_name_norm ON orchestras (name_normalized)",
        "CREATE TABLE IF NOT EXISTS singers ("
        " id INTEGER NOT NULL PRIMARY KEY,"
        " name VARCHAR(300) NOT NULL,"
        " name_normalized VARCHAR(300) NOT NULL)",
        "CREATE INDEX IF NOT EXISTS ix_singer_name_norm ON singers (name_normalized)",
    };
    // All statements take effect together: an exception before commit() rolls back those already
    // run.
    SQLite::Transaction transaction(db);
    for (const char* statement : STATEMENTS)
        db.exec(statement);
    transaction.commit();
}

std::vector<Record> load_records(const QString& path)
{
    // A regular file of a sane size only: a FIFO or a device in its place would hang the start or
    // fill the memory.
    BoundedRead read = read_regular_file(path, MAX_DOCUMENT_BYTES);
    if (read.status == ReadStatus::Missing)
        throw soravel::Error("recordings store " + native(path) + " not found");
    if (!read.ok())
        throw soravel::Error("cannot read recordings store: " + read.error.toStdString());

    try {
        // The container magic decides; a plain store is read by SQLite from the file itself.
        if (!is_encrypted(read.bytes.left(16))) {
            // Only the leading bytes were needed here, so the copy is released before SQLite reads
            // the file.
            read.bytes.clear();
            // Write access is needed for completing the schema. Without OPEN_CREATE, a file that
            // vanished since the read above is an error, not a new empty store.
            SQLite::Database db(path.toUtf8().toStdString(), SQLite::OPEN_READWRITE);
            bool complete = true;
            for (const char* table : STORE_TABLES)
                complete = complete && db.tableExists(table);
            if (!complete)
                create_store_schema(db);
            return read_performances(db, path);
        }

        QByteArray plain;
        try {
            plain = decrypt(read.bytes);
        } catch (const AssetAuthError& e) {
            // Rethrown under its own type, so a caller can still tell an authentication failure
            // from other errors once the path is added.
            throw AssetAuthError("recordings store " + native(path) + ": " + e.what());
        } catch (const soravel::Error& e) {
            throw soravel::Error("recordings store " + native(path) + ": " + e.what());
        }

        // Serialized: a pipeline rebuild may load the store on a worker thread.
        SQLite::Database db(":memory:",
                            SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_FULLMUTEX);
        deserialize_into(db, plain);
        // Empty decrypted content also ends here, because deserialize_into then leaves the
        // database without tables.
        if (!db.tableExists("performances"))
            throw soravel::Error("recordings store " + native(path) + " has no performances table");
        return read_performances(db, path);
    } catch (const SQLite::Exception& e) {
        throw soravel::Error("cannot read recordings store " + native(path) + ": " + e.what());
    }
}

} // namespace soravel::metadata
