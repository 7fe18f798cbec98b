/*
 * Checks how session databases behave as files on disk: opening and upgrading them, summarising,
 * listing, caching, cleaning up, renaming, deleting and writing from two connections. The tests
 * that need files share a fixture with a private temporary folder; they usually write a real
 * database through make_session, then change what surrounds it (modification times, side files,
 * locks, environment) and compare both the returned value and what is left on disk. A database
 * counts together with its -wal, -shm and .lock neighbours, so many checks loop over those
 * suffixes. Whether a writer is still open matters throughout, because SQLite folds the journal
 * into the main file when the last connection closes.
 */
#include "soravel/session/database.h"
#include "soravel/session/recovery.h"
#include "soravel/session/schema.h"

#include "metadata/error.h"
#include "metadata/json.h"
#include "printers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QTemporaryDir>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <limits>
#include <memory>
#include <thread>

using namespace soravel;

namespace {

// GoogleTest builds a new fixture object for each test, so files from one test are never seen by
// the next, and the folder goes when the fixture is destroyed.
class SessionFiles : public ::testing::Test {
protected:
    // The variables are set before a test asks for any folder. Data, config and log_dir get three
    // different subfolders, so a path built from the wrong one fails the comparison. The variables
    // belong to the process and stay set after the test; the next SetUp overwrites them.
    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the test body, so no test runs with paths
        // built on a folder that was not created.
        ASSERT_TRUE(m_dir.isValid());
        qputenv("SORAVEL_DATA_DIR", m_dir.filePath(QStringLiteral("data")).toUtf8());
        qputenv("SORAVEL_CONFIG_DIR", m_dir.filePath(QStringLiteral("config")).toUtf8());
        m_config.log_dir = m_dir.filePath(QStringLiteral("browse"));
    }

    // An empty name gives the temporary folder itself, which the clean-up tests use to build a
    // QDir.
    QString path(const QString& name) const { return m_dir.filePath(name); }

    // A session file with one session row, `tandas` tandas and the given tracks (true = cortina),
    // all tanda-less.
    QString make_session(const QString& file, int tandas, const QList<bool>& tracks,
                         const QString& started_at = QStringLiteral("2024-05-18 21:30:05.000000"))
    {
        // Tests copy, stamp and compare the returned file on its own, so its rows have to be in
        // the main file by then. Keeping this handle local lets go of it before the path is
        // returned.
        SessionDb db = get_session(file);
        db.write([&] {
            Session session;
            session.dj_name = QStringLiteral("DJ");
            session.started_at = started_at;
            // Has to come first: the insert fills in session.id, which the tandas and tracks below
            // store as their owner.
            db.insert_session(session);
            for (int i = 0; i < tandas; ++i) {
                Tanda tanda;
                tanda.session_id = session.id;
                tanda.genre = QStringLiteral("tango");
                tanda.name = QStringLiteral("Tango");
                tanda.started_at = started_at;
                db.insert_tanda(tanda);
            }
            for (bool cortina : tracks) {
                Track track;
                track.session_id = session.id;
                track.title = QStringLiteral("Tema");
                track.is_cortina = cortina;
                // All rows share one start time, so their order rests on the sequence numbers
                // given at insertion and not on time.
                track.played_at = started_at;
                db.insert_track(track);
            }
        });
        return file;
    }

    // Removes the folder and its contents on destruction. Handles opened in a test body are locals
    // and are gone before that.
    QTemporaryDir m_dir;
    // Has log_dir set, unlike the default-constructed configs some tests build to reach the
    // per-user folders.
    SessionConfig m_config;
};

} // namespace

// WAL mode is stored in the database file, but synchronous is a setting of each connection, so
// both are asked of the connection the factory itself opened.
TEST_F(SessionFiles, EveryConnectionUsesWalAndNormalSync)
{
    // Held for the whole test because the database reference below is obtained from it.
    const SessionFactoryPtr factory = init_db(path(QStringLiteral("a.db")));
    SQLite::Database& db = factory->database();
    EXPECT_EQ(db.execAndGet("PRAGMA journal_mode").getString(), "wal");
    EXPECT_EQ(db.execAndGet("PRAGMA synchronous").getInt(), 1); // NORMAL
}

