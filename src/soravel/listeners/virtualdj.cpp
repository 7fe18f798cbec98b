#include "soravel/listeners/virtualdj.h"

#include "metadata/bounded_read.h"
#include "metadata/error.h"
#include "metadata/text_decode.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>

#include <algorithm>
#include <memory>
#include <utility>

namespace soravel {

namespace {
Q_LOGGING_CATEGORY(lcVirtualDJ, "soravel.listeners.virtualdj")

const QString ENTRY_PREFIX = QStringLiteral("#EXTVDJ:");

// How often a worker that waits for something (a watcher event, a reply) looks again.
constexpr std::chrono::milliseconds WAIT_SLICE{20};

QStringList split_lines(const QString& text)
{
    // Every break Python's splitlines() knows, so a file written on any system splits alike.
    static const QRegularExpression breaks(
        QStringLiteral("\r\n|[\n\r\x0b\x0c\x1c\x1d\x1e\u0085\u2028\u2029]"));
    QStringList lines = text.split(breaks);
    // A final break ends the last line; it does not open an empty one.
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    return lines;
}

bool is_line_break(QChar c)
{
    switch (c.unicode()) {
    case u'\n':
    case u'\r':
    case 0x0b:
    case 0x0c:
    case 0x1c:
    case 0x1d:
    case 0x1e:
    case 0x85:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

// The text between the first `<tag>` and the next `</tag>`, stripped; empty when either is missing.
QString element(const QString& line, QLatin1String tag)
{
    const QString open = QStringLiteral("<%1>").arg(tag);
    const QString close = QStringLiteral("</%1>").arg(tag);
    const qsizetype start = line.indexOf(open);
    if (start < 0)
        return {};
    const qsizetype from = start + open.size();
    const qsizetype end = line.indexOf(close, from);
    if (end < 0)
        return {};
    return line.mid(from, end - from).trimmed();
}

// The file's name without its last extension, whichever separator the path was written with.
QString file_stem(const QString& path)
{
    const qsizetype slash = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    QString name = path.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot > 0)
        name.truncate(dot);
    return name;
}

// VirtualDJ writes an entry line and its path line as it plays; a read that lands in the middle of
// that write ends inside the entry line. Such a half line must not be reported as a track (it
// would be recorded in the session with a cut title), and the whole line will be read at the next
// change. A path line cut short cannot be told from a finished last line, so it is taken as is.
bool ends_inside_entry_line(const QString& text)
{
    if (text.isEmpty() || is_line_break(text.back()))
        return false;
    qsizetype start = text.size();
    while (start > 0 && !is_line_break(text.at(start - 1)))
        --start;
    return QStringView(text).mid(start).trimmed().startsWith(ENTRY_PREFIX);
}

std::optional<VirtualDJEntry> last_finished_entry(const QString& text)
{
    if (ends_inside_entry_line(text))
        return std::nullopt;
    return last_history_entry(text);
}

bool is_transport_failure(QNetworkReply::NetworkError error)
{
    // Connection-level and proxy failures: the endpoint is simply not reachable right now.
    // Redirect loops and bad redirects are configuration problems the user should see.
    const int code = int(error);
    if (error == QNetworkReply::TooManyRedirectsError ||
        error == QNetworkReply::InsecureRedirectError)
        return false;
    return (code >= 1 && code <= 199) || error == QNetworkReply::ProtocolFailure;
}

class VirtualDJWorker : public ListenerWorker {
public:
    struct Settings {
        bool http = false;
        QString url;
        QString history_dir;
        VirtualDJListener::Clock clock;
        VirtualDJTimings timings;
    };

    explicit VirtualDJWorker(Settings settings) : m_settings(std::move(settings)) {}

protected:
    void run() override
    {
        if (m_settings.http)
            run_http();
        else
            run_file();
    }

private:
    QString today_file() const
    {
        return history_file_for(m_settings.history_dir, m_settings.clock());
    }

    // Waits until the watcher reports something or `timeout` passes, then forgets the report:
    // every event since the last read leads to one read.
    void wait_for_change(std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!m_changed && is_active()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            wait(std::min(left, WAIT_SLICE));
        }
        m_changed = false;
    }

    // Watches today's file itself too: a folder watch alone does not see appends to a file. The
    // watch is set again on every look so that it follows a file replaced by a new one.
    void watch_file(QFileSystemWatcher& watcher, const QString& file)
    {
        if (!m_watched_file.isEmpty())
            watcher.removePath(m_watched_file);
        m_watched_file = watcher.addPath(file) ? file : QString();
    }

    void run_file()
    {
        const QString& dir = m_settings.history_dir;
        while (!QFileInfo(dir).isDir()) {
            if (!wait(m_settings.timings.folder_recheck))
                return;
        }
        qCDebug(lcVirtualDJ).noquote() << QStringLiteral("watching %1").arg(dir);

        QFileSystemWatcher watcher;
        watcher.addPath(dir);
        const auto note_change = [this] { m_changed = true; };
        QObject::connect(&watcher, &QFileSystemWatcher::directoryChanged, this, note_change);
        QObject::connect(&watcher, &QFileSystemWatcher::fileChanged, this, note_change);

        // What is already playing when the listener starts is not news; the next track is.
        try {
            const QString file = today_file();
            if (QFileInfo::exists(file)) {
                watch_file(watcher, file);
                if (const auto entry = last_finished_entry(read_history_text(file)))
                    remember_if_changed(entry->key);
            }
        } catch (const std::exception&) {
            // The loop reads the file again and reports what stays wrong.
        }

        while (is_active()) {
            wait_for_change(m_settings.timings.watch_wait);
            if (!is_active())
                break;
            // Asked every time, so that the first track after midnight comes from the new file.
            const QString file = today_file();
            if (!QFileInfo::exists(file))
                continue;
            try {
                watch_file(watcher, file);
                const auto entry = last_finished_entry(read_history_text(file));
                if (!entry)
                    continue;
                emit_if_changed(entry->key, entry->title, entry->artist, entry->file_path);
            } catch (const std::exception& e) {
                report_error(
                    translated(QStringLiteral("VirtualDJ: {0}"), QString::fromUtf8(e.what())));
            }
        }
        // The watcher ends with this scope, on the thread that made it.
    }

    void run_http()
    {
        QNetworkAccessManager network;
        while (is_active()) {
            poll_http(network);
            if (!wait(m_settings.timings.http_poll))
                break;
        }
    }

    void poll_http(QNetworkAccessManager& network)
    {
        QNetworkRequest request{QUrl(m_settings.url)};
        const std::unique_ptr<QNetworkReply> reply(network.get(request));
        const auto deadline = std::chrono::steady_clock::now() + m_settings.timings.http_timeout;
        while (!reply->isFinished()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (!is_active() || left.count() <= 0) {
                // A time-out is a transport failure: silent, tried again at the next poll.
                reply->abort();
                return;
            }
            wait(std::min(left, WAIT_SLICE));
        }

        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299)) {
            const QString reason =
                reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().trimmed();
            const QString text =
                QStringLiteral("HTTP %1%2 from %3")
                    .arg(QString::number(status.toInt()),
                         reason.isEmpty() ? QString() : QStringLiteral(" ") + reason,
                         m_settings.url);
            report_error(translated(QStringLiteral("VirtualDJ HTTP: {0}"), text));
            return;
        }
        if (reply->error() != QNetworkReply::NoError) {
            if (!is_transport_failure(reply->error()))
                report_error(
                    translated(QStringLiteral("VirtualDJ HTTP: {0}"), reply->errorString()));
            return;
        }

