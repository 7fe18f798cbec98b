#include "metadata/json.h"
#include "soravel/session/database.h"
#include "soravel/session/export.h"
#include "soravel/session/report.h"
#include "soravel/session/schema.h"

#include "cli_process.h"
#include "printers.h"
#include "test_files.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <SQLiteCpp/SQLiteCpp.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

using namespace soravel;

namespace {

// The same, in a process that may not make any file grow by a byte: a write fails as it fails on
// a full disk.
CliRun run_cli_on_full_disk(const QStringList& args)
{
    return run_process(QStringLiteral("/bin/sh"),
                       QStringList{QStringLiteral("-c"),
                                   QStringLiteral("trap '' XFSZ; ulimit -f 0; exec \"$0\" \"$@\""),
                                   QStringLiteral(SORAVEL_CLI_PATH)} +
                           args);
}

QByteArray read_all(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class SessionCli : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        qputenv("SORAVEL_DATA_DIR", m_dir.filePath(QStringLiteral("data")).toUtf8());
        qputenv("SORAVEL_CONFIG_DIR", m_dir.filePath(QStringLiteral("config")).toUtf8());
        m_file = m_dir.filePath(QStringLiteral("Friday & <Co>.db"));
        make_session();
        // A modification time in the past, so that any write would show.
        set_modified(m_file, QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5)));
        m_bytes = read_all(m_file);
        m_mtime = QFileInfo(m_file).lastModified();
    }

    // A finished evening: a tango tanda, a cortina, a vals tanda and a tanda-less import.
    void make_session()
    {
        SessionFactoryPtr factory = init_db(m_file);
        SessionDb db = factory->handle();
        db.write([&] {
            Session session;
            session.dj_name = QStringLiteral("Ana");
            session.venue = QStringLiteral("Salón");
            session.milonga_name = QStringLiteral("La \"Viruta\"");
            session.started_at = QStringLiteral("2024-05-18 21:00:00.000000");
            session.ended_at = QStringLiteral("2024-05-19 01:30:00.000000");
            db.insert_session(session);
            qint64 tanda_id = 0;
            int minute = 0;
            for (const char* genre : {"tango", "tango", "cortina", "vals", "vals", "loose"}) {
                const QString g = QString::fromUtf8(genre);
                const QString time = QStringLiteral("2024-05-18 21:%1:00.000000")
                                         .arg(minute += 3, 2, 10, QLatin1Char('0'));
                if (g != u"cortina" && g != u"loose" &&
                    (tanda_id == 0 || db.tanda(tanda_id)->genre != g)) {
                    Tanda tanda;
                    tanda.session_id = session.id;
                    tanda.genre = g;
                    tanda.name = g;
                    tanda.started_at = time;
                    db.insert_tanda(tanda);
                    tanda_id = tanda.id;
                }
                Track t;
                t.session_id = session.id;
                t.title = QStringLiteral("Tema <%1>").arg(minute);
                t.orchestra = QStringLiteral("Orquesta, \"Típica\"");
                t.genre = g == u"loose" ? QStringLiteral("milonga") : g;
                t.is_cortina = g == u"cortina";
                t.singers = QStringLiteral("[\"Ana\"]");
                t.year = 1940 + minute;
                t.file_path = QStringLiteral("/music/%1.flac").arg(minute);
                t.played_at = time;
                if (g != u"loose")
                    t.tanda_id = tanda_id;
                if (!t.is_cortina && t.tanda_id)
                    t.order_in_tanda = db.next_order_in_tanda(tanda_id);
                db.insert_track(t);
            }
        });
        factory->close();
    }

    void expect_file_unchanged()
    {
        EXPECT_EQ(read_all(m_file), m_bytes);
        EXPECT_EQ(QFileInfo(m_file).lastModified(), m_mtime);
    }

    QString path(const char* name) const { return m_dir.filePath(QString::fromUtf8(name)); }

    QTemporaryDir m_dir;
    QString m_file;
    QByteArray m_bytes;
    QDateTime m_mtime;
};

} // namespace

