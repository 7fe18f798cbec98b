/*
 * Runs BaseListener with a scripted worker in place of a real source and checks a listener's life:
 * start, delivery of tracks and errors, stop, restart, and a worker that does not stop in time. A
 * test fills in a Script, ScriptedListener hands it to the worker it creates, the worker acts it
 * out on its own thread, and the listener's signals are counted by a QSignalSpy in the test. Both
 * threads use the Script, so its plain fields may be changed only before start() or after a stop()
 * that ended the worker. The last tests call ListenerRun, resolve_path and split_artist_title
 * directly.
 */
#include "soravel/listeners/base.h"

#include "printers.h"

#include <QCoreApplication>
#include <QDir>
#include <QLoggingCategory>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

using namespace soravel;
using namespace std::chrono_literals;

namespace {

// An upper limit for one wait, not a delay: the waits return as soon as the signal comes, so the
// full time passes only when something has gone wrong.
constexpr int BOUND_MS = 5000;

// What the scripted worker of one run does; shared with the test, which outlives every run.
struct Script {
    QStringList keys; // reported in turn through emit_if_changed
    // The tab and the blank are there to be trimmed; a track must arrive with "artist".
    QString artist = QStringLiteral("\tartist ");
    QString file_path;
    bool throw_after = false; // then throws from run()
    bool ignore_stop = false; // keeps running until `release` is signalled
    // Starts with nothing to acquire, so the worker blocks on it until the test releases it once.
    QSemaphore release;
    // Atomic because the worker thread writes it while the test may be reading. It adds up over
    // restarts, since every worker of a listener gets the same script.
    std::atomic<int> runs{0};
    // The tests compare this pointer and never follow it, as the thread may already be gone.
    std::atomic<QThread*> last_thread{nullptr};
};

class ScriptedWorker : public ListenerWorker {
public:
    explicit ScriptedWorker(std::shared_ptr<Script> script) : m_script(std::move(script)) {}

protected:
    void run() override
    {
        ++m_script->runs;
        m_script->last_thread = QThread::currentThread();
        // The title goes out with blanks around it: key "a" is sent as "  a title " and should
        // arrive as "a title".
        for (const QString& key : m_script->keys)
            emit_if_changed(key, QStringLiteral("  ") + key + QStringLiteral(" title "),
                            m_script->artist, m_script->file_path);
        if (m_script->throw_after)
            throw std::runtime_error("disk on fire");
        // Blocks on the semaphore and not on wait(), so a stop request cannot wake it. This plays
        // a worker stuck in a long call.
        if (m_script->ignore_stop) {
            m_script->release.acquire();
            return;
        }
        // wait() returns false once a stop is requested, which ends the run. Until then the loop
        // goes back to sleep every ten seconds, so the worker stays alive without using the
        // processor.
        while (wait(10s)) {
        }
    }

private:
    std::shared_ptr<Script> m_script;
};

class ScriptedListener : public BaseListener {
public:
    explicit ScriptedListener(std::shared_ptr<Script> script)
        : BaseListener(QStringLiteral("scripted")), m_script(std::move(script))
    {
    }
    using BaseListener::set_stop_timeout;

protected:
    std::unique_ptr<ListenerWorker> create_worker() override
    {
        return std::make_unique<ScriptedWorker>(m_script);
    }

private:
    std::shared_ptr<Script> m_script;
};

// Checks the count before waiting, because signals may have arrived already, and waits again while
// there are too few, because one wait can end after a single signal. The time limit applies to
// each wait, not to the whole call.
bool wait_for_count(QSignalSpy& spy, int count)
{
    while (spy.count() < count) {
        if (!spy.wait(BOUND_MS))
            return spy.count() >= count;
    }
    return true;
}

// Collects the messages of the listener category while it lives.
class LogCapture {
public:
    // The message handler is a plain function pointer without an object, so the lines are kept in
    // static members. Only one capture may therefore live at a time: a second would clear the
    // lines of the first. Messages of other categories are dropped meanwhile.
    LogCapture()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("soravel.listeners.debug=true"));
        s_lines.clear();
        // Installed after the clear, so that no line of this capture can be wiped. The old handler
        // is kept for the destructor to put back.
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules(QString());
    }
    QStringList lines() const
    {
        // A worker thread may log while the test reads, so the list is copied under the lock that
        // the handler takes to append.
        std::lock_guard lock(s_mutex);
        return s_lines;
    }

