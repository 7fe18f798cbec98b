#pragma once

#include "soravel/config.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace SQLite {
class Database;
}

namespace soravel {

// The single row of a session file's `sessions` table. Timestamps are kept as stored text.
struct Session {
    qint64 id = 0;
    std::optional<QString> app_version;
    std::optional<QString> dj_name;
    std::optional<QString> venue;
    std::optional<QString> milonga_name;
    std::optional<QString> tanda_cycle; // JSON array text
    QString started_at;
    std::optional<QString> ended_at;
};

struct Tanda {
    qint64 id = 0;
    qint64 session_id = 0;
    int sequence = 0;
    std::optional<int> automaton_position;
    QString genre;
    QString name;
    bool is_name_custom = false;
    std::optional<int> year;
    bool is_date_custom = false;
    bool is_open = false;
    QString started_at;
    std::optional<QString> ended_at;
};

struct Track {
    qint64 id = 0;
    qint64 session_id = 0;
    std::optional<qint64> tanda_id;
    int session_sequence = 0;
    std::optional<int> order_in_tanda;
    QString title;
    std::optional<QString> orchestra;
    std::optional<QString> genre;
    std::optional<QString> sub_genre;
    std::optional<QString> singers; // JSON array text
    std::optional<int> year;
    std::optional<QString> date;
    std::optional<double> match_score;
    bool is_cortina = false;
    std::optional<int> duration_s;
    std::optional<qint64> record_id;
    std::optional<double> margin = 0.0;
    std::optional<QString> file_path = QString();
    QString played_at;
};

// Cheap description of one session file for the session list.
struct SessionSummary {
    QString path;
    QString dj_name;
    QString venue;
    QString milonga_name;
    std::optional<QDateTime> started_at;
    std::optional<QDateTime> ended_at;
    int tanda_count = 0;
    int track_count = 0;
};

class SessionFactory;

// Where a session file comes from. Only the evening this run records, in the file its recorder has
// just created, is trusted. Any other file (a past evening, a copy from a USB drive or another
// machine, a file in a synchronised folder, the file a crashed run left behind) may have been
// made by anyone: it is opened with views and triggers refused and switched off, and every
// statement on it runs on a budget.
enum class SessionOrigin { elsewhere, live_recording };

// One handle on a session file. It uses its factory's connection; once the factory has closed its
// connections, every operation fails with an Error.
class SessionDb {
public:
    explicit SessionDb(std::shared_ptr<SessionFactory> factory);

    const QString& path() const;

    // Runs `work` inside one write transaction taken at its start (so two writers queue instead of
    // failing half-way) and commits it; rolls back and rethrows on error.
    void write(const std::function<void()>& work);

    // Reads; a missing row gives nothing.
    std::optional<Session> first_session();
    std::optional<Tanda> tanda(qint64 id);
    std::optional<Track> track(qint64 id);
    std::vector<Tanda> tandas(qint64 session_id);     // by sequence
    std::vector<Track> tracks(qint64 session_id);     // by session_sequence
    std::vector<Track> tanda_tracks(qint64 tanda_id); // non-cortina, in tanda order
    int tanda_count(qint64 session_id);
    // 1 + the highest `order_in_tanda` among the tanda's rows.
    int next_order_in_tanda(qint64 tanda_id);

    // Writes; the caller commits (through `write`). Inserts set `id`; inserts of tandas and tracks
    // take their sequence number from the file, so several writers never hand out the same one.
    void insert_session(Session& session);
    void insert_tanda(Tanda& tanda);
    void insert_track(Track& track);
    void update_session(const Session& session);
    void update_tanda(const Tanda& tanda);
    void update_track(const Track& track);
    void delete_tanda(qint64 id);
    void delete_track(qint64 id);

    SQLite::Database& database();

private:
    std::shared_ptr<SessionFactory> m_factory;
};

// Hands out handles on one session file, all sharing one connection opened by `init_db`.
class SessionFactory : public std::enable_shared_from_this<SessionFactory> {
public:
    explicit SessionFactory(QString path, SessionOrigin origin = SessionOrigin::elsewhere);
    ~SessionFactory();

    const QString& path() const { return m_path; }
    SessionDb handle();

    // Closes the connection held on the file; handles fail from then on.
    void close();
    bool is_open() const { return m_db != nullptr; }

    // True when the file the connection works on is no longer at its path: a sync tool or a
    // cleaner deleted or moved its folder. The connection still holds every row.
    bool is_missing() const;
    // Writes everything the connection holds into a new file at the path (creating its folder)
    // and goes on with that file; every handle follows. Throws Error when it cannot.
    void recreate();
    // How long a write waits for another connection's lock before it fails.
    void set_busy_timeout(int ms);

    SQLite::Database& database();

    // A factory whose one connection only reads: no pragmas, no schema work, never creating the
    // file, so the file stays byte for byte as it was. Throws Error when it cannot be opened.
    static std::shared_ptr<SessionFactory> open_read_only(const QString& path);

private:
    struct ReadOnly {};
    SessionFactory(QString path, ReadOnly);

    void remember_identity();
    std::unique_ptr<SQLite::Database> open_for_writing() const;

