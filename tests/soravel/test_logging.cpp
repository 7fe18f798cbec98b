/*
 * Drives the process-wide log handler against real files in temporary folders and reads the
 * written text back. The tests configure the handler, emit records through Qt's logging macros,
 * and then check the lines, the rotated backup or the folder that was chosen. The handler and two
 * environment variables belong to the whole process, so the fixture saves the variables before a
 * test, then detaches the handler and puts them back. A record can only be found in a test's file
 * if the handler was configured before the record was emitted.
 */
#include "soravel/logging_setup.h"

#include "test_files.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace soravel;

namespace {

// Two categories of the test's own: a dotted name below soravel, which must reach the line
// unchanged, and one below qt., which must be held at WARNING.
Q_LOGGING_CATEGORY(lcTraktorTest, "soravel.listeners.traktor")
Q_LOGGING_CATEGORY(lcQtTest, "qt.test.noise")

const QRegularExpression LINE(QStringLiteral(
    R"(^(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2},\d{3}) (DEBUG|INFO|WARNING|ERROR|CRITICAL) ([^ :]+): (.*)$)"));

// Each test gets its own log folder; the process-wide handler, filter rules and the environment
// are put back afterwards so that other tests log to stderr as usual.
class Logging : public ::testing::Test {
protected:
    // SORAVEL_DEBUG is cleared because a value inherited from the shell would force debug level
    // and break the tests that expect INFO. SORAVEL_DATA_DIR is only saved here; the test that
    // needs it sets it.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_saved_debug = qgetenv("SORAVEL_DEBUG");
        m_saved_data = qgetenv("SORAVEL_DATA_DIR");
        qunsetenv("SORAVEL_DEBUG");
    }

    void TearDown() override
    {
        // Detach while m_dir still exists. The folder goes with the fixture object, after
        // TearDown, and later records must not be aimed at a file inside it.
        detach_log();
        restore("SORAVEL_DEBUG", m_saved_debug);
        restore("SORAVEL_DATA_DIR", m_saved_data);
    }

    static void restore(const char* name, const QByteArray& value)
    {
        // A null array stands for a variable that was not set, so it is removed again instead of
        // being left behind with an empty value.
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }

    QString log_path() const { return m_dir.filePath(QStringLiteral("soravel.log")); }
    // Reads the file anew on each call, often with the handler still attached, so records have to
    // reach the file without waiting for detach_log().
    QStringList lines() const { return read_lines(log_path()); }

    QTemporaryDir m_dir;
    QByteArray m_saved_debug;
    QByteArray m_saved_data;
};

TEST_F(Logging, LineFormatCarriesLevelAndLoggerName)
{
    // Debug is on here, otherwise the first record would be filtered out and the table below would
    // be one line ahead of the file.
    ASSERT_TRUE(configure_log(m_dir.path(), LOG_MAX_BYTES, true));
    qCDebug(lcApp, "debug text");
    qCInfo(lcConfig, "info text");
    qCWarning(lcTraktorTest, "warning text");
    qCCritical(lcTanda, "error text");
    // Goes through Qt's default category, which has to appear in the file as plain soravel.
    qInfo("unnamed text");
    // noquote() stops the stream from putting quotation marks around the string. The dash lies
    // outside Latin-1, so the line also checks that the text survives being encoded and read back.
    qCInfo(lcApp).noquote() << QStringLiteral("Olvídame — ñandú");

    struct Case {
        const char* level;
        const char* logger;
        QString message;
    };
    const std::vector<Case> cases = {
        {"DEBUG", "soravel.app", QStringLiteral("debug text")},
        {"INFO", "soravel.config", QStringLiteral("info text")},
        {"WARNING", "soravel.listeners.traktor", QStringLiteral("warning text")},
        {"ERROR", "soravel.tanda", QStringLiteral("error text")},
        {"INFO", "soravel", QStringLiteral("unnamed text")},
        {"INFO", "soravel.app", QStringLiteral("Olvídame — ñandú")},
    };
    const QStringList got = lines();
    // Asserted before the loop, because got is indexed by the position in cases and a missing line
    // would run past its end.
    ASSERT_EQ(got.size(), static_cast<qsizetype>(cases.size()))
        << got.join(QLatin1Char('\n')).toStdString();
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(got[i].toStdString());
        const auto m = LINE.match(got[i]);
        ASSERT_TRUE(m.hasMatch());
        // The pattern would accept month 13; parsing the text shows that it is a real point in
        // time.
        EXPECT_TRUE(QDateTime::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss,zzz"))
                        .isValid());
        EXPECT_EQ(m.captured(2), QLatin1String(cases[i].level));
        EXPECT_EQ(m.captured(3), QLatin1String(cases[i].logger));
        EXPECT_EQ(m.captured(4), cases[i].message);
    }
}

