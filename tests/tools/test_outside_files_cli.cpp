// The command line over files that come from elsewhere: missing sources, session files, hostile
// databases. Each must end with a message and a failing exit code, and leave the file as it was.

#include "soravel/session/database.h"

#include "cli_process.h"
#include "sqlite_files.h"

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

} // namespace
