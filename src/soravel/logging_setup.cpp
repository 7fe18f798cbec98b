#include "soravel/logging_setup.h"

#include "soravel/paths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace soravel {
Q_LOGGING_CATEGORY(lcApp, "soravel.app")
Q_LOGGING_CATEGORY(lcConfig, "soravel.config")
Q_LOGGING_CATEGORY(lcTanda, "soravel.tanda")
Q_LOGGING_CATEGORY(lcWorker, "soravel.qt_worker")
} // namespace soravel

namespace soravel {

namespace {

// Listeners log from their worker threads, so every record is written under one lock.
struct LogSink {
    QMutex mutex;
    QFile file;
    QString path;
    qint64 max_bytes = LOG_MAX_BYTES;
    qint64 size = 0;
};

// Messages logged during static destruction, after the sink is gone, fall back to stderr.
Q_GLOBAL_STATIC(LogSink, s_sink)

// Set while this thread is inside the handler: a message raised by the file operations themselves
// must not wait for the lock this thread already holds.
thread_local bool t_in_handler = false;

const char* level_name(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return "DEBUG";
    case QtInfoMsg:
        return "INFO";
    case QtWarningMsg:
        return "WARNING";
    case QtCriticalMsg:
        return "ERROR";
    case QtFatalMsg:
        return "CRITICAL";
    }
    return "INFO";
}

QByteArray format_record(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const char* category = context.category;
    const bool unnamed = category == nullptr || qstrcmp(category, "default") == 0;
    QByteArray line =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss,zzz")).toUtf8();
    line += ' ';
    line += level_name(type);
    line += ' ';
    line += unnamed ? "soravel" : category;
    line += ": ";
    line += message.toUtf8();
    line += '\n';
    return line;
}

void open_file(LogSink& sink)
{
    sink.file.setFileName(sink.path);
    if (sink.file.open(QIODevice::WriteOnly | QIODevice::Append))
        sink.size = sink.file.size();
}

// Only the newest backup is kept, so a previous soravel.log.1 is replaced. The replacing rename
// drops the old backup only once the current file has taken its place: a failed rename (the file
// was removed under us, or is held open elsewhere) keeps the last backup there is.
void rotate(LogSink& sink)
{
    sink.file.close();
    const QString backup = sink.path + QStringLiteral(".1");
    std::error_code error;
    std::filesystem::rename(std::filesystem::path(sink.path.toStdU16String()),
                            std::filesystem::path(backup.toStdU16String()), error);
    open_file(sink); // after a failed rename the file simply keeps growing
}

void write_record(LogSink& sink, const QByteArray& line)
{
    if (!sink.file.isOpen())
        return;
    // An empty file takes any record, however long, rather than rotating into an empty backup.
    if (sink.max_bytes > 0 && sink.size > 0 && sink.size + line.size() > sink.max_bytes)
        rotate(sink);
    if (!sink.file.isOpen())
        return;
    const qint64 written = sink.file.write(line);
    sink.file.flush();
    if (written > 0)
        sink.size += written;
}

void write_stderr(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    std::fflush(stderr);
}

void message_handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const QByteArray line = format_record(type, context, message);
    if (t_in_handler || s_sink.isDestroyed()) {
        write_stderr(line);
        return;
    }
    t_in_handler = true;
    {
        QMutexLocker lock(&s_sink->mutex);
        write_record(*s_sink, line);
    }
    t_in_handler = false;
}

bool debug_wanted(bool debug)
{
    return debug || !qEnvironmentVariableIsEmpty("SORAVEL_DEBUG");
}

} // namespace

QString log_dir()
{
    return data_dir() + QStringLiteral("/logs");
}

void set_debug_logging(bool debug)
{
    // Every category not of this application (qt.*, plugins) is held at WARNING; the application's
    // own categories, and unnamed qDebug()/qInfo() calls, follow the chosen level.
    QString rules = QStringLiteral("*.debug=false\n"
                                   "*.info=false\n"
                                   "soravel*.info=true\n"
                                   "default.info=true\n");
    if (debug_wanted(debug))
        rules += QStringLiteral("soravel*.debug=true\n"
                                "default.debug=true\n");
    QLoggingCategory::setFilterRules(rules);
}

bool configure_log(const QString& dir, qint64 max_bytes, bool debug)
{
    if (!QDir().mkpath(dir)) {
        std::fprintf(stderr, "soravel: cannot create the log folder %s\n", qUtf8Printable(dir));
        return false;
    }
    {
        QMutexLocker lock(&s_sink->mutex);
        s_sink->file.close();
        s_sink->path = QDir(dir).filePath(QStringLiteral("soravel.log"));
        s_sink->max_bytes = max_bytes;
        s_sink->size = 0;
        open_file(*s_sink);
        if (!s_sink->file.isOpen()) {
            std::fprintf(stderr, "soravel: cannot open the log file %s\n",
                         qUtf8Printable(s_sink->path));
            lock.unlock();
            qInstallMessageHandler(nullptr);
            return false;
        }
    }
    set_debug_logging(debug);
    qInstallMessageHandler(message_handler);
    return true;
}

void configure(bool debug)
{
    configure_log(log_dir(), LOG_MAX_BYTES, debug);
}

void detach_log()
{
    qInstallMessageHandler(nullptr);
    QLoggingCategory::setFilterRules(QString());
    if (s_sink.isDestroyed())
        return;
    QMutexLocker lock(&s_sink->mutex);
    s_sink->file.close();
}

} // namespace soravel