TEST_F(SessionCli, SummaryPrintsOneJsonObject)
{
    const CliRun run =
        run_soravel_cli({QStringLiteral("session"), QStringLiteral("summary"), m_file});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.endsWith('\n'));
    EXPECT_EQ(run.out.count('\n'), 1);
    const auto o = metadata::parse_json(run.out);
    ASSERT_TRUE(o && o->is_object()) << run.out.toStdString();
    EXPECT_EQ(metadata::json_text(o->at("path")), m_file);
    // Scripts read the line as it is: keys in this order, UTF-8 as is, no blanks.
    const QByteArray rest = run.out.mid(run.out.indexOf(",\"dj_name\""));
    EXPECT_EQ(rest, QByteArray(",\"dj_name\":\"Ana\",\"venue\":\"Sal\xC3\xB3n\","
                               "\"milonga_name\":\"La \\\"Viruta\\\"\","
                               "\"started_at\":\"2024-05-18T21:00:00\","
                               "\"ended_at\":\"2024-05-19T01:30:00\",\"tanda_count\":2,"
                               "\"track_count\":5}\n"));
    expect_file_unchanged();
}

TEST_F(SessionCli, ExportsEveryFormatLikeTheLibrary)
{
    struct Case {
        const char* format;
        void (*library)(const QString&, const QString&);
    };
    const Case cases[] = {
        {"csv", export_csv},
        {"txt", export_text},
        {"m3u8", export_m3u8},
        {"html", export_html},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const QString format = QString::fromUtf8(c.format);
        const QString expected_path = m_dir.filePath(QStringLiteral("expected.") + format);
        c.library(m_file, expected_path);
        const QString out = m_dir.filePath(QStringLiteral("out dir/export.") + format);
        QDir().mkpath(QFileInfo(out).absolutePath());
        write_file(out, "an older export, to be replaced");

        const CliRun run =
            run_soravel_cli({QStringLiteral("session"), QStringLiteral("export"), m_file,
                             QStringLiteral("--format"), format, QStringLiteral("--output"), out});
        ASSERT_EQ(run.code, 0) << run.err.toStdString();
        QByteArray expected = read_all(expected_path);
        QByteArray written = read_all(out);
        ASSERT_FALSE(expected.isEmpty());
        if (format == u"html") {
            // The page carries the minute it was generated.
            const QRegularExpression footer(QStringLiteral("Generated by Soravel · [0-9: -]+"));
            QString page = QString::fromUtf8(written);
            EXPECT_TRUE(page.startsWith(QStringLiteral("<!DOCTYPE html>")));
            EXPECT_TRUE(page.contains(QStringLiteral("<h1>La &quot;Viruta&quot;</h1>")));
            EXPECT_EQ(page.count(QStringLiteral("<tr class=")), 6);
            EXPECT_TRUE(page.trimmed().endsWith(QStringLiteral("</html>")));
            written = page.replace(footer, QString()).toUtf8();
            expected = QString::fromUtf8(expected).replace(footer, QString()).toUtf8();
        }
        EXPECT_EQ(written, expected) << written.toStdString();
    }
    expect_file_unchanged();
}

