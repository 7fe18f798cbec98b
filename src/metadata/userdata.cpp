/*
 * Keeps what is learned from a user's feedback: aliases, recordings and a log in a SQLite store,
 * and a CSV memo that a person can read and edit. Feedback goes to the memo first, then to the
 * log, and a confirmed or edited resolution also teaches aliases and, when it has no record id, a
 * recording. Stores are exchanged through shared files: an export copies rows above two
 * thresholds, an import checks each row and merges it by the same rules as local learning. Writes
 * to the own store and the memo take m_mutex, and db() throws once close() has dropped the
 * connection.
 */
#include "metadata/userdata.h"

#include "metadata/crypto.h"
#include "metadata/csv.h"
#include "metadata/error.h"
#include "metadata/json.h"
#include "metadata/learned.h"
#include "metadata/learning_store.h"
#include "metadata/normalize.h"
#include "metadata/sqlite_guard.h"
#include "metadata/text_decode.h"

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSet>

#include <cmath>

namespace soravel::metadata {

Q_LOGGING_CATEGORY(lcUserData, "soravel.metadata.userdata")

namespace {

// IF NOT EXISTS lets this text run on a new or an existing store, but it leaves a table already
// there as it is, so a column added here does not reach existing stores by this alone. The primary
// key of aliases is what the ON CONFLICT clauses below name, and the UNIQUE nat_key is what makes
// an export skip a recording its target already has.
constexpr const char* SCHEMA = R"sql(
CREATE TABLE IF NOT EXISTS aliases (
    kind TEXT,
    alias_norm TEXT,
    canonical TEXT,
    source TEXT,
    confidence REAL,
    hits INTEGER,
    created TEXT,
    updated TEXT,
    PRIMARY KEY (kind, alias_norm)
);
CREATE TABLE IF NOT EXISTS user_records (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    title TEXT,
    orchestra TEXT,
    singers TEXT,
    genre TEXT,
    sub_genre TEXT,
    date TEXT,
    year INTEGER,
    duration_s INTEGER,
    nat_key TEXT UNIQUE,
    source TEXT,
    confidence REAL,
    hits INTEGER,
    created TEXT,
    updated TEXT
);
CREATE TABLE IF NOT EXISTS feedback_log (
    ts TEXT,
    raw_title TEXT,
    raw_artist TEXT,
    action TEXT,
    payload TEXT
);
)sql";

// Four columns, in the order of the fields record_feedback hands to append_memo_row; a change on
// one side needs the same change on the other.
constexpr char MEMO_HEADER[] = "title;artist;action;payload\r\n";

// Bounds on what a shared file may bring in. Real values are far inside them; anything beyond is
// a damaged or hostile file and its row is skipped.
constexpr qsizetype MAX_TEXT = 500;
constexpr qint64 MAX_HITS = 1'000'000;
constexpr int MAX_YEAR = 9999;
// One day, 86,400 seconds. The limit itself is still accepted, as read_bounded_int takes both ends
// of its range as valid.
constexpr int MAX_DURATION_S = 24 * 3600;

// The memo's record payload, keys in the order a person reading the file expects them.
QString record_payload(const Resolution& res)
{
    // An absent year goes in as an empty Json value instead of being left out, so the list of keys
    // is the same for every recording.
    const Json payload = Json::object({
        {"title", res.title},
        {"orchestra", res.orchestra},
        {"singers", json_names(res.singers)},
        {"genre", res.genre},
        {"sub_genre", res.sub_genre},
        {"date", res.date},
        {"year", res.year ? Json(*res.year) : Json()},
    });
    return QString::fromUtf8(write_json(payload));
}

// The log names a recording by its id alone; the fields themselves stand in the memo's payload.
QString log_payload(const Resolution& res)
{
    const Json payload = Json::object({
        {"record_id", res.record_id ? Json(*res.record_id) : Json()},
        {"cortina", res.is_cortina},
    });
    return QString::fromUtf8(write_json(payload));
}

// Binds a value of one database to a statement of another, keeping its storage class.
void bind_column(SQLite::Statement& stmt, int index, const SQLite::Column& col)
{
    switch (col.getType()) {
    case SQLITE_INTEGER:
        stmt.bind(index, col.getInt64());
        break;
    case SQLITE_FLOAT:
        stmt.bind(index, col.getDouble());
        break;
    case SQLITE_TEXT:
        stmt.bind(index, col.getString());
        break;
    case SQLITE_BLOB:
        stmt.bind(index, col.getBlob(), col.getBytes());
        break;
    // Null is the one storage class left, and a bind call with only an index binds null.
    default:
        stmt.bind(index);
        break;
    }
}

// ---- validation of shared rows ----

// A text cell: null reads as empty when allowed; anything else must be text of bounded length
// without NUL characters.
bool read_text(const SQLite::Statement& stmt, int index, bool nullable, QString& out)
{
    const SQLite::Column col = stmt.getColumn(index);
    if (col.isNull()) {
        out.clear();
        return nullable;
    }
    // The byte count is tested before anything is decoded, so a huge cell is turned away cheaply.
    // UTF-8 needs at most 4 bytes for a character, so 500 characters fit in 2000 bytes. The test
    // after decoding is the exact one: 600 plain ASCII letters pass here with 600 bytes and fail
    // there.
    if (!col.isText() || col.getBytes() > MAX_TEXT * 4)
        return false;
    out = learning::column_text(stmt, index);
    return out.size() <= MAX_TEXT && !out.contains(QChar(u'\0'));
}

// Reads a whole number between low and high, both included. Null succeeds and leaves out empty, so
// a caller that needs a value must test for it, as read_hits does. The storage class decides, not
// the look of the value: a year held as the text "1940" is refused.
bool read_bounded_int(const SQLite::Statement& stmt, int index, qint64 low, qint64 high,
                      std::optional<qint64>& out)
{
    const SQLite::Column col = stmt.getColumn(index);
    if (col.isNull()) {
        out.reset();
        return true;
    }
    if (!col.isInteger())
        return false;
    const qint64 v = col.getInt64();
    if (v < low || v > high)
        return false;
    out = v;
    return true;
}

// Accepts an integer as well as a real, since a confidence of exactly 0 or 1 may be stored as
// either. Null is refused, and so is a value outside 0 to 1: the merge keeps the larger
// confidence, so a 7.0 let in here would stay on top for good.
bool read_confidence(const SQLite::Statement& stmt, int index, double& out)
{
    const SQLite::Column col = stmt.getColumn(index);
    if (!col.isInteger() && !col.isFloat())
        return false;
    out = col.getDouble();
    return std::isfinite(out) && out >= 0.0 && out <= 1.0;
}

bool read_hits(const SQLite::Statement& stmt, int index, qint64& out)
{
    std::optional<qint64> v;
    // A row stands for at least one use, so 0 is refused along with null. The upper bound limits
    // what a single shared row can add to a stored count.
    if (!read_bounded_int(stmt, index, 1, MAX_HITS, v) || !v)
        return false;
    out = *v;
    return true;
}

// Timestamps are informative only: a missing one is replaced by the time of the import.
bool read_timestamp(const SQLite::Statement& stmt, int index, const QString& now, QString& out)
{
    if (!read_text(stmt, index, true, out))
        return false;
    // The text is not parsed as a date; only an empty or null cell is replaced. The caller passes
    // one value of now for the whole import, so all rows filled in this way carry the same time.
    if (out.isEmpty())
        out = now;
    return true;
}

// An alias from a shared file that has passed validate_alias. Its alias_norm is the key computed
// here, not the cell of the file.
struct SharedAlias {
    QString kind;
    QString alias_norm;
    QString canonical;
    double confidence = 0.0;
    qint64 hits = 1;
    QString created;
    QString updated;
};

// One user recording as it is merged into the store.
struct RecordRow {
    QString title, orchestra, singers_json, genre, sub_genre, date;
    // Empty means unknown and is stored as null, which keeps it apart from a real 0.
    std::optional<qint64> year, duration_s;
    QString nat_key;
    QString source;
    double confidence = 0.0;
    // upsert_record leaves this at 1, so each confirmation counts once; validate_record overwrites
    // it with the count from the shared row.
    qint64 hits = 1;
    QString created;
    QString updated;
};

// Inserts a recording new to the store, or counts a known one in: its hits grow by the row's, it
// keeps the larger confidence and takes the row's update time; its other fields stay. A plain
// look-up first, because an upsert statement would use up an id of the autoincrement sequence on
// every known recording.
void merge_record(SQLite::Database& db, const RecordRow& r)
{
    // The look-up and the write that follows are two statements, so the caller must already hold a
    // write transaction. Both callers open an IMMEDIATE one; otherwise another connection could
    // insert the same nat_key in between and the insert would fail on the UNIQUE constraint.
    SQLite::Statement find(db, "SELECT id FROM user_records WHERE nat_key = ?");
    learning::bind_text(find, 1, r.nat_key);
    if (find.executeStep()) {
        // A stored row with 3 hits and confidence 0.8 that meets a row with 2 hits and 0.6 ends
        // with 5 hits and 0.8. The coalesce calls matter because SQLite's two-argument max, like
        // its addition, gives null as soon as one side is null.
        SQLite::Statement count(db, "UPDATE user_records SET hits = coalesce(hits, 0) + ?, "
                                    "confidence = max(coalesce(confidence, 0), ?), updated = ? "
                                    "WHERE id = ?");
        count.bind(1, static_cast<int64_t>(r.hits));
        count.bind(2, r.confidence);
        learning::bind_text(count, 3, r.updated);
        count.bind(4, find.getColumn(0).getInt64());
        count.exec();
        return;
    }
    SQLite::Statement insert(
        db, "INSERT INTO user_records (title, orchestra, singers, genre, sub_genre, date, year, "
            "duration_s, nat_key, source, confidence, hits, created, updated) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    learning::bind_text(insert, 1, r.title);
    learning::bind_text(insert, 2, r.orchestra);
    learning::bind_text(insert, 3, r.singers_json);
    learning::bind_text(insert, 4, r.genre);
    learning::bind_text(insert, 5, r.sub_genre);
    learning::bind_text(insert, 6, r.date);
    if (r.year)
        insert.bind(7, static_cast<int64_t>(*r.year));
    else
        insert.bind(7);
    if (r.duration_s)
        insert.bind(8, static_cast<int64_t>(*r.duration_s));
    else
        insert.bind(8);
    learning::bind_text(insert, 9, r.nat_key);
    learning::bind_text(insert, 10, r.source);
    insert.bind(11, r.confidence);
    insert.bind(12, static_cast<int64_t>(r.hits));
    learning::bind_text(insert, 13, r.created);
    learning::bind_text(insert, 14, r.updated);
    insert.exec();
}

// Turns one row of import_'s alias query into a SharedAlias, or nothing when a cell is out of
// bounds. The column numbers are positions in that SELECT, so the two must change together. Kinds
// other than the three listed are dropped.
std::optional<SharedAlias> validate_alias(const SQLite::Statement& row, const QString& now)
{
    static const QSet<QString> kinds{QStringLiteral("title"), QStringLiteral("orchestra"),
                                     QStringLiteral("singer")};
    SharedAlias a;
    QString alias;
    if (!read_text(row, 0, false, a.kind) || !kinds.contains(a.kind) ||
        !read_text(row, 1, false, alias) || !read_text(row, 2, false, a.canonical) ||
        !read_confidence(row, 3, a.confidence) || !read_hits(row, 4, a.hits) ||
        !read_timestamp(row, 5, now, a.created) || !read_timestamp(row, 6, now, a.updated))
        return std::nullopt;
    // The key is ours to compute: a foreign file's "normalized" column is not trusted to be so.
    a.alias_norm = normalize(alias);
    a.canonical = a.canonical.trimmed();
    // The same test as in add_alias, made after trimming: an alias that normalizes to the same
    // text as its canonical name teaches nothing.
    if (a.alias_norm.isEmpty() || a.canonical.isEmpty() || a.alias_norm == normalize(a.canonical))
        return std::nullopt;
    return a;
}

// Turns one row of import_'s recording query into a RecordRow, or nothing when a cell does not
// hold up. As with aliases, the column numbers follow that SELECT. The title must still have
// content after normalization, because the natural key is built from it.
std::optional<RecordRow> validate_record(const SQLite::Statement& row, const QString& now)
{
    RecordRow r;
    r.source = QStringLiteral("shared");
    QString singers;
    if (!read_text(row, 0, false, r.title) || normalize(r.title).isEmpty() ||
        !read_text(row, 1, true, r.orchestra) || !read_text(row, 2, true, singers) ||
        !read_text(row, 3, true, r.genre) || !read_text(row, 4, true, r.sub_genre) ||
        !read_text(row, 5, true, r.date) || !read_bounded_int(row, 6, 0, MAX_YEAR, r.year) ||
        !read_bounded_int(row, 7, 0, MAX_DURATION_S, r.duration_s) ||
        !read_confidence(row, 8, r.confidence) || !read_hits(row, 9, r.hits) ||
        !read_timestamp(row, 10, now, r.created) || !read_timestamp(row, 11, now, r.updated))
        return std::nullopt;
    // Singers must be a list of names; it is written back in our own form.
    const std::optional<QStringList> names = parse_singers_json(singers, NonNameItems::Refuse);
    if (!names)
        return std::nullopt;
    r.singers_json = learning::singers_json(*names);
    // The narrowing to int loses nothing, as the year was checked to lie between 0 and 9999. The
    // key is computed with the same function as in upsert_record, so a shared recording meets the
    // one learned locally instead of being stored beside it.
    const std::optional<int> year = r.year ? std::optional<int>(int(*r.year)) : std::nullopt;
    r.nat_key = natural_key(r.title, r.orchestra, year);
    return r;
}

// Refuses a shared file that is not laid out like a user database before anything is read.
void require_table(SQLite::Database& db, const QString& path, const char* table,
                   std::initializer_list<const char*> columns)
{
    // Asking for the type and not just the name refuses a view called like the table. The
    // comparison is case-sensitive, so a table named "Aliases" counts as missing, while column
    // names are lowered first and match in any case.
    SQLite::Statement type(db, "SELECT type FROM sqlite_master WHERE name = ?");
    type.bind(1, table);
    if (!type.executeStep() || type.getColumn(0).getString() != "table")
        throw Error("The shared file " + utf8(path) + " has no table '" + table + "'");
    QSet<QString> present;
    SQLite::Statement info(db, "SELECT name FROM pragma_table_info(?)");
    info.bind(1, table);
    while (info.executeStep())
        present.insert(learning::column_text(info, 0).toLower());
    for (const char* column : columns)
        if (!present.contains(QString::fromLatin1(column)))
            throw Error("The shared file " + utf8(path) + " lacks the column '" + column +
                        "' in table '" + table + "'");
}

} // namespace

UserData::UserData(const QString& user_db_path, const QString& exceptions_path)
    : m_db_path(user_db_path), m_exceptions_path(exceptions_path),
      m_db(learning::open_store(user_db_path, SCHEMA))
{
    learning::ensure_parent_dir(exceptions_path);
    // Opening with WriteOnly empties a file, so an existing memo must not get this far. The flush
    // brings out a write error, such as a full disk, while it can still be reported.
    if (!QFileInfo::exists(exceptions_path)) {
        QFile memo(exceptions_path);
        if (!memo.open(QIODevice::WriteOnly) ||
            memo.write(MEMO_HEADER) != qint64(strlen(MEMO_HEADER)) || !memo.flush())
            throw Error("Cannot create the exception memo " + utf8(exceptions_path) + ": " +
                        memo.errorString().toStdString());
    }
}

UserData::~UserData() = default;

bool UserData::is_open() const
{
    return m_db != nullptr;
}

// The one way to the connection for the methods below, so that a closed store shows up as an Error
// and not as a null pointer. It takes no lock itself and can be called while m_mutex is held. The
// reference is good only until close().
SQLite::Database& UserData::db() const
{
    if (!m_db)
        throw Error("The user database " + utf8(m_db_path) + " is closed");
    return *m_db;
}

void UserData::close()
{
    // Waits for a write in progress, since the writing methods hold the same mutex. A second call
    // does nothing.
    std::lock_guard lock(m_mutex);
    m_db.reset();
}

void UserData::add_alias(const QString& kind, const QString& alias, const QString& canonical,
                         const QString& source, double confidence)
{
    const QString alias_norm = normalize(alias);
    // An alias that normalizes to nothing, or to the same text as its canonical name, is dropped
    // without an error.
    if (alias_norm.isEmpty() || alias_norm == normalize(canonical))
        return;
    const QString now = learning_timestamp();

    std::lock_guard lock(m_mutex);
    try {
        // On a known kind and alias only the hits, the update time and the confidence change; the
        // canonical name, source and creation time of the first row stay. "excluded" is the row
        // that would have been inserted.
        SQLite::Statement upsert(
            db(), "INSERT INTO aliases (kind, alias_norm, canonical, source, confidence, hits, "
                  "created, updated) VALUES (?, ?, ?, ?, ?, 1, ?, ?) "
                  "ON CONFLICT (kind, alias_norm) DO UPDATE SET hits = coalesce(hits, 0) + 1, "
                  "updated = excluded.updated, "
                  "confidence = max(coalesce(confidence, 0), excluded.confidence)");
        learning::bind_text(upsert, 1, kind);
        learning::bind_text(upsert, 2, alias_norm);
        learning::bind_text(upsert, 3, canonical);
        learning::bind_text(upsert, 4, source);
        upsert.bind(5, confidence);
        learning::bind_text(upsert, 6, now);
        learning::bind_text(upsert, 7, now);
        upsert.exec(); // autocommit: one statement is its own transaction
    } catch (const SQLite::Exception& e) {
        throw Error("Cannot write to the user database " + utf8(m_db_path) + ": " + e.what());
    }
}

std::vector<LearnedAlias> UserData::aliases() const
{
    std::vector<LearnedAlias> out;
    try {
        // An update keeps a row's rowid, so a repeated alias holds its place in this order and
        // does not move to the end.
        SQLite::Statement query(db(),
                                "SELECT kind, alias_norm, canonical FROM aliases ORDER BY rowid");
        while (query.executeStep())
            out.push_back({learning::column_text(query, 0), learning::column_text(query, 1),
                           learning::column_text(query, 2)});
    } catch (const SQLite::Exception& e) {
        throw Error("Cannot read the user database " + utf8(m_db_path) + ": " + e.what());
    }
    return out;
}

void UserData::augment_lexicons(std::map<QString, Lexicon>& lexicons) const
{
    for (const LearnedAlias& a : aliases()) {
        // find and not operator[], which would add an empty lexicon to the caller's map for a kind
        // it does not have.
        const auto it = lexicons.find(a.kind);
        if (it != lexicons.end())
            it->second.add_alias(a.alias_norm, a.canonical);
    }
}

void UserData::upsert_record(const Resolution& res, const QString& source, double confidence)
{
    RecordRow row;
    row.title = res.title;
    row.orchestra = res.orchestra;
    row.singers_json = learning::singers_json(res.singers);
    row.genre = res.genre;
    row.sub_genre = res.sub_genre;
    row.date = res.date;
    if (res.year)
        row.year = *res.year;
    if (res.duration_s)
        row.duration_s = *res.duration_s;
    row.nat_key = natural_key(res.title, res.orchestra, res.year);
    row.source = source;
    row.confidence = confidence;
    row.created = row.updated = learning_timestamp();

    std::lock_guard lock(m_mutex);
    try {
        // IMMEDIATE takes SQLite's write lock before merge_record looks for the key. If anything
        // throws before the commit, the transaction's destructor rolls back.
        SQLite::Transaction tx(db(), SQLite::TransactionBehavior::IMMEDIATE);
        merge_record(db(), row);
        tx.commit();
    } catch (const SQLite::Exception& e) {
        throw Error("Cannot write to the user database " + utf8(m_db_path) + ": " + e.what());
    }
}

std::vector<Record> UserData::records() const
{
    try {
        return learning::read_records(db(),
                                      "SELECT id, title, orchestra, singers, genre, sub_genre, "
                                      "date, year, duration_s FROM user_records ORDER BY id",
                                      USER_ID_OFFSET);
    } catch (const SQLite::Exception& e) {
        throw Error("Cannot read the user database " + utf8(m_db_path) + ": " + e.what());
    }
}

QString read_exception_memo(const QString& path)
{
    // Lines that are not UTF-8 do not stop the memo from being read; they are only counted, and
    // the warning tells the user which file to save again.
    const DecodedText decoded = decode_user_text(read_asset_bytes(path));
    if (decoded.legacy_lines > 0)
        qCWarning(lcUserData,
                  "%s: %d line(s) are not UTF-8 and were read as Windows-1252 (Latin-1); save the "
                  "file as UTF-8 to be sure of its accents",
                  qUtf8Printable(path), decoded.legacy_lines);
    return decoded.text;
}

// Reads the memo afresh on each call, so edits made by hand are picked up. A missing memo gives an
// empty table; the next appended row writes the file anew.
ExceptionTable UserData::exception_table() const
{
    ExceptionTable table;
    if (QFileInfo::exists(m_exceptions_path))
        table.add_rows(read_exception_memo(m_exceptions_path));
    return table;
}

void UserData::append_memo_row(const QStringList& fields)
{
    // Held for the whole method: the look at the memo's end and the append belong together, or two
    // threads could both find the file empty and both write the header.
    std::lock_guard lock(m_mutex);
    // Opening a FIFO put in the memo's place, to read or to append, waits for another program
    // forever; a device would swallow the rows.
    if (const QFileInfo memo(m_exceptions_path); memo.exists() && !memo.isFile())
        throw Error("Cannot append to the exception memo " + utf8(m_exceptions_path) +
                    ": it is not a regular file");
    QByteArray out;
    // A memo deleted or emptied by hand gets its header back; one whose last line lost its line
    // end (edited in a text editor) must not have the new row glued onto it.
    {
        QFile existing(m_exceptions_path);
        if (!existing.exists() || existing.size() == 0) {
            out += MEMO_HEADER;
        } else if (existing.open(QIODevice::ReadOnly) && existing.seek(existing.size() - 1)) {
            char last = 0;
            // Testing for the line feed alone suits files with either kind of line end. A memo
            // ending in "edit;x" gets a line end, then the row, then the row's own line end.
            if (existing.getChar(&last) && last != '\n')
                out += "\r\n";
        }
    }
    out += csv_line(fields).toUtf8();
    out += "\r\n";
    // Header or missing line end, row and line end go out in one write, and a short write counts
    // as a failure just like an error.
    QFile memo(m_exceptions_path);
    if (!memo.open(QIODevice::WriteOnly | QIODevice::Append) || memo.write(out) != out.size() ||
        !memo.flush())
        throw Error("Cannot append to the exception memo " + utf8(m_exceptions_path) + ": " +
                    memo.errorString().toStdString());
}

void UserData::record_feedback(const QString& raw_title, const QString& raw_artist,
                               const Resolution& res, const QString& action)
{
    db(); // a closed store must not leave a memo row without its log row
    // The memo's action column says "cortina" or "record", depending on the resolution; the
    // caller's action goes only into the log below.
    if (res.is_cortina)
        append_memo_row({raw_title, raw_artist, QStringLiteral("cortina"), QString()});
    else
        append_memo_row({raw_title, raw_artist, QStringLiteral("record"), record_payload(res)});

    {
        std::lock_guard lock(m_mutex);
        try {
            SQLite::Statement log(db(), "INSERT INTO feedback_log (ts, raw_title, raw_artist, "
                                        "action, payload) VALUES (?, ?, ?, ?, ?)");
            learning::bind_text(log, 1, learning_timestamp());
            learning::bind_text(log, 2, raw_title);
            learning::bind_text(log, 3, raw_artist);
            learning::bind_text(log, 4, action);
            learning::bind_text(log, 5, log_payload(res));
            log.exec();
        } catch (const SQLite::Exception& e) {
            throw Error("Cannot write to the user database " + utf8(m_db_path) + ": " + e.what());
        }
    }

    // Any other action is written to the memo and the log but teaches nothing, and a cortina has
    // no recording to learn from. The lock's block has ended by now because add_alias and
    // upsert_record take m_mutex themselves.
    const bool enrich = action == QLatin1String("confirm") || action == QLatin1String("edit");
    if (!enrich || res.is_cortina)
        return;
    // The corrected field serves as the alias kind, and augment_lexicons later uses it to find the
    // lexicon.
    for (const FieldCorrection& c : res.corrections)
        add_alias(c.field, c.original, c.corrected);
    if (!res.record_id)
        upsert_record(res);
}

// Copies the rows that reach both thresholds into the store at path and returns how many were
// read, which includes recordings the target already had. The limits are inclusive: with 0.8 and
// 2, a row with 0.8 and 2 hits goes out, and one with 0.9 and 1 hit stays. A null confidence or
// count satisfies no comparison, so such a row stays too.
int UserData::export_to(const QString& path, double min_confidence, int min_hits) const
{
    try {
        SQLite::Database& own = db();
        auto target = learning::open_store(path, SCHEMA);
        // All rows go in one transaction, so a failure halfway leaves none of them in the target.
        SQLite::Transaction tx(*target, SQLite::TransactionBehavior::IMMEDIATE);
        int read = 0;

        SQLite::Statement aliases(own, "SELECT kind, alias_norm, canonical, source, confidence, "
                                       "hits, created, updated FROM aliases "
                                       "WHERE confidence >= ? AND hits >= ? ORDER BY rowid");
        aliases.bind(1, min_confidence);
        aliases.bind(2, min_hits);
        // For aliases the exported row replaces one of the same key in the target, whereas for
        // recordings below the target's row is kept.
        SQLite::Statement put_alias(*target, "INSERT OR REPLACE INTO aliases (kind, alias_norm, "
                                             "canonical, source, confidence, hits, created, "
                                             "updated) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
        while (aliases.executeStep()) {
            ++read;
            // Result columns count from 0 and parameters from 1. Both statements list the columns
            // in the same order, and the loop bound must equal the length of those lists.
            for (int i = 0; i < 8; ++i)
                bind_column(put_alias, i + 1, aliases.getColumn(i));
            put_alias.exec();
            // SQLite refuses new values on a statement that has run and not been reset, so without
            // this the second row would fail.
            put_alias.reset();
        }

        // The id is left out because it belongs to this store; the target hands out its own.
        SQLite::Statement records(
            own, "SELECT title, orchestra, singers, genre, sub_genre, date, year, duration_s, "
                 "nat_key, source, confidence, hits, created, updated FROM user_records "
                 "WHERE confidence >= ? AND hits >= ? ORDER BY id");
        records.bind(1, min_confidence);
        records.bind(2, min_hits);
        SQLite::Statement put_record(
            *target, "INSERT OR IGNORE INTO user_records (title, orchestra, singers, genre, "
                     "sub_genre, date, year, duration_s, nat_key, source, confidence, hits, "
                     "created, updated) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        while (records.executeStep()) {
            ++read;
            for (int i = 0; i < 14; ++i)
                bind_column(put_record, i + 1, records.getColumn(i));
            put_record.exec();
            put_record.reset();
        }
        tx.commit();
        return read;
    } catch (const SQLite::Exception& e) {
        throw Error("Cannot export the user database to " + utf8(path) + ": " + e.what());
    }
}

int UserData::import_(const QString& path)
{
    // This turns away a folder or a FIFO as well as a missing file, before anything tries to open
    // it.
    if (!QFileInfo(path).isFile())
        throw Error("The shared file " + utf8(path) + " does not exist");

    const QString now = learning_timestamp();
    std::vector<SharedAlias> shared_aliases;
    std::vector<RecordRow> shared_records;
    try {
        // Another DJ's file: its schema may carry views, triggers or functions meant to run here,
        // or a query that never ends. Read guarded, and without leaving side files beside it.
        read_outside(path, [&](SQLite::Database& source) {
            // The lists live outside the lambda, so each run has to start them empty; a repeated
            // run would otherwise add its rows twice.
            shared_aliases.clear();
            shared_records.clear();
            require_plain_tables(source, path, {"aliases", "user_records"});
            require_table(
                source, path, "aliases",
                {"kind", "alias_norm", "canonical", "confidence", "hits", "created", "updated"});
            require_table(source, path, "user_records",
                          {"title", "orchestra", "singers", "genre", "sub_genre", "date", "year",
                           "duration_s", "confidence", "hits", "created", "updated"});

            SQLite::Statement aliases(source, "SELECT kind, alias_norm, canonical, confidence, "
                                              "hits, created, updated FROM aliases");
            // A row that fails validation is skipped and the rest still count, while a missing
            // table or column refuses the whole file.
            while (aliases.executeStep())
                if (auto a = validate_alias(aliases, now))
                    shared_aliases.push_back(std::move(*a));

            SQLite::Statement records(source,
                                      "SELECT title, orchestra, singers, genre, sub_genre, date, "
                                      "year, duration_s, confidence, hits, created, updated "
                                      "FROM user_records");
            while (records.executeStep())
                if (auto r = validate_record(records, now))
                    shared_records.push_back(std::move(*r));
        });
    } catch (const SQLite::Exception& e) {
        throw Error("Cannot read the shared file " + utf8(path) + ": " + e.what());
    }

    // Locked only now: reading and checking a slow file does not hold up other writers, and an
    // Error up to this point leaves the own store unchanged.
    std::lock_guard lock(m_mutex);
    try {
        SQLite::Transaction tx(db(), SQLite::TransactionBehavior::IMMEDIATE);
        // A known alias keeps its local canonical name and source. With 4 hits and 0.9 here and 3
        // hits and 0.7 in the shared row, the result is 7 hits and 0.9. Importing the same file
        // again adds its hits again.
        SQLite::Statement merge_alias(
            db(), "INSERT INTO aliases (kind, alias_norm, canonical, source, confidence, hits, "
                  "created, updated) VALUES (?, ?, ?, 'shared', ?, ?, ?, ?) "
                  "ON CONFLICT (kind, alias_norm) DO UPDATE SET "
                  "hits = coalesce(hits, 0) + excluded.hits, "
                  "confidence = max(coalesce(confidence, 0), excluded.confidence), "
                  "updated = excluded.updated");
        for (const SharedAlias& a : shared_aliases) {
            learning::bind_text(merge_alias, 1, a.kind);
            learning::bind_text(merge_alias, 2, a.alias_norm);
            learning::bind_text(merge_alias, 3, a.canonical);
            merge_alias.bind(4, a.confidence);
            merge_alias.bind(5, static_cast<int64_t>(a.hits));
            learning::bind_text(merge_alias, 6, a.created);
            learning::bind_text(merge_alias, 7, a.updated);
            merge_alias.exec();
            merge_alias.reset();
        }

        // Two shared rows with the same natural key are no conflict: the first is inserted, and
        // the second finds it and is counted in.
        for (const RecordRow& r : shared_records)
            merge_record(db(), r);
        tx.commit();
    } catch (const SQLite::Exception& e) {
        throw Error("Cannot merge the shared file " + utf8(path) + " into " + utf8(m_db_path) +
                    ": " + e.what());
    }
    // Counts the rows that passed validation, whether they were new or merged into known ones;
    // skipped rows are not included.
    return int(shared_aliases.size() + shared_records.size());
}

} // namespace soravel::metadata
