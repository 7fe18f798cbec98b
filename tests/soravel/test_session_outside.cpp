// Session files that did not come from this run: a copy from another machine, a USB drive, a
// synchronised folder. Reading them must neither run code they carry nor leave files beside them.

#include "soravel/session/database.h"
#include "soravel/session/export.h"
#include "soravel/session/recovery.h"
#include "soravel/session/report.h"

#include "metadata/error.h"
#include "printers.h"
#include "sqlite_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <functional>

using namespace soravel;

namespace {

// The tables a session file has, each in its own statement so that a case can leave one out.
const char* const SESSIONS_TABLE =
    "CREATE TABLE sessions (id INTEGER NOT NULL PRIMARY KEY, app_version VARCHAR(50), "
    "dj_name VARCHAR(200), venue VARCHAR(200), milonga_name VARCHAR(200), tanda_cycle TEXT, "
    "started_at DATETIME NOT NULL, ended_at DATETIME);"
    "INSERT INTO sessions (dj_name, started_at) VALUES ('DJ', '2024-05-18 21:30:05.000000');";
// Holds one closed tanda of session 1, the id SQLite gives to the first row of the sessions table
// above.
const char* const TANDAS_TABLE =
    "CREATE TABLE tandas (id INTEGER NOT NULL PRIMARY KEY, session_id INTEGER NOT NULL, "
    "sequence INTEGER NOT NULL, automaton_position INTEGER, genre VARCHAR(50) NOT NULL, "
    "name VARCHAR(300) NOT NULL, is_name_custom BOOLEAN NOT NULL, year INTEGER, "
    "is_date_custom BOOLEAN NOT NULL, is_open BOOLEAN NOT NULL, started_at DATETIME NOT NULL, "
    "ended_at DATETIME);"
    "INSERT INTO tandas (session_id, sequence, genre, name, is_name_custom, is_date_custom, "
    "is_open, started_at) VALUES (1, 1, 'tango', 'Tango', 0, 0, 0, '2024-05-18 21:30:05');";
// Left without rows, since the refusals tested here depend on the schema and not on what the
// tables contain.
const char* const TRACKS_TABLE =
    "CREATE TABLE tracks (id INTEGER NOT NULL PRIMARY KEY, session_id INTEGER NOT NULL, "
    "tanda_id INTEGER, session_sequence INTEGER NOT NULL, order_in_tanda INTEGER, "
    "title VARCHAR(500) NOT NULL, orchestra VARCHAR(300), genre VARCHAR(50), "
    "sub_genre VARCHAR(100), singers TEXT, year INTEGER, date VARCHAR(20), match_score FLOAT, "
    "is_cortina BOOLEAN NOT NULL, duration_s INTEGER, record_id INTEGER, margin FLOAT, "
    "file_path VARCHAR(1000), played_at DATETIME NOT NULL);";

// Gives each test a private data, configuration and session folder inside one temporary directory.
// Tests put files into m_folder, run the readers and compare the folder's listing before and
// after, so a journal or lock file that a reader leaves behind shows up as a difference. Exports
// go outside m_folder, so that their output does not count as such a file.
class OutsideSessions : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can rely on
        // the folder being there.
        ASSERT_TRUE(m_dir.isValid());
        qputenv("SORAVEL_DATA_DIR", m_dir.filePath(QStringLiteral("data")).toUtf8());
        qputenv("SORAVEL_CONFIG_DIR", m_dir.filePath(QStringLiteral("config")).toUtf8());
        m_config.log_dir = m_dir.filePath(QStringLiteral("browse"));
        // The folder is asked of sessions_dir and not spelled out, so files placed here are found
        // by scan_session_summaries(m_config) too.
        m_folder = sessions_dir(m_config);
        ASSERT_TRUE(QDir().mkpath(m_folder));
    }

    QString in_folder(const QString& name) const { return QDir(m_folder).filePath(name); }

    // A finished evening as a recorder leaves it: WAL mode, journal folded in and removed.
    QString past_session(const QString& name, int tandas)
    {
        // The handle is local, so the connection closes on return. SQLite then folds the journal
        // in and deletes it, which the listings taken by the callers count on.
        const QString file = in_folder(name);
        SessionDb db = get_session(file);
        // One write holds the whole evening. The session must be inserted first, because the
        // tandas and tracks take its id, and each tanda goes before its track for the same reason.
        db.write([&] {
            Session session;
            session.dj_name = QStringLiteral("DJ");
            session.started_at = QStringLiteral("2024-05-18 21:30:05.000000");
            session.ended_at = QStringLiteral("2024-05-19 01:30:05.000000");
            db.insert_session(session);
            for (int i = 0; i < tandas; ++i) {
                Tanda tanda;
                tanda.session_id = session.id;
                tanda.genre = QStringLiteral("tango");
                tanda.name = QStringLiteral("Tango");
                tanda.started_at = session.started_at;
                db.insert_tanda(tanda);
                Track track;
                track.session_id = session.id;
                track.tanda_id = tanda.id;
                track.title = QStringLiteral("Poema");
                track.played_at = session.started_at;
                db.insert_track(track);
            }
        });
        return file;
    }

    // Deletes the whole tree when the fixture is destroyed, after the members declared below it.
    QTemporaryDir m_dir;
    SessionConfig m_config;
    QString m_folder;
};