    QString m_path;
    SessionOrigin m_origin = SessionOrigin::elsewhere;
    std::unique_ptr<SQLite::Database> m_db;
    // Device and inode of the file the connection opened, where the system has them.
    std::optional<std::pair<quint64, quint64>> m_identity;
};

using SessionFactoryPtr = std::shared_ptr<SessionFactory>;

// Opens (creating when absent) a session file with its own connection: journal pragmas, missing
// tables, migration. Throws Error when the file cannot be opened, or when a file from elsewhere
// holds a view or trigger or has a view where a table belongs.
SessionFactoryPtr init_db(const QString& path, SessionOrigin origin = SessionOrigin::elsewhere);
SessionDb get_session(const QString& path);
// A handle that reads a session file without ever writing to it (exports, reports); its `write`
// fails. Throws Error when the file does not exist or is not readable.
SessionDb open_session_read_only(const QString& path);

// The folders take the `session` section of the configuration.
QString sessions_dir(const SessionConfig& config);
QString live_sessions_dir(const SessionConfig& config);
QString new_session_db_path(const SessionConfig& config);
QStringList list_session_files(const SessionConfig& config);

using SessionSummaries = std::vector<std::pair<QString, SessionSummary>>;

// Reads a session file from anywhere without changing it and without leaving a side file beside
// it, while a recorder may be writing it: `work` gets a guarded read-only connection and may run
// twice (see metadata::read_outside). Throws Error saying why the file cannot be read.
void read_session_file(const QString& path, const std::function<void(SQLite::Database&)>& work);

// The summary, or Error saying why the file has none (missing, not a session file, no session row).
SessionSummary summarize_session_file(const QString& path);
// The same, with nothing for a file without a summary.
std::optional<SessionSummary> read_session_summary(const QString& path);

// The summaries already read, each with the state of its file and journal when it was read, so
// that listing the sessions again reads only the files that changed since. Shared between the
// background scan and the GUI thread.
class SessionSummaryCache {
public:
    // The file's summary, read again only when the file or its journal changed since last time.
    std::optional<SessionSummary> read(const QString& path);
    // Forgets every file not in `paths`, so that deleted and renamed files do not pile up.
    void keep_only(const QStringList& paths);
    size_t size() const;

private:
    // Sizes in bytes; times in the file system's own ticks, only ever compared for equality.
    struct Stamp {
        qint64 size = -1;
        qint64 modified = 0;
        qint64 journal_size = 0;
        qint64 journal_modified = 0;
        bool operator==(const Stamp&) const = default;
    };
    struct Entry {
        Stamp stamp;
        std::optional<SessionSummary> summary;
    };
    static Stamp stamp_of(const QString& path);

    mutable std::mutex m_mutex;
    QHash<QString, Entry> m_entries;
};

// Summaries handed over while a scan goes on; returning false stops the scan.
using SummarySink = std::function<bool(SessionSummaries batch)>;

// How often a progressive scan hands its summaries over: as soon as a batch is full or when the
// oldest summary of the batch has waited long enough, whichever comes first. The first batch is
// smaller, so that the list shows something as soon as the newest file is read.
struct ScanPacing {
    size_t first_batch_size = 1;
    size_t batch_size = 25;
    int max_wait_ms = 50;
};

// All summaries at once, in list order; with a cache, unchanged files are not read again.
SessionSummaries scan_session_summaries(const SessionConfig& config,
                                        SessionSummaryCache* cache = nullptr);
// The same summaries in the same order, handed to `deliver` a batch at a time (never an empty one)
// so that a list can fill while the rest is read. False when `deliver` stopped it early.
bool scan_session_summaries_in_batches(const SessionConfig& config, const SummarySink& deliver,
                                       const ScanPacing& pacing = {},
                                       SessionSummaryCache* cache = nullptr);

// Removes the files of summaries with neither a tanda nor a non-cortina track, except `exclude`
// (the live file), and returns the others in order. A file is also kept when another running
// instance holds its lock, when it was modified at or after `run_started` (it may belong to an
// evening that has only just begun), or when it cannot be removed. Each removal is logged.
std::vector<std::pair<QString, SessionSummary>>
delete_empty_sessions(const std::vector<std::pair<QString, SessionSummary>>& summaries,
                      const QString& exclude,
                      const std::optional<QDateTime>& run_started = std::nullopt);

// When a session file last changed: the file itself or its journal, where a recorder writes.
QDateTime last_session_activity(const QString& path);

// Removes a session file with its "-wal"/"-shm" side files and a lock left by a crash. Throws
// Error when another running instance records into it or when the file cannot be removed.
void delete_session_file(const QString& path);

// Renames a session file and the "-wal"/"-shm" side files that exist next to it; false when the
// main file could not be renamed (nothing changed then).
bool rename_session_file(const QString& from, const QString& to);

// Gives a session file the name `new_stem` + ".db" in its own folder. Names that could leave the
// folder (path separators, "..") or that are taken are refused; gives the new path on success.
std::optional<QString> rename_session(const QString& path, const QString& new_stem);
// The same, saying why it could not: throws Error with the reason. The journal is first folded into
// the file, a file another running instance records into is refused, and when a side file cannot
// follow, the file keeps its old name.
QString rename_session_or_throw(const QString& path, const QString& new_stem);

} // namespace soravel