// Only the first line of a message carries time, level and logger. Four lines of text and one
// further record make five lines in the file, with the prefix on got[0] and got[4].
TEST_F(Logging, StackTraceFollowsOnItsOwnLines)
{
    ASSERT_TRUE(configure_log(m_dir.path(), LOG_MAX_BYTES, false));
    qCCritical(lcApp).noquote() << QStringLiteral(
        "resolution failed\nTraceback (most recent call last):\n  in explain\nsoravel::Error: bad");
    qCInfo(lcApp, "next");

    const QStringList got = lines();
    ASSERT_EQ(got.size(), 5);
    const auto first = LINE.match(got[0]);
    ASSERT_TRUE(first.hasMatch());
    EXPECT_EQ(first.captured(2), QStringLiteral("ERROR"));
    EXPECT_EQ(first.captured(4), QStringLiteral("resolution failed"));
    EXPECT_EQ(got[1], QStringLiteral("Traceback (most recent call last):"));
    EXPECT_EQ(got[2], QStringLiteral("  in explain"));
    EXPECT_EQ(got[3], QStringLiteral("soravel::Error: bad"));
    EXPECT_TRUE(LINE.match(got[4]).hasMatch());
}

// Either the flag or the variable is enough to turn debug on, and an empty variable counts as not
// set. Each case configures the handler anew in its own folder, so no level carries over from the
// case before.
TEST_F(Logging, LevelFollowsFlagAndEnvironment)
{
    struct Case {
        const char* name;
        const char* env; // nullptr: unset
        bool debug;
        bool expect_debug;
    };
    const Case cases[] = {
        {"info by default", nullptr, false, false},
        {"flag asks for debug", nullptr, true, true},
        {"variable forces debug", "1", false, true},
        {"empty variable is unset", "", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        if (c.env)
            qputenv("SORAVEL_DEBUG", c.env);
        else
            qunsetenv("SORAVEL_DEBUG");
        ASSERT_TRUE(configure_log(dir.path(), LOG_MAX_BYTES, c.debug));
        qCDebug(lcApp, "dbg");
        qCInfo(lcApp, "inf");
        // Qt's own categories never get below WARNING, even at DEBUG.
        qCDebug(lcQtTest, "qt noise");
        qCInfo(lcQtTest, "qt noise");
        qCWarning(lcQtTest, "qt warning");
        // Has to happen before dir is removed at the end of the loop body.
        detach_log();

        const QString all = read_lines(dir.filePath(QStringLiteral("soravel.log"))).join(u'\n');
        EXPECT_EQ(all.contains(QStringLiteral("DEBUG soravel.app: dbg")), c.expect_debug);
        EXPECT_TRUE(all.contains(QStringLiteral("INFO soravel.app: inf")));
        EXPECT_FALSE(all.contains(QStringLiteral("qt noise")));
        EXPECT_TRUE(all.contains(QStringLiteral("WARNING qt.test.noise: qt warning")));
    }
}

// The variable outranks set_debug_logging(false). It is unset halfway through without configuring
// again, so the setter must read it on each call and cannot rely on what configure_log() saw.
TEST_F(Logging, DebugVariableOutlivesPreferenceChange)
{
    qputenv("SORAVEL_DEBUG", "1");
    ASSERT_TRUE(configure_log(m_dir.path(), LOG_MAX_BYTES, false));
    set_debug_logging(false);
    qCDebug(lcApp, "kept by the variable");

    qunsetenv("SORAVEL_DEBUG");
    set_debug_logging(false);
    qCDebug(lcApp, "dropped at info");
    set_debug_logging(true);
    qCDebug(lcApp, "back at debug");

    const QString all = lines().join(u'\n');
    EXPECT_TRUE(all.contains(QStringLiteral("kept by the variable")));
    EXPECT_FALSE(all.contains(QStringLiteral("dropped at info")));
    EXPECT_TRUE(all.contains(QStringLiteral("back at debug")));
}

// The live file is already exactly LOG_MAX_BYTES long, so the first record cannot fit and has to
// start a new file.
TEST_F(Logging, FullFileRotatesAndReplacesOlderBackup)
{
    const QString backup = log_path() + QStringLiteral(".1");
    write_file(log_path(), QByteArray(LOG_MAX_BYTES, 'x'));
    write_file(backup, "older backup\n");

    ASSERT_TRUE(configure_log(m_dir.path(), LOG_MAX_BYTES, false));
    qCInfo(lcApp, "first of the new file");

    const QStringList now = lines();
    ASSERT_EQ(now.size(), 1);
    EXPECT_TRUE(now[0].endsWith(QStringLiteral("INFO soravel.app: first of the new file")));
    // The older backup was 13 bytes long, so this size shows that the full file took its place.
    EXPECT_EQ(QFileInfo(backup).size(), LOG_MAX_BYTES);
    // One backup is kept: soravel.log and soravel.log.1, with no .2 or temporary file beside them.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files).size(), 2);
}

// The limit itself may be reached but not passed. With a record of n bytes and a limit of 2n, the
// second record fills the file to 2n, and the third, which would make 3n, rotates first.
TEST_F(Logging, RotatesOnlyWhenRecordWouldPassLimit)
{
    // Measure one record, then size the limit so that exactly two fit.
    ASSERT_TRUE(configure_log(m_dir.path(), LOG_MAX_BYTES, false));
    qCInfo(lcApp, "record");
    detach_log();
    // The time stamp has a fixed width, so each record with this text has the same length and the
    // sums below are exact.
    const qint64 record = QFileInfo(log_path()).size();
    // Left in place, the measured record would count towards the limit and the second record below
    // would already rotate.
    QFile::remove(log_path());

    ASSERT_TRUE(configure_log(m_dir.path(), 2 * record, false));
    qCInfo(lcApp, "record");
    qCInfo(lcApp, "record");
    EXPECT_EQ(QFileInfo(log_path()).size(), 2 * record);
    EXPECT_FALSE(QFileInfo::exists(log_path() + QStringLiteral(".1")));

    qCInfo(lcApp, "record");
    EXPECT_EQ(QFileInfo(log_path()).size(), record);
    EXPECT_EQ(QFileInfo(log_path() + QStringLiteral(".1")).size(), 2 * record);
}

TEST_F(Logging, FailedRotationKeepsTheBackup)
{
#ifndef Q_OS_UNIX
    GTEST_SKIP() << "an open file cannot be removed here";
#endif
    // A cleaner removes the live file; the process still writes to it until the next rotation,
    // whose rename then has nothing to move. The backup must outlive that.
    const QString backup = log_path() + QStringLiteral(".1");
    write_file(backup, "older backup\n");
    // The prefix takes 42 bytes and the texts 71 and 72, so with their line breaks the records are
    // 114 and 115 bytes long. The first fits into 200; both together, 229, do not.
    ASSERT_TRUE(configure_log(m_dir.path(), 200, false));
    qCInfo(lcApp, "a record of about one hundred bytes, written before the cleaner came by");
    ASSERT_TRUE(QFile::remove(log_path()));
    qCInfo(lcApp, "a record of about one hundred bytes, past the limit: rotation is due now");

    QFile kept(backup);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("older backup\n"));
    const QStringList now = lines();
    // A rotation that fails must not cost the record: it goes to a fresh file at the usual path.
    ASSERT_EQ(now.size(), 1);
    EXPECT_TRUE(now[0].endsWith(QStringLiteral("rotation is due now")));
}

