#pragma once

#include "helper/output_writer.h"
#include "helper/source_server.h"
#include "helper/track_info.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>

namespace soravel::helper {

inline const QString DEFAULT_FORMAT = QStringLiteral("{{artist}} - {{title}}");

struct HelperOptions {
    quint16 port = 8000;
    QString output_path;
    QString format = DEFAULT_FORMAT;
    bool verbose = false; // connection events on the error output
    QByteArray source_password; // empty: the password DJ software presets
};

// One line "traktor_nowplaying: MESSAGE" on the error output. The parent reads that output only
// when the helper ends at once, so during a run the helper writes little there.
void report(const QString& message);

// The helper program: the source server feeding the output file. A file that cannot be replaced
// (a reader holding it open on some systems) is written again shortly after, until a newer track
// takes its place.
class NowPlayingHelper : public QObject {
    Q_OBJECT
public:
    static constexpr int RETRY_MS = 500;

    explicit NowPlayingHelper(HelperOptions options, QObject* parent = nullptr);

    // Checks the output folder and starts listening; false with error_string() when it cannot run.
    bool start();
    QString error_string() const { return m_error; }
    quint16 port() const { return m_server.port(); }

private:
    void publish(const TrackInfo& track);
    void write_pending();

    HelperOptions m_options;
    SourceServer m_server;
    OutputWriter m_writer;
    QTimer m_retry;
    std::optional<TrackInfo> m_pending;
    bool m_failure_reported = false;
    QString m_error;
};

} // namespace soravel::helper