TEST_F(SessionCli, RefusesBadRequests)
{
    const QString missing = path("missing.db");
    const QString out = path("out.csv");
    struct Case {
        const char* label;
        QStringList args;
        int code; // expected exit code
    };
    const QString session = QStringLiteral("session");
    const QString exp = QStringLiteral("export");
    const QString fmt = QStringLiteral("--format");
    const QString output = QStringLiteral("--output");
    const Case cases[] = {
        {"unknown format", {session, exp, m_file, fmt, QStringLiteral("pdf"), output, out}, 2},
        {"missing output", {session, exp, m_file, fmt, QStringLiteral("csv")}, 2},
        {"unknown option",
         {session, exp, m_file, fmt, QStringLiteral("csv"), QStringLiteral("--to"), out},
         2},
        {"missing file", {session, exp, missing, fmt, QStringLiteral("csv"), output, out}, 1},
        {"missing file, html",
         {session, exp, missing, fmt, QStringLiteral("html"), output, out},
         1},
        {"summary of a missing file", {session, QStringLiteral("summary"), missing}, 1},
        {"unwritable output",
         {session, exp, m_file, fmt, QStringLiteral("html"), output, path("no/such/dir/r.html")},
         1},
        {"output onto the session file",
         {session, exp, m_file, fmt, QStringLiteral("csv"), output, m_file},
         1},
        {"output onto its side file",
         {session, exp, m_file, fmt, QStringLiteral("txt"), output,
          m_file + QStringLiteral("-wal")},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const CliRun run = run_soravel_cli(c.args);
        EXPECT_EQ(run.code, c.code);
        EXPECT_FALSE(run.err.trimmed().isEmpty());
        EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
        EXPECT_FALSE(QFile::exists(out));
        EXPECT_FALSE(QFile::exists(missing));
        expect_file_unchanged();
    }
    // A read-only reader of a WAL file may leave an empty log beside it, never a written one.
    EXPECT_EQ(QFileInfo(m_file + QStringLiteral("-wal")).size(), 0);
}

TEST_F(SessionCli, AFullDiskLeavesThePreviousExport)
{
    // A reader of a file in write-ahead-log mode writes its shared-memory file; without the log,
    // only the export's own write meets the full disk.
    const QString session = path("rollback journal.db");
    ASSERT_TRUE(QFile::copy(m_file, session));
    {
        SQLite::Database db(session.toStdString(), SQLite::OPEN_READWRITE);
        db.exec("PRAGMA journal_mode = DELETE");
    }
    for (const char* format : {"csv", "txt", "m3u8", "html"}) {
        SCOPED_TRACE(format);
        const QString out = m_dir.filePath(QStringLiteral("export.") + QString::fromUtf8(format));
        write_file(out, "last week's export");
        const CliRun run =
            run_cli_on_full_disk({QStringLiteral("session"), QStringLiteral("export"), session,
                                  QStringLiteral("--format"), QString::fromUtf8(format),
                                  QStringLiteral("--output"), out});
        EXPECT_EQ(run.code, 1);
        EXPECT_TRUE(run.err.contains("Cannot write")) << run.err.toStdString();
        EXPECT_EQ(read_all(out), "last week's export");
        expect_file_unchanged();
    }
    const QStringList left = QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden);
    for (const QString& name : left) {
        EXPECT_FALSE(name.startsWith(QStringLiteral("export.")) && name.count(u'.') > 1)
            << "a half-written export was left: " << name.toStdString();
    }
}

TEST_F(SessionCli, RefusesATargetThatIsNotAnExportFile)
{
    const QString fifo = path("pipe.csv");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // A device of our own (the null device), so that a wrong replace harms only the test folder.
    const QString device = path("device.csv");
    const bool have_device =
        ::mknod(QFile::encodeName(device).constData(), S_IFCHR | 0600, makedev(1, 3)) == 0;
    const QString device_link = path("device-link.csv");
    if (have_device) {
        ASSERT_TRUE(QFile::link(device, device_link));
    }
    const QString folder = path("folder.csv");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString session_link = path("session-link.csv");
    ASSERT_TRUE(QFile::link(m_file, session_link));
    struct Case {
        const char* label;
        QString output;
        const char* reason;
    };
    const Case cases[] = {
        {"a device", device, "not a regular file"},
        {"a link to a device", device_link, "not a regular file"},
        {"a FIFO", fifo, "not a regular file"},
        {"a folder", folder, "not a regular file"},
        {"the session file", m_file, "session file"},
        {"a link to the session file", session_link, "session file"},
        {"its rollback journal", m_file + QStringLiteral("-journal"), "session file"},
        {"its write-ahead log", m_file + QStringLiteral("-wal"), "session file"},
        {"its shared memory", m_file + QStringLiteral("-shm"), "session file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (!have_device && (c.output == device || c.output == device_link))
            continue; // creating a device node needs privileges
        for (const char* format : {"csv", "html"}) {
            SCOPED_TRACE(format);
            const CliRun run =
                run_soravel_cli({QStringLiteral("session"), QStringLiteral("export"), m_file,
                                 QStringLiteral("--format"), QString::fromUtf8(format),
                                 QStringLiteral("--output"), c.output});
            EXPECT_EQ(run.code, 1);
            EXPECT_TRUE(run.err.contains(c.reason)) << run.err.toStdString();
            expect_file_unchanged();
        }
    }
    if (have_device) {
        EXPECT_FALSE(QFileInfo(device).isFile());
        EXPECT_TRUE(QFileInfo(device_link).isSymLink());
    }
    EXPECT_FALSE(QFileInfo(fifo).isFile());
    EXPECT_TRUE(QFileInfo(session_link).isSymLink());
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_FALSE(QFileInfo::exists(m_file + QStringLiteral("-journal")));
}
