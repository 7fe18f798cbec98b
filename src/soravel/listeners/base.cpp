#include "soravel/listeners/base.h"

#include "soravel/i18n.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLoggingCategory>
#include <QThread>

#include <algorithm>
#include <exception>
#include <utility>

namespace soravel {

namespace {
Q_LOGGING_CATEGORY(lcListener, "soravel.listeners")

// How often a waiting worker looks at events posted to its thread. Small enough for a watcher's
// notifications to feel immediate, large enough not to spin.
constexpr std::chrono::milliseconds EVENT_SLICE{25};

// `text` stripped and cut to `limit` code units, never between the two halves of a surrogate
// pair; a cut is logged with the listener's name and what was cut.
QString bounded_field(const QString& listener, const char* field, const QString& text,
                      qsizetype limit)
{
    QString bounded = text.trimmed();
    if (bounded.size() <= limit)
        return bounded;
    const qsizetype original = bounded.size();
    bounded.truncate(limit);
    if (bounded.back().isHighSurrogate())
        bounded.chop(1);
    bounded = bounded.trimmed();
    qCWarning(lcListener).noquote()
        << QStringLiteral("%1: now-playing %2 is %3 characters long; passing on its first %4")
               .arg(listener, QLatin1String(field))
               .arg(original)
               .arg(bounded.size());
    return bounded;
}
} // namespace

void ListenerRun::request_stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_active.store(false, std::memory_order_release);
    }
    m_wake.notify_all();
}

bool ListenerRun::wait(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (is_active()) {
        if (QCoreApplication::instance() != nullptr)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            break;
        const auto slice =
            std::min<std::chrono::steady_clock::duration>(deadline - now, EVENT_SLICE);
        std::unique_lock lock(m_mutex);
        m_wake.wait_for(lock, slice, [this] { return !is_active(); });
    }
    return is_active();
}

bool ChangeMemory::remember_if_changed(const QString& key)
{
    std::lock_guard lock(m_mutex);
    if (key == m_last)
        return false;
    m_last = key;
    return true;
}

QString ChangeMemory::last() const
{
    std::lock_guard lock(m_mutex);
    return m_last;
}

ListenerWorker::ListenerWorker() = default;
ListenerWorker::~ListenerWorker() = default;

void ListenerWorker::bind(const QString& name, std::shared_ptr<ListenerRun> run,
                          std::shared_ptr<ChangeMemory> memory)
{
    m_name = name;
    m_run = std::move(run);
    m_memory = std::move(memory);
}

void ListenerWorker::execute()
{
    try {
        run();
    } catch (const std::exception& e) {
        on_unexpected_error(QString::fromUtf8(e.what()));
    } catch (...) {
        on_unexpected_error(QStringLiteral("unknown error"));
    }
    Q_EMIT finished();
}

void ListenerWorker::on_unexpected_error(const QString& what)
{
    qCCritical(lcListener).noquote() << m_name << "listener crashed during its run:" << what;
    report_error(m_name + QStringLiteral(": ") +
                 soravel::tr(QStringLiteral("internal error — see log")));
}

bool ListenerWorker::wait(std::chrono::milliseconds timeout)
{
    return m_run && m_run->wait(timeout);
}

bool ListenerWorker::remember_if_changed(const QString& key)
{
    return m_memory ? m_memory->remember_if_changed(key) : true;
}

void ListenerWorker::emit_track(const QString& title, const QString& artist,
                                const QString& file_path)
{
    QString path = file_path;
    if (path.size() > MAX_TRACK_PATH_LENGTH) {
        qCWarning(lcListener).noquote()
            << QStringLiteral("%1: audio file path is %2 characters long; passing on none")
                   .arg(m_name)
                   .arg(path.size());
        path.clear();
    }
    Q_EMIT track_changed(RawTrack{bounded_field(m_name, "title", title, MAX_TRACK_FIELD_LENGTH),
                                  bounded_field(m_name, "artist", artist, MAX_TRACK_FIELD_LENGTH),
                                  path});
}

