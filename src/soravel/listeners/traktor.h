#pragma once

#include "metadata/bounded_read.h"
#include "soravel/config.h"
#include "soravel/listeners/base.h"
#include "soravel/listeners/traktor_helper_process.h"
#include "soravel/listeners/traktor_history.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QString>

#include <chrono>
#include <optional>

// Traktor now-playing listener. Three modes, chosen by `listeners.traktor.mode`:
//   "broadcast" – runs the helper program traktor_nowplaying, which receives Traktor's broadcast on
//                 a local port and keeps one "ARTIST - TITLE" line in a file; that file is polled
//                 (traktor_broadcast.h, with the helper's process in traktor_helper_process.h).
//   "file"      – polls a now-playing text file written by some other tool, "ARTIST - TITLE"
//                 (traktor_text_file.h).
//   "nml"       – polls a Traktor history file (NML); its last entry is the track playing
//                 (traktor_history.h).
// This header holds what the three share: the listener itself, the knobs tests turn and the base
// of the three runs. It also brings in the free functions the Control window uses to clear a
// broadcast port a stale helper holds.
namespace soravel {

Q_DECLARE_LOGGING_CATEGORY(lcTraktor)

// Knobs a test turns; the defaults are the program's.
struct TraktorListenerOptions {
    QString helper_path; // empty: default_traktor_nowplaying_path() at each start
    QString temp_dir;    // folder of the helper's output file; empty: the system's temp folder
    std::chrono::milliseconds poll_interval{1000};
    std::chrono::milliseconds startup_grace{500}; // a helper that ends within this failed to start
    std::chrono::milliseconds helper_stop_grace{3000}; // terminate, then kill after this
    // A helper that stops while the listener runs is started again, at most this many times
    // within the window; one more stop is reported as an error and ends the run.
    int helper_restarts = 3;
    std::chrono::milliseconds helper_restart_window{std::chrono::minutes(5)};
};

// Learns the track playing in Traktor; see the modes above. Settings are read at each start.
class TraktorListener : public BaseListener {
    Q_OBJECT
public:
    // `settings` is the shared `listeners.traktor` record; it must outlive the listener.
    explicit TraktorListener(const TraktorListenerConfig& settings, QObject* parent = nullptr);
    TraktorListener(const TraktorListenerConfig& settings, TraktorListenerOptions options,
                    QObject* parent = nullptr);
    ~TraktorListener() override;

    // Always in broadcast mode; in the file modes only with a file path.
    bool is_ready_to_start() const override;

protected:
    std::unique_ptr<ListenerWorker> create_worker() override;

private:
    const TraktorListenerConfig& m_settings;
    TraktorListenerOptions m_options;
};

// What the three modes' runs share: the start and end lines of the log, the catch-all for
// unexpected errors, how a failure is reported and how a watched file is read. Each mode's run
// implements run_mode().
class TraktorWorker : public ListenerWorker {
public:
    TraktorWorker(TraktorListenerConfig settings, TraktorListenerOptions options);

protected:
    void run() final;
    void on_unexpected_error(const QString& what) override;

    // The mode's loop; returns when the run is stopped or cannot go on.
    virtual void run_mode() = 0;

    // Logs the message at ERROR and emits it on `error`.
    void fail(const QString& message);

    // The configured file path of the file modes, resolved; logs it, and warns when the file does
    // not exist yet. None (after reporting the failure) when no path is configured.
    std::optional<QString> watched_path();

    enum class ReadStatus { Ok, Missing, Failed };
    struct FileRead {
        ReadStatus status = ReadStatus::Missing;
        QByteArray data;
        QString error;
        // Failed because a FIFO, a device or a socket is in the file's place: it stays so until
        // someone replaces it, so a poller reports it once rather than on every poll.
        bool not_a_file = false;
    };
    // The whole file, read only from a regular file of at most `max_bytes` (a FIFO would block the
    // listener's thread, a device never end); a file that is not there (yet, or any more) is
    // Missing, not Failed.
    static FileRead read_whole_file(const QString& path,
                                    qint64 max_bytes = metadata::MAX_TEXT_FILE_BYTES);

    // Text of a file's bytes, read as every now-playing text is (metadata::decode_dj_text): UTF-8,
    // with what is not UTF-8 read as Windows-1252; a leading byte-order mark dropped.
    static QString decode_text(const QByteArray& data);

    const TraktorListenerConfig m_settings;
    const TraktorListenerOptions m_options;
};

} // namespace soravel