// Builds a tandas table by hand without is_open, then opens it through get_session, which has to
// add the column before a row can be read back.
TEST_F(SessionFiles, OlderFileGainsIsOpenColumn)
{
    const QString file = path(QStringLiteral("old.db"));
    {
        // The inner scope closes this plain connection before get_session opens the file, so the
        // upgrade does not compete with it for a lock.
        SQLite::Database db(file.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db.exec(
            "CREATE TABLE tandas (id INTEGER PRIMARY KEY, session_id INTEGER NOT NULL, "
            "sequence INTEGER NOT NULL, automaton_position INTEGER, genre VARCHAR(50) NOT NULL, "
            "name VARCHAR(300) NOT NULL, is_name_custom BOOLEAN NOT NULL, year INTEGER, "
            "is_date_custom BOOLEAN NOT NULL, started_at DATETIME NOT NULL, ended_at DATETIME)");
        // No id is given, so SQLite assigns 1 in the empty table, the id looked up below. The
        // start time 'x' is no date, yet the row must still load.
        db.exec("INSERT INTO tandas (session_id, sequence, genre, name, is_name_custom, "
                "is_date_custom, started_at) VALUES (1, 1, 'vals', 'Vals', 1, 0, 'x')");
    }
    SessionDb db = get_session(file);
    const std::optional<Tanda> tanda = db.tanda(1);
    ASSERT_TRUE(tanda);
    // The row was written before the column existed, so this is the value the upgrade gives to old
    // rows. The custom-name flag checked next shows that stored values survive.
    EXPECT_FALSE(tanda->is_open);
    EXPECT_TRUE(tanda->is_name_custom);
    // A second open finds the column and leaves the file alone.
    EXPECT_NO_THROW(get_session(file));
}

TEST_F(SessionFiles, NewPathsAreUniqueAndInTheLiveFolder)
{
    // With no log_dir, live sessions go under SORAVEL_DATA_DIR; with one, as in m_config, live and
    // browsed sessions share the same folder.
    SessionConfig local; // no log_dir: the per-user data folder
    EXPECT_EQ(live_sessions_dir(local),
              QDir(m_dir.filePath(QStringLiteral("data"))).filePath(QStringLiteral("sessions")));
    EXPECT_EQ(live_sessions_dir(m_config), sessions_dir(m_config));
    EXPECT_EQ(sessions_dir(m_config), QDir(m_config.log_dir).filePath(QStringLiteral("sessions")));

    // Two files within one second; retried when the clock ticks between the two calls.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const QString first = new_session_db_path(local);
        // Puts the first name on disk so that it is taken. Without this file the second call would
        // have nothing to avoid.
        QFile(first).open(QIODevice::WriteOnly);
        const QString second = new_session_db_path(local);
        const QString stem = QFileInfo(first).completeBaseName();
        // If the second path does not begin with the first one's stem, the second has changed
        // between the calls and the pair proves nothing, so another attempt is made.
        if (!second.startsWith(QFileInfo(first).absolutePath() + u'/' + stem))
            continue;
        // The first clash gets the suffix _2, not _1: a stem S already used by S.db gives S_2.db.
        EXPECT_EQ(QFileInfo(second).fileName(), stem + QStringLiteral("_2.db"));
        return;
    }
    FAIL() << "clock ticked on every attempt";
}

// Each case writes a file and reads its summary back. Tracks flagged true are cortinas and are
// left out: {false, true, false} gives a track count of 2, and {false, true} gives 1 even though
// there is no tanda.
TEST_F(SessionFiles, SummariesCountTandasAndNonCortinaTracks)
{
    struct Case {
        const char* name;
        int tandas;
        QList<bool> tracks;
        const char* started_at;
        // False for a start time that cannot be parsed. The summary must still exist then, with
        // its counts, and just lack the start.
        bool has_start;
        int tanda_count;
        int track_count;
    };
    const Case cases[] = {
        {"plain.db", 2, {false, true, false}, "2024-05-18 21:30:05.123456", true, 2, 2},
        {"tandaless.db", 0, {false, true}, "2024-05-18 21:30:05.000000", true, 0, 1},
        {"bad start.db", 1, {}, "yesterday evening", false, 1, 0},
        // Characters that would be URI syntax if the name were read as one.
        {"file:odd?mode=ro#x%20.db", 1, {}, "2024-05-18 21:30:05.000000", true, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = make_session(path(QString::fromUtf8(c.name)), c.tandas, c.tracks,
                                          QString::fromUtf8(c.started_at));
        const std::optional<SessionSummary> summary = read_session_summary(file);
        // Stops this test before the optional is dereferenced below.
        ASSERT_TRUE(summary);
        EXPECT_EQ(summary->dj_name, QStringLiteral("DJ"));
        // Qt treats null and empty strings as equal, so this accepts either form for a venue that
        // was never set.
        EXPECT_EQ(summary->venue, QString());
        EXPECT_EQ(summary->started_at.has_value(), c.has_start);
        EXPECT_FALSE(summary->ended_at);
        EXPECT_EQ(summary->tanda_count, c.tanda_count);
        EXPECT_EQ(summary->track_count, c.track_count);
    }
    // Stored times carry microseconds but QTime holds milliseconds, so .123456 comes back as 123.
    EXPECT_EQ(read_session_summary(path(QStringLiteral("plain.db")))->started_at->time().msec(),
              123);
}

// Covers four ways of having no summary: a valid database without a session row, a file that is
// not SQLite, a path that does not exist and a folder. All must give an empty result and not an
// exception.
TEST_F(SessionFiles, FilesThatAreNotSessionsHaveNoSummary)
{
    const QString empty_sessions = path(QStringLiteral("empty.db"));
    // Creates the tables but inserts no session row.
    init_db(empty_sessions);
    const QString text = path(QStringLiteral("text.db"));
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a database at all, just some words to fill a page");
    file.close();
    const QString missing = path(QStringLiteral("missing.db"));

    EXPECT_FALSE(read_session_summary(empty_sessions));
    EXPECT_FALSE(read_session_summary(text));
    EXPECT_FALSE(read_session_summary(missing));
    EXPECT_FALSE(read_session_summary(m_dir.path()));
    EXPECT_FALSE(QFileInfo::exists(missing)); // never created
}

// Copies a database while its writer is open, which leaves the committed rows in the journal, then
// reads the copy as a later start would find it.
TEST_F(SessionFiles, CrashedRunKeepsEveryCommittedRow)
{
    const QString file = path(QStringLiteral("live.db"));
    // Must stay open until the copy is made. Closing the last connection would checkpoint the
    // journal and remove it, and the test would then copy an ordinary finished file.
    const SessionFactoryPtr factory = init_db(file);
    SessionDb db = factory->handle();
    Session session;
    session.started_at = QStringLiteral("2024-05-18 21:30:05.000000");
    db.write([&] { db.insert_session(session); });
    // One write for each track gives three separate commits, so a loss of the latest ones would
    // show in the count.
    for (int i = 0; i < 3; ++i) {
        db.write([&] {
            Track track;
            track.session_id = session.id;
            track.title = QStringLiteral("Tema");
            track.played_at = session.started_at;
            db.insert_track(track);
        });
    }
    // What a power cut leaves behind: the file and its side files while the writer still holds
    // them, never checkpointed.
    const QString copy = path(QStringLiteral("copy/crashed.db"));
    // A folder of its own keeps live.db out of the scan below, which must find exactly one
    // session.
    QDir().mkpath(QFileInfo(copy).absolutePath());
    // The empty suffix stands for the database itself. Each side file keeps its suffix next to the
    // copied name, since SQLite finds the journal by that name.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const QString side = QString::fromLatin1(suffix);
        if (QFileInfo::exists(file + side)) {
            ASSERT_TRUE(QFile::copy(file + side, copy + side));
        }
    }

    SessionConfig config;
    config.log_dir = QFileInfo(copy).absolutePath();
    // With "." as the subfolder the scan looks in log_dir itself, where the copy lies.
    config.sessions_subdir = QStringLiteral(".");
    const auto summaries = scan_session_summaries(config);
    ASSERT_EQ(summaries.size(), 1u);
    EXPECT_EQ(summaries[0].second.track_count, 3);
    EXPECT_FALSE(summaries[0].second.ended_at);
    // Opens the copy for real, beyond the summary read, and must recover the same three rows from
    // the journal.
    EXPECT_EQ(get_session(copy).tracks(session.id).size(), 3u);
}

