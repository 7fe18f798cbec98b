/*
 * Runs background work on real threads and checks how it comes back to the caller:
 * run_in_background must deliver through the calling thread's event queue, and DjDbLoader must
 * collapse waiting requests, report failures and fall silent after stop(). The builders are fakes
 * that count their runs, and a Latch can hold one inside its worker thread so that a test can act
 * while the loader is surely busy. Queued signals arrive when the test's event loop turns, which
 * QSignalSpy::wait does. Builders refer to objects on the test's stack, so those must outlive the
 * worker thread.
 */
#include "soravel/dj_db_loader.h"
#include "soravel/qt_worker.h"

#include "metadata/error.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using namespace soravel;

namespace {

// Limits a single wait, in milliseconds, so that a lost signal or a stuck thread fails the test
// instead of hanging it.
constexpr int BOUND_MS = 5000;

// Stands for a GUI-thread object handed to run_in_background as context.
class Receiver : public QObject {
    Q_OBJECT
public:
    QVariant value;
    QString message;
    QThread* delivered_on = nullptr;

Q_SIGNALS:
    // Emitted after the fields are filled, so once a spy has seen it they can be read.
    void delivered();
};

TEST(RunInBackground, DeliversOutcomeOnCallersThreadAfterTheCall)
{
    struct Case {
        const char* name;
        OneShotWorker::Call call;
        // Tells which of the two callbacks is expected; the field of the other one must keep its
        // default.
        bool finishes;
        QVariant value;
        QString message;
    };
    // An invalid QVariant is still a success and goes to the value callback. The thrown int
    // carries no text, so a fixed message takes its place.
    const Case cases[] = {
        {"value", [] { return QVariant(42); }, true, QVariant(42), {}},
        {"none", [] { return QVariant(); }, true, QVariant(), {}},
        {"error",
         []() -> QVariant { throw Error("cannot read collection.nml"); },
         false,
         {},
         QStringLiteral("cannot read collection.nml")},
        {"foreign exception",
         []() -> QVariant { throw 7; },
         false,
         {},
         QStringLiteral("unknown error in a background task")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Receiver receiver;
        QSignalSpy delivered(&receiver, &Receiver::delivered);
        // Atomic because the worker writes it and this thread reads it.
        std::atomic<QThread*> call_thread{nullptr};

        QThread* thread = run_in_background(
            [&] {
                call_thread = QThread::currentThread();
                return c.call();
            },
            &receiver,
            [&](const QVariant& v) {
                receiver.value = v;
                receiver.delivered_on = QThread::currentThread();
                Q_EMIT receiver.delivered();
            },
            [&](const QString& m) {
                receiver.message = m;
                receiver.delivered_on = QThread::currentThread();
                Q_EMIT receiver.delivered();
            });
        ASSERT_NE(thread, nullptr);
        // A short call may be over before this line runs, so both states are accepted.
        EXPECT_TRUE(thread->isRunning() || thread->isFinished());

        // Once the thread has ended the outcome was emitted, but it must wait in the caller's
        // queue rather than have run on the worker thread.
        thread->quit();
        // wait() blocks without turning this thread's event loop. A callback counted before
        // delivered.wait() would therefore have run directly on the worker.
        ASSERT_TRUE(thread->wait(BOUND_MS));
        EXPECT_EQ(delivered.size(), 0);
        ASSERT_TRUE(delivered.wait(BOUND_MS));

        EXPECT_EQ(receiver.delivered_on, QThread::currentThread());
        EXPECT_NE(call_thread.load(), QThread::currentThread());
        if (c.finishes) {
            EXPECT_EQ(receiver.value, c.value);
            // In the "none" case the value equals the receiver's initial state, so it is the
            // delivered signal above that proves the callback ran.
            EXPECT_EQ(receiver.value.isValid(), c.value.isValid());
            EXPECT_TRUE(receiver.message.isEmpty());
        } else {
            EXPECT_EQ(receiver.message, c.message);
            EXPECT_FALSE(receiver.value.isValid());
        }
        // The thread has to be finished before it is deleted; Qt does not allow a running QThread
        // to be destroyed.
        delete thread;
    }
}

// A lookup the loader can hand around without knowing the type; the aliasing pointer gives each
// build a distinct identity while the lookup class itself stays an incomplete type here.
DjLookupPtr fake_lookup()
{
    // The pointer shares ownership of the int and serves for comparison alone; it must not be
    // dereferenced as a lookup.
    auto owner = std::make_shared<int>(0);
    return DjLookupPtr(owner, reinterpret_cast<metadata::DjLookup*>(owner.get()));
}

// Builders keep a reference to this object and count their runs on a worker thread, hence the
// atomic counter.
struct Build {
    DjLookupPtr result = fake_lookup();
    std::atomic<int> runs{0};
};

DjLookupBuilder counting(Build& build)
{
    return [&build] {
        ++build.runs;
        return build.result;
    };
}

// A build that holds its thread until the test opens the gate, like a large database parse.
struct Latch {
    // Both semaphores start at zero: the builder releases entered once it is running, then sleeps
    // until the test releases gate.
    QSemaphore entered;
    QSemaphore gate;

    DjLookupBuilder blocking(Build& build, bool fail = false)
    {
        return [this, &build, fail]() -> DjLookupPtr {
            ++build.runs;
            entered.release();
            gate.acquire();
            // Throws after the gate, so a test can queue another request before the failure
            // happens.
            if (fail)
                throw Error("cannot read collection.nml");
            return build.result;
        };
    }
};

DjLookupPtr loaded_at(const QSignalSpy& spy, qsizetype i)
{
    return spy.at(i).at(0).value<DjLookupPtr>();
}

TEST(DjDbLoader, RequestsDuringBuildCollapseIntoOneWithNewestBuilder)
{
    DjDbLoader loader;
    QSignalSpy loaded(&loader, &DjDbLoader::loaded);
    Latch latch;
    Build first, second, third, fourth;

    loader.start(latch.blocking(first));
    // Makes sure the first builder is running, so the next three requests really come during a
    // build; each replaces the one before, leaving the fourth.
    ASSERT_TRUE(latch.entered.tryAcquire(1, BOUND_MS));
    loader.start(counting(second));
    loader.start(counting(third));
    loader.start(counting(fourth));
    EXPECT_TRUE(loader.is_busy());
    EXPECT_TRUE(loader.has_pending());

    latch.gate.release();
    // wait() promises at least one new signal, not exactly one, so the loop goes by the count.
    while (loaded.size() < 2)
        ASSERT_TRUE(loaded.wait(BOUND_MS));

    EXPECT_EQ(loaded_at(loaded, 0), first.result);
    EXPECT_EQ(loaded_at(loaded, 1), fourth.result);
    EXPECT_EQ(second.runs, 0);
    EXPECT_EQ(third.runs, 0);
    EXPECT_EQ(fourth.runs, 1);
    EXPECT_FALSE(loader.is_busy());
    EXPECT_FALSE(loader.has_pending());
}

TEST(DjDbLoader, FailedBuildReportsAndPendingBuilderStillRuns)
{
    DjDbLoader loader;
    QSignalSpy loaded(&loader, &DjDbLoader::loaded);
    QSignalSpy errors(&loader, &DjDbLoader::error);
    // Both start with values the checks reject, so an error handler that never ran cannot pass.
    bool busy_at_error = true;
    qsizetype loaded_before_error = -1;
    QObject::connect(&loader, &DjDbLoader::error, [&] {
        busy_at_error = loader.is_busy();
        loaded_before_error = loaded.size();
    });

    Latch latch;
    Build failing, next;
    next.result = nullptr; // the next builder finds nothing to build
    loader.start(latch.blocking(failing, true));
    ASSERT_TRUE(latch.entered.tryAcquire(1, BOUND_MS));
    loader.start(counting(next));
    latch.gate.release();

    ASSERT_TRUE(errors.wait(BOUND_MS));
    EXPECT_EQ(errors.at(0).at(0).toString(), QStringLiteral("cannot read collection.nml"));
    EXPECT_FALSE(busy_at_error);
    EXPECT_EQ(loaded_before_error, 0);

    ASSERT_TRUE(loaded.wait(BOUND_MS));
    EXPECT_EQ(next.runs, 1);
    // A null result is still announced through loaded, not treated as an error.
    EXPECT_EQ(loaded_at(loaded, 0), nullptr);
    EXPECT_FALSE(loader.is_busy());
}

TEST(DjDbLoader, NothingArrivesAfterStop)
{
    struct Case {
        const char* name;
        bool build_done_before_stop; // result already queued when stop() runs
    };
    const Case cases[] = {
        {"result queued before stop", true},
        {"build outlives the bounded wait", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DjDbLoader loader;
        int delivered = 0;
        QObject::connect(&loader, &DjDbLoader::loaded, [&] { ++delivered; });
        QObject::connect(&loader, &DjDbLoader::error, [&] { ++delivered; });

        Latch latch;
        Build running, pending, later;
        loader.start(latch.blocking(running));
        ASSERT_TRUE(latch.entered.tryAcquire(1, BOUND_MS));
        loader.start(counting(pending));
        // Looked up while the build holds the thread, because the test later waits for this
        // object's destruction.
        auto* thread = loader.findChild<QThread*>();
        ASSERT_NE(thread, nullptr);
        QSignalSpy thread_gone(thread, &QObject::destroyed);

        if (c.build_done_before_stop)
            latch.gate.release();
        // In the second case the gate is still shut here, so stop() has to return although the
        // builder is blocked; the build then ends late.
        loader.stop();
        EXPECT_FALSE(loader.is_busy());
        EXPECT_FALSE(loader.has_pending());
        if (!c.build_done_before_stop)
            latch.gate.release();

        // Receivers attached after stop() must not hear of the abandoned build either.
        QObject::connect(&loader, &DjDbLoader::loaded, [&] { ++delivered; });
        loader.start(counting(later));
        // If the thread object is already gone, wait() would look for another signal and time out.
        if (thread_gone.isEmpty()) {
            ASSERT_TRUE(thread_gone.wait(BOUND_MS));
        }
        // Gives any delivery still in the queue a chance to be counted.
        QCoreApplication::processEvents();

        EXPECT_EQ(delivered, 0);
        EXPECT_EQ(pending.runs, 0);
        EXPECT_EQ(later.runs, 0);
    }
}

TEST(DjDbLoader, DestructionDuringBuildLeavesThreadToFinish)
{
    auto loader = std::make_unique<DjDbLoader>();
    Latch latch;
    Build running;
    loader->start(latch.blocking(running));
    ASSERT_TRUE(latch.entered.tryAcquire(1, BOUND_MS));
    auto* thread = loader->findChild<QThread*>();
    ASSERT_NE(thread, nullptr);
    QSignalSpy thread_gone(thread, &QObject::destroyed);

    // The loader goes while the builder is blocked. Its thread must survive that, finish once the
    // gate opens and then be destroyed, which also keeps latch and running alive long enough.
    loader.reset();
    latch.gate.release();
    ASSERT_TRUE(thread_gone.wait(BOUND_MS));
}

} // namespace

#include "test_workers.moc"
