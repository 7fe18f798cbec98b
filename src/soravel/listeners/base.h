#pragma once

#include "soravel/models.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

// Now-playing listeners: each watches one DJ application and publishes every new track as a
// RawTrack. The watching is blocking work (polling a file, waiting on a watcher, HTTP requests), so
// every run of a listener happens on a worker thread of its own and never on the GUI thread.
//
// How the pieces fit:
//   - BaseListener is the long-lived QObject the Control window holds. It stays on the GUI thread,
//     so its signals `track_changed` and `error` are always emitted there.
//   - Each start() asks the subclass for a fresh ListenerWorker (create_worker()), moves it onto a
//     new QThread and calls its run() there. The worker emits its own signals, which reach the
//     listener by queued delivery and are re-emitted by it.
//   - A worker holds copies of the settings it needs plus two shared pieces: the run's stop switch
//     (ListenerRun, one per run) and the listener's change memory (ChangeMemory, one per listener
//     life). It never touches the listener object, so a worker that outlives a timed-out stop()
//     or the listener itself is harmless: it ends at its next check of the switch.
//
// Writing a listener:
//
//   class MyWorker : public ListenerWorker {
//       void run() override {
//           while (is_active()) {
//               const QString text = read_something();
//               if (!text.isEmpty() && remember_if_changed(text))
//                   emit_track(title_of(text), artist_of(text));
//               wait(m_poll_interval);           // returns early when stop() is called
//           }
//       }
//   };
//   class MyListener : public BaseListener {
//       MyListener() : BaseListener(QStringLiteral("mine")) {}
//       std::unique_ptr<ListenerWorker> create_worker() override {   // GUI thread, at start()
//           return std::make_unique<MyWorker>(/* copies of the settings */);
//       }
//   };
namespace soravel {

// Longest time stop() blocks the calling thread waiting for the worker thread to finish.
inline constexpr std::chrono::milliseconds LISTENER_STOP_TIMEOUT{3000};

// Longest title or artist a listener passes on, in UTF-16 code units. Ten times the longest
// credit a real track carries (a title with its secondary title, an orchestra with three
// singers), so no real track is ever cut; what is longer is a broken file or a hostile sender,
// and passing it on whole would stall matching and the display's text fitting for minutes.
inline constexpr qsizetype MAX_TRACK_FIELD_LENGTH = 1000;

// Longest audio-file path passed on: the longest path any supported system can open. A longer
// one is dropped rather than cut, since a cut path would name another file.
inline constexpr qsizetype MAX_TRACK_PATH_LENGTH = 32767;

// The stop switch of one run. Created active by start(), cleared by stop(); shared by the listener
// and that run's worker only, so a new run never revives an old worker that is still winding down.
class ListenerRun {
public:
    bool is_active() const noexcept { return m_active.load(std::memory_order_acquire); }

    // Clears the switch and wakes a worker that is inside wait(). Any thread.
    void request_stop();

    // Blocks the calling (worker) thread for up to `timeout`, returning early as soon as the run is
    // stopped. Meanwhile events posted to the calling thread are handled every few tens of
    // milliseconds, so a worker may own objects that need an event loop (a file-system watcher, a
    // network reply). Returns is_active().
    bool wait(std::chrono::milliseconds timeout);

private:
    std::atomic<bool> m_active{true};
    std::mutex m_mutex;
    std::condition_variable m_wake;
};

// What a listener last reported (a file's content, an entry's key…). It belongs to the listener
// and is handed to every run, so a track reported before a stop is not reported again after the
// next start until it changes. Thread-safe.
class ChangeMemory {
public:
    // Remembers `key` and returns true when it differs from the last remembered key; returns
    // false and changes nothing when it is the same.
    bool remember_if_changed(const QString& key);
    QString last() const;

private:
    mutable std::mutex m_mutex;
    QString m_last;
};

// The body of one run of a listener: created on the GUI thread by the listener's create_worker(),
// then moved to the run's worker thread, where execute() calls run(). Deleted on that thread when
// the run has ended.
class ListenerWorker : public QObject {
    Q_OBJECT
public:
    ListenerWorker();
    ~ListenerWorker() override;

    // Set by BaseListener::start() before the worker is moved; not for subclasses.
    void bind(const QString& name, std::shared_ptr<ListenerRun> run,
              std::shared_ptr<ChangeMemory> memory);

public Q_SLOTS:
    // Runs run() and then emits `finished`. An exception that escapes run() never leaves this
    // slot: it is handed to on_unexpected_error() and the run ends.
    void execute();

Q_SIGNALS:
    void track_changed(const soravel::RawTrack& track);
    void error(const QString& message);
    void finished();

protected:
    // The blocking loop, on the worker thread. Must check is_active() (or the result of wait()) at
    // least once per polling interval and return once it is false.
    virtual void run() = 0;

