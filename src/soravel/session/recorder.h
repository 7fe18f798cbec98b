#pragma once

#include "soravel/config.h"
#include "soravel/models.h"
#include "soravel/session/database.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <utility>

class QLockFile;

namespace soravel {

class AppBus;
class TandaTracker;

// Writes every resolved track and cortina of this run into the live session file and groups them
// into tandas at the boundaries the tanda tracker has already found for the same event. Events that
// cannot be written (disk full, a lock held elsewhere, the folder gone) wait in memory, in order,
// and are written as soon as the file takes writes again.
class SessionRecorder : public QObject {
    Q_OBJECT
public:
    static constexpr int RETRY_MS = 10000;
    // While writes fail, each retry waits only this long for a lock, so the GUI does not stall.
    static constexpr int RETRY_LOCK_WAIT_MS = 250;
    static constexpr int LOCK_WAIT_MS = 5000;

    SessionRecorder(AppBus& bus, const Config& config, const TandaTracker& tracker,
                    const QString& db_path, QObject* parent = nullptr);
    ~SessionRecorder() override;

    const QString& db_path() const { return m_db_path; }
    const SessionFactoryPtr& session_factory() const { return m_factory; }
    bool is_finalized() const { return m_finalized; }

    // Events received but not yet in the file.
    int backlog() const { return static_cast<int>(m_backlog.size()); }
    // What the DJ should know about the recording now; empty while all is well.
    const QString& warning() const { return m_warning; }
    // Why the evening could not be closed as it should at shutdown; empty when it was.
    const QString& final_problem() const { return m_final_problem; }
    QTimer& retry_timer() { return m_retry; }

    // Closes the last tanda, stamps the end, releases the file and gives it its readable name.
    // Runs once; events arriving afterwards are ignored.
    void finalize();

Q_SIGNALS:
    void warning_changed(const QString& text);

private:
    using BoundaryKey = std::pair<int, QString>;
    struct State {
        std::optional<Tanda> tanda;
        std::optional<BoundaryKey> boundary;
        std::optional<Track> last_track;
    };
    enum class Kind { Track, Cortina, Correction };
    // One event as it arrived: the time and the tracker's position are those of its arrival,
    // however late it reaches the file.
    struct Event {
        Kind kind = Kind::Track;
        ResolvedTrack track;
        QString time;
        BoundaryKey key;
        bool separators = false;
        TracePtr lookup; // the lookup it came from, or the one it corrects
    };
    using LookupRows =
        std::map<std::weak_ptr<const metadata::ResolutionTrace>, qint64, std::owner_less<>>;

    State state() const;
    void restore(const State& state);

    void on_lookup(const TracePtr& trace);
    void on_track(const ResolvedTrack& track);
    void on_cortina(const ResolvedTrack& track);
    void on_correction(const ResolvedTrack& track, const TracePtr& lookup);
    void receive(Event event);

    // Writes the waiting events in order, each in its own transaction, until one fails.
    void flush();
    // Brings the file back when it vanished from its path; throws when it cannot.
    void ensure_file();
    void set_warning(const QString& text);
    void show_backlog();
    void set_lock_wait(int ms);
    // Gives the row it inserted, for a track.
    std::optional<qint64> apply(const Event& event);
    void apply_correction(const Event& event);

    void reconcile();
    void open_tanda(const BoundaryKey& key, const QString& time);
    void close_tanda(const QString& time);
    void insert_row(const ResolvedTrack& track, const QString& time, bool cortina);
    // Default name and year from the tanda's rows in the file, custom values left alone.
    void apply_defaults(Tanda& tanda);
    void give_readable_name(const std::optional<QDateTime>& started_at, const QString& milonga_name,
                            int tanda_count);

    const Config& m_config;
    const TandaTracker& m_tracker;
    QString m_db_path;
    std::unique_ptr<QLockFile> m_lock;
    SessionFactoryPtr m_factory;
    std::optional<SessionDb> m_db;
    Session m_session;
    std::optional<Tanda> m_tanda;
    std::optional<BoundaryKey> m_boundary;
    std::optional<Track> m_last_track;
    TracePtr m_next_lookup;
    LookupRows m_rows_by_lookup;
    std::deque<Event> m_backlog;
    QTimer m_retry;
    bool m_failing = false;
    QString m_failure;
    QString m_recreated;
    QString m_warning;
    QString m_final_problem;
    bool m_finalized = false;
};

} // namespace soravel