private:
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& message)
    {
        if (context.category != nullptr && qstrcmp(context.category, "soravel.listeners") == 0) {
            std::lock_guard lock(s_mutex);
            s_lines.append(message);
        }
    }
    static inline std::mutex s_mutex;
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

TEST(BaseListener, DeliversTrimmedTracksOnTheGuiThread)
{
    auto script = std::make_shared<Script>();
    script->keys = {QStringLiteral("a")};
    ScriptedListener listener(script);
    QThread* delivered_on = nullptr;
    QObject::connect(&listener, &BaseListener::track_changed, &listener,
                     [&](const RawTrack&) { delivered_on = QThread::currentThread(); });
    QSignalSpy tracks(&listener, &BaseListener::track_changed);

    listener.start();
    ASSERT_TRUE(wait_for_count(tracks, 1));
    EXPECT_EQ(tracks.at(0).at(0).value<RawTrack>(),
              (RawTrack{QStringLiteral("a title"), QStringLiteral("artist"), QString()}));
    EXPECT_EQ(delivered_on, QCoreApplication::instance()->thread());
    // run() noted its own thread, which must be a different one from the thread that received the
    // track.
    EXPECT_NE(script->last_thread.load(), QCoreApplication::instance()->thread());
    listener.stop();
    EXPECT_FALSE(listener.is_running());
    EXPECT_EQ(listener.worker_thread(), nullptr);
}

TEST(BaseListener, SecondStartIsIgnoredAndStoppingAStoppedListenerIsSilent)
{
    auto script = std::make_shared<Script>();
    ScriptedListener listener(script);
    LogCapture log;

    listener.stop();
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join(QLatin1Char('\n')).toStdString();

    listener.start();
    // A second start() that made a new worker would also change this pointer, so it is taken
    // before the second call.
    QThread* first = listener.worker_thread();
    listener.start();
    EXPECT_EQ(listener.worker_thread(), first);
    EXPECT_TRUE(listener.is_running());
    EXPECT_EQ(log.lines().filter(QStringLiteral("already running")).size(), 1);
    listener.stop();
    // Not exactly 1: stop() can come before the new thread has reached run(). Two runs would mean
    // that the second start() had launched another worker.
    EXPECT_LE(script->runs.load(), 1);
}

TEST(BaseListener, RestartUsesAFreshThreadAndDoesNotRepeatTheLastTrack)
{
    auto script = std::make_shared<Script>();
    script->keys = {QStringLiteral("a")};
    ScriptedListener listener(script);
    QSignalSpy tracks(&listener, &BaseListener::track_changed);

    listener.start();
    ASSERT_TRUE(wait_for_count(tracks, 1));
    QThread* first_thread = script->last_thread;
    listener.stop();

    // Changed after stop(), when no worker is reading the list. The new run reports "a" again and
    // then "b"; the listener still remembers "a" from the first run, so "b" must be the second
    // track in all.
    script->keys = {QStringLiteral("a"), QStringLiteral("b")};
    listener.start();
    ASSERT_TRUE(wait_for_count(tracks, 2));
    EXPECT_EQ(script->runs.load(), 2);
    EXPECT_NE(script->last_thread.load(), first_thread);
    listener.stop();

    ASSERT_EQ(tracks.count(), 2);
    EXPECT_EQ(tracks.at(1).at(0).value<RawTrack>().title, QStringLiteral("b title"));
}

