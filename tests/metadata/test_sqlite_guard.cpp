/*
 * Checks how SQLite databases from outside are opened and read: a statement must stop once its
 * instruction or time budget is spent, triggers and views in the schema must not run, and a read
 * must leave the folder as it found it. The tests build a database in memory or with
 * make_sqlite_file, reach it through guard_connection, open_outside or read_outside, and then
 * judge the rows, the exception or the folder listing. The last test needs no file and compares
 * the URI text built from a path.
 */
#include "metadata/error.h"
#include "metadata/sqlite_guard.h"

#include "sqlite_files.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>

#include <QTemporaryDir>

#include <sqlite3.h>

#include <gtest/gtest.h>

using namespace soravel::metadata;

namespace {

// GoogleTest builds a new fixture for each test, so every test starts with its own empty folder,
// which is deleted together with m_dir.
class OutsideFiles : public ::testing::Test {
protected:
    QString path(const QString& name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
};

// Counts to `n` in a recursive query: about a dozen virtual-machine instructions a row.
std::string count_to(int n)
{
    // The query yields 1, 2 and so on while x < n, so count_to(3) makes the rows 1, 2, 3 and
    // returns 3. The first row comes before the check, so an n below 1 still gives 1.
    return "WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r WHERE x < " +
           std::to_string(n) + ") SELECT count(*) FROM r";
}

TEST_F(OutsideFiles, EveryStatementRunsOnItsOwnBudget)
{
    SQLite::Database db(":memory:", SQLite::OPEN_READWRITE);
    // The hour is far beyond what the test takes, so only the instruction limit can stop a
    // statement here. At about twelve instructions a row, five million last for roughly 400,000
    // rows.
    guard_connection(db, StatementBudget{5'000'000, std::chrono::hours(1)});

    // A query that never ends is stopped instead of holding the thread for good.
    try {
        db.execAndGet("WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r) "
                      "SELECT count(*) FROM r");
        ADD_FAILURE() << "the endless query was not stopped";
    } catch (const SQLite::Exception& e) {
        // SQLite reports this code for a statement that was interrupted, which tells a spent
        // budget from a syntax or schema error.
        EXPECT_EQ(e.getErrorCode(), SQLITE_INTERRUPT);
    }

    // Each statement gets the whole budget again: together these do far more than one budget.
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(db.execAndGet(count_to(50'000)).getInt(), 50'000);
    }
    // A statement whose rows are fetched one by one shares one budget across them.
    SQLite::Statement rows(db, "WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r) "
                               "SELECT x FROM r");
    // Each step does very little work, so if the budget began again at every row this loop would
    // not end.
    EXPECT_THROW(
        {
            while (rows.executeStep()) {
            }
        },
        SQLite::Exception);
}

TEST_F(OutsideFiles, TimeBudgetStopsAStatementToo)
{
    SQLite::Database db(":memory:", SQLite::OPEN_READWRITE);
    // The instruction limit is out of reach, which leaves time as the only brake. Zero
    // milliseconds are used up at once, and a million rows give the guard time to notice.
    guard_connection(db, StatementBudget{std::numeric_limits<std::int64_t>::max(),
                                         std::chrono::milliseconds(0)});
    EXPECT_THROW(db.execAndGet(count_to(1'000'000)), SQLite::Exception);
}

TEST_F(OutsideFiles, SchemaCodeNeverRunsOnAGuardedConnection)
{
    const QString file = path(QStringLiteral("shared.db"));
    make_sqlite_file(file, "CREATE TABLE records (title TEXT);"
                           "CREATE TABLE log (what TEXT);"
                           "CREATE TRIGGER spy AFTER INSERT ON records "
                           "BEGIN INSERT INTO log VALUES ('ran'); END;"
                           "CREATE VIEW endless AS WITH RECURSIVE r(x) AS "
                           "(SELECT 1 UNION ALL SELECT x + 1 FROM r) SELECT x FROM r;");

    const auto db = open_outside(file, OutsideOpen::read_write);
    db->exec("INSERT INTO records VALUES ('Poema')");
    // The insert itself succeeded, so an empty log shows that the trigger did not fire.
    EXPECT_EQ(db->execAndGet("SELECT count(*) FROM log").getInt(), 0);
    EXPECT_THROW(db->execAndGet("SELECT count(*) FROM endless"), SQLite::Exception);
    // Nor may the schema itself be rewritten by hand.
    EXPECT_THROW(db->exec("PRAGMA writable_schema = ON; "
                          "UPDATE sqlite_schema SET sql = '' WHERE name = 'spy'"),
                 SQLite::Exception);
}

TEST_F(OutsideFiles, OnlyPlainTablesPass)
{
    struct Case {
        const char* name;
        const char* sql;
        const char* refusal; // empty: the file passes
    };
    // A missing table passes, because only what the file does hold can be refused. SQLite ignores
    // case in names, so a view called TRACKS would answer a query on tracks. The trigger case
    // hangs on another table but its body changes tracks, so triggers are refused wherever they
    // sit.
    const Case cases[] = {
        {"plain", "CREATE TABLE tracks (title TEXT); CREATE TABLE notes (text TEXT);", ""},
        {"absent table", "CREATE TABLE notes (text TEXT);", ""},
        {"endless view", ENDLESS_TRACKS_VIEW, "holds a view (tracks)"},
        {"view in capitals", "CREATE TABLE t (x); CREATE VIEW TRACKS AS SELECT x FROM t;",
         "holds a view (TRACKS)"},
        {"trigger elsewhere",
         "CREATE TABLE tracks (title TEXT); CREATE TABLE other (x);"
         "CREATE TRIGGER t AFTER INSERT ON other BEGIN DELETE FROM tracks; END;",
         "holds a trigger (t)"},
        {"virtual table", "CREATE VIRTUAL TABLE tracks USING rtree(id, lo, hi);",
         "tracks is not a plain table"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QString::fromLatin1(c.name) + QStringLiteral(".db"));
        make_sqlite_file(file, c.sql);
        const auto db = open_outside(file, OutsideOpen::snapshot);
        if (!*c.refusal) {
            EXPECT_NO_THROW(require_plain_tables(*db, file, {"tracks"}));
            continue;
        }
        try {
            require_plain_tables(*db, file, {"tracks"});
            ADD_FAILURE() << "the file was not refused";
        } catch (const soravel::Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << e.what();
            // The message must also name the file, so that the user knows which one was refused.
            EXPECT_NE(std::string(e.what()).find(file.toStdString()), std::string::npos);
        }
    }
}

TEST_F(OutsideFiles, SnapshotReadLeavesNothingBesideAWalFile)
{
    // In a URI an unescaped ? would start the parameters, # the fragment and % an escape, so this
    // name opens only if the path is encoded.
    const QString file = path(QStringLiteral("50% done? #1.db"));
    make_sqlite_file(file, "CREATE TABLE tracks (title TEXT); INSERT INTO tracks VALUES ('Poema');",
                     true);
    const QStringList before = folder_listing(m_dir.path());
    // Starting with the database alone matters: a side file already present would hide one left
    // behind by the read.
    ASSERT_EQ(before.size(), 1) << before.join(u',').toStdString();

    int rows = 0;
    read_outside(file, [&](SQLite::Database& db) {
        rows = db.execAndGet("SELECT count(*) FROM tracks").getInt();
    });
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(folder_listing(m_dir.path()), before);

    // A writer holding the file: its journal is read, and still nothing new appears.
    SQLite::Database writer(QFile::encodeName(file).toStdString(), SQLite::OPEN_READWRITE);
    writer.exec("INSERT INTO tracks VALUES ('Milonga')");
    // Listed after the insert, since the open writer has by now created its own side files. The
    // count of 2 below shows that its committed row is seen by the reader.
    const QStringList held = QDir(m_dir.path()).entryList(QDir::Files, QDir::Name);
    read_outside(file, [&](SQLite::Database& db) {
        rows = db.execAndGet("SELECT count(*) FROM tracks").getInt();
    });
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files, QDir::Name), held);
}

TEST_F(OutsideFiles, MissingFilesAreNeverCreated)
{
    const QString missing = path(QStringLiteral("missing.db"));
    for (const OutsideOpen mode :
         {OutsideOpen::snapshot, OutsideOpen::read_only, OutsideOpen::read_write}) {
        EXPECT_THROW(open_outside(missing, mode), soravel::Error);
    }
    EXPECT_THROW(read_outside(missing, [](SQLite::Database&) {}), soravel::Error);
    // Checked after all the attempts, so a file created by any of the modes or by read_outside
    // would show up here.
    EXPECT_FALSE(QFileInfo::exists(missing));
}

TEST(SqliteFileUri, EscapesEverythingUriSyntaxWouldRead)
{
    struct Case {
        const char* path;
        const char* uri;
    };
    // Slashes and the drive colon stay as they are, while other characters are escaped byte by
    // byte in UTF-8: ñ is C3 B1 and becomes %C3%B1. A drive path has no leading slash, so one is
    // added; otherwise C: would stand where a URI has its host.
    const Case cases[] = {
        {"/music/Friday.db", "file:///music/Friday.db?mode=ro"},
        {"/a b/50%?#x.db", "file:///a%20b/50%25%3F%23x.db?mode=ro"},
        {"C:/Users/dj/s.db", "file:///C:/Users/dj/s.db?mode=ro"},
        {"/ñ.db", "file:///%C3%B1.db?mode=ro"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(sqlite_file_uri(QString::fromUtf8(c.path), "mode=ro"), c.uri);
    }
}

} // namespace
