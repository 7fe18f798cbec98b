/*
 * Keeps evenings in SQLite files with the tables sessions, tandas and tracks, and manages those
 * files on disk. SessionFactory owns one connection, and the SessionDb handles made from it share
 * it for their statements. The row readers and binders work by position, so they have to agree
 * with the SQL texts. The functions after them work on files by path: they list them, summarize
 * them through a cache that compares sizes and times, and remove or rename them together with
 * their journals, under a lock that shows whether another instance is recording.
 */
#include "soravel/session/database.h"

#include "metadata/error.h"
#include "metadata/normalize.h"
#include "metadata/sqlite_guard.h"
#include "soravel/paths.h"
#include "soravel/session/schema.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QLoggingCategory>
#include <QSet>
#include <QStandardPaths>

#include <SQLiteCpp/Backup.h>
#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <limits>
#include <tuple>
#include <utility>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace soravel {

using metadata::utf8;

namespace {

Q_LOGGING_CATEGORY(lcSessionFiles, "soravel.session.database")

void bind_text(SQLite::Statement& st, int index, const std::optional<QString>& value)
{
    // An absent value is stored as NULL and an empty string as an empty string, so opt_text()
    // gives back the same distinction.
    if (value)
        st.bind(index, utf8(*value));
    else
        st.bind(index);
}

void bind_int(SQLite::Statement& st, int index, const std::optional<int>& value)
{
    if (value)
        st.bind(index, *value);
    else
        st.bind(index);
}

void bind_int64(SQLite::Statement& st, int index, const std::optional<qint64>& value)
{
    // qint64 and int64_t can be different types of the same width, and the cast picks one bind()
    // overload without ambiguity.
    if (value)
        st.bind(index, static_cast<int64_t>(*value));
    else
        st.bind(index);
}

void bind_real(SQLite::Statement& st, int index, const std::optional<double>& value)
{
    if (value)
        st.bind(index, *value);
    else
        st.bind(index);
}

// NULL comes out as an empty string here; opt_text() is for columns where the difference counts.
QString text_of(const SQLite::Column& column)
{
    return QString::fromStdString(column.getString());
}

std::optional<QString> opt_text(const SQLite::Column& column)
{
    if (column.isNull())
        return std::nullopt;
    return text_of(column);
}

std::optional<int> opt_int(const SQLite::Column& column)
{
    if (column.isNull())
        return std::nullopt;
    return column.getInt();
}

std::optional<qint64> opt_int64(const SQLite::Column& column)
{
    if (column.isNull())
        return std::nullopt;
    return static_cast<qint64>(column.getInt64());
}

std::optional<double> opt_real(const SQLite::Column& column)
{
    if (column.isNull())
        return std::nullopt;
    return column.getDouble();
}

// The readers below take columns by number from these lists, so a column added or moved here needs
// the same change in its reader. The trailing space lets callers append WHERE or ORDER BY
// directly.
const char* const SESSION_COLUMNS =
    "SELECT id, app_version, dj_name, venue, milonga_name, tanda_cycle, started_at, ended_at "
    "FROM sessions ";
const char* const TANDA_COLUMNS =
    "SELECT id, session_id, sequence, automaton_position, genre, name, is_name_custom, year, "
    "is_date_custom, is_open, started_at, ended_at FROM tandas ";
// id is column 0. From session_id (1) to played_at (18) the column numbers equal the placeholder
// numbers in bind_track_fields(), which counts from 1 and leaves the id out.
const char* const TRACK_COLUMNS =
    "SELECT id, session_id, tanda_id, session_sequence, order_in_tanda, title, orchestra, genre, "
    "sub_genre, singers, year, date, match_score, is_cortina, duration_s, record_id, margin, "
    "file_path, played_at FROM tracks ";

Session read_session(SQLite::Statement& st)
{
    Session s;
    s.id = st.getColumn(0).getInt64();
    s.app_version = opt_text(st.getColumn(1));
    s.dj_name = opt_text(st.getColumn(2));
    s.venue = opt_text(st.getColumn(3));
    s.milonga_name = opt_text(st.getColumn(4));
    s.tanda_cycle = opt_text(st.getColumn(5));
    s.started_at = text_of(st.getColumn(6));
    s.ended_at = opt_text(st.getColumn(7));
    return s;
}

Tanda read_tanda(SQLite::Statement& st)
{
    Tanda t;
    t.id = st.getColumn(0).getInt64();
    t.session_id = st.getColumn(1).getInt64();
    t.sequence = st.getColumn(2).getInt();
    t.automaton_position = opt_int(st.getColumn(3));
    t.genre = text_of(st.getColumn(4));
    t.name = text_of(st.getColumn(5));
    // SQLite has no boolean type: the flags are written as 0 or 1, and any other non-zero value
    // also reads as true.
    t.is_name_custom = st.getColumn(6).getInt() != 0;
    t.year = opt_int(st.getColumn(7));
    t.is_date_custom = st.getColumn(8).getInt() != 0;
    t.is_open = st.getColumn(9).getInt() != 0;
    t.started_at = text_of(st.getColumn(10));
    t.ended_at = opt_text(st.getColumn(11));
    return t;
}

Track read_track(SQLite::Statement& st)
{
    Track t;
    t.id = st.getColumn(0).getInt64();
    t.session_id = st.getColumn(1).getInt64();
    t.tanda_id = opt_int64(st.getColumn(2));
    t.session_sequence = st.getColumn(3).getInt();
    t.order_in_tanda = opt_int(st.getColumn(4));
    t.title = text_of(st.getColumn(5));
    t.orchestra = opt_text(st.getColumn(6));
    t.genre = opt_text(st.getColumn(7));
    t.sub_genre = opt_text(st.getColumn(8));
    t.singers = opt_text(st.getColumn(9));
    t.year = opt_int(st.getColumn(10));
    t.date = opt_text(st.getColumn(11));
    t.match_score = opt_real(st.getColumn(12));
    t.is_cortina = st.getColumn(13).getInt() != 0;
    t.duration_s = opt_int(st.getColumn(14));
    t.record_id = opt_int64(st.getColumn(15));
    t.margin = opt_real(st.getColumn(16));
    t.file_path = opt_text(st.getColumn(17));
    t.played_at = text_of(st.getColumn(18));
    return t;
}

// Steps an already bound statement to its end and returns an empty vector when there are no rows.
// The reader has to copy what it needs during its call, because the next step replaces the column
// values.
template <typename Row, typename Reader>
std::vector<Row> read_all(SQLite::Statement& st, Reader reader)
{
    std::vector<Row> rows;
    while (st.executeStep())
        rows.push_back(reader(st));
    return rows;
}

// A failed removal is ignored here. In recreate() it shows up a little later, when the move
// refuses to overwrite what was left.
void remove_if_present(const QString& path)
{
    if (QFileInfo::exists(path))
        QFile::remove(path);
}

} // namespace