// Alphabetical order would put Friday.db first, so the expected list can only come from the
// modification times. The text file must be left out.
TEST_F(SessionFiles, ListingTakesDbFilesNewestFirst)
{
    const QString folder = sessions_dir(m_config);
    QDir().mkpath(folder);
    const QDir dir(folder);
    const QString older = make_session(dir.filePath(QStringLiteral("Friday.db")), 1, {});
    const QString newer =
        make_session(dir.filePath(QStringLiteral("session_20240518_213005.db")), 1, {});
    QFile notes(dir.filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.close();
    // Taken once, so both ages count from the same moment: 100 seconds back for the older file and
    // 10 for the newer. The files are created almost together and their own times would be too
    // close to rely on.
    const QDateTime base = QDateTime::currentDateTime();
    for (const auto& [file, age] : {std::pair{older, 100}, std::pair{newer, 10}}) {
        QFile f(file);
        // ReadWrite keeps the contents, whereas WriteOnly alone would truncate the database.
        // Setting a file time needs the file to be open.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(base.addSecs(-age), QFileDevice::FileModificationTime));
    }
    EXPECT_EQ(list_session_files(m_config), (QStringList{newer, older}));
}

// File i holds i tandas and is i minutes old, so newest first means i = 0 to 4 and the tanda count
// identifies each file when the batches are compared with the whole scan.
TEST_F(SessionFiles, BatchedScanHandsOverTheSameSummariesInListOrder)
{
    const QString folder = sessions_dir(m_config);
    QDir().mkpath(folder);
    const QDir dir(folder);
    const QDateTime base = QDateTime::currentDateTime();
    for (int i = 0; i < 5; ++i) {
        const QString file =
            make_session(dir.filePath(QStringLiteral("evening %1.db").arg(i)), i, {});
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(base.addSecs(-60 * i), QFileDevice::FileModificationTime));
    }
    // Listed among them, but without a summary: it takes no place in a batch.
    QFile text(dir.filePath(QStringLiteral("notes.db")));
    // Written after the others were stamped, so it stands near the head of the list. The first
    // batch must still reach its full size from real sessions.
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a database");
    text.close();

    const SessionSummaries whole = scan_session_summaries(m_config);
    ASSERT_EQ(whole.size(), 5u);
    // With five sessions, sizes 1 and 2 give batches of 1, 2 and 2; sizes 2 and 2 give 2, 2 and 1,
    // the last holding the remainder. Zero sizes act as 1. Stopping after one batch of 2 gives {2}
    // and a result of false.
    struct Case {
        size_t first_batch_size;
        size_t batch_size;
        int stop_after; // batches taken before saying stop; -1: never
        std::vector<size_t> sizes;
        bool to_the_end;
    };
    const Case cases[] = {
        {1, 2, -1, {1, 2, 2}, true},
        {2, 2, -1, {2, 2, 1}, true},
        {0, 0, -1, {1, 1, 1, 1, 1}, true}, // never an empty batch
        {10, 10, -1, {5}, true},
        {1, 10, -1, {1, 4}, true},
        {2, 2, 1, {2}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.first_batch_size << "/" << c.batch_size
                                          << " stop after " << c.stop_after);
        std::vector<size_t> sizes;
        SessionSummaries joined;
        // The largest int as the third pacing value leaves the two sizes to decide where a batch
        // ends, which the exact expected sizes depend on.
        const bool to_the_end = scan_session_summaries_in_batches(
            m_config,
            [&](SessionSummaries batch) {
                sizes.push_back(batch.size());
                joined.insert(joined.end(), batch.begin(), batch.end());
                // Returning false asks the scan to stop. The number of batches never equals -1, so
                // that value lets the scan run to its end.
                return static_cast<int>(sizes.size()) != c.stop_after;
            },
            ScanPacing{c.first_batch_size, c.batch_size, std::numeric_limits<int>::max()});
        EXPECT_EQ(to_the_end, c.to_the_end);
        EXPECT_EQ(sizes, c.sizes);
        // A stopped scan hands over fewer summaries, which must be the beginning of the whole
        // list. The fatal check keeps the index below within whole.
        ASSERT_LE(joined.size(), whole.size());
        for (size_t i = 0; i < joined.size(); ++i) {
            EXPECT_EQ(joined[i].first, whole[i].first);
            EXPECT_EQ(joined[i].second.tanda_count, whole[i].second.tanda_count);
        }
    }
}

