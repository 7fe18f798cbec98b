#pragma once

#include "soravel/config.h"
#include "soravel/listeners/base.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>

// Traktor now-playing listener. Three modes, chosen by `listeners.traktor.mode`:
//   "broadcast" – runs the helper program traktor_nowplaying, which receives Traktor's broadcast on
//                 a local port and keeps one "ARTIST - TITLE" line in a file; that file is polled.
//   "file"      – polls a now-playing text file written by some other tool, "ARTIST - TITLE".
//   "nml"       – polls a Traktor history file (NML); its last entry is the track playing.
// Plus the free functions the Control window uses to clear a broadcast port a stale helper holds.
namespace soravel {

// File name of the broadcast helper on this system.
QString traktor_nowplaying_file_name();

// Where the helper is looked for: beside the application's executable, then on PATH. When it is in
// neither place, the path beside the executable (so that a log line can say where it was expected).
QString default_traktor_nowplaying_path();

// Knobs a test turns; the defaults are the program's.
struct TraktorListenerOptions {
    QString helper_path; // empty: default_traktor_nowplaying_path() at each start
    QString temp_dir;    // folder of the helper's output file; empty: the system's temp folder
    std::chrono::milliseconds poll_interval{1000};
    std::chrono::milliseconds startup_grace{500}; // a helper that ends within this failed to start
    std::chrono::milliseconds helper_stop_grace{3000}; // terminate, then kill after this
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

// The current track of an NML history text: the last ENTRY below a HISTORY element; else the entry
// of the collection that the last ENTRY of the history playlist (NODE NAME="HISTORY") points at;
// else the last ENTRY directly under COLLECTION. Title and artist come from a non-empty child
// element TITLE/ARTIST, else the attribute of that name. None when there is no such entry or the
// text is not well-formed XML (a file caught half-written). Entities, DTDs and the network are
// never loaded.
std::optional<ArtistTitle> last_nml_entry(const QByteArray& xml);

// Whether something accepts TCP connections on 127.0.0.1:`port` within `timeout`.
bool is_port_in_use(quint16 port,
                    std::chrono::milliseconds timeout = std::chrono::milliseconds(300));

// Running helper processes of the current user whose executable is `helper_path`, never this
// process or its parent. Empty when none, or when the system cannot be asked.
QList<qint64>
find_traktor_nowplaying_pids(const QString& helper_path = default_traktor_nowplaying_path());

struct KillResult {
    bool all_ended = true; // false when any process found could not be ended
    QList<qint64> pids;    // every process found, ended or not
};

// Ends every helper process find_traktor_nowplaying_pids() finds: asks each to terminate, waits up
// to `grace`, then kills those still there. No process found gives {true, {}}.
KillResult
kill_traktor_nowplaying(const QString& helper_path = default_traktor_nowplaying_path(),
                        std::chrono::milliseconds grace = std::chrono::milliseconds(3000));

// Process ids in the CSV output of Windows' `tasklist /FO CSV /NH`; lines that are not task rows
// (such as the notice that no task matches) are skipped.
QList<qint64> parse_tasklist_csv(const QString& output);

} // namespace soravel
