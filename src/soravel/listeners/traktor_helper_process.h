#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>

// The broadcast helper traktor_nowplaying as a process: where it is installed, starting it and
// ending it for a run of the Traktor listener, and finding and ending stale copies that still
// hold the broadcast port.
namespace soravel {

// File name of the broadcast helper on this system.
QString traktor_nowplaying_file_name();

// The helper's folder relative to the application's folder, as the install lays them out: "." on
// systems that keep it beside the application, a private program folder on Linux (so that it does
// not land on every user's PATH).
QString traktor_nowplaying_install_subdir();

// Where the helper is looked for when the application runs from `app_dir`: beside the executable,
// where the build tree has it; then in the install subfolder. Never on PATH: a program of that
// name planted in a PATH folder would otherwise be run with the DJ's rights. When it is in neither
// place, the path beside the executable (so that a log line can say where it was expected).
QString find_traktor_nowplaying(const QString& app_dir);

// find_traktor_nowplaying() for this process's executable.
QString default_traktor_nowplaying_path();

// The helper process of one broadcast run. Owned and used by the run's worker thread only, so
// there is exactly one party that ends it. Its error output is read as it comes and only the tail
// is kept: a chatty helper can neither block on a full pipe nor grow our memory.
class HelperProcess {
public:
    HelperProcess();
    // Ends a helper still running (see end()).
    ~HelperProcess();
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    // Starts `program` with `arguments`, standard output discarded, no console window. False, with
    // error_string(), when it could not be started.
    bool start(const QString& program, const QStringList& arguments);
    // The environment of every start, restarts included (the source password travels there, out
    // of sight of the process list).
    void set_environment(const QProcessEnvironment& environment)
    {
        m_process.setProcessEnvironment(environment);
    }
    // Starts the same program with the same arguments again, after it ended; the error output
    // kept so far is forgotten.
    bool restart();
    QString error_string() const { return m_process.errorString(); }

    bool is_running() const { return m_process.state() != QProcess::NotRunning; }
    qint64 pid() const { return m_process.processId(); }
    int exit_code() const { return m_process.exitCode(); }
    // Ended by a signal (killed, crashed) rather than by returning.
    bool crashed() const { return m_process.exitStatus() == QProcess::CrashExit; }

    // Blocks up to `timeout` or until the helper ends, whichever comes first.
    void wait_for_exit(std::chrono::milliseconds timeout);

    // Takes what the helper wrote on its error output since the last call; call it regularly.
    void drain();

    // The last part of the helper's error output, decoded leniently and stripped.
    QString error_output() const;

    // Terminate, wait up to `grace`, kill.
    void end(std::chrono::milliseconds grace);

private:
    void keep_tail();

    QProcess m_process;
    QString m_program;
    QStringList m_arguments;
    QByteArray m_stderr_tail;
};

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
