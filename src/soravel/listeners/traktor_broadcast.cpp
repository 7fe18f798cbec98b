/*
 * Runs the helper program for one broadcast run and polls the text file it writes. run_mode()
 * checks the port and creates the output file, then run_with_output() starts the helper, waits out
 * a short grace period and enters the polling loop. From then on pause() also looks after the
 * helper, emptying its error pipe and calling restart_helper() when it has ended. Scope guards
 * undo this in reverse order: the helper pointer is cleared, the helper ended, and the output file
 * removed last.
 */
#include "soravel/listeners/traktor_broadcast.h"

#include "soravel/listeners/helper_environment.h"

#include "soravel/i18n.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryFile>

#include <algorithm>
#include <stdexcept>

namespace soravel {

namespace {

using std::chrono::milliseconds;

// Holds blanks, yet stays one argument because the command line is passed as a list.
const QString ARTIST_TITLE_TEMPLATE = QStringLiteral("{{artist}} - {{title}}");

// How long the polling loop sleeps at a time while a helper runs, so its error pipe is emptied
// regularly.
constexpr milliseconds HELPER_DRAIN_SLICE{100};

QString yes_no(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

void TraktorBroadcastWorker::run_mode()
{
    // Checked here, where the number becomes a port: a value out of range must not reach the
    // helper or wrap around to another port.
    const int port = m_settings.broadcast_port;
    // Ends the run before a file or process exists. Cut to 16 bits, 70000 would become port 4464.
    if (port < 1 || port > 65535) {
        fail(soravel::fill(soravel::tr(QStringLiteral(
                               "Traktor broadcast: the broadcast port must be a number from 1 to "
                               "65535, not {0}. Change it in the listener settings.")),
                           {QString::number(port)}));
        return;
    }
    const QString temp_dir = m_options.temp_dir.isEmpty() ? QDir::tempPath() : m_options.temp_dir;
    QString output;
    {
        // Opening the file creates it under a unique name. The inner block closes it again before
        // the helper is started, and without setAutoRemove(false) that would also delete it.
        QTemporaryFile file(temp_dir + QStringLiteral("/traktor_nowplaying-XXXXXX.txt"));
        file.setAutoRemove(false);
        // The exception is caught in TraktorWorker::run(), so this text reaches the log while the
        // user sees the general internal error.
        if (!file.open())
            throw std::runtime_error(
                QStringLiteral("cannot create the helper's output file in %1: %2")
                    .arg(temp_dir, file.errorString())
                    .toStdString());
        output = file.fileName();
    }
    // The output file belongs to this run alone and goes with it, on every way out.
    const auto remove_output = qScopeGuard([&output] { QFile::remove(output); });
    // By the time this returns, a started helper has been ended, so the file is removed after its
    // writer is gone.
    run_with_output(output);
}

void TraktorBroadcastWorker::run_with_output(const QString& output)
{
    const QString helper_path =
        m_options.helper_path.isEmpty() ? default_traktor_nowplaying_path() : m_options.helper_path;
    const bool helper_exists = QFileInfo::exists(helper_path);
    const QString port = QString::number(m_settings.broadcast_port);
    qCInfo(lcTraktor).noquote() << QStringLiteral(
                                       "Traktor broadcast: helper=%1 exists=%2 port=%3 output=%4")
                                       .arg(helper_path, yes_no(helper_exists), port, output);
    // Only logged here. The start below is still attempted, and its failure gives the user the
    // message.
    if (!helper_exists)
        qCCritical(lcTraktor).noquote()
            << "Traktor broadcast: traktor_nowplaying not found; expected at" << helper_path;

    const QStringList arguments{QStringLiteral("-p"), port,
                                QStringLiteral("-o"), output,
                                QStringLiteral("-f"), ARTIST_TITLE_TEMPLATE};
    // The whole command can be logged because the source password is in the environment and not
    // among the arguments.
    qCDebug(lcTraktor).noquote() << "Traktor broadcast: launching:"
                                 << (QStringList{helper_path} + arguments).join(QLatin1Char(' '));

    // Must be declared before the guards below: locals are destroyed in reverse order, so each
    // guard still finds a live helper.
    HelperProcess helper;
    helper.set_environment(traktor_helper_environment(m_settings.source_password));
    // Returns before the guard that ends the helper is set up, so end() is not called for a helper
    // that did not start.
    if (!helper.start(helper_path, arguments)) {
        const QString reason = helper.error_string();
        qCCritical(lcTraktor).noquote()
            << "Traktor broadcast: failed to spawn traktor_nowplaying:" << reason;
        fail(translated(
            QStringLiteral("Traktor broadcast: could not start traktor_nowplaying: {0}"), reason));
        return;
    }
    // Only this run owns the helper, so there is exactly one party ending it.
    const auto end_helper_on_exit =
        qScopeGuard([this, &helper] { helper.end(m_options.helper_stop_grace); });
    qCInfo(lcTraktor).noquote()
        << QStringLiteral("Traktor broadcast: spawned traktor_nowplaying (pid=%1); waiting to "
                          "catch an immediate exit")
               .arg(helper.pid());

    // A helper that cannot listen ends at once; waiting returns as soon as it does.
    const QDeadlineTimer grace(m_options.startup_grace.count());
    // Waits in slices of at most 50 ms so that stop() is noticed quickly; with 20 ms of grace left
    // the slice is 20 ms. The lower bound keeps a negative remaining time from being passed on.
    while (is_active() && helper.is_running() && !grace.hasExpired())
        helper.wait_for_exit(milliseconds(std::clamp<qint64>(grace.remainingTime(), 0, 50)));

    // Tested before the helper's state, so a stop requested during startup is not reported as a
    // helper failure.
    if (!is_active()) {
        qCInfo(lcTraktor) << "Traktor broadcast: stop() requested during startup; aborting";
        return;
    }
    if (!helper.is_running()) {
        // Collects what the helper wrote just before it ended, so that the error text read next
        // includes it.
        helper.drain();
        const QString text = helper.error_output();
        qCCritical(lcTraktor).noquote()
            << QStringLiteral("Traktor broadcast: traktor_nowplaying exited immediately "
                              "(returncode=%1); stderr: %2")
                   .arg(helper.exit_code())
                   .arg(text.isEmpty() ? QStringLiteral("(none)") : text);
        fail(translated(
            QStringLiteral("Traktor broadcast: traktor_nowplaying exited immediately. {0}"), text));
        return;
    }

    qCInfo(lcTraktor).noquote()
        << QStringLiteral("Traktor broadcast: traktor_nowplaying is running (pid=%1); polling "
                          "its output file for track changes")
               .arg(helper.pid());
    // Switches pause() to its helper-watching form for the polling phase only.
    m_helper = &helper;
    const auto forget_helper = qScopeGuard([this] { m_helper = nullptr; });
    poll_text(output);
}

bool TraktorBroadcastWorker::pause()
{
    if (m_helper == nullptr)
        return TraktorTextFileWorker::pause();
    // With the default interval of 1000 ms this makes about ten slices of 100 ms, the last one
    // shortened to the time left.
    const QDeadlineTimer deadline(m_options.poll_interval.count());
    while (is_active() && !deadline.hasExpired()) {
        wait(std::min(HELPER_DRAIN_SLICE, milliseconds(deadline.remainingTime())));
        m_helper->drain();
        // is_active() is asked again because stop() may have come during the wait, and a stopped
        // run must not start a new helper. A restart also cuts the pause short, so the next poll
        // comes early.
        if (!m_helper->is_running() && is_active())
            return restart_helper();
    }
    // Also reached after stop(), so true does not mean the run is still active. False comes only
    // from restart_helper(), after it has reported why the run cannot go on.
    return true;
}

// Needs m_helper set and the helper ended, with its error pipe already drained by pause(). The
// restart times belong to the worker, so each start() of the listener begins with an empty count.
bool TraktorBroadcastWorker::restart_helper()
{
    const QString reason = m_helper->error_output();
    qCWarning(lcTraktor).noquote()
        << QStringLiteral("Traktor broadcast: traktor_nowplaying ended while running "
                          "(%1); stderr: %2")
               .arg(m_helper->crashed()
                        ? QStringLiteral("killed or crashed")
                        : QStringLiteral("returncode=%1").arg(m_helper->exit_code()))
               .arg(reason.isEmpty() ? QStringLiteral("(none)") : reason);

    const auto now = std::chrono::steady_clock::now();
    // Forgets restarts that have left the sliding window. With 3 restarts in 5 minutes, made at
    // minutes 0, 2 and 4, a stop at 4:30 ends the run; at 5:00 the first no longer counts and the
    // helper is started again. The steady clock keeps changes of the system time out of this.
    std::erase_if(m_restarts,
                  [&](const auto& at) { return now - at >= m_options.helper_restart_window; });
    if (int(m_restarts.size()) >= m_options.helper_restarts) {
        const auto minutes =
            std::chrono::duration_cast<std::chrono::minutes>(m_options.helper_restart_window);
        // The count adds the present stop to the restarts made, so the default limit of 3 reports
        // 4 times. Trimming removes the blank left at the end when the helper wrote no error text.
        fail(soravel::fill(
                 soravel::tr(QStringLiteral("Traktor broadcast: traktor_nowplaying keeps stopping "
                                            "({0} times within {1} minutes) and is not started "
                                            "again; no tracks are received. {2}")),
                 {QString::number(m_restarts.size() + 1), QString::number(minutes.count()), reason})
                 .trimmed());
        return false;
    }
    m_restarts.push_back(now);
    qCInfo(lcTraktor).noquote()
        << QStringLiteral("Traktor broadcast: starting traktor_nowplaying again (%1 of at most %2)")
               .arg(m_restarts.size())
               .arg(m_options.helper_restarts);
    // A restart that fails ends the run at once, even if the window would allow more attempts.
    if (!m_helper->restart()) {
        fail(
            translated(QStringLiteral("Traktor broadcast: could not start traktor_nowplaying: {0}"),
                       m_helper->error_string()));
        return false;
    }
    qCInfo(lcTraktor).noquote()
        << QStringLiteral("Traktor broadcast: traktor_nowplaying is running again (pid=%1)")
               .arg(m_helper->pid());
    return true;
}

} // namespace soravel