// Everything that opens a session file the program did not just create for this evening.
struct Reader {
    // Shown in failure traces, and compared as text in ReadingPastSessionsLeavesNoFilesBeside to
    // leave one reader out. Renaming that entry means changing the comparison as well.
    const char* name;
    // Takes the session file and an output path; the readers that export nothing ignore the
    // second.
    std::function<void(const QString& file, const QString& out)> read;
};

// A new way of opening session files belongs in this table, as the refusal test and the
// no-files-beside test both loop over it. The handles that some entries return are dropped at
// once, so a connection is closed again before the folder is listed.
const Reader READERS[] = {
    {"summary", [](const QString& file, const QString&) { summarize_session_file(file); }},
    {"past session in the Milongas tab",
     [](const QString& file, const QString&) { init_db(file); }},
    {"read-only handle", [](const QString& file, const QString&) { open_session_read_only(file); }},
    {"csv export", [](const QString& file, const QString& out) { export_csv(file, out); }},
    {"text export", [](const QString& file, const QString& out) { export_text(file, out); }},
    {"m3u8 export", [](const QString& file, const QString& out) { export_m3u8(file, out); }},
    {"html report", [](const QString& file, const QString& out) { export_html(file, out); }},
};

// Each case is a session file in which one object of the schema is not an ordinary table. The
// readers must throw an Error that names this object, while the summary lookup and the recovery
// pass over the file quietly. None of them may change the folder.
TEST_F(OutsideSessions, FilesWithViewsOrTriggersAreRefusedUntouched)
{
    struct Case {
        const char* name;
        std::string sql;
        // A part of the error text, matched with find, so the message may say more around it.
        const char* refusal;
    };
    // Only one thing is wrong in each file, so the refusal can be traced to it. In the trigger
    // case the three tables are all in place and only the extra trigger counts. In the view and
    // virtual table cases the table's own name is taken by something else, so a check that merely
    // looks for the name would accept the file. The rtree has three columns because the module
    // needs an id and at least one pair of bounds.
    const Case cases[] = {
        // Counts that are not the file's: a view standing where the table belongs.
        {"view for tandas",
         std::string(SESSIONS_TABLE) + TRACKS_TABLE +
             "CREATE TABLE t (x); CREATE VIEW tandas AS SELECT x AS id FROM t;",
         "holds a view (tandas)"},
        {"trigger",
         std::string(SESSIONS_TABLE) + TANDAS_TABLE + TRACKS_TABLE +
             "CREATE TRIGGER wipe AFTER INSERT ON tandas BEGIN DELETE FROM tracks; END;",
         "holds a trigger (wipe)"},
        {"virtual table",
         std::string(SESSIONS_TABLE) + TRACKS_TABLE +
             "CREATE VIRTUAL TABLE tandas USING rtree(id, lo, hi);",
         "tandas is not a plain table"},
        // A query of `tracks` that would never end.
        {"endless view", std::string(SESSIONS_TABLE) + TANDAS_TABLE + ENDLESS_TRACKS_VIEW,
         "holds a view (tracks)"},
    };
    // Only the parent folder is made. The file itself must still be missing after all readers have
    // run, which shows that an export refuses its source before it creates any output.
    const QString out = m_dir.filePath(QStringLiteral("out/export"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(out).absolutePath()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = in_folder(QString::fromLatin1(c.name) + QStringLiteral(".db"));
        make_sqlite_file(file, c.sql.c_str(), true);
        // Taken once the file is complete, so the baseline holds nothing but what the test itself
        // made.
        const QStringList before = folder_listing(m_folder);

        // This call reports the refusal as an empty optional, where the readers below throw.
        EXPECT_FALSE(read_session_summary(file));
        for (const Reader& reader : READERS) {
            SCOPED_TRACE(reader.name);
            try {
                reader.read(file, out);
                // Reached only when the reader did not throw. Exceptions of another type than
                // Error are not caught here and fail the test as well.
                ADD_FAILURE() << "the file was read";
            } catch (const Error& e) {
                EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << e.what();
            }
            // Compared after each reader and not once at the end, so a failure names the reader
            // that touched the folder.
            EXPECT_EQ(folder_listing(m_folder), before);
        }
        EXPECT_FALSE(QFileInfo::exists(out));

        // Under the name a crashed run leaves, it is not "recovered" either.
        const QString crashed = in_folder(QStringLiteral("session_20240518_213005.db"));
        // Recovery is tried under a default session name, since a name such as "trigger.db" would
        // not mark the file as an interrupted run. The listing is taken again after the rename
        // because the old one has the former name.
        ASSERT_TRUE(QFile::rename(file, crashed));
        const QStringList crashed_before = folder_listing(m_folder);
        EXPECT_TRUE(recover_interrupted_sessions(m_folder).empty());
        EXPECT_EQ(folder_listing(m_folder), crashed_before);
        // Frees the name, as the next case renames its file to the same one.
        ASSERT_TRUE(QFile::remove(crashed));
    }
}

TEST_F(OutsideSessions, ReadingPastSessionsLeavesNoFilesBeside)
{
    // The second name has %, ? and #, which have a meaning of their own in SQLite's URI file
    // names. If such a path went into a URI unescaped, it would be cut short or decoded and the
    // wrong file would be opened. The third has the form of a live recording's default name,
    // although its session has ended.
    const QStringList past = {past_session(QStringLiteral("Friday.db"), 3),
                              past_session(QStringLiteral("50% off? #2.db"), 1),
                              past_session(QStringLiteral("session_20240101_200000.db"), 2)};
    const QStringList before = folder_listing(m_folder);
    // Three entries for three sessions show that no journal was left by past_session, so one that
    // appears later comes from a reader.
    ASSERT_EQ(before.size(), 3) << before.join(u", ").toStdString();

    const SessionSummaries summaries = scan_session_summaries(m_config);
    EXPECT_EQ(summaries.size(), 3u);
    EXPECT_EQ(folder_listing(m_folder), before);

    const QString out = m_dir.filePath(QStringLiteral("out/export"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(out).absolutePath()));
    for (const Reader& reader : READERS) {
        if (std::string(reader.name) == "past session in the Milongas tab")
            continue; // opening for editing may write; closing it folds its journal back in
        SCOPED_TRACE(reader.name);
        for (const QString& file : past) {
            SCOPED_TRACE(file.toStdString());
            // All exports share one output path, so from the second on they also have to replace
            // an existing file.
            EXPECT_NO_THROW(reader.read(file, out));
            EXPECT_EQ(folder_listing(m_folder), before);
        }
    }
}

TEST_F(OutsideSessions, LiveSessionIsReadThroughItsJournal)
{
    // The recorder's file while the evening goes on: its rows live in the journal beside it.
    const QString live = in_folder(QStringLiteral("session_20240518_213005.db"));
    // This factory and the handle below stay open to the end of the test. If the last connection
    // closed, SQLite would fold the journal into the file and there would be no live session left
    // to read.
    const SessionFactoryPtr recorder = init_db(live, SessionOrigin::live_recording);
    SessionDb db = recorder->handle();
    Session session;
    session.started_at = QStringLiteral("2024-05-18 21:30:05.000000");
    // Runs before add_tanda is first called, because the tandas take session.id, which the lambda
    // sees by reference.
    db.write([&] { db.insert_session(session); });
    const auto add_tanda = [&](const QString& genre, const QString& name) {
        db.write([&] {
            Tanda tanda;
            tanda.session_id = session.id;
            tanda.genre = genre;
            tanda.name = name;
            tanda.started_at = session.started_at;
            db.insert_tanda(tanda);
        });
    };
    for (int i = 0; i < 2; ++i)
        add_tanda(QStringLiteral("vals"), QStringLiteral("Vals"));
    // Makes sure that the test has its premise: without a journal the counts below would prove
    // nothing about reading through it.
    ASSERT_TRUE(QFileInfo::exists(live + QStringLiteral("-wal")));
    // Only the names are compared here. The readers may neither add a file nor remove the
    // recorder's journal when they close their connections.
    const QStringList names = QDir(m_folder).entryList(QDir::Files, QDir::Name);

    const SessionSummaries summaries = scan_session_summaries(m_config);
    ASSERT_EQ(summaries.size(), 1u);
    // A reader that looked at the main file alone would miss rows that are still in the journal,
    // and count fewer than two.
    EXPECT_EQ(summaries[0].second.tanda_count, 2);
    const QString out = m_dir.filePath(QStringLiteral("live.csv"));
    export_csv(live, out);
    EXPECT_EQ(QDir(m_folder).entryList(QDir::Files, QDir::Name), names);

    // The recorder goes on writing after the readers.
    add_tanda(QStringLiteral("milonga"), QStringLiteral("Milonga"));
    // Two vals tandas and this milonga make three. The readers left no lock that stops the
    // recorder, and a fresh read sees the newer row.
    EXPECT_EQ(summarize_session_file(live).tanda_count, 3);
}

} // namespace
