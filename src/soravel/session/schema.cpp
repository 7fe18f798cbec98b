/*
 * Prepares the SQLite connection and tables of a session file and converts timestamps and string
 * lists to and from their stored text. A new connection goes through configure_session_connection
 * first and ensure_session_schema second, because the journal mode cannot be switched inside the
 * transaction the latter opens. Table creation leaves existing tables as they are; a separate step
 * adds the one column that may be missing. format_timestamp and parse_timestamp belong together
 * and must agree on the text format.
 */
#include "soravel/session/schema.h"

#include "metadata/json.h"

#include <SQLiteCpp/SQLiteCpp.h>

namespace soravel {

namespace {

// ended_at may be null, so a row can be written before the end is known; started_at is required
// from the start.
const char* const CREATE_SESSIONS = "CREATE TABLE IF NOT EXISTS sessions ("
                                    "id INTEGER NOT NULL PRIMARY KEY, "
                                    "app_version VARCHAR(50), "
                                    "dj_name VARCHAR(200), "
                                    "venue VARCHAR(200), "
                                    "milonga_name VARCHAR(200), "
                                    "tanda_cycle TEXT, "
                                    "started_at DATETIME NOT NULL, "
                                    "ended_at DATETIME)";

// is_open has no default here, so an insert into a newly created table must supply it. Files that
// gain the column through the migration below have a default of 0.
const char* const CREATE_TANDAS = "CREATE TABLE IF NOT EXISTS tandas ("
                                  "id INTEGER NOT NULL PRIMARY KEY, "
                                  "session_id INTEGER NOT NULL REFERENCES sessions (id), "
                                  "sequence INTEGER NOT NULL, "
                                  "automaton_position INTEGER, "
                                  "genre VARCHAR(50) NOT NULL, "
                                  "name VARCHAR(300) NOT NULL, "
                                  "is_name_custom BOOLEAN NOT NULL, "
                                  "year INTEGER, "
                                  "is_date_custom BOOLEAN NOT NULL, "
                                  "is_open BOOLEAN NOT NULL, "
                                  "started_at DATETIME NOT NULL, "
                                  "ended_at DATETIME)";

// tanda_id and order_in_tanda may be null, which allows a track that belongs to no tanda.
const char* const CREATE_TRACKS = "CREATE TABLE IF NOT EXISTS tracks ("
                                  "id INTEGER NOT NULL PRIMARY KEY, "
                                  "session_id INTEGER NOT NULL REFERENCES sessions (id), "
                                  "tanda_id INTEGER REFERENCES tandas (id), "
                                  "session_sequence INTEGER NOT NULL, "
                                  "order_in_tanda INTEGER, "
                                  "title VARCHAR(500) NOT NULL, "
                                  "orchestra VARCHAR(300), "
                                  "genre VARCHAR(50), "
                                  "sub_genre VARCHAR(100), "
                                  "singers TEXT, "
                                  "year INTEGER, "
                                  "date VARCHAR(20), "
                                  "match_score FLOAT, "
                                  "is_cortina BOOLEAN NOT NULL, "
                                  "duration_s INTEGER, "
                                  "record_id INTEGER, "
                                  "margin FLOAT, "
                                  "file_path VARCHAR(1000), "
                                  "played_at DATETIME NOT NULL)";

// Looks for tables only, so an index or view of that name does not count. A returned row means the
// table exists.
bool table_exists(SQLite::Database& db, const char* name)
{
    SQLite::Statement query(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
    query.bind(1, name);
    return query.executeStep();
}

} // namespace

void configure_session_connection(SQLite::Database& db)
{
    // First, so that even switching the journal mode waits for another connection opening or
    // writing the same file instead of failing with "database is locked".
    db.setBusyTimeout(5000);
    // journal_mode cannot change inside a transaction, so this runs on the bare connection.
    db.exec("PRAGMA journal_mode=WAL");
    // In WAL mode this syncs at checkpoints and not at each commit. A power cut can lose the
    // latest commits but does not corrupt the file.
    db.exec("PRAGMA synchronous=NORMAL");
}

void ensure_session_schema(SQLite::Database& db)
{
    // IMMEDIATE: two connections opening a new file at once must not both read "no table" and then
    // fail to upgrade to writing.
    SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
    if (!table_exists(db, "sessions"))
        db.exec(CREATE_SESSIONS);
    // The indexes are created only together with their table, so a table that already exists is
    // left without them if it lacks them.
    if (!table_exists(db, "tandas")) {
        db.exec(CREATE_TANDAS);
        db.exec("CREATE INDEX IF NOT EXISTS ix_tanda_session_seq ON tandas (session_id, sequence)");
    }
    if (!table_exists(db, "tracks")) {
        db.exec(CREATE_TRACKS);
        db.exec("CREATE INDEX IF NOT EXISTS ix_track_tanda_id ON tracks (tanda_id)");
        db.exec("CREATE INDEX IF NOT EXISTS ix_track_played_at ON tracks (played_at)");
    }

    // Additive migration: files of older versions gain the columns they lack.
    bool has_columns = false;
    // Both flags come from one pass over the column list. The check also runs for a table created
    // just above, which already has is_open and so is not altered.
    bool has_is_open = false;
    SQLite::Statement columns(db, "SELECT name FROM pragma_table_info('tandas')");
    while (columns.executeStep()) {
        has_columns = true;
        if (columns.getColumn(0).getString() == "is_open")
            has_is_open = true;
    }
    // Ends the read of the table's columns before the table itself is altered.
    columns.reset();
    // SQLite accepts a new NOT NULL column only with a non-null default. Existing rows get 0, so
    // old tandas count as closed.
    if (has_columns && !has_is_open)
        db.exec("ALTER TABLE tandas ADD COLUMN is_open BOOLEAN NOT NULL DEFAULT 0");
    // Without this commit the transaction rolls back when it goes out of scope. An exception above
    // therefore leaves the file as it was, not half migrated.
    transaction.commit();
}

QString format_timestamp(const QDateTime& time)
{
    const QDateTime local = time.toLocalTime();
    // Qt formats milliseconds only, so three zeros fill up the six digits: 21:05:07.250 is stored
    // as 21:05:07.250000. The fixed width lets the text sort by local clock time. The time passed
    // in must be valid.
    return local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) + QLatin1String("000");
}

std::optional<QDateTime> parse_timestamp(const QString& text)
{
    QString value = text.trimmed();
    if (value.isEmpty())
        return std::nullopt;
    value.replace(QLatin1Char(' '), QLatin1Char('T'));
    // Qt reads at most milliseconds; the stored microseconds are cut to them.
    const qsizetype dot = value.indexOf(QLatin1Char('.'));
    if (dot >= 0) {
        qsizetype end = dot + 1;
        while (end < value.size() && value.at(end).isDigit())
            ++end;
        // Cuts only the digits beyond the third and keeps whatever follows them. With the dot at
        // 19 and six digits, end is 26, so three characters are removed from position 23 and
        // ".250000" becomes ".250".
        if (end - dot - 1 > 3)
            value.remove(dot + 4, end - dot - 4);
    }
    // Text without a zone is read as local time, which matches what format_timestamp writes.
    const QDateTime parsed = QDateTime::fromString(value, Qt::ISODateWithMs);
    if (!parsed.isValid())
        return std::nullopt;
    return parsed;
}

QString encode_string_list(const QStringList& items)
{
    metadata::JsonWriteOptions options;
    options.spaced = true;
    options.ascii_only = true;
    return QString::fromUtf8(metadata::write_json(metadata::json_names(items), options));
}

} // namespace soravel