        const QString text =
            decode_http_body(reply->readAll(), reply->rawHeader("Content-Type")).trimmed();
        if (text.isEmpty() || !remember_if_changed(text))
            return;
        const ArtistTitle parts = split_artist_title(text);
        emit_track(parts.title, parts.artist);
    }

    const Settings m_settings;
    bool m_changed = false; // set by the watcher's handlers, on this worker's thread
    QString m_watched_file;
};

} // namespace

std::optional<VirtualDJEntry> last_history_entry(const QString& text)
{
    QStringView body(text);
    if (body.startsWith(QChar(0xFEFF)))
        body = body.mid(1);
    const QStringList lines = split_lines(body.toString());

    qsizetype at = lines.size() - 1;
    while (at >= 0 && !lines.at(at).trimmed().startsWith(ENTRY_PREFIX))
        --at;
    if (at < 0)
        return std::nullopt;

    VirtualDJEntry entry;
    entry.key = lines.at(at).trimmed();
    entry.artist = element(entry.key, QLatin1String("artist"));
    entry.title = element(entry.key, QLatin1String("title"));
    for (qsizetype i = at + 1; i < lines.size(); ++i) {
        const QString line = lines.at(i).trimmed();
        if (!line.isEmpty() && !line.startsWith(u'#')) {
            entry.file_path = line;
            break;
        }
    }
    if (entry.title.isEmpty() && !entry.file_path.isEmpty())
        entry.title = strip_track_number(file_stem(entry.file_path).trimmed());
    return entry;
}

