#include "soravel/listeners/traktor.h"
#include "soravel/listeners/helper_environment.h"

#include "soravel/i18n.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QHostAddress>
#include <QLoggingCategory>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryFile>

#include <libxml/xmlreader.h>

#include <algorithm>
#include <climits>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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

Q_LOGGING_CATEGORY(lcTraktor, "soravel.listeners.traktor")

using std::chrono::milliseconds;

const QString ARTIST_TITLE_TEMPLATE = QStringLiteral("{{artist}} - {{title}}");

// Enough of the helper's error output to explain a failure; the rest is dropped as it comes so
// that a chatty helper can neither block on a full pipe nor grow our memory.
constexpr qsizetype STDERR_TAIL_BYTES = 16 * 1024;

// Every external tool (process lister, killer) gets this long in all.
constexpr milliseconds TOOL_TIMEOUT{5000};

// How long the polling loop sleeps at a time while a helper runs, so its error pipe is emptied
// regularly.
constexpr milliseconds HELPER_DRAIN_SLICE{100};

QString quoted(const QString& text)
{
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

QString yes_no(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Text of a file's bytes: UTF-8 with undecodable bytes replaced, a leading byte-order mark dropped.
QString decode_text(const QByteArray& data)
{
    QString text = QString::fromUtf8(data);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

enum class ReadStatus { Ok, Missing, Failed };

struct FileRead {
    ReadStatus status = ReadStatus::Missing;
    QByteArray data;
    QString error;
};

FileRead read_whole_file(const QString& path)
{
    QFile file(path);
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly)) {
        // Deleted between the two calls: still just "not there yet".
        if (!file.exists())
            return {};
        return {ReadStatus::Failed, {}, file.errorString()};
    }
    FileRead result{ReadStatus::Ok, file.readAll(), {}};
    if (file.error() != QFileDevice::NoError)
        return {ReadStatus::Failed, {}, file.errorString()};
    return result;
}

void hide_console_window(QProcess& process)
{
#ifdef Q_OS_WIN
    process.setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments* args) { args->flags |= CREATE_NO_WINDOW; });
#else
    Q_UNUSED(process);