// Four threads with 500 records each must give 2000 lines. lines() reads the live file alone, so
// the count also relies on LOG_MAX_BYTES having room for them all.
TEST_F(Logging, RecordsFromManyThreadsStayWhole)
{
    ASSERT_TRUE(configure_log(m_dir.path(), LOG_MAX_BYTES, false));
    constexpr int THREADS = 4;
    constexpr int PER_THREAD = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < PER_THREAD; ++i)
                qCInfo(lcWorker, "thread %d record %d of a listener poll", t, i);
        });
    }
    // Joined before the file is read, so that a short count means lost or merged lines and not
    // unfinished work.
    for (auto& t : threads)
        t.join();

    const QStringList got = lines();
    ASSERT_EQ(got.size(), THREADS * PER_THREAD);
    for (const QString& line : got) {
        const auto m = LINE.match(line);
        ASSERT_TRUE(m.hasMatch()) << line.toStdString();
        // The pattern accepts any message text, so a record that was cut short would show only
        // here.
        ASSERT_TRUE(m.captured(4).endsWith(QStringLiteral("of a listener poll")));
    }
}

// Nothing below m_dir exists yet, so configure() has to create nested, data and logs by itself
// before it can open the file.
TEST_F(Logging, ConfigureCreatesLogFolderUnderDataFolder)
{
    const QString data = m_dir.filePath(QStringLiteral("nested/data"));
    qputenv("SORAVEL_DATA_DIR", data.toUtf8());
    EXPECT_EQ(log_dir(), data + QStringLiteral("/logs"));

    configure(false);
    qCWarning(lcApp, "written under the data folder");
    const QStringList got = read_lines(data + QStringLiteral("/logs/soravel.log"));
    ASSERT_EQ(got.size(), 1);
    EXPECT_TRUE(
        got[0].endsWith(QStringLiteral("WARNING soravel.app: written under the data folder")));
}

} // namespace
