#pragma once

#include "soravel/config.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QThread;

namespace soravel {

// The audio files of one dropped folder: they become a tanda of their own.
struct ImportGroup {
    QString folder; // the folder's path
    QString name;   // its own name, the new tanda's name
    QStringList files;

    friend bool operator==(const ImportGroup&, const ImportGroup&) = default;
};

// What a drop of files and folders asks to import, in the order it is worked through.
struct ImportWork {
    QStringList loose; // audio files dropped as such, in drop order
    std::vector<ImportGroup> groups;

    int total() const;
};

// Sorts the dropped paths into work: a folder gives its own audio files (not those of its
// subfolders, nor hidden ones), sorted by path, as one group; an audio file joins the loose files;
// anything else, and a folder without audio files, is left out.
ImportWork collect_import_work(const QStringList& paths);

// One drop onto the tanda tree, as the tree saw it.
struct ImportPlan {
    QString session_path; // the session file shown; the import opens its own connection on it
    qint64 session_id = 0;
    std::optional<qint64> tanda_id; // where the loose files go; none: tanda-less rows
    QStringList paths;              // dropped local paths, in drop order
};

// Adds dropped audio files to a session in the background: each file's tags go through the same
// resolution as a live track, with the DJ's settings, and the result is stored as a new row.
//
// One import at a time: a drop while one runs is refused with `refused`, since two imports writing
// into the same tanda would interleave their rows. The worker writes through a connection of its
// own on the session file and only ever reads the learning stores (the live resolver is their one
// writer), so an import never teaches the resolver anything. Signals arrive on the importer's
// thread (the GUI thread); after cancel_and_wait() the run it stopped emits nothing more.
class SessionImporter : public QObject {
    Q_OBJECT
public:
    // How long the GUI thread waits for a cancelled import to wind down.
    static constexpr int THREAD_WAIT_MS = 5000;

    // Test seams, called on the import thread.
    struct Hooks {
        // Before each file, with its 0-based number in the whole import and the run's cancel flag.
        std::function<void(int index, const QString& path, const std::atomic<bool>& cancelled)>
            before_file;
    };

    // The settings are read at each start(), on this thread.
    explicit SessionImporter(const Config& config, QObject* parent = nullptr);
    // Cancels a running import and waits for it (see cancel_and_wait).
    ~SessionImporter() override;

    // Folder of the lexicons and exceptions.csv; empty: the shipped one.
    void set_source_dir(const QString& dir) { m_source_dir = dir; }
    void set_hooks(Hooks hooks) { m_hooks = std::move(hooks); }
    // Bound of the wait in cancel_and_wait() and the destructor.
    void set_thread_wait_ms(int ms) { m_thread_wait_ms = ms; }

    // Starts importing the plan's audio files and emits `started` before returning true. Returns
    // false without a signal when the drop holds no audio file or the plan names no session, and
    // false after `refused` while another import runs.
    bool start(const ImportPlan& plan);

    bool is_running() const { return m_thread != nullptr; }

    // Stops the import before its next file; it ends with `complete` and the counts so far.
    void cancel();
    // For shutdown or before the session file is closed: cancels, then waits (bounded) for the
    // import thread, which writes nothing more once cancelled. The stopped run emits nothing
    // afterwards. An import stuck in one call beyond the bound is left to end on its own thread,
    // which is then deleted by itself. True when no import thread is left running.
    bool cancel_and_wait();

Q_SIGNALS:
    void started(int total);
    void progress(int done, int total);
    // Also after a cancel.
    void complete(int imported, int skipped);
    void failed(const QString& message);
    // A drop while another import runs (translated message for the DJ).
    void refused(const QString& message);

private:
    struct Run;
    struct PipelineCache;

    void on_finished(quint64 generation, int imported, int skipped);
    void on_failed(quint64 generation, const QString& message);
    // Quits and joins the thread (bounded); false when it had to be left running.
    bool retire_thread();

    const Config& m_config;
    QString m_source_dir;
    Hooks m_hooks;
    int m_thread_wait_ms = THREAD_WAIT_MS;
    QThread* m_thread = nullptr;
    std::shared_ptr<Run> m_run;
    std::shared_ptr<PipelineCache> m_cache;
    // Identifies the run in flight, so that what an abandoned run queued is ignored.
    quint64 m_generation = 0;
};

} // namespace soravel
