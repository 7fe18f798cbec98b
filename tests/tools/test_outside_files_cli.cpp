// The command line over files that come from elsewhere: missing sources, session files, hostile
// databases. Each must end with a message and a failing exit code, and leave the file as it was.

#include "soravel/session/database.h"

#include "cli_process.h"
#include "sqlite_files.h"
#include "store_fixture.h"
#include "test_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace soravel;

namespace {

const QString EXPORT_FIXTURE =
    QStringLiteral(SORAVEL_TEST_DATA_DIR "/providers/traktor_export.html");
const QString VDJ_FIXTURE = QStringLiteral(SORAVEL_TEST_DATA_DIR "/providers/database.xml");

class OutsideFilesCli : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        qputenv("SORAVEL_DATA_DIR", m_dir.filePath(QStringLiteral("data")).toUtf8());
        qputenv("SORAVEL_CONFIG_DIR", m_dir.filePath(QStringLiteral("config")).toUtf8());
        ASSERT_TRUE(QDir().mkpath(m_dir.filePath(QStringLiteral("files"))));
    }

    QString file(const QString& name) const
    {
        return m_dir.filePath(QStringLiteral("files/") + name);
    }
    QStringList listing() const { return folder_listing(m_dir.filePath(QStringLiteral("files"))); }

    // A finished evening, as a recorder leaves it.
    QString session_file()
    {
        const QString path = file(QStringLiteral("Friday.db"));
        SessionDb db = get_session(path);
        db.write([&] {
            Session session;
            session.started_at = QStringLiteral("2024-05-18 21:30:05.000000");
            db.insert_session(session);
            Track track;
            track.session_id = session.id;
            track.title = QStringLiteral("Poema");
            track.played_at = session.started_at;
            db.insert_track(track);
        });
        return path;
    }

    QTemporaryDir m_dir;
};

void expect_refused(const CliRun& run, const char* message)
{
    EXPECT_EQ(run.code, 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(message)) << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
}