    // Called on the worker thread with the text of an exception that escaped run(). The default
    // logs it and emits `error` with "<name>: internal error — see log".
    virtual void on_unexpected_error(const QString& what);

    // The listener's key ("traktor", "virtualdj"), for log lines.
    const QString& name() const { return m_name; }

    bool is_active() const { return m_run && m_run->is_active(); }

    // Sleeps up to `timeout` but wakes at once on stop(); see ListenerRun::wait. Returns
    // is_active().
    bool wait(std::chrono::milliseconds timeout);

    // See ChangeMemory::remember_if_changed; the memory outlives this run.
    bool remember_if_changed(const QString& key);

    // Emits `track_changed` with the title and artist stripped of surrounding white space and cut
    // to MAX_TRACK_FIELD_LENGTH, and a path longer than MAX_TRACK_PATH_LENGTH dropped; a cut is
    // logged. Does not look at the change memory: call remember_if_changed() first, or use
    // emit_if_changed().
    void emit_track(const QString& title, const QString& artist, const QString& file_path = {});

    // remember_if_changed(key), and when that is true emit_track(...). Returns whether it emitted.
    bool emit_if_changed(const QString& key, const QString& title, const QString& artist,
                         const QString& file_path = {});

    // Emits `error` with a message already translated and filled in. Logging is the caller's.
    void report_error(const QString& message);

private:
    QString m_name;
    std::shared_ptr<ListenerRun> m_run;
    std::shared_ptr<ChangeMemory> m_memory;
};

// Base of the now-playing listeners: start/stop, the two signals and the thread model described at
// the top of this file. Lives on the GUI thread for its whole life; start() and stop() are called
// there. A listener can be started and stopped any number of times; each run has a new worker
// object on a new thread.
class BaseListener : public QObject {
    Q_OBJECT
public:
    explicit BaseListener(const QString& name, QObject* parent = nullptr);
    // Stops a running listener (bounded wait, as stop()).
    ~BaseListener() override;

    // The listener's key and log prefix: "traktor" or "virtualdj".
    const QString& name() const { return m_name; }

    // Begins watching and returns at once. Ignored (DEBUG log line) while already running.
    virtual void start();

    // Ends watching: clears the running state, wakes the worker and waits for its thread at most
    // LISTENER_STOP_TIMEOUT (or the subclass's bound, see set_stop_timeout). A worker still busy
    // after that finishes on its own at its next check of the switch; its thread object is deleted
    // only once it has finished. On a stopped listener it does nothing. Subclasses that extend it
    // call the base last.
    virtual void stop();

    // True from start() until stop(), also when the run already ended on an error.
    bool is_running() const { return m_running; }

    // Whether the settings are complete enough to start without an immediate error; gates only the
    // automatic start at launch. The base answers true.
    virtual bool is_ready_to_start() const;

    // The run's worker thread, or null when stopped (tests use it to tell runs apart).
    QThread* worker_thread() const { return m_thread; }

    // None for an empty text; otherwise the path, with a leading "~" expanded to the home folder.
    static std::optional<QString> resolve_path(const QString& text);

Q_SIGNALS:
    // A new track is playing. Emitted on the GUI thread.
    void track_changed(const soravel::RawTrack& track);
    // A start-up or run-time failure, already worded for the user. Emitted on the GUI thread.
    void error(const QString& message);

protected:
    // A fresh worker for the run about to start, on the GUI thread; copy the settings into it here
    // so that changed settings apply from the next start.
    virtual std::unique_ptr<ListenerWorker> create_worker() = 0;

    // The change memory shared with every run (e.g. for a subclass that wants to reset it).
    ChangeMemory& memory() { return *m_memory; }

    // How long stop() waits for the worker thread; LISTENER_STOP_TIMEOUT unless a subclass whose
    // run has more to wind down (a child process to end) sets a longer bound.
    void set_stop_timeout(std::chrono::milliseconds timeout) { m_stop_timeout = timeout; }

private:
    QString m_name;
    bool m_running = false;
    std::shared_ptr<ChangeMemory> m_memory;
    std::shared_ptr<ListenerRun> m_run;
    QPointer<QThread> m_thread;
    std::chrono::milliseconds m_stop_timeout = LISTENER_STOP_TIMEOUT;
};

// A "ARTIST - TITLE" line split into its two parts.
struct ArtistTitle {
    QString artist;
    QString title;
    friend bool operator==(const ArtistTitle&, const ArtistTitle&) = default;
};

// Splits at the first " - " (blank, hyphen, blank): the part before is the artist, the rest the
// title, both stripped. Without such a separator the whole text is the title and the artist is
// empty. Used for Traktor's now-playing file and VirtualDJ's HTTP answer.
ArtistTitle split_artist_title(const QString& text);

// The translated `key` with "{0}" replaced by `value` (filled after translation).
QString translated(const QString& key, const QString& value = {});

} // namespace soravel