// The cache is observed through tanda counts: 2 in the first file, 5 in the other. Swapping the
// contents under a chosen timestamp shows whether a result was remembered or read anew.
TEST_F(SessionFiles, SummaryCacheReadsAFileAgainOnlyWhenItOrItsJournalChanged)
{
    const QString file = make_session(path(QStringLiteral("Friday.db")), 2, {false, true});
    const QString other = make_session(path(QStringLiteral("Other.db")), 5, {false});
    // The swap below only tests the timestamp if the sizes match, so equal sizes are a
    // precondition here.
    ASSERT_EQ(QFileInfo(file).size(), QFileInfo(other).size());
    // A time the file can be given again exactly.
    const QDateTime stamp = QDateTime::currentDateTime().addSecs(-3600);
    // A failed assertion in a lambda leaves only the lambda; the failure is still recorded for the
    // test.
    const auto set_time = [&](const QDateTime& when) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
    };
    set_time(stamp);

    SessionSummaryCache cache;
    ASSERT_EQ(cache.read(file)->tanda_count, 2);

    // Other rows under the same size and time: taken as unchanged, so not read again.
    const auto replace_keeping_stamp = [&](const QString& from) {
        ASSERT_TRUE(QFile::remove(file));
        ASSERT_TRUE(QFile::copy(from, file));
        set_time(stamp);
    };
    const QString original = path(QStringLiteral("original.db"));
    // Saved before the first swap, so that the two-tanda contents can be restored later.
    ASSERT_TRUE(QFile::copy(file, original));
    replace_keeping_stamp(other);
    // The file now holds five tandas, so 2 can only be the remembered answer.
    EXPECT_EQ(cache.read(file)->tanda_count, 2);
    // A change of one millisecond is enough to make the cache read the file again.
    set_time(stamp.addMSecs(1));
    EXPECT_EQ(cache.read(file)->tanda_count, 5);
    // The stamp now differs from the remembered one, which is a millisecond later, so the file is
    // read again and gives 2.
    replace_keeping_stamp(original);
    EXPECT_EQ(cache.read(file)->tanda_count, 2);

    // A recorder's rows sit in the journal, the file itself untouched.
    const SessionFactoryPtr writer = init_db(file);
    SessionDb db = writer->handle();
    db.write([&] {
        Tanda tanda;
        tanda.session_id = db.first_session()->id;
        tanda.genre = QStringLiteral("vals");
        tanda.name = QStringLiteral("Vals");
        tanda.started_at = QStringLiteral("2024-05-18 23:30:05.000000");
        db.insert_tanda(tanda);
    });
    EXPECT_EQ(cache.read(file)->tanda_count, 3);
    writer->close();

    // Gone: nothing, and forgotten when the listing no longer has it.
    EXPECT_EQ(cache.read(other)->tanda_count, 5);
    EXPECT_EQ(cache.size(), 2u);
    ASSERT_TRUE(QFile::remove(other));
    // Reading a missing file gives nothing and also drops its entry, hence the size going from 2
    // to 1. Dropping the remaining one takes keep_only with a list that lacks it.
    EXPECT_FALSE(cache.read(other));
    EXPECT_EQ(cache.size(), 1u);
    cache.keep_only({});
    EXPECT_EQ(cache.size(), 0u);
}

// Without log_dir the browsed and live folders differ, and the listing must join them with each
// file appearing once.
TEST_F(SessionFiles, WithoutLogDirBothFoldersAreListedOnce)
{
    // The documents folder follows the home folder; point both at the temporary folder.
    const QByteArray home = qgetenv("HOME");
    const QByteArray xdg = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", m_dir.filePath(QStringLiteral("home")).toUtf8());
    qputenv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("home/.config")).toUtf8());
    const SessionConfig local;
    const QString browse = sessions_dir(local);
    const QString live = live_sessions_dir(local);
    // Where the documents folder does not follow HOME, the path would lie outside the temporary
    // folder. Nothing is created in that case and the test is skipped.
    const bool isolated = browse.startsWith(m_dir.path());
    QStringList listed;
    QString in_browse;
    QString in_live;
    if (isolated) {
        QDir().mkpath(browse);
        QDir().mkpath(live);
        in_browse = make_session(QDir(browse).filePath(QStringLiteral("Friday.db")), 1, {});
        in_live =
            make_session(QDir(live).filePath(QStringLiteral("session_20240518_213005.db")), 1, {});
        listed = list_session_files(local);
    }
    // Restored before the first check or skip, since either may leave the test early and the
    // variables would then stay changed for later tests.
    qputenv("HOME", home);
    // qgetenv gives a null array for an unset variable and an empty one for a variable set to
    // nothing. Unsetting in the first case restores the exact earlier state.
    if (xdg.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", xdg);
    if (!isolated)
        GTEST_SKIP() << "documents folder does not follow HOME here";

    EXPECT_NE(browse, live);
    EXPECT_TRUE(browse.endsWith(QStringLiteral("/Soravel Sessions/sessions")));
    // The two files are created almost together, so their order by time is not dependable. Sorting
    // both lists compares the contents alone.
    listed.sort();
    QStringList expected{in_browse, in_live};
    expected.sort();
    EXPECT_EQ(listed, expected);
}