TEST_F(OutsideFilesCli, LookupFromAMissingSourceSaysSo)
{
    const QString missing = file(QStringLiteral("missing.xml"));
    struct Case {
        const char* name;
        QStringList args;
    };
    const Case cases[] = {
        {"virtualdj", {QStringLiteral("--vdj"), missing}},
        {"second virtualdj file", {QStringLiteral("--vdj"), VDJ_FIXTURE, missing}},
        {"traktor collection", {QStringLiteral("--nml"), missing}},
        {"traktor cache", {QStringLiteral("--traktor-cache"), missing}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CliRun run =
            run_soravel_cli(QStringList{QStringLiteral("djdb")} + c.args +
                            QStringList{QStringLiteral("--title"), QStringLiteral("Poema")});
        expect_refused(run, "does not exist");
        EXPECT_TRUE(run.err.contains(missing.toUtf8())) << run.err.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(missing));
}

TEST_F(OutsideFilesCli, ImportWritesOnlyACacheItMade)
{
    const QString session = session_file();
    const QString header_only = file(QStringLiteral("header.html"));
    {
        QFile html(header_only);
        ASSERT_TRUE(html.open(QIODevice::WriteOnly));
        html.write("<html><body><table class=\"border\"><tr><th>#</th><th>Title</th></tr>"
                   "</table></body></html>");
    }
    const QString cache = file(QStringLiteral("traktor.db"));
    const CliRun first = run_soravel_cli({QStringLiteral("djdb"), QStringLiteral("import-html"),
                                          EXPORT_FIXTURE, QStringLiteral("--cache"), cache});
    ASSERT_EQ(first.code, 0) << first.err.toStdString();
    ASSERT_EQ(first.out.trimmed(), "4");

    struct Case {
        const char* name;
        QString export_path;
        QString cache;
        const char* message;
    };
    const Case cases[] = {
        {"session file as the cache", EXPORT_FIXTURE, session, "is not a Traktor lookup cache"},
        {"export without tracks", header_only, cache, "no tracks in"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList before = listing();
        expect_refused(run_soravel_cli({QStringLiteral("djdb"), QStringLiteral("import-html"),
                                        c.export_path, QStringLiteral("--cache"), c.cache}),
                       c.message);
        EXPECT_EQ(listing(), before);
    }
    // The session still holds its track, the cache its four.
    EXPECT_EQ(read_session_summary(session)->track_count, 1);
    const CliRun lookup =
        run_soravel_cli({QStringLiteral("djdb"), QStringLiteral("--traktor-cache"), cache,
                         QStringLiteral("--title"), QStringLiteral("Poema")});
    EXPECT_EQ(lookup.code, 0) << lookup.err.toStdString();
    EXPECT_TRUE(lookup.out.contains("\"genre\":\"Tango\"")) << lookup.out.toStdString();
}

TEST_F(OutsideFilesCli, FilesThatWouldRunForeverAreRefused)
{
    const QString hostile = file(QStringLiteral("evening.db"));
    make_sqlite_file(
        hostile,
        (std::string("CREATE TABLE sessions (id INTEGER PRIMARY KEY, dj_name TEXT, venue TEXT, "
                     "milonga_name TEXT, started_at TEXT, ended_at TEXT);"
                     "INSERT INTO sessions (started_at) VALUES ('2024-05-18 21:30:05');"
                     "CREATE TABLE tandas (id INTEGER PRIMARY KEY);") +
         ENDLESS_TRACKS_VIEW)
            .c_str(),
        true);
    const QStringList before = listing();
    struct Case {
        const char* name;
        QStringList args;
    };
    const Case cases[] = {
        {"session summary", {QStringLiteral("session"), QStringLiteral("summary"), hostile}},
        {"session export",
         {QStringLiteral("session"), QStringLiteral("export"), hostile, QStringLiteral("--format"),
          QStringLiteral("csv"), QStringLiteral("--output"), m_dir.filePath(QStringLiteral("a"))}},
        {"lookup in it as a cache",
         {QStringLiteral("djdb"), QStringLiteral("--traktor-cache"), hostile,
          QStringLiteral("--title"), QStringLiteral("Poema")}},
        {"import into it",
         {QStringLiteral("djdb"), QStringLiteral("import-html"), EXPORT_FIXTURE,
          QStringLiteral("--cache"), hostile}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_refused(run_soravel_cli(c.args), "holds a view (tracks)");
        EXPECT_EQ(listing(), before);
    }
}

// A batch source without line breaks (a device, a log gone wrong) must not be held whole: the
// over-long line is skipped and reported, the lines after it still resolve, and the run fails.
TEST_F(OutsideFilesCli, AnOverlongBatchLineIsSkippedAndTheRestResolved)
{
    static const StoreRow rows[] = {
        {1, "Poema", "Francisco Canaro", R"(["Roberto Maida"])", "tango", "Tango", "1935-10-12",
         1935, "3:05"},
    };
    const QString store = file(QStringLiteral("recordings.db"));
    write_store(store, rows);
    const QString source = file(QStringLiteral("source"));
    write_file(source + QStringLiteral("/title.csv"), "title\nPoema\n");
    write_file(source + QStringLiteral("/orchestra.csv"), "orchestra\nFrancisco Canaro\n");
    write_file(source + QStringLiteral("/singer.csv"), "singer\nRoberto Maida\n");
    write_file(source + QStringLiteral("/exceptions.csv"), "title;artist;action;payload\n");
    const QString batch = file(QStringLiteral("batch.tsv"));
    write_file(batch, QByteArray(300 * 1024, 'x') + "\nPoema\tFrancisco Canaro\n" +
                          QByteArray(70 * 1024, 'y'));

    const CliRun run = run_soravel_cli({QStringLiteral("resolve"), QStringLiteral("--batch"), batch,
                                        QStringLiteral("--store"), store, QStringLiteral("--source"),
                                        source, QStringLiteral("--no-user-data")});
    EXPECT_EQ(run.code, 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("line 1 of ")) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("line 3 of ")) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("is longer than 64 KiB; skipped")) << run.err.toStdString();
    const QList<QByteArray> lines = run.out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 1) << run.out.left(400).toStdString();
    EXPECT_TRUE(lines.front().contains("\"record_id\":1")) << run.out.left(400).toStdString();
}

} // namespace