// ---- factory and handle -------------------------------------------------------------------------

namespace {

const std::initializer_list<const char*> SESSION_TABLES = {"sessions", "tandas", "tracks"};

} // namespace

// The connection is opened at once, so a constructed factory has one, or the constructor throws.
// The identity is taken afterwards, because opening may only just have created the file.
SessionFactory::SessionFactory(QString path, SessionOrigin origin)
    : m_path(std::move(path)), m_origin(origin)
{
    m_db = open_for_writing();
    remember_identity();
}

// Returns a new connection and leaves m_db alone, so recreate() keeps its old one until this has
// succeeded. If a step throws, the half-prepared connection closes as `db` goes out of scope.
std::unique_ptr<SQLite::Database> SessionFactory::open_for_writing() const
{
    std::unique_ptr<SQLite::Database> db;
    try {
        db = std::make_unique<SQLite::Database>(utf8(m_path),
                                                SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        if (m_origin != SessionOrigin::live_recording) {
            // Before anything else reads the schema or writes the file: a file refused here is
            // left as it was.
            metadata::guard_connection(*db);
            metadata::require_plain_tables(*db, m_path, SESSION_TABLES);
        }
        configure_session_connection(*db);
        ensure_session_schema(*db);
    } catch (const SQLite::Exception& e) {
        throw Error("Cannot open session file " + utf8(m_path) + ": " + e.what());
    }
    return db;
}

// Takes no file identity, so is_missing() on a read-only factory goes by whether a file is present
// at the path.
SessionFactory::SessionFactory(QString path, ReadOnly) : m_path(std::move(path))
{
    // Tested first, so that a wrong path gets a plain message of its own instead of whatever the
    // opening call would report.
    if (!QFileInfo(m_path).isFile())
        throw Error("Session file " + utf8(m_path) + " does not exist");
    try {
        // A snapshot: a file nobody writes is read without locks and without side files; one
        // with a journal beside it (the live evening) through the recorder's journal.
        m_db = metadata::open_outside(m_path, metadata::OutsideOpen::snapshot);
        metadata::require_plain_tables(*m_db, m_path, SESSION_TABLES);
    } catch (const Error&) {
        m_db.reset();
        throw;
    }
}

std::shared_ptr<SessionFactory> SessionFactory::open_read_only(const QString& path)
{
    return std::shared_ptr<SessionFactory>(new SessionFactory(path, ReadOnly{}));
}

SessionFactory::~SessionFactory() = default;

// shared_from_this() needs a factory already owned by a shared_ptr, which init_db() and
// open_read_only() provide. The handle keeps that reference, so get_session() can let go of its
// own and the connection still lives as long as the handle.
SessionDb SessionFactory::handle()
{
    return SessionDb(shared_from_this());
}

// Closes for all handles together, since they share the factory; their next use of the connection
// throws from database().
void SessionFactory::close()
{
    m_db.reset();
}

namespace {

// On Unix, device and inode number together name a file independently of its path. A copy put back
// at the same path has another inode, while a rename within one file system keeps it. Absent when
// the file cannot be examined.
std::optional<std::pair<quint64, quint64>> file_identity(const QString& path)
{
#ifdef Q_OS_UNIX
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return std::make_pair(static_cast<quint64>(info.st_dev), static_cast<quint64>(info.st_ino));
#else
    // An open file cannot be removed or moved away here; its presence is the test.
    Q_UNUSED(path);
    return std::nullopt;
#endif
}

} // namespace

// Has to follow each opening for writing: with the identity of the previous file, is_missing()
// would report the new one as gone.
void SessionFactory::remember_identity()
{
    m_identity = file_identity(m_path);
}

bool SessionFactory::is_missing() const
{
    // After close() there is no connection left whose rows could be rescued, so nothing is
    // reported.
    if (!m_db)
        return false;
    if (!QFileInfo(m_path).isFile())
        return true;
    // A file at the path that is not the one the connection writes to: its folder was moved away
    // and put back as a copy. Our connection holds the newer rows.
    return m_identity && file_identity(m_path) != m_identity;
}

// Copies the rows the open connection still reaches into a new file at the old path. The old
// connection is replaced only after the new one has opened, so an error on the way leaves it in
// service. A reference taken from database() earlier is dead after success.
void SessionFactory::recreate()
{
    SQLite::Database& source = database();
    const QFileInfo info(m_path);
    if (!QDir().mkpath(info.absolutePath()))
        throw Error("Cannot create the session folder " + utf8(info.absolutePath()));
    // A stale copy at the path gives way to the rows the connection holds; it is kept aside
    // (under a name the session list does not show) rather than removed.
    if (QFileInfo::exists(m_path)) {
        const QString aside = m_path + QLatin1String(".stale");
        for (const char* suffix : {"", "-wal", "-shm"})
            remove_if_present(aside + QString::fromLatin1(suffix));
        // Moves the journal files along with the copy; a "-wal" left at the old name would
        // otherwise be taken for the journal of the file created next.
        if (!rename_session_file(m_path, aside))
            throw Error("Cannot move the stale copy " + utf8(m_path) + " aside");
    }
    try {
        {
            // The inner block ends this plain connection before open_for_writing() opens the same
            // file again with the session settings and schema.
            SQLite::Database target(utf8(m_path), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            SQLite::Backup backup(target, source);
            // -1 asks for all remaining pages in a single step.
            backup.executeStep(-1);
        }
        m_db = open_for_writing();
    } catch (const SQLite::Exception& e) {
        throw Error("Cannot recreate session file " + utf8(m_path) + ": " + e.what());
    }
    remember_identity();
}

// The timeout belongs to the connection, so it does not carry over to the one that recreate()
// opens.
void SessionFactory::set_busy_timeout(int ms)
{
    database().setBusyTimeout(ms);
}

// The reference is good until close() or recreate(), so the methods below fetch it anew for their
// work instead of storing it.
SQLite::Database& SessionFactory::database()
{
    if (!m_db)
        throw Error("Session file " + utf8(m_path) + " is closed");
    return *m_db;
}

SessionDb::SessionDb(std::shared_ptr<SessionFactory> factory) : m_factory(std::move(factory)) {}

const QString& SessionDb::path() const
{
    return m_factory->path();
}

SQLite::Database& SessionDb::database()
{
    return m_factory->database();
}

// Makes what `work` does one transaction: it is committed whole or rolled back. The insert, update
// and delete methods open none of their own, so several of them in one call belong together. Calls
// must not be nested, because SQLite refuses a BEGIN inside a transaction.
void SessionDb::write(const std::function<void()>& work)
{
    SQLite::Database& db = database();
    // IMMEDIATE takes the write lock up front: a writer that first reads MAX() and then inserts can
    // then never lose its snapshot to another connection and fail with "database is locked".
    db.exec("BEGIN IMMEDIATE");
    try {
        work();
        db.exec("COMMIT");
    } catch (...) {
        // A COMMIT that fails arrives here too. An error of the ROLLBACK itself is dropped, since
        // SQLite may already have undone the transaction, and the caller needs the first error.
        try {
            db.exec("ROLLBACK");
        } catch (const SQLite::Exception&) {
        }
        throw;
    }
}

// The lowest id counts as the session of the file; summarize_session_file() goes by the same rule.
std::optional<Session> SessionDb::first_session()
{
    SQLite::Statement st(database(), std::string(SESSION_COLUMNS) + "ORDER BY id LIMIT 1");
    if (!st.executeStep())
        return std::nullopt;
    return read_session(st);
}

std::optional<Tanda> SessionDb::tanda(qint64 id)
{
    SQLite::Statement st(database(), std::string(TANDA_COLUMNS) + "WHERE id = ?");
    st.bind(1, static_cast<int64_t>(id));
    if (!st.executeStep())
        return std::nullopt;
    return read_tanda(st);
}

std::optional<Track> SessionDb::track(qint64 id)
{
    SQLite::Statement st(database(), std::string(TRACK_COLUMNS) + "WHERE id = ?");
    st.bind(1, static_cast<int64_t>(id));
    if (!st.executeStep())
        return std::nullopt;
    return read_track(st);
}

std::vector<Tanda> SessionDb::tandas(qint64 session_id)
{
    // The id breaks ties, so rows that share a sequence number still come back in a fixed order.
    SQLite::Statement st(database(),
                         std::string(TANDA_COLUMNS) + "WHERE session_id = ? ORDER BY sequence, id");
    st.bind(1, static_cast<int64_t>(session_id));
    return read_all<Tanda>(st, read_tanda);
}

std::vector<Track> SessionDb::tracks(qint64 session_id)
{
    SQLite::Statement st(database(), std::string(TRACK_COLUMNS) +
                                         "WHERE session_id = ? ORDER BY session_sequence, id");
    st.bind(1, static_cast<int64_t>(session_id));
    return read_all<Track>(st, read_track);
}

std::vector<Track> SessionDb::tanda_tracks(qint64 tanda_id)
{
    // "order_in_tanda IS NULL" is 0 for a numbered track and 1 for one without number, so orders
    // NULL, 2, 1 come back as 1, 2, NULL. Sorting by the number alone would put NULL first, as
    // SQLite ranks it below all values.
    SQLite::Statement st(
        database(), std::string(TRACK_COLUMNS) +
                        "WHERE tanda_id = ? AND is_cortina = 0 "
                        "ORDER BY order_in_tanda IS NULL, order_in_tanda, session_sequence, id");
    st.bind(1, static_cast<int64_t>(tanda_id));
    return read_all<Track>(st, read_track);
}

int SessionDb::tanda_count(qint64 session_id)
{
    SQLite::Statement st(database(), "SELECT COUNT(*) FROM tandas WHERE session_id = ?");
    st.bind(1, static_cast<int64_t>(session_id));
    // COUNT gives exactly one row, even for no matches, so the result of the step needs no test.
    // The MAX queries below rely on the same.
    st.executeStep();
    return st.getColumn(0).getInt();
}

// One past the highest number, not the number of tracks: orders 1, 2, 5 give 6, so a gap is not
// filled. For a tanda without tracks MAX is NULL, COALESCE makes it 0 and the answer is 1.
int SessionDb::next_order_in_tanda(qint64 tanda_id)
{
    SQLite::Statement st(
        database(), "SELECT COALESCE(MAX(order_in_tanda), 0) + 1 FROM tracks WHERE tanda_id = ?");
    st.bind(1, static_cast<int64_t>(tanda_id));
    st.executeStep();
    return st.getColumn(0).getInt();
}

void SessionDb::insert_session(Session& s)
{
    SQLite::Statement st(database(),
                         "INSERT INTO sessions (app_version, dj_name, venue, milonga_name, "
                         "tanda_cycle, started_at, ended_at) VALUES (?, ?, ?, ?, ?, ?, ?)");
    bind_text(st, 1, s.app_version);
    bind_text(st, 2, s.dj_name);
    bind_text(st, 3, s.venue);
    bind_text(st, 4, s.milonga_name);
    bind_text(st, 5, s.tanda_cycle);
    st.bind(6, utf8(s.started_at));
    bind_text(st, 7, s.ended_at);
    st.exec();
    // The last row id belongs to the connection, so it has to be read before anything else is
    // inserted on it.
    s.id = database().getLastInsertRowid();
}

// Sets sequence and id in `t`, whatever the caller had there. Finding the number and inserting the
// row are two statements, so the call belongs inside write(), where no other connection can take
// the same number in between.
void SessionDb::insert_tanda(Tanda& t)
{
    SQLite::Statement next(
        database(), "SELECT COALESCE(MAX(sequence), 0) + 1 FROM tandas WHERE session_id = ?");
    next.bind(1, static_cast<int64_t>(t.session_id));
    next.executeStep();
    t.sequence = next.getColumn(0).getInt();
    // Ends the SELECT before the INSERT, so that no unfinished read stays open on the connection
    // while it writes.
    next.reset();

    SQLite::Statement st(
        database(), "INSERT INTO tandas (session_id, sequence, automaton_position, genre, name, "
                    "is_name_custom, year, is_date_custom, is_open, started_at, ended_at) "
                    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    st.bind(1, static_cast<int64_t>(t.session_id));
    st.bind(2, t.sequence);
    bind_int(st, 3, t.automaton_position);
    st.bind(4, utf8(t.genre));
    st.bind(5, utf8(t.name));
    st.bind(6, t.is_name_custom ? 1 : 0);
    bind_int(st, 7, t.year);
    st.bind(8, t.is_date_custom ? 1 : 0);
    st.bind(9, t.is_open ? 1 : 0);
    st.bind(10, utf8(t.started_at));
    bind_text(st, 11, t.ended_at);
    st.exec();
    t.id = database().getLastInsertRowid();
}

namespace {

// Shared by insert_track() and update_track(), so the first 18 placeholders of both SQL texts have
// to follow this order. The id is not among them; the update binds it as number 19.
void bind_track_fields(SQLite::Statement& st, const Track& t)
{
    st.bind(1, static_cast<int64_t>(t.session_id));
    bind_int64(st, 2, t.tanda_id);
    st.bind(3, t.session_sequence);
    bind_int(st, 4, t.order_in_tanda);
    st.bind(5, utf8(t.title));
    bind_text(st, 6, t.orchestra);
    bind_text(st, 7, t.genre);
    bind_text(st, 8, t.sub_genre);
    bind_text(st, 9, t.singers);
    bind_int(st, 10, t.year);
    bind_text(st, 11, t.date);
    bind_real(st, 12, t.match_score);
    st.bind(13, t.is_cortina ? 1 : 0);
    bind_int(st, 14, t.duration_s);
    bind_int64(st, 15, t.record_id);
    bind_real(st, 16, t.margin);
    bind_text(st, 17, t.file_path);
    st.bind(18, utf8(t.played_at));
}

} // namespace

// The session number runs over all tracks of the session, cortinas included, and is set here,
// while order_in_tanda is stored as the caller gives it, for example from next_order_in_tanda().
// As with insert_tanda(), the two statements belong inside write().
void SessionDb::insert_track(Track& t)
{
    SQLite::Statement next(database(), "SELECT COALESCE(MAX(session_sequence), 0) + 1 FROM tracks "
                                       "WHERE session_id = ?");
    next.bind(1, static_cast<int64_t>(t.session_id));
    next.executeStep();
    t.session_sequence = next.getColumn(0).getInt();
    next.reset();

    SQLite::Statement st(
        database(), "INSERT INTO tracks (session_id, tanda_id, session_sequence, order_in_tanda, "
                    "title, orchestra, genre, sub_genre, singers, year, date, match_score, "
                    "is_cortina, duration_s, record_id, margin, file_path, played_at) "
                    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    bind_track_fields(st, t);
    st.exec();
    t.id = database().getLastInsertRowid();
}

// Writes the whole row, so `s` should be a complete record that was read and then changed: an
// absent optional overwrites the stored value with NULL. An id that matches no row changes nothing
// and raises no error.
void SessionDb::update_session(const Session& s)
{
    SQLite::Statement st(
        database(), "UPDATE sessions SET app_version = ?, dj_name = ?, venue = ?, "
                    "milonga_name = ?, tanda_cycle = ?, started_at = ?, ended_at = ? WHERE id = ?");
    bind_text(st, 1, s.app_version);
    bind_text(st, 2, s.dj_name);
    bind_text(st, 3, s.venue);
    bind_text(st, 4, s.milonga_name);
    bind_text(st, 5, s.tanda_cycle);
    st.bind(6, utf8(s.started_at));
    bind_text(st, 7, s.ended_at);
    st.bind(8, static_cast<int64_t>(s.id));
    st.exec();
}

// Unlike insert_tanda(), this stores the sequence as given and does not look for a free number, so
// a caller that reorders tandas has to keep the numbers apart itself.
void SessionDb::update_tanda(const Tanda& t)
{
    SQLite::Statement st(database(),
                         "UPDATE tandas SET session_id = ?, sequence = ?, automaton_position = ?, "
                         "genre = ?, name = ?, is_name_custom = ?, year = ?, is_date_custom = ?, "
                         "is_open = ?, started_at = ?, ended_at = ? WHERE id = ?");
    st.bind(1, static_cast<int64_t>(t.session_id));
    st.bind(2, t.sequence);
    bind_int(st, 3, t.automaton_position);
    st.bind(4, utf8(t.genre));
    st.bind(5, utf8(t.name));
    st.bind(6, t.is_name_custom ? 1 : 0);
    bind_int(st, 7, t.year);
    st.bind(8, t.is_date_custom ? 1 : 0);
    st.bind(9, t.is_open ? 1 : 0);
    st.bind(10, utf8(t.started_at));
    bind_text(st, 11, t.ended_at);
    st.bind(12, static_cast<int64_t>(t.id));
    st.exec();
}

void SessionDb::update_track(const Track& t)
{
    SQLite::Statement st(database(),
                         "UPDATE tracks SET session_id = ?, tanda_id = ?, session_sequence = ?, "
                         "order_in_tanda = ?, title = ?, orchestra = ?, genre = ?, sub_genre = ?, "
                         "singers = ?, year = ?, date = ?, match_score = ?, is_cortina = ?, "
                         "duration_s = ?, record_id = ?, margin = ?, file_path = ?, played_at = ? "
                         "WHERE id = ?");
    bind_track_fields(st, t);
    st.bind(19, static_cast<int64_t>(t.id));
    st.exec();
}

void SessionDb::delete_tanda(qint64 id)
{
    SQLite::Statement st(database(), "DELETE FROM tandas WHERE id = ?");
    st.bind(1, static_cast<int64_t>(id));
    st.exec();
}

void SessionDb::delete_track(qint64 id)
{
    SQLite::Statement st(database(), "DELETE FROM tracks WHERE id = ?");
    st.bind(1, static_cast<int64_t>(id));
    st.exec();
}

SessionFactoryPtr init_db(const QString& path, SessionOrigin origin)
{
    return std::make_shared<SessionFactory>(path, origin);
}

// Opens a connection of its own at each call, whereas handles taken from one factory share theirs.
SessionDb get_session(const QString& path)
{
    return init_db(path)->handle();
}

SessionDb open_session_read_only(const QString& path)
{
    return SessionFactory::open_read_only(path)->handle();
}

// ---- folders and files --------------------------------------------------------------------------

namespace {

// Never gives an empty name; with one, the session files would land directly in the folder above.
QString subdir_of(const SessionConfig& config)
{
    return config.sessions_subdir.isEmpty() ? QStringLiteral("sessions") : config.sessions_subdir;
}

} // namespace

// A configured folder wins over the documents folder. With log_dir "/logs" and no subfolder name
// the result is "/logs/sessions"; without log_dir it is "Soravel Sessions/sessions" under the
// documents folder.
QString sessions_dir(const SessionConfig& config)
{
    if (!config.log_dir.isEmpty())
        return QDir(config.log_dir).filePath(subdir_of(config));
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The platform may know no documents folder and then answers with an empty string, from which
    // a relative path would be built.
    if (documents.isEmpty())
        documents = QDir(QDir::homePath()).filePath(QStringLiteral("Documents"));
    return QDir(QDir(documents).filePath(QStringLiteral("Soravel Sessions")))
        .filePath(subdir_of(config));
}

// With log_dir set, recordings are made in the same folder where finished sessions are kept.
// Otherwise they are made in the data folder, which is why list_session_files() looks in both
// places.
QString live_sessions_dir(const SessionConfig& config)
{
    if (!config.log_dir.isEmpty())
        return sessions_dir(config);
    return QDir(data_dir()).filePath(subdir_of(config));
}

// Creates the folder but not the file, so the name is taken only once the caller opens a database
// there.
QString new_session_db_path(const SessionConfig& config)
{
    const QString folder = live_sessions_dir(config);
    if (!QDir().mkpath(folder))
        throw Error("Cannot create the session folder " + utf8(folder));
    const QString stem = QStringLiteral("session_") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
    const QDir dir(folder);
    QString path = dir.filePath(stem + QLatin1String(".db"));
    // Two recordings started within one second would share a name: if "session_S.db" exists,
    // "session_S_2.db" is tried, then "session_S_3.db", and so on.
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = dir.filePath(stem + QLatin1Char('_') + QString::number(n) + QLatin1String(".db"));
    return path;
}

// Returns the paths newest first. A file reachable under two names is listed once, under the name
// met first, with the folder of finished sessions searched before the live one.
QStringList list_session_files(const SessionConfig& config)
{
    QStringList folders{sessions_dir(config)};
    const QString live = live_sessions_dir(config);
    if (QDir::cleanPath(live) != QDir::cleanPath(folders.first()))
        folders.append(live);

    // With its modification time, taken once: turning a file time into a date is costly enough
    // to dominate the listing when the sort asks for it at every comparison.
    std::vector<std::pair<qint64, QString>> files;
    QSet<QString> seen;
    for (const QString& folder : folders) {
        const QDir dir(folder);
        if (!dir.exists())
            continue;
        // Resolving every name costs more than the rest of the listing: a plain file's real
        // path is its folder's real path and its name, only a link needs resolving.
        const QString real_folder = dir.canonicalPath() + QLatin1Char('/');
        const QFileInfoList entries =
            dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo& info : entries) {
            // Asking for ".db" at the very end leaves out "x.db-wal", "x.db-shm", "x.db.lock" and
            // the "x.db.stale" that recreate() sets aside.
            if (!info.isFile() || !info.fileName().endsWith(QLatin1String(".db")))
                continue;
            const QString canonical =
                info.isSymLink() ? info.canonicalFilePath() : real_folder + info.fileName();
            if (seen.contains(canonical))
                continue;
            seen.insert(canonical);
            files.emplace_back(info.lastModified().toMSecsSinceEpoch(), info.filePath());
        }
    }
    // Stable, so files with equal times keep the order they were found in: by folder, then by
    // name.
    std::stable_sort(files.begin(), files.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    QStringList out;
    out.reserve(static_cast<qsizetype>(files.size()));
    for (auto& file : files)
        out.append(std::move(file.second));
    return out;
}

void read_session_file(const QString& path, const std::function<void(SQLite::Database&)>& work)
{
    if (!QFileInfo(path).isFile())
        throw Error("Session file " + utf8(path) + " does not exist");
    metadata::read_outside(path, [&](SQLite::Database& db) {
        // Placed inside the callback, ahead of `work`, so that the tables are checked on the same
        // connection and before a query touches them.
        metadata::require_plain_tables(db, path, SESSION_TABLES);
        work(db);
    });
}

// Reads one row and two counts and closes the file again. Soravel errors pass through unchanged
// and other standard exceptions are wrapped with the path, so a caller gets a message that names
// the file.
SessionSummary summarize_session_file(const QString& path)
{
    std::optional<SessionSummary> read;
    try {
        read_session_file(path, [&](SQLite::Database& db) {
            // Cleared at the start, so that if the callback runs again, no result of an earlier
            // run is left over.
            read.reset();
            SQLite::Statement row(db, "SELECT dj_name, venue, milonga_name, started_at, ended_at "
                                      "FROM sessions ORDER BY id LIMIT 1");
            // Leaves `read` empty; the error for a file without a session is thrown after the
            // reader has returned.
            if (!row.executeStep())
                return;
            SessionSummary summary;
            summary.path = path;
            summary.dj_name = opt_text(row.getColumn(0)).value_or(QString());
            summary.venue = opt_text(row.getColumn(1)).value_or(QString());
            summary.milonga_name = opt_text(row.getColumn(2)).value_or(QString());
            summary.started_at = parse_timestamp(opt_text(row.getColumn(3)).value_or(QString()));
            summary.ended_at = parse_timestamp(opt_text(row.getColumn(4)).value_or(QString()));
            // Both counts take in the whole file, and cortinas do not count as tracks.
            // delete_empty_sessions() treats zero in both as an evening that recorded nothing.
            summary.tanda_count = db.execAndGet("SELECT COUNT(*) FROM tandas").getInt();
            summary.track_count =
                db.execAndGet("SELECT COUNT(*) FROM tracks WHERE is_cortina = 0").getInt();
            read = std::move(summary);
        });
    } catch (const Error&) {
        throw;
    } catch (const std::exception& e) {
        throw Error(utf8(path) + " is not a readable session file: " + e.what());
    }
    if (!read)
        throw Error(utf8(path) + " holds no session");
    return *read;
}

// No value stands for any failure alike: a missing file, a damaged one, a busy one or one without
// a session. A caller that needs the reason uses summarize_session_file().
std::optional<SessionSummary> read_session_summary(const QString& path)
{
    try {
        return summarize_session_file(path);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

namespace {

// Size and modification time straight from the file system: for a thousand files the date
// conversions of QFileInfo would cost more than the rest of a refresh.
std::pair<qint64, qint64> size_and_time(const QString& path)
{
#ifdef Q_OS_WIN
    const std::filesystem::path native(path.toStdWString());
#else
    const std::filesystem::path native(QFile::encodeName(path).toStdString());
#endif
    // The error-code forms are used so that a file which vanishes in between does not throw. {-1,
    // 0} marks it, a size no real file has. The time is a raw clock count, fit for comparing with
    // another count from here but not for display.
    std::error_code error;
    const auto size = std::filesystem::file_size(native, error);
    if (error)
        return {-1, 0};
    const auto modified = std::filesystem::last_write_time(native, error);
    if (error)
        return {-1, 0};
    return {static_cast<qint64>(size), static_cast<qint64>(modified.time_since_epoch().count())};
}

} // namespace

SessionSummaryCache::Stamp SessionSummaryCache::stamp_of(const QString& path)
{
    // A recorder writes into the journal and leaves the file itself alone until a checkpoint,
    // so both count. An empty journal counts as none: another reader may leave one behind.
    Stamp stamp;
    std::tie(stamp.size, stamp.modified) = size_and_time(path);
    const auto [journal_size, journal_modified] = size_and_time(path + QLatin1String("-wal"));
    // A missing journal has size -1 and an empty one 0; both fail this test and leave the journal
    // fields of the stamp at their defaults.
    if (journal_size > 0) {
        stamp.journal_size = journal_size;
        stamp.journal_modified = journal_modified;
    }
    return stamp;
}

// The mutex covers the two accesses to the table but not the reading of the file between them, so
// one slow file does not hold up other threads. Two threads may then read the same file, and the
// later result stays.
std::optional<SessionSummary> SessionSummaryCache::read(const QString& path)
{
    // Taken before reading: a file that changes while it is read is read again next time.
    const Stamp stamp = stamp_of(path);
    {
        const std::lock_guard lock(m_mutex);
        const auto found = m_entries.constFind(path);
        if (found != m_entries.cend() && found->stamp == stamp)
            return found->summary;
    }
    std::optional<SessionSummary> summary = read_session_summary(path);
    const std::lock_guard lock(m_mutex);
    // A file that could not be read is tried again next time: it may only have been busy.
    if (summary)
        m_entries.insert(path, Entry{stamp, summary});
    else
        m_entries.remove(path);
    return summary;
}

// read() touches only the path it is asked for, so the entry of a deleted or renamed file would
// stay for good without this. The set is built before the lock is taken, to hold it briefly.
void SessionSummaryCache::keep_only(const QStringList& paths)
{
    const QSet<QString> kept(paths.cbegin(), paths.cend());
    const std::lock_guard lock(m_mutex);
    m_entries.removeIf([&](const auto& entry) { return !kept.contains(entry.key()); });
}

size_t SessionSummaryCache::size() const
{
    const std::lock_guard lock(m_mutex);
    return static_cast<size_t>(m_entries.size());
}

// Runs the batch version with its limits at their maximum, so that in practice neither count nor
// time ends a batch. The sink is then called once with everything, or not at all when no file
// could be read.
SessionSummaries scan_session_summaries(const SessionConfig& config, SessionSummaryCache* cache)
{
    SessionSummaries out;
    scan_session_summaries_in_batches(
        config,
        [&out](SessionSummaries batch) {
            std::move(batch.begin(), batch.end(), std::back_inserter(out));
            return true;
        },
        ScanPacing{std::numeric_limits<size_t>::max(), std::numeric_limits<size_t>::max(),
                   std::numeric_limits<int>::max()},
        cache);
    return out;
}

// Reads files newest first and hands them on in groups. With a first size of 2, a later size of 5
// and nine readable files that are read quickly, the batches hold 2, 5 and 2. It returns false as
// soon as `deliver` does, and the remaining files are not read.
bool scan_session_summaries_in_batches(const SessionConfig& config, const SummarySink& deliver,
                                       const ScanPacing& pacing, SessionSummaryCache* cache)
{
    const QStringList files = list_session_files(config);
    // Given the full list before reading starts, so entries for files outside the folders of this
    // configuration are dropped as well.
    if (cache)
        cache->keep_only(files);
    SessionSummaries batch;
    size_t limit = std::max<size_t>(pacing.first_batch_size, 1);
    QElapsedTimer waiting;
    for (const QString& path : files) {
        std::optional<SessionSummary> summary =
            cache ? cache->read(path) : read_session_summary(path);
        if (!summary)
            continue;
        // The wait counts from the first summary in a batch, so time spent on unreadable files
        // before it does not count. It is checked only after a summary was added, so an empty
        // batch is not delivered.
        if (batch.empty())
            waiting.start();
        batch.emplace_back(path, std::move(*summary));
        if (batch.size() >= limit || waiting.hasExpired(pacing.max_wait_ms)) {
            // exchange() leaves `batch` empty and ready for the next round, which a plain move
            // does not promise.
            if (!deliver(std::exchange(batch, {})))
                return false;
            limit = std::max<size_t>(pacing.batch_size, 1);
        }
    }
    if (!batch.empty())
        return deliver(std::move(batch));
    return true;
}

namespace {

// Takes the lock a recorder keeps on its live file (the same file lock_session_file uses), for as
// long as a file is being removed or moved. It tells a file another running instance records into
// from one a crash left behind (whose lock is taken over), and keeps a starting instance from
// picking the file up half-way.
class FileClaim {
public:
    explicit FileClaim(const QString& path) : m_lock(path + QLatin1String(".lock"))
    {
        // Only a dead owner makes a lock stale, however long its evening has been running.
        m_lock.setStaleLockTime(0);
        // A lock that cannot be written (a read-only folder) proves nothing either way; the
        // operation itself then reports what the folder refuses.
        if (!m_lock.tryLock(0))
            m_in_use = m_lock.error() == QLockFile::LockFailedError;
    }

    bool in_use() const { return m_in_use; }

private:
    // Released when the claim goes out of scope, so callers keep it in a named variable that lasts
    // until the files are dealt with.
    QLockFile m_lock;
    bool m_in_use = false;
};

// The suffixes SQLite adds for its write-ahead journal and the shared-memory index that belongs to
// it. The journal comes first, so it is also moved or removed first.
const QLatin1String SIDE_FILES[] = {QLatin1String("-wal"), QLatin1String("-shm")};

void remove_file(const QString& path)
{
    QFile file(path);
    // A file that is not there counts as removed, so callers can name side files without knowing
    // whether they exist.
    if (!QFileInfo::exists(path))
        return;
    if (!file.remove())
        throw Error("Cannot remove " + utf8(path) + ": " + utf8(file.errorString()));
}

// The main file goes first: while it cannot be removed, its journal must stay with it.
void remove_session_files(const QString& path)
{
    remove_file(path);
    for (const QLatin1String suffix : SIDE_FILES)
        remove_file(path + suffix);
}

// Resolves links and relative parts, so that two spellings of one file compare equal. The
// canonical path is empty for a file that does not exist, hence the fallback to the absolute one.
QString comparable_path(const QString& path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

// Moves the file and its side files, all or nothing.
void move_session_files(const QString& from, const QString& to)
{
    // A journal left under the new name would be read as this file's own and replayed into it.
    for (const QLatin1String suffix : SIDE_FILES) {
        if (QFileInfo::exists(to + suffix) && !QFileInfo::exists(from + suffix))
            throw Error("Cannot rename " + utf8(from) + ": " + utf8(to + suffix) +
                        " is in the way");
    }
    QFile main(from);
    // QFile::rename() does not overwrite, so an existing target fails here, before anything has
    // moved.
    if (!main.rename(to))
        throw Error("Cannot rename " + utf8(from) + " to " + utf8(to) + ": " +
                    utf8(main.errorString()));
    // The file and its journal move together or not at all: the rows of a journal left behind
    // would be missing from the renamed file.
    QStringList moved;
    for (const QLatin1String suffix : SIDE_FILES) {
        if (!QFileInfo::exists(from + suffix))
            continue;
        QFile side(from + suffix);
        if (side.rename(to + suffix)) {
            moved.append(suffix);
            continue;
        }
        const QString reason = side.errorString();
        bool undone = true;
        // If "-shm" cannot follow after the main file and "-wal" have moved, "-wal" goes back
        // first and the main file after it. `undone` stands last in the condition, so each rename
        // is tried even when an earlier one failed.
        for (const QString& done : std::as_const(moved))
            undone = QFile::rename(to + done, from + done) && undone;
        undone = QFile::rename(to, from) && undone;
        if (!undone)
            qCCritical(lcSessionFiles, "Cannot move %s back to %s", qUtf8Printable(to),
                       qUtf8Printable(from));
        throw Error("Cannot move " + utf8(from + suffix) + " with its session file: " +
                    utf8(reason) + (undone ? "; the file keeps its name" : ""));
    }
}

// Folds the journal into the file, so that nothing committed lives only beside it while it moves.
// Best effort: when it cannot run, the journal still moves with the file.
void fold_journal(const QString& path)
{
    if (!QFileInfo::exists(path + QLatin1String("-wal")))
        return;
    try {
        SQLite::Database db(utf8(QFileInfo(path).absoluteFilePath()), SQLite::OPEN_READWRITE);
        // Waits up to two seconds for other connections to let go before the checkpoint gives up.
        db.setBusyTimeout(2000);
        // TRUNCATE writes the committed pages of the journal into the file and then cuts the
        // journal to zero bytes. The connection closes at the end of this block, before the caller
        // moves the files.
        db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    } catch (const SQLite::Exception& e) {
        qCWarning(lcSessionFiles, "Cannot fold the journal of %s into it: %s", qUtf8Printable(path),
                  e.what());
    }
}

} // namespace

// A file is removed only when it passes each test in turn: it holds no tandas or tracks, is not
// the excluded file, was not touched since run_started and is not locked by another instance.
// Entries that fail a test, or whose removal fails, are returned in their original order.
std::vector<std::pair<QString, SessionSummary>>
delete_empty_sessions(const std::vector<std::pair<QString, SessionSummary>>& summaries,
                      const QString& exclude, const std::optional<QDateTime>& run_started)
{
    const QString excluded = exclude.isEmpty() ? QString() : comparable_path(exclude);
    std::vector<std::pair<QString, SessionSummary>> kept;
    for (const auto& entry : summaries) {
        const QString& path = entry.first;
        // Compared by real path, so the live file is recognised even when the list reaches it
        // through a link.
        const bool is_live = !excluded.isEmpty() && comparable_path(path) == excluded;
        // Only a file that recorded nothing is removed: tanda-less tracks are still a record of
        // the evening (cortinas alone are not).
        const bool empty = entry.second.tanda_count == 0 && entry.second.track_count == 0;
        if (!empty || is_live) {
            kept.push_back(entry);
            continue;
        }
        // A file touched since this run began may be another evening that has only just begun.
        if (run_started && last_session_activity(path) >= *run_started) {
            kept.push_back(entry);
            continue;
        }
        // Taken before the removal and held to the end of this round of the loop, so an instance
        // that starts meanwhile finds the lock.
        const FileClaim claim(path);
        if (claim.in_use()) {
            qCInfo(lcSessionFiles,
                   "Empty session file %s is in use by another running instance; "
                   "left alone",
                   qUtf8Printable(path));
            kept.push_back(entry);
            continue;
        }
        try {
            remove_session_files(path);
            qCInfo(lcSessionFiles, "Removed the empty session file %s", qUtf8Printable(path));
        } catch (const Error& e) {
            // A file another program holds open may refuse removal; it stays listed and is
            // retried at the next run's clean-up.
            qCWarning(lcSessionFiles, "%s", e.what());
            kept.push_back(entry);
        }
    }
    return kept;
}

// The later of two times counts: a file from 20:00 with a filled journal from 22:15 gives 22:15,
// while an empty journal from 22:15 leaves it at 20:00.
QDateTime last_session_activity(const QString& path)
{
    // A recorder writes into the journal, so the journal's time is the file's latest activity. An
    // empty journal says nothing: another program's reader (or an earlier version) leaves one.
    QDateTime latest = QFileInfo(path).lastModified();
    const QFileInfo journal(path + QLatin1String("-wal"));
    if (journal.exists() && journal.size() > 0 && journal.lastModified() > latest)
        latest = journal.lastModified();
    return latest;
}

// Unlike delete_empty_sessions(), this looks at neither content nor last activity. A lock held by
// another instance, or a file that cannot be removed, is reported by an exception.
void delete_session_file(const QString& path)
{
    const FileClaim claim(path);
    if (claim.in_use())
        throw Error(utf8(path) + " is being recorded by another running instance");
    remove_session_files(path);
    qCInfo(lcSessionFiles, "Deleted the session file %s", qUtf8Printable(path));
}

// Moves the files without taking a FileClaim and without folding the journal; recreate() uses it
// on the path of its own recording. The reason for a failure goes to the log, and the caller sees
// false.
bool rename_session_file(const QString& from, const QString& to)
{
    try {
        move_session_files(from, to);
        return true;
    } catch (const Error& e) {
        qCWarning(lcSessionFiles, "%s", e.what());
        return false;
    }
}

// For callers that need to know only whether it worked; the text of the error is dropped here.
std::optional<QString> rename_session(const QString& path, const QString& new_stem)
{
    try {
        return rename_session_or_throw(path, new_stem);
    } catch (const Error&) {
        return std::nullopt;
    }
}

// The checks of the name come before the lock and the move, so a refused name changes nothing on
// disk. Returns the path under which the file is found from then on.
QString rename_session_or_throw(const QString& path, const QString& new_stem)
{
    const QString stem = new_stem.trimmed();
    // Separators and ".." could lead out of the folder, so "../x" is refused; "a..b" is refused by
    // the same test. The ".db" ending is added below, so the caller gives the name without it.
    if (stem.isEmpty() || stem.contains(QLatin1Char('/')) || stem.contains(QLatin1Char('\\')) ||
        stem.contains(QLatin1String("..")))
        throw Error("\"" + utf8(stem) + "\" cannot be the name of a session file");
    const QFileInfo info(path);
    const QString target = info.dir().filePath(stem + QLatin1String(".db"));
    // Compares the folder the finished path really leads to, whatever form of name got past the
    // text test above.
    if (QFileInfo(target).dir().absolutePath() != info.dir().absolutePath())
        throw Error("\"" + utf8(stem) + "\" cannot be the name of a session file");
    // An unchanged name returns before the test for an existing target, which would find the file
    // itself and refuse.
    if (QFileInfo(target).absoluteFilePath() == info.absoluteFilePath())
        return path;
    if (QFileInfo::exists(target))
        throw Error("A session file named " + utf8(target) + " already exists");
    const FileClaim claim(path);
    if (claim.in_use())
        throw Error(utf8(path) + " is being recorded by another running instance");
    // Done under the claim and before the move, so that the journal has as little as possible left
    // to carry along.
    fold_journal(path);
    move_session_files(path, target);
    qCInfo(lcSessionFiles, "Renamed the session file %s to %s", qUtf8Printable(path),
           qUtf8Printable(target));
    return target;
}

} // namespace soravel
