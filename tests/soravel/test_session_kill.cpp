/*
 * Forks a child that records numbered events into a session file, kills it with SIGKILL at a
 * random point, then checks in the parent that each event the child reported as recorded is in the
 * file. Parent and child share the file path and a pipe: the child writes an event's number after
 * the emit has returned, and the parent counts those numbers. The path and environment are set
 * before the fork, and SQLite is opened in the parent only once the child has been reaped. The
 * event number alone fixes a row's expected title, tanda and order, so the checks need no other
 * record.
 */
#include "soravel/app_bus.h"
#include "soravel/session/database.h"
#include "soravel/session/recorder.h"
#include "soravel/tanda.h"

#include "printers.h"

#include <QTemporaryDir>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace soravel;

namespace {

// Also bounds the kill point, which is drawn from 1 to EVENTS - 1.
constexpr int EVENTS = 120;

// Every fourth event is a cortina, so tandas open and close all along.
bool is_cortina_event(int i)
{
    // Events 0, 1 and 2 are tracks and 3 is a cortina, then 4, 5 and 6 are tracks and 7 is a
    // cortina. The checks on tanda number and order below rely on this period of four.
    return i % 4 == 3;
}

QString title_of(int i)
{
    return QStringLiteral("event %1").arg(i);
}

// The recording process: each event is acknowledged once the recorder has returned, that is once
// its transaction is committed.
[[noreturn]] void record_until_killed(const QString& file, int ack_fd)
{
    // Built after the fork, so no SQLite connection is carried from one process into the other.
    Config config;
    AppBus bus;
    TandaTracker tracker(bus, config);
    SessionRecorder recorder(bus, config, tracker, file);
    for (int i = 0; i < EVENTS; ++i) {
        ResolvedTrack t;
        t.title = title_of(i);
        t.orchestra = QStringLiteral("Orquesta");
        t.genre = QStringLiteral("tango");
        if (is_cortina_event(i)) {
            t.is_cortina = true;
            t.genre = QStringLiteral("cortina");
            Q_EMIT bus.cortina_detected(t);
        } else {
            Q_EMIT bus.track_resolved(t);
        }
        // 120 ints are 480 bytes at four bytes each, which a pipe holds, so the child does not
        // stall when the parent stops reading to sleep.
        if (write(ack_fd, &i, sizeof i) != static_cast<ssize_t>(sizeof i))
            std::_Exit(2);
    }
    // Finishing before the kill lands is allowed; no shutdown work either way.
    std::_Exit(0);
}

// Reads one acknowledgement; false at the end of the pipe.
bool read_ack(int fd, int* value)
{
    // read may return fewer bytes than asked for, so the int is filled piece by piece. An error
    // counts as the end, like a closed pipe.
    size_t got = 0;
    char* out = reinterpret_cast<char*>(value);
    while (got < sizeof *value) {
        const ssize_t n = read(fd, out + got, sizeof *value - got);
        if (n <= 0)
            return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

TEST(SessionKill, EveryAcknowledgedEventSurvivesAKill)
{
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("random seed " + std::to_string(seed));
    std::mt19937 rng(seed);

    for (int round = 0; round < 4; ++round) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        qputenv("SORAVEL_DATA_DIR", dir.filePath(QStringLiteral("data")).toUtf8());
        qputenv("SORAVEL_CONFIG_DIR", dir.filePath(QStringLiteral("config")).toUtf8());
        SessionConfig folders;
        folders.log_dir = dir.path();
        const QString file = new_session_db_path(folders);
        const int kill_after = std::uniform_int_distribution<int>(1, EVENTS - 1)(rng);
        const int delay_us = std::uniform_int_distribution<int>(0, 2000)(rng);
        SCOPED_TRACE("round " + std::to_string(round) + ": kill after " +
                     std::to_string(kill_after) + " acknowledgements and " +
                     std::to_string(delay_us) + " us");

        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Does not return, so the child never runs the parent's half of the test.
            close(fds[0]);
            record_until_killed(file, fds[1]);
        }
        // The parent must drop its own copy of the write end, or the draining loop below would
        // block forever instead of seeing the end of the pipe.
        close(fds[1]);

        int acknowledged = 0;
        int value = 0;
        bool open = true;
        // The count is tested first, so when it is reached no further read is made and open stays
        // true for the draining loop.
        while (acknowledged < kill_after && (open = read_ack(fds[0], &value))) {
            ASSERT_EQ(value, acknowledged);
            ++acknowledged;
        }
        // Lands somewhere inside the following events, often mid-transaction.
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
        kill(child, SIGKILL);
        int status = 0;
        // Reaping the child before draining means that its write end is closed and nothing more
        // can arrive.
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // Acknowledgements written before the kill are still in the pipe.
        while (open && (open = read_ack(fds[0], &value))) {
            ASSERT_EQ(value, acknowledged);
            ++acknowledged;
        }
        close(fds[0]);
        const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        const bool finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        ASSERT_TRUE(killed || finished) << "child status " << status;
        // Holds for a child that finished too, since kill_after is at most 119 and such a child
        // acknowledged 120.
        ASSERT_GE(acknowledged, kill_after);

        // The file is listed under its default name as an unfinished session.
        EXPECT_TRUE(list_session_files(folders).contains(file));
        const std::optional<SessionSummary> summary = read_session_summary(file);
        ASSERT_TRUE(summary);
        EXPECT_FALSE(summary->ended_at);
        {
            SQLite::Database check(file.toStdString(), SQLite::OPEN_READONLY);
            EXPECT_EQ(check.execAndGet("PRAGMA integrity_check").getString(), "ok");
        }

        // Every acknowledged event is there, in order, intact; at most the one in flight more.
        SessionDb db = get_session(file);
        const qint64 session = db.first_session()->id;
        const std::vector<Track> rows = db.tracks(session);
        ASSERT_GE(rows.size(), static_cast<size_t>(acknowledged));
        // The extra row is an event that was committed when the kill came before its
        // acknowledgement was written.
        ASSERT_LE(rows.size(), static_cast<size_t>(acknowledged) + 1);
        int tandas_opened = 0;
        for (size_t i = 0; i < rows.size(); ++i) {
            const int event = static_cast<int>(i);
            SCOPED_TRACE(event);
            EXPECT_EQ(rows[i].title, title_of(event));
            EXPECT_EQ(rows[i].session_sequence, event + 1);
            EXPECT_EQ(rows[i].is_cortina, is_cortina_event(event));
            ASSERT_TRUE(rows[i].tanda_id);
            // Event 5 is 5 % 4 = 1, so it is in the second tanda with order 2. Event 7 is the
            // cortina that ends this tanda: it has the tanda's id but no order.
            if (event % 4 == 0)
                ++tandas_opened;
            EXPECT_EQ(db.tanda(*rows[i].tanda_id)->sequence, tandas_opened);
            if (rows[i].is_cortina)
                EXPECT_FALSE(rows[i].order_in_tanda);
            else
                EXPECT_EQ(rows[i].order_in_tanda, event % 4 + 1);
        }
        EXPECT_EQ(db.tanda_count(session), tandas_opened);
    }
}
