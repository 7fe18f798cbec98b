/*
 * Runs one child program through QProcess and, separately, finds and ends copies of it that are
 * already running. HelperProcess wraps the child: start() records program and arguments, restart()
 * reuses them, drain() moves error output into a bounded tail that error_output() decodes, and
 * end() goes from a request to a kill. Running copies are tied to no HelperProcess:
 * find_traktor_nowplaying_pids() asks the system through tasklist, /proc or pgrep, and
 * kill_traktor_nowplaying() works on the pids it returns. The two halves share no state, and
 * is_port_in_use() is an independent probe.
 */
#include "soravel/listeners/traktor_helper_process.h"

#include "soravel/listeners/traktor.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpSocket>

#include <algorithm>
#include <thread>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace soravel {

namespace {

using std::chrono::milliseconds;

// Enough of the helper's error output to explain a failure; the rest is dropped as it comes.
constexpr qsizetype STDERR_TAIL_BYTES = 16 * 1024;

// Every external tool (process lister, killer) gets this long in all; so does starting the helper.
constexpr milliseconds TOOL_TIMEOUT{5000};

// Must be called before start(). QProcess keeps the modifier and applies it at each start, so one
// call in the constructor of HelperProcess covers its restarts too.
void hide_console_window(QProcess& process)
{
#ifdef Q_OS_WIN
    process.setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments* args) { args->flags |= CREATE_NO_WINDOW; });
#else
    Q_UNUSED(process);
#endif
}

// Every failure in run_tool() returns the defaults, so exit_code and output mean something only
// when `ran` is true.
struct ToolResult {
    bool ran = false; // started and finished within the time-out
    int exit_code = -1;
    QByteArray output;
};

// Runs a system tool (given by absolute path) with its error output discarded, bounded in time.
[[maybe_unused]] ToolResult run_tool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    hide_console_window(process);
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments, QIODevice::ReadOnly);
    // One deadline covers both waits: if starting took 1200 ms, about 3800 ms are left for
    // finishing.
    const QDeadlineTimer deadline(TOOL_TIMEOUT.count());
    if (!process.waitForStarted(int(deadline.remainingTime())))
        return {};
    // Qt takes a negative time-out as "wait without limit", so the value is clamped at 0.
    if (!process.waitForFinished(int(std::max<qint64>(0, deadline.remainingTime())))) {
        // What the tool wrote so far is dropped with it, so a half-written process list is not
        // taken for a full one.
        process.kill();
        process.waitForFinished(1000);
        return {};
    }
    if (process.exitStatus() != QProcess::NormalExit)
        return {};
    return {true, process.exitCode(), process.readAllStandardOutput()};
}

qint64 own_pid()
{
    return QCoreApplication::applicationPid();
}

qint64 parent_pid()
{
#ifdef Q_OS_WIN
    return -1; // not cheaply known; the helper is never our parent there anyway
#else
    return qint64(::getppid());
#endif
}