// A session is empty when it has no tandas and no tracks other than cortinas. So the cortina-only
// file goes, while a single tanda-less track is enough to keep a file.
TEST_F(SessionFiles, CleanUpRemovesOnlySessionsThatRecordedNothing)
{
    const QDir dir(path(QString()));
    const QString empty = make_session(dir.filePath(QStringLiteral("empty.db")), 0, {});
    const QString cortinas =
        make_session(dir.filePath(QStringLiteral("cortinas.db")), 0, {true, true});
    const QString tandaless =
        make_session(dir.filePath(QStringLiteral("tandaless.db")), 0, {false});
    const QString full = make_session(dir.filePath(QStringLiteral("full.db")), 1, {false});
    const QString live = make_session(dir.filePath(QStringLiteral("live.db")), 0, {});
    // A path that cannot be removed as a file stands for one another program holds.
    const QString stuck = dir.filePath(QStringLiteral("stuck.db"));
    ASSERT_TRUE(QDir().mkpath(stuck));

    std::vector<std::pair<QString, SessionSummary>> input;
    for (const QString& file : {empty, cortinas, tandaless, full, live})
        input.emplace_back(file, *read_session_summary(file));
    // A folder has no summary to read, so one is built by hand with both counts at 0. It therefore
    // qualifies for removal, the removal fails, and the entry must stay in the result.
    input.emplace_back(stuck, SessionSummary{stuck, {}, {}, {}, {}, {}, 0, 0});
    QFile(empty + QStringLiteral("-wal")).open(QIODevice::WriteOnly);
    QFile(empty + QStringLiteral("-shm")).open(QIODevice::WriteOnly);

    // The live session is just as empty as the first one and survives only because its path is
    // passed here.
    const auto kept = delete_empty_sessions(input, live);
    QStringList kept_paths;
    for (const auto& entry : kept)
        kept_paths.append(entry.first);
    // The kept entries come back in input order, with the removed ones taken out.
    EXPECT_EQ(kept_paths, (QStringList{tandaless, full, live, stuck}));
    for (const QString& gone : QStringList{empty, empty + QStringLiteral("-wal"),
                                           empty + QStringLiteral("-shm"), cortinas}) {
        SCOPED_TRACE(gone.toStdString());
        EXPECT_FALSE(QFileInfo::exists(gone));
    }
    EXPECT_TRUE(QFileInfo::exists(live));
}

// Two connections take turns on one thread. Sequence numbers have to come from what the file holds
// at the moment of writing, because a number remembered by one connection would be out of date
// after the other's insert.
TEST_F(SessionFiles, TwoWritersInterleaveWithoutLockErrorsOrDuplicateSequences)
{
    const QString file = path(QStringLiteral("shared.db"));
    // The factory pointer is dropped in this statement, so the test relies on the handle staying
    // usable without it.
    SessionDb recorder = init_db(file)->handle();
    SessionDb editor = init_db(file)->handle();
    Session session;
    session.started_at = QStringLiteral("2024-05-18 21:30:05.000000");
    recorder.write([&] { recorder.insert_session(session); });

    for (int i = 0; i < 20; ++i) {
        for (SessionDb* db : {&recorder, &editor}) {
            // Each writer reads first (as reconciliation does), then writes.
            db->tracks(session.id);
            ASSERT_NO_THROW(db->write([&] {
                Tanda tanda;
                tanda.session_id = session.id;
                tanda.genre = QStringLiteral("tango");
                tanda.name = QStringLiteral("Tango");
                tanda.started_at = session.started_at;
                db->insert_tanda(tanda);
                Track track;
                track.session_id = session.id;
                // Inserting the tanda has just filled in its id, so the tanda must be inserted
                // before its track.
                track.tanda_id = tanda.id;
                track.title = QStringLiteral("Tema");
                track.played_at = session.started_at;
                db->insert_track(track);
            }));
        }
    }
    // Each list is read through one handle but holds rows from both, so this also shows that each
    // connection sees the other's commits.
    const std::vector<Track> tracks = editor.tracks(session.id);
    const std::vector<Tanda> tandas = recorder.tandas(session.id);
    // 20 rounds by 2 writers give 40 rows of each kind, numbered 1 to 40 with neither gaps nor
    // repeats.
    ASSERT_EQ(tracks.size(), 40u);
    ASSERT_EQ(tandas.size(), 40u);
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(tracks[static_cast<size_t>(i)].session_sequence, i + 1);
        EXPECT_EQ(tandas[static_cast<size_t>(i)].sequence, i + 1);
    }
}

TEST_F(SessionFiles, TwoWritersOnTwoThreadsNeverCollide)
{
    const QString file = path(QStringLiteral("threads.db"));
    Session session;
    session.started_at = QStringLiteral("2024-05-18 21:30:05.000000");
    {
        // Creates the tables and the session row before the threads start, so they compete only
        // over inserting tracks. The threads then read session but never change it.
        SessionDb db = get_session(file);
        db.write([&] { db.insert_session(session); });
    }
    const auto writer = [&](std::atomic<int>* failures) {
        // Opened inside the thread, so each writer works through its own handle.
        SessionDb db = get_session(file);
        for (int i = 0; i < 50; ++i) {
            try {
                db.write([&] {
                    Track track;
                    track.session_id = session.id;
                    track.title = QStringLiteral("Tema");
                    track.played_at = session.started_at;
                    db.insert_track(track);
                });
            } catch (const std::exception&) {
                // An exception leaving a thread function would end the whole process. Counting it
                // lets both threads finish and the test report the number.
                ++*failures;
            }
        }
    };
    std::atomic<int> failures{0};
    std::thread first(writer, &failures);
    std::thread second(writer, &failures);
    // Both joins come before the counter and the tracks are read, so the totals below are final: 2
    // threads with 50 inserts each make 100.
    first.join();
    second.join();
    EXPECT_EQ(failures.load(), 0);
    const std::vector<Track> tracks = get_session(file).tracks(session.id);
    ASSERT_EQ(tracks.size(), 100u);
    for (size_t i = 0; i < tracks.size(); ++i)
        EXPECT_EQ(tracks[i].session_sequence, static_cast<int>(i) + 1);
}

