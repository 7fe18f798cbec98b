/*
 * Chooses the kind of run for the configured mode and gives the runs what they share: log lines,
 * error handling and file reading. The listener stays on the GUI thread and hands each new worker
 * the settings as they stand at that start. On the worker thread run() wraps the mode's
 * run_mode(), so an exception becomes one reported error and the closing log line is still
 * written. Expected failures go through fail(), which logs and emits the same text.
 */
#include "soravel/listeners/traktor.h"
#include "soravel/listeners/helper_environment.h"

#include "metadata/text_decode.h"
#include "soravel/i18n.h"
#include "soravel/listeners/traktor_broadcast.h"
#include "soravel/listeners/traktor_text_file.h"

#include <QFileInfo>

#include <exception>
#include <utility>

namespace soravel {

Q_LOGGING_CATEGORY(lcTraktor, "soravel.listeners.traktor")

namespace {

QString quoted(const QString& text)
{
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

QString yes_no(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

// ---------------------------------------------------------------------------------------------
// What the runs share

TraktorWorker::TraktorWorker(TraktorListenerConfig settings, TraktorListenerOptions options)
    : m_settings(std::move(settings)), m_options(std::move(options))
{
}

// Final, so a mode supplies only run_mode() and cannot bypass the handlers here. Both handlers
// lead to on_unexpected_error(), which leaves the exception's own text in the log and shows the
// user a general message.
void TraktorWorker::run()
{
    qCInfo(lcTraktor).noquote()
        << QStringLiteral("Traktor listener starting (mode=%1)").arg(m_settings.mode);
    try {
        run_mode();
    } catch (const std::exception& e) {
        on_unexpected_error(QString::fromUtf8(e.what()));
    } catch (...) {
        on_unexpected_error(QStringLiteral("unknown error"));
    }
    // Reached after a caught exception too. "active=true" means the run ended by itself, for
    // example on an error; "active=false" means stop() was called.
    qCInfo(lcTraktor).noquote()
        << QStringLiteral("Traktor listener run loop exited (active=%1)").arg(yes_no(is_active()));
}

void TraktorWorker::on_unexpected_error(const QString& what)
{
    qCCritical(lcTraktor).noquote() << "Traktor listener crashed during startup/run:" << what;
    report_error(translated(QStringLiteral("Traktor: {0}"),
                            soravel::tr(QStringLiteral("internal error — see log"))));
}

void TraktorWorker::fail(const QString& message)
{
    qCCritical(lcTraktor).noquote() << message;
    report_error(message);
}

std::optional<QString> TraktorWorker::watched_path()
{
    const std::optional<QString> path = BaseListener::resolve_path(m_settings.file_path);
    // The three values go into one arg() call, which fills all places in a single pass. In chained
    // calls, a path containing "%3" would be taken for a place still to fill.
    qCInfo(lcTraktor).noquote() << QStringLiteral(
                                       "Traktor %1 mode: configured path=%2 -> resolved=%3")
                                       .arg(m_settings.mode, quoted(m_settings.file_path),
                                            path.value_or(QStringLiteral("None")));
    if (!path) {
        fail(soravel::tr(QStringLiteral("Traktor: no file path configured")));
        return std::nullopt;
    }
    // A missing file is only logged, since the tool that writes it may start later. The path is
    // returned all the same, so a caller must expect reads that answer Missing.
    if (!QFileInfo::exists(*path))
        qCWarning(lcTraktor).noquote()
            << "Traktor: watch file does not exist yet; will keep polling until it appears:"
            << *path;
    return path;
}

TraktorWorker::FileRead TraktorWorker::read_whole_file(const QString& path, qint64 max_bytes)
{
    metadata::BoundedRead read = metadata::read_regular_file(path, max_bytes);
    switch (read.status) {
    case metadata::ReadStatus::Ok:
        return {ReadStatus::Ok, std::move(read.bytes), {}};
    // An empty FileRead has the status Missing by its member default, with no data and no error
    // text.
    case metadata::ReadStatus::Missing:
        // Also when deleted between two polls: still just "not there yet".
        return {};
    case metadata::ReadStatus::NotRegular:
        // A folder is an ordinary read error; anything else is a node in the file's place.
        return {ReadStatus::Failed, {}, read.error, !QFileInfo(path).isDir()};
    // Both end as Failed with the reader's error text. not_a_file stays false, because such a file
    // can become readable again without being replaced.
    case metadata::ReadStatus::TooLarge:
    case metadata::ReadStatus::Failed:
        break;
    }
    return {ReadStatus::Failed, {}, read.error};
}

QString TraktorWorker::decode_text(const QByteArray& data)
{
    return metadata::decode_dj_text(data);
}

// ---------------------------------------------------------------------------------------------
// The listener

TraktorListener::TraktorListener(const TraktorListenerConfig& settings, QObject* parent)
    : TraktorListener(settings, TraktorListenerOptions{}, parent)
{
}

// With the default options the bound set below is 3000 ms + 3000 ms = 6000 ms.
TraktorListener::TraktorListener(const TraktorListenerConfig& settings,
                                 TraktorListenerOptions options, QObject* parent)
    : BaseListener(QStringLiteral("traktor"), parent), m_settings(settings),
      m_options(std::move(options))
{
    ensure_nml_parser();
    // The run ends the helper itself before it returns, so waiting for the run covers both.
    set_stop_timeout(LISTENER_STOP_TIMEOUT + m_options.helper_stop_grace);
}

TraktorListener::~TraktorListener()
{
    // Stops the run while this class's members still exist. The base destructor stops as well,
    // which does nothing on a listener already stopped.
    stop();
}

bool TraktorListener::is_ready_to_start() const
{
    if (m_settings.mode == QLatin1String("broadcast"))
        return true;
    // Asks only for a configured path; whether the file exists is left to the run.
    return !m_settings.file_path.isEmpty();
}

// m_settings refers to the shared record, while TraktorWorker keeps its own copy. A setting edited
// during a run therefore reaches the next worker and not the current one.
std::unique_ptr<ListenerWorker> TraktorListener::create_worker()
{
    if (m_settings.mode == QLatin1String("broadcast"))
        return std::make_unique<TraktorBroadcastWorker>(m_settings, m_options);
    if (m_settings.mode == QLatin1String("nml"))
        return make_traktor_history_worker(m_settings, m_options);
    // Any other mode value reads a text file, as "file" does.
    return std::make_unique<TraktorTextFileWorker>(m_settings, m_options);
}

} // namespace soravel