// The helper's path as the system reports a running executable: symbolic links resolved.
[[maybe_unused]] QString executable_identity(const QString& path)
{
    const QFileInfo info(path);
    // canonicalFilePath() is empty when the file does not exist. The cleaned absolute path then
    // stands in, so that a copy still running from a deleted file can be matched by path.
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

#if !defined(Q_OS_WIN) && !defined(Q_OS_LINUX)
// An extended regular expression matching `text` literally.
QString ere_escape(const QString& text)
{
    static const QString special = QStringLiteral(".[]()*+?{}|^$\\");
    QString escaped;
    // For example "/opt/a+b.x" becomes "/opt/a\+b\.x", so the plus and the dot match only
    // themselves.
    for (const QChar c : text) {
        if (special.contains(c))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    return escaped;
}
#endif

#ifndef Q_OS_WIN
// Whether the process still exists as more than a zombie awaiting its parent.
bool process_alive(qint64 pid)
{
#ifdef Q_OS_LINUX
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // The /proc entry disappears with the process, so a failed open counts as gone.
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // "pid (comm) S ...": the command may hold blanks and parentheses, the state follows the last
    // ')'.
    const qsizetype close = line.lastIndexOf(')');
    // In "812 (foo) Z 1" the last ')' is at index 8 and the state at index 10, past one blank. Z
    // is a zombie and X a dead process: neither runs any more, though its pid still exists.
    if (close >= 0 && close + 2 < line.size())
        return line.at(close + 2) != 'Z' && line.at(close + 2) != 'X';
    return true;
#else
    // Signal 0 delivers nothing and only checks the pid. EPERM means that the process exists but
    // may not be signalled by us, so it counts as alive.
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
#endif
}

// Looks at the processes before the clock, so an empty list or processes already gone give true
// even with a bound of 0. The pids need not be our children, so it polls every 20 ms instead of
// relying on waitpid().
bool wait_until_gone(const QList<qint64>& pids, milliseconds bound)
{
    const QDeadlineTimer deadline(bound.count());
    for (;;) {
        const bool any_alive = std::any_of(pids.begin(), pids.end(), process_alive);
        if (!any_alive)
            return true;
        if (deadline.hasExpired())
            return false;
        std::this_thread::sleep_for(milliseconds(20));
    }
}
#endif

} // namespace

QString traktor_nowplaying_file_name()
{
#ifdef Q_OS_WIN
    return QStringLiteral("traktor_nowplaying.exe");
#else
    return QStringLiteral("traktor_nowplaying");
#endif
}

QString traktor_nowplaying_install_subdir()
{
#ifdef SORAVEL_HELPER_SUBDIR
    return QStringLiteral(SORAVEL_HELPER_SUBDIR);
#else
    return QStringLiteral(".");
#endif
}

QString find_traktor_nowplaying(const QString& app_dir)
{
    const QDir dir(app_dir);
    const QString beside = QDir::cleanPath(dir.filePath(traktor_nowplaying_file_name()));
    if (QFileInfo::exists(beside))
        return beside;
    // With the subfolder "." cleanPath() reduces this to the same path as `beside`, so the second
    // look changes nothing there.
    const QString installed = QDir::cleanPath(
        dir.filePath(traktor_nowplaying_install_subdir() + QLatin1Char('/') +
                     traktor_nowplaying_file_name()));
    if (QFileInfo::exists(installed))
        return installed;
    return beside;
}

QString default_traktor_nowplaying_path()
{
    return find_traktor_nowplaying(QCoreApplication::applicationDirPath());
}

HelperProcess::HelperProcess()
{
    hide_console_window(m_process);
    m_process.setStandardOutputFile(QProcess::nullDevice());
    // waitForReadyRead() in drain() watches the current read channel. Standard output goes to the
    // null device, so the channel has to be standard error.
    m_process.setReadChannel(QProcess::StandardError);
}

HelperProcess::~HelperProcess()
{
    end(milliseconds(3000));
}

bool HelperProcess::start(const QString& program, const QStringList& arguments)
{
    // Stored before the attempt, so restart() has them even when this start fails.
    m_program = program;
    m_arguments = arguments;
    m_process.start(program, arguments, QIODevice::ReadOnly);
    return m_process.waitForStarted(int(TOOL_TIMEOUT.count()));
}

bool HelperProcess::restart()
{
    if (is_running())
        return true;
    // Cleared so that error_output() after a restart speaks of the new run, not of the one that
    // ended.
    m_stderr_tail.clear();
    return start(m_program, m_arguments);
}

void HelperProcess::wait_for_exit(std::chrono::milliseconds timeout)
{
    if (is_running())
        m_process.waitForFinished(int(std::max<qint64>(0, timeout.count())));
}

void HelperProcess::drain()
{
    // waitForReadyRead(0) lets QProcess fetch pending output without an event loop. The 16 rounds
    // keep a helper that writes without pause from holding the caller here. keep_tail() runs even
    // when the helper has stopped, which collects its last words.
    for (int i = 0; i < 16 && is_running(); ++i) {
        if (!m_process.waitForReadyRead(0))
            break;
    }
    keep_tail();
}

void HelperProcess::keep_tail()
{
    m_stderr_tail += m_process.readAllStandardError();
    // With 16000 bytes kept and 1000 new ones, the oldest 616 are dropped to get back to 16384.
    // The cut may fall inside a UTF-8 character, which fromUtf8() in error_output() tolerates.
    if (m_stderr_tail.size() > STDERR_TAIL_BYTES)
        m_stderr_tail = m_stderr_tail.right(STDERR_TAIL_BYTES);
}

QString HelperProcess::error_output() const
{
    return QString::fromUtf8(m_stderr_tail).trimmed();
}

void HelperProcess::end(std::chrono::milliseconds grace)
{
    if (!is_running())
        return;
    // This sends SIGTERM on Unix and posts WM_CLOSE on Windows, where a console program may not
    // react, so the whole grace can pass before the kill.
    m_process.terminate();
    if (m_process.waitForFinished(int(grace.count())))
        return;
    qCWarning(lcTraktor) << "Traktor broadcast: traktor_nowplaying ignored the request to "
                            "terminate; killing it";
    m_process.kill();
    // A kill takes effect asynchronously; this wait lets QProcess notice the exit, so that
    // is_running() turns false.
    m_process.waitForFinished(1000);
}

bool is_port_in_use(quint16 port, std::chrono::milliseconds timeout)
{
    // Connecting, unlike binding, does not occupy the port being tested. A refusal and a time-out
    // both give false.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    const bool accepted = socket.waitForConnected(int(timeout.count()));
    socket.abort();
    return accepted;
}

QList<qint64> parse_tasklist_csv(const QString& output)
{
    QList<qint64> pids;
    const QStringList lines = output.split(QLatin1Char('\n'));
    for (QString line : lines) {
        line = line.trimmed();
        if (line.startsWith(QLatin1Char('"')))
            line.remove(0, 1);
        if (line.endsWith(QLatin1Char('"')))
            line.chop(1);
        // The row "a.exe","4312","Console","1","10,240 K" loses its outer quotes and is split at
        // quote-comma-quote, so the comma inside the last field does no harm and field 1 is 4312.
        const QStringList fields = line.split(QStringLiteral("\",\""));
        if (fields.size() < 2)
            continue;
        bool ok = false;
        const qint64 pid = fields.at(1).toLongLong(&ok);
        if (ok && pid > 0)
            pids.append(pid);
    }
    return pids;
}

QList<qint64> find_traktor_nowplaying_pids(const QString& helper_path)
{
    QList<qint64> found;
    const qint64 self = own_pid();
    const qint64 parent = parent_pid();
    // Pids of 0 and below address process groups in kill(), and 1 is the init process, so nothing
    // under 2 may reach the list.
    const auto keep = [&](qint64 pid) {
        if (pid > 1 && pid != self && pid != parent && !found.contains(pid))
            found.append(pid);
    };

#if defined(Q_OS_WIN)
    Q_UNUSED(helper_path);
    const QString tasklist = qEnvironmentVariable("SystemRoot", QStringLiteral("C:\\Windows")) +
                             QStringLiteral("\\System32\\tasklist.exe");
    const ToolResult result =
        run_tool(tasklist, {QStringLiteral("/FI"),
                            QStringLiteral("IMAGENAME eq ") + traktor_nowplaying_file_name(),
                            QStringLiteral("/NH"), QStringLiteral("/FO"), QStringLiteral("CSV")});
    if (!result.ran)
        return {};
    for (const qint64 pid : parse_tasklist_csv(QString::fromLocal8Bit(result.output)))
        keep(pid);
#elif defined(Q_OS_LINUX)
    // The kernel names each process's executable: compare it with the helper's, and look only at
    // this user's processes. A command line merely mentioning the helper is never a match.
    const QString target = executable_identity(helper_path);
    const uid_t uid = ::getuid();
    const QStringList entries =
        QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        const QByteArray dir = QByteArrayLiteral("/proc/") + entry.toLatin1();
        struct stat info {};
        // stat() fails when the process ended after the listing; it is then skipped like another
        // user's.
        if (::stat(dir.constData(), &info) != 0 || info.st_uid != uid)
            continue;
        QString exe = QFile::symLinkTarget(QString::fromLatin1(dir + "/exe"));
        // The kernel adds this 10-character suffix once the executable was removed or replaced, so
        // a copy started before an update still matches.
        if (exe.endsWith(QLatin1String(" (deleted)")))
            exe.chop(10);
        if (!exe.isEmpty() && exe == target)
            keep(pid);
    }
#else
    // pgrep matches the whole command line here, so the pattern is the helper's exact path,
    // anchored, and only this user's processes are asked about.
    const ToolResult result =
        run_tool(QStringLiteral("/usr/bin/pgrep"),
                 {QStringLiteral("-u"), QString::number(::getuid()), QStringLiteral("-f"),
                  QLatin1Char('^') + ere_escape(executable_identity(helper_path)) +
                      QStringLiteral("( |$)")});
    // pgrep exits with 1 when nothing matches, which ends here as an empty list.
    if (!result.ran || result.exit_code != 0)
        return {};
    const QStringList tokens =
        QString::fromLocal8Bit(result.output)
            .split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    for (const QString& token : tokens) {
        bool ok = false;
        const qint64 pid = token.toLongLong(&ok);
        if (ok)
            keep(pid);
    }
#endif
    return found;
}