// A new name may not contain either kind of slash, be "..", or be empty or blank. Refusal is an
// empty result, and the file must still be there after each attempt.
TEST_F(SessionFiles, RenameStaysInItsFolder)
{
    const QString file = make_session(path(QStringLiteral("session_20240518_213005.db")), 1, {});
    QFile(file + QStringLiteral("-shm")).open(QIODevice::WriteOnly);
    for (const char* bad : {"../escape", "a/b", "a\\b", "..", "", "   "}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(rename_session(file, QString::fromUtf8(bad)));
        EXPECT_TRUE(QFileInfo::exists(file));
    }
    // The name is given without an extension and the result is the full new path, with .db added
    // in the same folder.
    const std::optional<QString> renamed = rename_session(file, QStringLiteral("Friday"));
    ASSERT_TRUE(renamed);
    EXPECT_EQ(*renamed, path(QStringLiteral("Friday.db")));
    EXPECT_TRUE(QFileInfo::exists(*renamed + QStringLiteral("-shm")));
    EXPECT_FALSE(QFileInfo::exists(file));
    // A taken name is refused.
    const QString other = make_session(path(QStringLiteral("other.db")), 1, {});
    EXPECT_FALSE(rename_session(other, QStringLiteral("Friday")));
}

// Uses plain bytes in place of databases, so what is tested is the moving of the files. Either the
// whole set moves or all of it stays under the old name.
TEST_F(SessionFiles, RenameMovesTheJournalWithTheFileOrNothing)
{
    struct Case {
        const char* name;
        std::vector<const char*> source; // suffixes present under the old name ("" = the file)
        std::vector<const char*> taken;  // suffixes already present under the new name
        bool renamed;
    };
    const Case cases[] = {
        {"file and both side files", {"", "-wal", "-shm"}, {}, true},
        {"file alone", {""}, {}, true},
        // The journal cannot follow: the file must not move without it.
        {"journal name taken", {"", "-wal", "-shm"}, {"-wal"}, false},
        {"index name taken", {"", "-wal", "-shm"}, {"-shm"}, false},
        // A stray journal under the new name would be replayed into the renamed file.
        {"stray journal at the target", {""}, {"-wal"}, false},
        {"file name taken", {""}, {""}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so that files from an earlier case cannot occupy a name in
        // this one.
        QTemporaryDir dir;
        const QString from = dir.filePath(QStringLiteral("session_20240518_213005.db"));
        const QString to = dir.filePath(QStringLiteral("2024-05-18 - 1 tanda.db"));
        const auto put = [](const QString& file, const QByteArray& bytes) {
            QFile out(file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(bytes);
        };
        // The contents record where a file came from, such as "old-wal" or "other-wal", so a
        // swapped or overwritten file shows up when it is read back.
        for (const char* suffix : c.source)
            put(from + QString::fromUtf8(suffix), QByteArray("old") + suffix);
        for (const char* suffix : c.taken)
            put(to + QString::fromUtf8(suffix), QByteArray("other") + suffix);

        EXPECT_EQ(rename_session_file(from, to), c.renamed);
        // The complete source set must be found under one name: the new one after success, the old
        // one after a refusal.
        const QString kept = c.renamed ? to : from;
        for (const char* suffix : c.source) {
            QFile in(kept + QString::fromUtf8(suffix));
            ASSERT_TRUE(in.open(QIODevice::ReadOnly)) << suffix;
            EXPECT_EQ(in.readAll(), QByteArray("old") + suffix);
        }
        // Files that already held the new name must be untouched, including after a refused
        // rename.
        for (const char* suffix : c.taken) {
            QFile in(to + QString::fromUtf8(suffix));
            ASSERT_TRUE(in.open(QIODevice::ReadOnly));
            EXPECT_EQ(in.readAll(), QByteArray("other") + suffix) << "left as it was";
        }
        if (c.renamed) {
            for (const char* suffix : {"", "-wal", "-shm"})
                EXPECT_FALSE(QFileInfo::exists(from + QString::fromUtf8(suffix))) << suffix;
        }
    }
}

namespace {

void set_modified(const QString& file, const QDateTime& when)
{
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite)) << file.toStdString();
    ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
}

// Collects what the session file code logs, for as long as it lives.
class LogCapture {
public:
    LogCapture()
    {
        // The list is shared by all instances, so lines from an earlier capture are cleared before
        // the handler is installed.
        s_lines.clear();
        m_previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& text) { s_lines << text; });
    }
    // Puts the earlier handler back. Until then messages go to the list alone and do not appear in
    // the test output.
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    QStringList lines() const { return s_lines; }

private:
    // Static because Qt takes a plain function pointer as handler: the lambda cannot capture an
    // instance. Two captures alive at once would therefore write into the same list.
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

