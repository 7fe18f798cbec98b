/*
 * Opens SQLite store files and moves values between Qt types and SQL columns. Opening creates the
 * folder, then the file, then the tables; afterwards the bind helpers fill statements and
 * read_records() turns rows back into records. SQLite errors are translated only while opening;
 * the other functions let them through to the caller.
 */
#include "metadata/learning_store.h"

#include "metadata/error.h"
#include "metadata/json.h"

#include <SQLiteCpp/Exception.h>

#include <QDir>
#include <QFileInfo>

namespace soravel::metadata::learning {

void ensure_parent_dir(const QString& path)
{
    const QString dir = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(dir))
        throw Error("Cannot create the folder " + dir.toStdString());
}

std::unique_ptr<SQLite::Database> open_store(const QString& path, const char* schema)
{
    ensure_parent_dir(path);
    try {
        auto db = std::make_unique<SQLite::Database>(path.toStdString(),
                                                     SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        // Another copy of the application may hold the file for a moment; never wait unbounded.
        db->setBusyTimeout(2000);
        // Runs after the timeout is set, so a lock held by another process is waited for here too,
        // up to two seconds. SQLite reads the file's content only when first needed, so a file
        // that is not a database fails here, inside the try.
        db->exec(schema);
        return db;
    } catch (const SQLite::Exception& e) {
        throw Error("Cannot open the learning store " + path.toStdString() + ": " + e.what());
    }
}

QString singers_json(const QStringList& singers)
{
    return QString::fromUtf8(write_json(json_names(singers)));
}

// An empty string is stored as empty text, not NULL, so a NOT NULL column accepts it.
void bind_text(SQLite::Statement& stmt, int index, const QString& text)
{
    stmt.bind(index, text.toStdString());
}

void bind_int(SQLite::Statement& stmt, int index, std::optional<int> value)
{
    if (value)
        stmt.bind(index, *value);
    else
        stmt.bind(index);
}

QString column_text(const SQLite::Statement& stmt, int index)
{
    const SQLite::Column col = stmt.getColumn(index);
    if (col.isNull())
        return {};
    return QString::fromUtf8(static_cast<const char*>(col.getBlob()), col.getBytes());
}

std::optional<int> column_int(const SQLite::Statement& stmt, int index)
{
    const SQLite::Column col = stmt.getColumn(index);
    // getInt() would return 0 for NULL, making an absent value look like a stored zero.
    if (col.isNull())
        return std::nullopt;
    return col.getInt();
}

std::vector<Record> read_records(SQLite::Database& db, const char* sql, qint64 id_offset)
{
    std::vector<Record> records;
    SQLite::Statement query(db, sql);
    while (query.executeStep()) {
        Record r;
        // Row 7 with an offset of 20'000'000 becomes id 20'000'007.
        r.id = id_offset + query.getColumn(0).getInt64();
        r.title = column_text(query, 1);
        r.orchestra = column_text(query, 2);
        // A damaged cell costs the row its singers, not the whole store.
        r.singers = parse_singers_json(column_text(query, 3)).value_or(QStringList());
        r.genre = column_text(query, 4);
        r.sub_genre = column_text(query, 5);
        r.date = column_text(query, 6);
        r.year = column_int(query, 7);
        r.duration_s = column_int(query, 8);
        records.push_back(make_record(std::move(r)));
    }
    return records;
}

} // namespace soravel::metadata::learning