#endif
}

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
    const QDeadlineTimer deadline(TOOL_TIMEOUT.count());
    if (!process.waitForStarted(int(deadline.remainingTime())))
        return {};
    if (!process.waitForFinished(int(std::max<qint64>(0, deadline.remainingTime())))) {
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
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

#if !defined(Q_OS_WIN) && !defined(Q_OS_LINUX)
// An extended regular expression matching `text` literally.
QString ere_escape(const QString& text)
{
    static const QString special = QStringLiteral(".[]()*+?{}|^$\\");
    QString escaped;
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
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // "pid (comm) S ...": the command may hold blanks and parentheses, the state follows the last
    // ')'.
    const qsizetype close = line.lastIndexOf(')');
    if (close >= 0 && close + 2 < line.size())
        return line.at(close + 2) != 'Z' && line.at(close + 2) != 'X';
    return true;
#else
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
#endif
}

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

// ---------------------------------------------------------------------------------------------
// NML

void ensure_libxml()
{
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

void ignore_xml_error(void*, const char*, xmlParserSeverities, xmlTextReaderLocatorPtr) {}

QString xml_attribute(xmlTextReaderPtr reader, const char* name)
{
    xmlChar* value = xmlTextReaderGetAttribute(reader, reinterpret_cast<const xmlChar*>(name));
    if (value == nullptr)
        return {};
    QString text = QString::fromUtf8(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return text;
}

// One pass over the document, keeping only what the current-track rule needs: the last history
// entry, the last collection entry, the collection by location key, and the key of the last entry
// of the history playlist.
class NmlScan {
public:
    void visit(xmlTextReaderPtr reader)
    {
        const int depth = xmlTextReaderDepth(reader);
        switch (xmlTextReaderNodeType(reader)) {
        case XML_READER_TYPE_ELEMENT:
            open_element(reader, depth);
            break;
        case XML_READER_TYPE_TEXT:
        case XML_READER_TYPE_CDATA:
        case XML_READER_TYPE_WHITESPACE:
        case XML_READER_TYPE_SIGNIFICANT_WHITESPACE:
            if (m_capture != nullptr && depth > m_capture_depth) {
                const xmlChar* value = xmlTextReaderConstValue(reader);
                if (value != nullptr)
                    *m_capture += QString::fromUtf8(reinterpret_cast<const char*>(value));
            }
            break;
        case XML_READER_TYPE_END_ELEMENT:
            close_element(depth);
            break;
        default:
            break;
        }
    }

    bool complete() const { return m_root_closed; }

    std::optional<ArtistTitle> result() const
    {
        if (m_last_history)
            return m_last_history;
        if (!m_last_played_key.isEmpty()) {
            const auto found = m_by_location.constFind(m_last_played_key);
            if (found != m_by_location.constEnd())
                return *found;
        }
        return m_last_collection;
    }

private:
    enum class Kind { History, Collection, PlaylistReference };

    struct Frame {
        std::string name;
        bool below_history = false;          // inside an element named HISTORY
        bool below_history_playlist = false; // inside the NODE named HISTORY
        bool is_history_node = false;
    };

    struct Entry {
        int depth = 0;
        Kind kind = Kind::Collection;
        QString title_attribute;
        QString artist_attribute;
        QString title_text;
        QString artist_text;
        QString key;
    };

    void open_element(xmlTextReaderPtr reader, int depth)
    {
        const char* raw_name = reinterpret_cast<const char*>(xmlTextReaderConstName(reader));
        const std::string name = raw_name != nullptr ? raw_name : "";
        if (depth < 0)
            return;
        m_stack.resize(std::min<std::size_t>(m_stack.size(), std::size_t(depth)));
        const Frame* parent =
            (depth > 0 && m_stack.size() == std::size_t(depth)) ? &m_stack.back() : nullptr;

        Frame frame;
        frame.name = name;
        if (parent != nullptr) {
            // A HISTORY element counts below the root, not as the root itself.
            frame.below_history =
                parent->below_history || (parent->name == "HISTORY" && depth - 1 >= 1);
            frame.below_history_playlist =
                parent->below_history_playlist || parent->is_history_node;
        }
        frame.is_history_node =
            name == "NODE" && xml_attribute(reader, "NAME") == QLatin1String("HISTORY");
        // Taken before the push, which may move the stack and leave `parent` dangling.
        const bool below_collection = parent != nullptr && parent->name == "COLLECTION";
        m_stack.push_back(frame);

        const bool empty = xmlTextReaderIsEmptyElement(reader) == 1;

        if (m_entry && depth == m_entry->depth + 1) {
            if (name == "TITLE" || name == "ARTIST") {
                m_capture = name == "TITLE" ? &m_entry->title_text : &m_entry->artist_text;
                m_capture->clear();
                m_capture_depth = depth;
                if (empty)
                    m_capture = nullptr;
            } else if (name == "LOCATION" && m_entry->kind == Kind::Collection) {
                const QString web = xml_attribute(reader, "WEBADDRESS");
                m_entry->key = !web.isEmpty() ? web
                                              : xml_attribute(reader, "VOLUME") +
                                                    xml_attribute(reader, "DIR") +
                                                    xml_attribute(reader, "FILE");
            } else if (name == "PRIMARYKEY" && m_entry->kind == Kind::PlaylistReference) {
                m_entry->key = xml_attribute(reader, "KEY");
            }
        }

        if (name == "ENTRY" && !m_entry) {
            std::optional<Kind> kind;
            if (frame.below_history)
                kind = Kind::History;
            else if (below_collection)
                kind = Kind::Collection;
            else if (frame.below_history_playlist)
                kind = Kind::PlaylistReference;
            if (kind) {
                m_entry = Entry{depth,
                                *kind,
                                xml_attribute(reader, "TITLE"),
                                xml_attribute(reader, "ARTIST"),
                                {},
                                {},
                                {}};
                if (empty)
                    finish_entry();
            }
        }

        if (empty && depth == 0)
            m_root_closed = true;
    }

    void close_element(int depth)
    {
        if (m_capture != nullptr && depth == m_capture_depth)
            m_capture = nullptr;
        if (m_entry && depth == m_entry->depth)
            finish_entry();
        if (depth == 0)
            m_root_closed = true;
    }

    void finish_entry()
    {
        const Entry entry = std::move(*m_entry);
        m_entry.reset();
        m_capture = nullptr;
        const ArtistTitle track{
            entry.artist_text.trimmed().isEmpty() ? entry.artist_attribute : entry.artist_text,
            entry.title_text.trimmed().isEmpty() ? entry.title_attribute : entry.title_text};
        switch (entry.kind) {
        case Kind::History:
            m_last_history = track;
            break;
        case Kind::Collection:
            m_last_collection = track;
            if (!entry.key.isEmpty())
                m_by_location.insert(entry.key, track);
            break;
        case Kind::PlaylistReference:
            m_last_played_key = entry.key;
            break;
        }
    }

    std::vector<Frame> m_stack;
    std::optional<Entry> m_entry;
    QString* m_capture = nullptr;
    int m_capture_depth = -1;
    bool m_root_closed = false;

    std::optional<ArtistTitle> m_last_history;
    std::optional<ArtistTitle> m_last_collection;
    QHash<QString, ArtistTitle> m_by_location;
    QString m_last_played_key;
};

// ---------------------------------------------------------------------------------------------
// The run

class TraktorWorker final : public ListenerWorker {
public:
    TraktorWorker(TraktorListenerConfig settings, TraktorListenerOptions options)
        : m_settings(std::move(settings)), m_options(std::move(options))
    {
    }

protected:
    void run() override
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
        qCInfo(lcTraktor).noquote()
            << QStringLiteral("Traktor listener run loop exited (active=%1)")
                   .arg(yes_no(is_active()));
    }

    void on_unexpected_error(const QString& what) override
    {
        qCCritical(lcTraktor).noquote() << "Traktor listener crashed during startup/run:" << what;
        report_error(translated(QStringLiteral("Traktor: {0}"),
                                soravel::tr(QStringLiteral("internal error — see log"))));
    }

private:
    void fail(const QString& message)
    {
        qCCritical(lcTraktor).noquote() << message;
        report_error(message);
    }

    void run_mode()
    {
        if (m_settings.mode == QLatin1String("broadcast")) {
            run_broadcast();
            return;
        }
        const std::optional<QString> path = BaseListener::resolve_path(m_settings.file_path);
        qCInfo(lcTraktor).noquote()
            << QStringLiteral("Traktor %1 mode: configured path=%2 -> resolved=%3")
                   .arg(m_settings.mode, quoted(m_settings.file_path),
                        path.value_or(QStringLiteral("None")));
        if (!path) {
            fail(soravel::tr(QStringLiteral("Traktor: no file path configured")));
            return;
        }
        if (!QFileInfo::exists(*path))
            qCWarning(lcTraktor).noquote()
                << "Traktor: watch file does not exist yet; will keep polling until it appears:"
                << *path;
        if (m_settings.mode == QLatin1String("nml"))
            poll_nml(*path);
        else
            poll_text(*path, nullptr);
    }

    void run_broadcast()
    {
        const QString temp_dir =
            m_options.temp_dir.isEmpty() ? QDir::tempPath() : m_options.temp_dir;
        QString output;
        {
            QTemporaryFile file(temp_dir + QStringLiteral("/traktor_nowplaying-XXXXXX.txt"));
            file.setAutoRemove(false);
            if (!file.open())
                throw std::runtime_error(
                    QStringLiteral("cannot create the helper's output file in %1: %2")
                        .arg(temp_dir, file.errorString())
                        .toStdString());
            output = file.fileName();
        }
        // The output file belongs to this run alone and goes with it, on every way out.
        const auto remove_output = qScopeGuard([&output] { QFile::remove(output); });

        const QString helper_path = m_options.helper_path.isEmpty()
                                        ? default_traktor_nowplaying_path()
                                        : m_options.helper_path;
        const bool helper_exists = QFileInfo::exists(helper_path);
        const QString port = QString::number(m_settings.broadcast_port);
        qCInfo(lcTraktor).noquote()
            << QStringLiteral("Traktor broadcast: helper=%1 exists=%2 port=%3 output=%4")
                   .arg(helper_path, yes_no(helper_exists), port, output);
        if (!helper_exists)
            qCCritical(lcTraktor).noquote()
                << "Traktor broadcast: traktor_nowplaying not found; expected at" << helper_path;

        const QStringList arguments{QStringLiteral("-p"), port,
                                    QStringLiteral("-o"), output,
                                    QStringLiteral("-f"), ARTIST_TITLE_TEMPLATE};
        qCDebug(lcTraktor).noquote()
            << "Traktor broadcast: launching:"
            << (QStringList{helper_path} + arguments).join(QLatin1Char(' '));

        QProcess helper;
        hide_console_window(helper);
        helper.setProcessEnvironment(traktor_helper_environment(m_settings.source_password));
        helper.setStandardOutputFile(QProcess::nullDevice());
        helper.setReadChannel(QProcess::StandardError);
        helper.start(helper_path, arguments, QIODevice::ReadOnly);
        if (!helper.waitForStarted(int(TOOL_TIMEOUT.count()))) {
            const QString reason = helper.errorString();
            qCCritical(lcTraktor).noquote()
                << "Traktor broadcast: failed to spawn traktor_nowplaying:" << reason;
            fail(translated(
                QStringLiteral("Traktor broadcast: could not start traktor_nowplaying: {0}"),
                reason));
            return;
        }
        const auto end_helper_on_exit = qScopeGuard([this, &helper] { end_helper(helper); });
        qCInfo(lcTraktor).noquote()
            << QStringLiteral("Traktor broadcast: spawned traktor_nowplaying (pid=%1); waiting to "
                              "catch an immediate exit")
                   .arg(helper.processId());

        // A helper that cannot listen ends at once; waitForFinished returns as soon as it does.
        const QDeadlineTimer grace(m_options.startup_grace.count());
        while (is_active() && helper.state() != QProcess::NotRunning && !grace.hasExpired())
            helper.waitForFinished(int(std::clamp<qint64>(grace.remainingTime(), 0, 50)));

        if (!is_active()) {
            qCInfo(lcTraktor) << "Traktor broadcast: stop() requested during startup; aborting";
            return;
        }
        if (helper.state() == QProcess::NotRunning) {
            keep_stderr_tail(helper);
            const QString text = QString::fromUtf8(m_stderr_tail).trimmed();
            qCCritical(lcTraktor).noquote()
                << QStringLiteral("Traktor broadcast: traktor_nowplaying exited immediately "
                                  "(returncode=%1); stderr: %2")
                       .arg(helper.exitCode())
                       .arg(text.isEmpty() ? QStringLiteral("(none)") : text);
            fail(translated(
                QStringLiteral("Traktor broadcast: traktor_nowplaying exited immediately. {0}"),
                text));
            return;
        }

        qCInfo(lcTraktor).noquote()
            << QStringLiteral("Traktor broadcast: traktor_nowplaying is running (pid=%1); polling "
                              "its output file for track changes")
                   .arg(helper.processId());
        poll_text(output, &helper);
    }

    void poll_text(const QString& path, QProcess* helper)
    {
        qCInfo(lcTraktor).noquote() << QStringLiteral("Traktor: polling text file every %1s: %2")
                                           .arg(double(m_options.poll_interval.count()) / 1000.0)
                                           .arg(path);
        while (is_active()) {
            const FileRead read = read_whole_file(path);
            if (read.status == ReadStatus::Failed) {
                fail(translated(QStringLiteral("Traktor: {0}"), read.error));
            } else if (read.status == ReadStatus::Ok) {
                const QString content = decode_text(read.data).trimmed();
                if (!content.isEmpty() && remember_if_changed(content)) {
                    const ArtistTitle track = split_artist_title(content);
                    emit_track(track.title, track.artist);
                }
            }
            pause(helper);
        }
    }

    void poll_nml(const QString& path)
    {
        qCInfo(lcTraktor).noquote() << QStringLiteral("Traktor: polling NML history every %1s: %2")
                                           .arg(double(m_options.poll_interval.count()) / 1000.0)
                                           .arg(path);
        while (is_active()) {
            const FileRead read = read_whole_file(path);
            if (read.status == ReadStatus::Failed) {
                fail(translated(QStringLiteral("Traktor NML: {0}"), read.error));
            } else if (read.status == ReadStatus::Ok) {
                // Remembered before parsing: a half-written file is looked at again only once its
                // content has changed.
                const QString content = decode_text(read.data);
                if (!content.isEmpty() && remember_if_changed(content)) {
                    if (const auto entry = last_nml_entry(read.data))
                        emit_track(entry->title, entry->artist);
                }
            }
            pause(nullptr);
        }
    }

    // One poll interval; wakes at once on stop(). A running helper's error output is taken in
    // every slice.
    void pause(QProcess* helper)
    {
        if (helper == nullptr) {
            wait(m_options.poll_interval);
            return;
        }
        const QDeadlineTimer deadline(m_options.poll_interval.count());
        while (is_active() && !deadline.hasExpired()) {
            wait(std::min(HELPER_DRAIN_SLICE, milliseconds(deadline.remainingTime())));
            drain(*helper);
        }
    }

    void drain(QProcess& helper)
    {
        for (int i = 0; i < 16 && helper.state() != QProcess::NotRunning; ++i) {
            if (!helper.waitForReadyRead(0))
                break;
        }
        keep_stderr_tail(helper);
        if (helper.state() == QProcess::NotRunning && !m_helper_end_logged) {
            m_helper_end_logged = true;
            qCWarning(lcTraktor).noquote()
                << QStringLiteral("Traktor broadcast: traktor_nowplaying ended while running "
                                  "(returncode=%1); stderr: %2")
                       .arg(helper.exitCode())
                       .arg(QString::fromUtf8(m_stderr_tail).trimmed());
        }
    }

    void keep_stderr_tail(QProcess& helper)
    {
        m_stderr_tail += helper.readAllStandardError();
        if (m_stderr_tail.size() > STDERR_TAIL_BYTES)
            m_stderr_tail = m_stderr_tail.right(STDERR_TAIL_BYTES);
    }

    // Terminate, wait, kill: only this run owns the helper, so there is exactly one party ending
    // it.
    void end_helper(QProcess& helper)
    {
        if (helper.state() == QProcess::NotRunning)
            return;
        helper.terminate();
        if (helper.waitForFinished(int(m_options.helper_stop_grace.count())))
            return;
        qCWarning(lcTraktor) << "Traktor broadcast: traktor_nowplaying ignored the request to "
                                "terminate; killing it";
        helper.kill();
        helper.waitForFinished(1000);
    }

    TraktorListenerConfig m_settings;
    TraktorListenerOptions m_options;
    QByteArray m_stderr_tail;
    bool m_helper_end_logged = false;
};

} // namespace

// ---------------------------------------------------------------------------------------------

QString traktor_nowplaying_file_name()
{
#ifdef Q_OS_WIN
    return QStringLiteral("traktor_nowplaying.exe");
#else
    return QStringLiteral("traktor_nowplaying");
#endif
}

QString default_traktor_nowplaying_path()
{
    const QString beside =
        QDir(QCoreApplication::applicationDirPath()).filePath(traktor_nowplaying_file_name());
    if (QFileInfo::exists(beside))
        return beside;
    const QString on_path = QStandardPaths::findExecutable(QStringLiteral("traktor_nowplaying"));
    return on_path.isEmpty() ? beside : on_path;
}

TraktorListener::TraktorListener(const TraktorListenerConfig& settings, QObject* parent)
    : TraktorListener(settings, TraktorListenerOptions{}, parent)
{
}

TraktorListener::TraktorListener(const TraktorListenerConfig& settings,
                                 TraktorListenerOptions options, QObject* parent)
    : BaseListener(QStringLiteral("traktor"), parent), m_settings(settings),
      m_options(std::move(options))
{
    ensure_libxml();
    // The run ends the helper itself before it returns, so waiting for the run covers both.
    set_stop_timeout(LISTENER_STOP_TIMEOUT + m_options.helper_stop_grace);
}

TraktorListener::~TraktorListener()
{
    stop();
}

bool TraktorListener::is_ready_to_start() const
{
    if (m_settings.mode == QLatin1String("broadcast"))
        return true;
    return !m_settings.file_path.isEmpty();
}

std::unique_ptr<ListenerWorker> TraktorListener::create_worker()
{
    return std::make_unique<TraktorWorker>(m_settings, m_options);
}

std::optional<ArtistTitle> last_nml_entry(const QByteArray& xml)
{
    if (xml.isEmpty() || xml.size() > INT_MAX)
        return std::nullopt;
    ensure_libxml();
    // No XML_PARSE_NOENT / DTDLOAD / DTDATTR: entities stay unexpanded and no DTD is fetched;
    // NONET forbids the network outright.
    xmlTextReaderPtr reader =
        xmlReaderForMemory(xml.constData(), int(xml.size()), nullptr, nullptr,
                           XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (reader == nullptr)
        return std::nullopt;
    const auto free_reader = qScopeGuard([reader] { xmlFreeTextReader(reader); });
    xmlTextReaderSetErrorHandler(reader, ignore_xml_error, nullptr);

    NmlScan scan;
    int status = 0;
    while ((status = xmlTextReaderRead(reader)) == 1)
        scan.visit(reader);
    if (status != 0 || !scan.complete())
        return std::nullopt;
    return scan.result();
}

bool is_port_in_use(quint16 port, std::chrono::milliseconds timeout)
{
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
        if (::stat(dir.constData(), &info) != 0 || info.st_uid != uid)
            continue;
        QString exe = QFile::symLinkTarget(QString::fromLatin1(dir + "/exe"));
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
        if (::kill(pid_t(pid), SIGTERM) != 0 && errno != ESRCH)
            result.all_ended = false;
    }
    if (!wait_until_gone(result.pids, grace)) {
        QList<qint64> survivors;
        for (const qint64 pid : std::as_const(result.pids)) {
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