KillResult kill_traktor_nowplaying(const QString& helper_path, std::chrono::milliseconds grace)
{
    KillResult result;
    result.pids = find_traktor_nowplaying_pids(helper_path);
    if (result.pids.isEmpty())
        return result;
    qCInfo(lcTraktor).noquote() << "Ending stale traktor_nowplaying processes:" << result.pids;

#ifdef Q_OS_WIN
    // The /F below ends a process at once, so there is no grace to wait for.
    Q_UNUSED(grace);
    const QString taskkill = qEnvironmentVariable("SystemRoot", QStringLiteral("C:\\Windows")) +
                             QStringLiteral("\\System32\\taskkill.exe");
    for (const qint64 pid : std::as_const(result.pids)) {
        const ToolResult killed = run_tool(
            taskkill, {QStringLiteral("/PID"), QString::number(pid), QStringLiteral("/F")});
        if (!killed.ran || killed.exit_code != 0)
            result.all_ended = false;
    }
#else
    for (const qint64 pid : std::as_const(result.pids)) {
        // ESRCH means that the process ended since it was found, which is the result wanted.
        if (::kill(pid_t(pid), SIGTERM) != 0 && errno != ESRCH)
            result.all_ended = false;
    }
    // The grace is shared, not given to each: three processes and 3000 ms mean about 3 seconds in
    // all.
    if (!wait_until_gone(result.pids, grace)) {
        QList<qint64> survivors;
        for (const qint64 pid : std::as_const(result.pids)) {
            // Some may have ended during the grace, so each is looked at again and only the rest
            // are killed and waited for.
            if (!process_alive(pid))
                continue;
            survivors.append(pid);
            if (::kill(pid_t(pid), SIGKILL) != 0 && errno != ESRCH)
                result.all_ended = false;
        }
        qCWarning(lcTraktor).noquote()
            << "traktor_nowplaying did not end on request; killed:" << survivors;
        if (!wait_until_gone(survivors, milliseconds(1000)))
            result.all_ended = false;
    }
#endif
    if (!result.all_ended)
        qCWarning(lcTraktor).noquote() << "Some traktor_nowplaying processes could not be ended";
    return result;
}

} // namespace soravel
