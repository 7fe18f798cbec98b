/*
 * Joins the source server to the output file. A track received by the server goes to publish,
 * which keeps it as the pending one and calls write_pending; a failed write leaves it pending and
 * starts a timer that tries again. There is room for one pending track, so a newer one replaces a
 * track still waiting. start() has to succeed before tracks can arrive, and the retries need a
 * running event loop.
 */
#include "helper/now_playing_helper.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>

namespace soravel::helper {

void report(const QString& message)
{
    const QByteArray line =
        (QStringLiteral("traktor_nowplaying: ") + message + u'\n').toLocal8Bit();
    // The line is built whole and handed over in one call, then flushed, so that no part of it
    // waits in a buffer.
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stderr);
    std::fflush(stderr);
}

// The writer takes its arguments from m_options because the parameter has been moved from by then.
// This relies on m_options being declared before m_writer, as members are initialised in that
// order.
NowPlayingHelper::NowPlayingHelper(HelperOptions options, QObject* parent)
    : QObject(parent), m_options(std::move(options)),
      m_writer(m_options.output_path, m_options.format)
{
    m_server.set_source_password(m_options.source_password);
    // Fires once per start, so a further attempt happens only if write_pending fails again and
    // restarts it.
    m_retry.setSingleShot(true);
    m_retry.setInterval(RETRY_MS);
    connect(&m_retry, &QTimer::timeout, this, &NowPlayingHelper::write_pending);
    connect(&m_server, &SourceServer::track_received, this, &NowPlayingHelper::publish);
    // Always on the error output: the DJ software gets disconnected, and whoever looks into why
    // needs the reason.
    connect(&m_server, &SourceServer::source_failed, this, [](const QString& reason) {
        report(QStringLiteral("source dropped: %1").arg(reason));
    });
    if (m_options.verbose) {
        connect(&m_server, &SourceServer::source_connected, this,
                [](const QString& mount, const QString& agent) {
                    report(QStringLiteral("source connected: %1 (%2)").arg(mount, agent));
                });
        connect(&m_server, &SourceServer::source_disconnected, this,
                [] { report(QStringLiteral("source disconnected")); });
        connect(&m_server, &SourceServer::request_refused, this, [](const QString& status) {
            report(QStringLiteral("request refused: %1").arg(status));
        });
    }
}

bool NowPlayingHelper::start()
{
    const QFileInfo output(m_options.output_path);
    // Both path checks come before listening, so a wrong path never occupies the port.
    if (m_options.output_path.isEmpty() || output.isDir()) {
        m_error =
            QStringLiteral("not a file path for the output: \"%1\"").arg(m_options.output_path);
        return false;
    }
    if (!output.absoluteDir().exists()) {
        m_error = QStringLiteral("the output file's folder does not exist: %1")
                      .arg(QDir::toNativeSeparators(output.absolutePath()));
        return false;
    }
    if (!m_server.listen(m_options.port)) {
        // The parent recognises a busy port by these exact words, whatever the platform's own
        // wording of the error.
        const QString reason = m_server.address_in_use() ? QStringLiteral("Address already in use")
                                                         : m_server.error_string();
        m_error =
            QStringLiteral("cannot listen on 127.0.0.1:%1: %2").arg(m_options.port).arg(reason);
        return false;
    }
    if (m_options.verbose)
        report(QStringLiteral("listening on 127.0.0.1:%1, writing %2")
                   .arg(port())
                   .arg(QDir::toNativeSeparators(output.absoluteFilePath())));
    return true;
}

void NowPlayingHelper::publish(const TrackInfo& track)
{
    if (m_options.verbose)
        report(QStringLiteral("track: %1 / %2").arg(track.artist, track.title));
    m_pending = track;
    // Each track gets a failure report of its own, even if the one before it failed in the same
    // way.
    m_failure_reported = false;
    // The write follows at once, so a retry still due for the previous track is no longer needed.
    m_retry.stop();
    write_pending();
}

void NowPlayingHelper::write_pending()
{
    if (!m_pending)
        return;
    // Any result other than Failed counts as done and clears the pending track.
    if (m_writer.write(*m_pending) == OutputWriter::Result::Failed) {
        if (!m_failure_reported) {
            report(
                QStringLiteral("cannot write %1: %2")
                    .arg(QDir::toNativeSeparators(m_options.output_path), m_writer.error_string()));
            // Silences the retries: a file blocked for ten seconds means about 20 attempts at 500
            // ms, but one line of output.
            m_failure_reported = true;
        }
        m_retry.start();
        return;
    }
    m_pending.reset();
}

} // namespace soravel::helper