// A lock left by a recorder that died without releasing it.
void leave_stale_lock(const QString& file)
{
    // The statement runs in a child process. _Exit skips destructors, so the QLockFile is never
    // released and its file stays behind, naming a process that no longer exists. Exit code 0
    // confirms that the child really held the lock.
    EXPECT_EXIT(
        {
            const std::unique_ptr<QLockFile> lock = lock_session_file(file);
            std::_Exit(lock ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    ASSERT_TRUE(QFileInfo::exists(file + QStringLiteral(".lock")));
}

} // namespace

TEST_F(SessionFiles, CleanUpLeavesLiveHeldAndYoungFilesAlone)
{
    // The run is taken to have started a minute ago, so files made now count as written during it,
    // while those stamped a day before the start count as left over.
    const QDateTime run_started = QDateTime::currentDateTime().addSecs(-60);
    const QDateTime before = run_started.addDays(-1);
    const QDir dir(path(QString()));
    // Each session is empty, so the counts would let all of them go. What decides is age, a
    // journal with content, a lock with a living owner, or being the live file; a lock left by a
    // crash does not protect.
    struct Case {
        const char* name;
        bool old;
        bool young_journal; // an old file whose journal was written since the run began
        bool held;          // another running instance holds its lock
        bool stale_lock;    // a lock left by a crash
        bool live;
        bool removed;
    };
    const Case cases[] = {
        {"old.db", true, false, false, false, false, true},
        {"crashed.db", true, false, false, true, false, true},
        {"young.db", false, false, false, false, false, false},
        {"journal.db", true, true, false, false, false, false},
        {"held.db", true, false, true, false, false, false},
        {"live.db", true, false, false, false, true, false},
    };
    std::vector<std::pair<QString, SessionSummary>> input;
    // Destroying a QLockFile releases it, so the locks are kept here until after the clean-up.
    std::vector<std::unique_ptr<QLockFile>> locks;
    QString live;
    for (const Case& c : cases) {
        const QString file = make_session(dir.filePath(QString::fromUtf8(c.name)), 0, {});
        if (c.young_journal) {
            QFile journal(file + QStringLiteral("-wal"));
            ASSERT_TRUE(journal.open(QIODevice::WriteOnly));
            journal.write("frames");
        }
        // Only the main file is dated back. In the journal case the -wal file keeps its present
        // time, and that alone must save the session.
        if (c.old)
            set_modified(file, before);
        if (c.held)
            locks.push_back(lock_session_file(file));
        if (c.stale_lock)
            leave_stale_lock(file);
        if (c.live)
            live = file;
        input.emplace_back(file, *read_session_summary(file));
    }
    // An empty journal (readers of earlier versions left one behind) is no sign of life.
    ASSERT_TRUE(QFile(dir.filePath(QStringLiteral("old.db-wal"))).open(QIODevice::WriteOnly));

    // Installed after the setup, so that lines logged while the files were made are not counted.
    const LogCapture log;
    const auto kept = delete_empty_sessions(input, live, run_started);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = dir.filePath(QString::fromUtf8(c.name));
        EXPECT_EQ(QFileInfo::exists(file), !c.removed);
        const bool listed = std::any_of(kept.begin(), kept.end(),
                                        [&](const auto& entry) { return entry.first == file; });
        EXPECT_EQ(listed, !c.removed);
        // A removed file must be named in exactly one line, and that line must say "Removed". The
        // full path is used as the filter to tell the cases apart.
        const bool logged = log.lines().filter(file).size() == 1 &&
                            !log.lines().filter(QStringLiteral("Removed")).filter(file).isEmpty();
        EXPECT_EQ(logged, c.removed) << log.lines().join(QLatin1Char('\n')).toStdString();
        if (c.removed) {
            for (const char* suffix : {"-wal", "-shm", ".lock"})
                EXPECT_FALSE(QFileInfo::exists(file + QString::fromUtf8(suffix))) << suffix;
        }
    }
    // The held file's lock is still its owner's.
    EXPECT_TRUE(locks.front()->isLocked());
}

// Renaming must bring the committed journal rows into the main file first, so that the file is
// complete without its neighbours.
TEST_F(SessionFiles, RenameFoldsALiveJournalIntoTheFile)
{
    const QString file = make_session(path(QStringLiteral("Evening.db")), 0, {});
    // A writer still open, its rows only in the journal.
    const SessionFactoryPtr writer = init_db(file);
    SessionDb db = writer->handle();
    const qint64 session_id = db.first_session()->id;
    for (int i = 0; i < 3; ++i) {
        db.write([&] {
            Tanda tanda;
            tanda.session_id = session_id;
            tanda.genre = QStringLiteral("vals");
            tanda.name = QStringLiteral("Vals");
            tanda.started_at = QStringLiteral("2024-05-18 22:00:00.000000");
            db.insert_tanda(tanda);
        });
    }
    // A precondition: with an empty journal the rename would have nothing to fold in and the
    // checks below would prove nothing.
    ASSERT_GT(QFileInfo(file + QStringLiteral("-wal")).size(), 0);

    // The spaces around the name are trimmed, giving Friday.db.
    const QString renamed = rename_session_or_throw(file, QStringLiteral(" Friday "));
    EXPECT_EQ(renamed, path(QStringLiteral("Friday.db")));
    for (const char* suffix : {"", "-wal", "-shm", ".lock"})
        EXPECT_FALSE(QFileInfo::exists(file + QString::fromUtf8(suffix))) << suffix;
    EXPECT_FALSE(QFileInfo::exists(renamed + QStringLiteral(".lock")));

    // The renamed file alone, as a copy or a sync would take it, holds every committed row.
    const QString alone = path(QStringLiteral("alone/Friday.db"));
    QDir().mkpath(QFileInfo(alone).absolutePath());
    // Only the main file is copied, so the count of 3 cannot be helped by a journal left beside
    // the renamed file.
    ASSERT_TRUE(QFile::copy(renamed, alone));
    const std::optional<SessionSummary> summary = read_session_summary(alone);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->tanda_count, 3);
    // This writer opened the file under its old name. Closing it after the rename must not lose
    // rows, so the count is taken once more.
    writer->close();
    EXPECT_EQ(read_session_summary(renamed)->tanda_count, 3);
}