bool ListenerWorker::emit_if_changed(const QString& key, const QString& title,
                                     const QString& artist, const QString& file_path)
{
    if (!remember_if_changed(key))
        return false;
    emit_track(title, artist, file_path);
    return true;
}

void ListenerWorker::report_error(const QString& message)
{
    Q_EMIT error(message);
}

BaseListener::BaseListener(const QString& name, QObject* parent)
    : QObject(parent), m_name(name), m_memory(std::make_shared<ChangeMemory>())
{
    register_metatypes();
}

BaseListener::~BaseListener()
{
    // A subclass's own stop() has already run in its destructor if it needed to; here only the
    // thread is left to wind down.
    BaseListener::stop();
}

void BaseListener::start()
{
    if (m_running) {
        qCDebug(lcListener).noquote()
            << m_name + QStringLiteral(": start() ignored — already running");
        return;
    }
    qCInfo(lcListener).noquote() << m_name + QStringLiteral(": start() — launching worker thread");
    m_running = true;

    std::unique_ptr<ListenerWorker> owned = create_worker();
    auto run = std::make_shared<ListenerRun>();
    owned->bind(m_name, run, m_memory);

    auto* thread = new QThread;
    thread->setObjectName(m_name + QStringLiteral("-listener"));
    ListenerWorker* worker = owned.release();
    worker->moveToThread(thread);

    // The worker emits on its own thread; the listener lives on this one, so its re-emission
    // happens here, in the order the worker emitted.
    connect(worker, &ListenerWorker::track_changed, this, &BaseListener::track_changed,
            Qt::QueuedConnection);
    connect(worker, &ListenerWorker::error, this, &BaseListener::error, Qt::QueuedConnection);
    connect(thread, &QThread::started, worker, &ListenerWorker::execute);
    // QThread::quit is thread-safe; called directly so the thread ends as soon as the run returns.
    connect(worker, &ListenerWorker::finished, thread, &QThread::quit, Qt::DirectConnection);
    // The worker is deleted on its own thread as that thread finishes; the thread object on this
    // thread afterwards, so it is never destroyed while it runs, whether or not stop() waited.
    connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);

    m_run = std::move(run);
    m_thread = thread;
    thread->start();
}

void BaseListener::stop()
{
    QThread* thread = m_thread;
    if (thread != nullptr)
        qCInfo(lcListener).noquote()
            << m_name + QStringLiteral(": stop() — signalling worker thread to exit");
    m_running = false;
    if (m_run) {
        m_run->request_stop();
        m_run.reset();
    }
    if (thread == nullptr)
        return;
    thread->quit();
    if (!thread->wait(QDeadlineTimer(m_stop_timeout.count())))
        qCWarning(lcListener).noquote()
            << m_name + QStringLiteral(": worker thread still busy after %1 ms; leaving it to end "
                                       "on its own")
                            .arg(m_stop_timeout.count());
    m_thread = nullptr;
}

bool BaseListener::is_ready_to_start() const
{
    return true;
}

std::optional<QString> BaseListener::resolve_path(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    if (text == QLatin1String("~"))
        return QDir::homePath();
    if (text.startsWith(QLatin1String("~/")) || text.startsWith(QLatin1String("~\\")))
        return QDir::homePath() + text.mid(1);
    return text;
}

ArtistTitle split_artist_title(const QString& text)
{
    static const QString separator = QStringLiteral(" - ");
    const qsizetype at = text.indexOf(separator);
    if (at < 0)
        return ArtistTitle{QString(), text.trimmed()};
    return ArtistTitle{text.left(at).trimmed(), text.mid(at + separator.size()).trimmed()};
}

QString translated(const QString& key, const QString& value)
{
    const QString text = soravel::tr(key);
    return value.isNull() ? text : soravel::fill(text, {value});
}

} // namespace soravel