TEST(BaseListener, OverlongFieldsAreCutAndTheCutIsLogged)
{
    // A now-playing line of a megabyte once held the whole window for well over a minute.
    const QString megabyte(1 << 20, u'x');
    // Lies outside the basic plane, so it takes two UTF-16 units in a QString, and a cut by length
    // could fall between them.
    const QString emoji = QStringLiteral("\U0001F3B5");
    const QString long_path = QStringLiteral("/music/") + megabyte + QStringLiteral(".mp3");
    struct Case {
        const char* name;
        QString key; // the title is the key followed by " title"
        QString artist;
        QString file_path;
        RawTrack expected;
        const char* logged; // in the log line of the cut, or null when nothing is cut
    };
    // With MAX-1 letters before the emoji, a cut at MAX would keep half of it, so the result must
    // be the MAX-1 letters alone. In the case at the limit, MAX-6 letters plus the six characters
    // of " title" make exactly MAX. The worker's blanks around the title would exceed that, so it
    // also shows that trimming comes before measuring.
    const Case cases[] = {
        {"a megabyte of title", megabyte, QStringLiteral("Di Sarli"), QString(),
         RawTrack{megabyte.left(MAX_TRACK_FIELD_LENGTH), QStringLiteral("Di Sarli"), QString()},
         "title"},
        {"a megabyte of artist", QStringLiteral("Poema"), megabyte, QString(),
         RawTrack{QStringLiteral("Poema title"), megabyte.left(MAX_TRACK_FIELD_LENGTH), QString()},
         "artist"},
        {"a cut never splits a character", QString(MAX_TRACK_FIELD_LENGTH - 1, u'a') + emoji,
         QStringLiteral("Canaro"), QString(),
         RawTrack{QString(MAX_TRACK_FIELD_LENGTH - 1, u'a'), QStringLiteral("Canaro"), QString()},
         "title"},
        {"exactly at the limit passes whole", QString(MAX_TRACK_FIELD_LENGTH - 6, u'b'),
         QStringLiteral("Pugliese"), QStringLiteral("/music/b.mp3"),
         RawTrack{QString(MAX_TRACK_FIELD_LENGTH - 6, u'b') + QStringLiteral(" title"),
                  QStringLiteral("Pugliese"), QStringLiteral("/music/b.mp3")},
         nullptr},
        {"a path too long to open is dropped, not cut", QStringLiteral("Recuerdo"),
         QStringLiteral("Pugliese"), long_path,
         RawTrack{QStringLiteral("Recuerdo title"), QStringLiteral("Pugliese"), QString()}, "path"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh script and listener for each case, so that no track remembered from the case
        // before can hold one back.
        auto script = std::make_shared<Script>();
        script->keys = {c.key};
        script->artist = c.artist;
        script->file_path = c.file_path;
        ScriptedListener listener(script);
        QSignalSpy tracks(&listener, &BaseListener::track_changed);
        const LogCapture log;

        listener.start();
        ASSERT_TRUE(wait_for_count(tracks, 1));
        listener.stop();
        EXPECT_EQ(tracks.at(0).at(0).value<RawTrack>(), c.expected);
        const QStringList cuts = log.lines().filter(QStringLiteral("passing on"));
        if (c.logged == nullptr) {
            EXPECT_TRUE(cuts.isEmpty()) << cuts.join(u'\n').toStdString();
        } else {
            ASSERT_EQ(cuts.size(), 1) << log.lines().join(u'\n').toStdString();
            EXPECT_TRUE(cuts.first().contains(QLatin1String(c.logged)))
                << cuts.first().toStdString();
            // The line has to open with the name given to the BaseListener constructor, so that a
            // log shows which listener cut the field.
            EXPECT_TRUE(cuts.first().startsWith(QStringLiteral("scripted: ")))
                << cuts.first().toStdString();
        }
    }
}

TEST(BaseListener, ExceptionInTheRunBecomesAnErrorAndTheListenerStaysRunning)
{
    auto script = std::make_shared<Script>();
    script->throw_after = true;
    ScriptedListener listener(script);
    QSignalSpy errors(&listener, &BaseListener::error);

    listener.start();
    ASSERT_TRUE(wait_for_count(errors, 1));
    // The exception's own text, "disk on fire", does not reach the user; the message names the
    // listener and points to the log.
    EXPECT_EQ(errors.at(0).at(0).toString(), QStringLiteral("scripted: internal error — see log"));
    // The run is over, yet the listener counts as running until stop() is called, so its owner
    // must still stop it.
    EXPECT_TRUE(listener.is_running());
    listener.stop();
}

TEST(BaseListener, StopGivesUpOnAStuckWorkerWhichThenEndsOnItsOwn)
{
    auto script = std::make_shared<Script>();
    script->ignore_stop = true;
    auto listener = std::make_unique<ScriptedListener>(script);
    // Has to be set before stop(), which would otherwise wait for the default time, as this worker
    // cannot react to the request.
    listener->set_stop_timeout(50ms);

    listener->start();
    // Taken before stop(), after which the listener no longer gives out its thread. QPointer
    // becomes null when the thread object is deleted, which is what the end of the test looks for.
    QPointer<QThread> thread = listener->worker_thread();
    listener->stop();
    EXPECT_FALSE(listener->is_running());
    ASSERT_FALSE(thread.isNull());
    // Set up while the worker is still blocked, so the finished signal cannot slip by before the
    // spy is listening.
    QSignalSpy finished(thread.data(), &QThread::finished);
    // The listener goes away before its worker; the worker must not need it.
    listener.reset();
    script->release.release();
    // The signal may have come already, and wait() looks for a new one, so the count is checked
    // first.
    ASSERT_TRUE(finished.count() > 0 || finished.wait(BOUND_MS));
    // The thread object is deleted on this thread once it has finished. Its deleteLater comes as a
    // queued call, which may still be waiting when the spy saw the signal without spinning a loop.
    for (int i = 0; i < 100 && !thread.isNull(); ++i) {
        // The first call runs a queued call that is still waiting and may ask for the deletion;
        // the second carries out deferred deletions, which have to be asked for by type when no
        // event loop is running.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_TRUE(thread.isNull());
}

TEST(ListenerRun, WaitReturnsAtOnceWhenStopped)
{
    ListenerRun run;
    // The request may arrive before wait() begins or during it. Either way wait() must return
    // false, so a stop has to be remembered and not just signalled.
    std::thread stopper([&run] { run.request_stop(); });
    // A missed wake-up would make this wait the full minute.
    EXPECT_FALSE(run.wait(60s));
    stopper.join();
    EXPECT_FALSE(run.is_active());
}

TEST(BaseListener, ResolvePath)
{
    struct Case {
        QString text;
        std::optional<QString> expected;
    };
    // An empty text means no path at all, hence nullopt and not an empty string. The home
    // directory replaces "~" just at the start, and a relative path is not made absolute.
    const Case cases[] = {
        {QString(), std::nullopt},
        {QStringLiteral("~"), QDir::homePath()},
        {QStringLiteral("~/Traktor/nowplaying.txt"),
         QDir::homePath() + QStringLiteral("/Traktor/nowplaying.txt")},
        {QStringLiteral("/tmp/~x.txt"), QStringLiteral("/tmp/~x.txt")},
        {QStringLiteral("relative/file.txt"), QStringLiteral("relative/file.txt")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(BaseListener::resolve_path(c.text), c.expected);
    }
}

TEST(SplitArtistTitle, FirstSpacedHyphenSeparates)
{
    struct Case {
        const char* text;
        const char* artist;
        const char* title;
    };
    // The first " - " decides, so "A - B - C" gives "A" and "B - C"; a hyphen without blanks on
    // both sides does not split. Without a separator the whole text is the title and the artist is
    // empty. Trimming has to come after the split: " - Only title" trimmed first would lose the
    // blank before its hyphen and no longer contain the separator.
    const Case cases[] = {
        {"Orquesta Ejemplo - Milonga de prueba", "Orquesta Ejemplo", "Milonga de prueba"},
        {"A - B - C", "A", "B - C"},
        {"Just a title", "", "Just a title"},
        {"Orquesta-Ejemplo - Vals", "Orquesta-Ejemplo", "Vals"},
        {"No-spaces-here", "", "No-spaces-here"},
        {"  Padded  -  Title  ", "Padded", "Title"},
        {" - Only title", "", "Only title"},
        {"Only artist - ", "Only artist", ""},
        {"Señor Ñandú - Canción", "Señor Ñandú", "Canción"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(split_artist_title(QString::fromUtf8(c.text)),
                  (ArtistTitle{QString::fromUtf8(c.artist), QString::fromUtf8(c.title)}));
    }
}

} // namespace