TEST_F(SessionFiles, RenameThatCannotTakeItsSideFilesKeepsTheOldName)
{
    const QString file = make_session(path(QStringLiteral("Evening.db")), 2, {false});
    const SessionFactoryPtr writer = init_db(file); // keeps the side files in place
    const QString target = path(QStringLiteral("Friday.db"));
    // A folder with the name of the -shm file blocks that one move, while the names for the
    // database and its journal are free.
    ASSERT_TRUE(QDir().mkpath(target + QStringLiteral("-shm")));

    try {
        rename_session_or_throw(file, QStringLiteral("Friday"));
        FAIL() << "renamed without its side file";
    } catch (const Error& e) {
        // The message has to name the side file that stood in the way.
        EXPECT_NE(std::string(e.what()).find("-shm"), std::string::npos) << e.what();
    }
    // Nothing may remain under the new name, so any part moved before the failure has to be moved
    // back.
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral("-wal")));
    for (const char* suffix : {"", "-wal", "-shm"})
        EXPECT_TRUE(QFileInfo::exists(file + QString::fromUtf8(suffix))) << suffix;
    writer->close();
    EXPECT_EQ(read_session_summary(file)->tanda_count, 2);
}

// Runs each lock state against both operations. Only a lock whose owner is alive refuses them; a
// stale one must be taken over and removed.
TEST_F(SessionFiles, FilesAnotherInstanceRecordsAreNeitherRenamedNorDeleted)
{
    struct Case {
        const char* name;
        bool held;
        bool stale;
    };
    const Case cases[] = {
        {"held", true, false}, {"stale lock", false, true}, {"free", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool deleting : {false, true}) {
            SCOPED_TRACE(deleting ? "delete" : "rename");
            QTemporaryDir dir;
            const QString file = make_session(dir.filePath(QStringLiteral("Evening.db")), 1, {});
            const QString target = dir.filePath(QStringLiteral("Friday.db"));
            // Declared after dir, so it is destroyed first and the lock is released before the
            // folder is removed.
            std::unique_ptr<QLockFile> held;
            if (c.held)
                held = lock_session_file(file);
            if (c.stale)
                leave_stale_lock(file);
            bool refused = false;
            try {
                if (deleting)
                    delete_session_file(file);
                else
                    rename_session_or_throw(file, QStringLiteral("Friday"));
            } catch (const Error& e) {
                refused = true;
                EXPECT_NE(std::string(e.what()).find("another running instance"), std::string::npos)
                    << e.what();
            }
            EXPECT_EQ(refused, c.held);
            // Renaming and deleting both take the file away from its old name, so one check serves
            // both: it is still there exactly when the operation was refused.
            EXPECT_EQ(QFileInfo::exists(file), c.held);
            EXPECT_EQ(QFileInfo::exists(target), !c.held && !deleting);
            // A lock stays only while its owner lives, and never under the new name.
            EXPECT_EQ(QFileInfo::exists(file + QStringLiteral(".lock")), c.held);
            EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral(".lock")));
        }
    }
}

TEST_F(SessionFiles, DeleteRemovesSideFilesAndReportsWhatStays)
{
    const QString file = make_session(path(QStringLiteral("Evening.db")), 1, {});
    QFile(file + QStringLiteral("-wal")).open(QIODevice::WriteOnly);
    QFile(file + QStringLiteral("-shm")).open(QIODevice::WriteOnly);
    delete_session_file(file);
    for (const char* suffix : {"", "-wal", "-shm", ".lock"})
        EXPECT_FALSE(QFileInfo::exists(file + QString::fromUtf8(suffix))) << suffix;

    // What cannot be removed is said, and its journal stays with it.
    const QString stuck = path(QStringLiteral("stuck.db"));
    // A folder with this name cannot be removed as a file, which makes the deletion fail on any
    // platform.
    ASSERT_TRUE(QDir().mkpath(stuck));
    QFile(stuck + QStringLiteral("-wal")).open(QIODevice::WriteOnly);
    EXPECT_THROW(delete_session_file(stuck), Error);
    // Side files may go only once the database itself is gone, since the journal can hold rows the
    // main file lacks.
    EXPECT_TRUE(QFileInfo::exists(stuck + QStringLiteral("-wal")));
}

TEST(SessionJson, SingersRoundTripWithEscapes)
{
    const QStringList singers{QStringLiteral("Ángel Vargas"),
                              QStringLiteral("Raúl \"Tito\" Berón")};
    const QString json = encode_string_list(singers);
    EXPECT_EQ(json,
              QStringLiteral("[\"\\u00c1ngel Vargas\", \"Ra\\u00fal \\\"Tito\\\" Ber\\u00f3n\"]"));
    EXPECT_EQ(metadata::parse_singers_json(json), singers);
    // An empty list is written as an empty array, not as an empty string.
    EXPECT_EQ(encode_string_list({}), QStringLiteral("[]"));
}