QString strip_track_number(const QString& text)
{
    static const QRegularExpression number(
        QStringLiteral("^\\s*\\d{1,3}\\s*[-\u2013\u2014.)]+\\s*"),
        QRegularExpression::UseUnicodePropertiesOption);
    QString rest = text;
    rest.remove(number);
    rest = rest.trimmed();
    return rest.isEmpty() ? text : rest;
}

QString read_history_text(const QString& path)
{
    // Bounded and from a regular file only: a FIFO would block the listener's thread, a device
    // never end.
    const metadata::BoundedRead read =
        metadata::read_regular_file(QDir::toNativeSeparators(path), metadata::MAX_TEXT_FILE_BYTES);
    if (!read.ok())
        throw Error(read.error.toStdString());
    return metadata::decode_dj_text(read.bytes);
}

QString virtualdj_history_dir(const DjAppFolders& folders)
{
    return QDir::cleanPath(folders.app_data + QStringLiteral("/VirtualDJ/History"));
}

QString history_file_for(const QString& dir, QDate date)
{
    return dir + u'/' + date.toString(Qt::ISODate) + QStringLiteral(".m3u");
}

QString decode_http_body(const QByteArray& body, const QByteArray& content_type)
{
    static const QRegularExpression charset_param(QStringLiteral("charset\\s*=\\s*\"?([^\";\\s]+)"),
                                                  QRegularExpression::CaseInsensitiveOption);
    const auto match = charset_param.match(QString::fromLatin1(content_type));
    if (match.hasMatch()) {
        const QByteArray name = match.captured(1).toLatin1();
        QStringDecoder declared(name.constData(), QStringConverter::Flag::Stateless);
        if (declared.isValid()) {
            QString text = declared.decode(body);
            if (!declared.hasError())
                return text;
        }
    }
    return metadata::decode_dj_text(body);
}

VirtualDJListener::VirtualDJListener(const VirtualDJListenerConfig& settings, QObject* parent)
    : BaseListener(QStringLiteral("virtualdj"), parent), m_settings(settings),
      m_history_dir(virtualdj_history_dir()), m_clock([] { return QDate::currentDate(); })
{
}

VirtualDJListener::~VirtualDJListener() = default;

void VirtualDJListener::set_clock(Clock clock)
{
    m_clock = clock ? std::move(clock) : Clock([] { return QDate::currentDate(); });
}

std::unique_ptr<ListenerWorker> VirtualDJListener::create_worker()
{
    VirtualDJWorker::Settings settings;
    settings.http = m_settings.mode == QLatin1String("http");
    settings.url = m_settings.http_url;
    settings.history_dir = m_history_dir;
    settings.clock = m_clock;
    settings.timings = m_timings;
    return std::make_unique<VirtualDJWorker>(std::move(settings));
}

} // namespace soravel
