/*
 * Builds small session databases in a temporary folder, exports them as CSV, text, M3U8 and HTML,
 * and compares the resulting bytes with golden copies or literal text. Most tests start at
 * `make_session`, which writes the rows through a `SessionDb` and hands back the file's path. From
 * there an export goes one of two ways: through an open handle, or from the path alone. `FORMATS`
 * pairs both ways with the expected copy, so one loop covers the three formats that have golden
 * files. The later tests turn to refusals: unusable output paths, a full disk, and outputs that
 * are the session's own files.
 */
#include "soravel/session/database.h"
#include "soravel/session/export.h"
#include "soravel/session/report.h"

#include "full_disk.h"
#include "metadata/error.h"
#include "printers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace soravel;

namespace {

// A file that cannot be opened reads as empty, just like an empty one, so a caller that must tell
// them apart has to check for itself.
QByteArray read_all(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// The text and M3U8 files end their lines the platform's way; the expected copies use "\n".
QByteArray platform(QByteArray bytes)
{
#ifdef Q_OS_WIN
    bytes.replace("\n", "\r\n");
#endif
    return bytes;
}

// The CSV copy is compared as stored, because CSV lines end in "\r\n" on every platform; passing
// it through `platform` on Windows would turn that into "\r\r\n".
QByteArray golden(const char* name, bool platform_line_ends)
{
    const QByteArray bytes = read_all(QStringLiteral(SORAVEL_TEST_DATA_DIR "/session_exports/") +
                                      QString::fromUtf8(name));
    return platform_line_ends ? platform(bytes) : bytes;
}

class SessionExportTest : public ::testing::Test {
protected:
    // The folder must exist before the variables point into it. They are set before a test body
    // opens a database, so the data and config folders are temporary ones, not the user's. A
    // failed assertion here keeps the test body from running.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        qputenv("SORAVEL_DATA_DIR", m_dir.filePath(QStringLiteral("data")).toUtf8());
        qputenv("SORAVEL_CONFIG_DIR", m_dir.filePath(QStringLiteral("config")).toUtf8());
    }

    QString path(const QString& name) const { return m_dir.filePath(name); }

    // A session with a tanda-less opening track, a tango tanda, a cortina between tandas, a vals
    // tanda and a late track moved back into the first tanda.
    QString make_session(bool with_rows)
    {
        // The fixed name cannot collide between tests: gtest builds a new fixture for each test,
        // and with it a new temporary folder.
        const QString file = path(QStringLiteral("session.db"));
        SessionDb db = get_session(file);
        db.write([&] {
            Session session;
            session.dj_name = QStringLiteral("Ana");
            session.venue = QStringLiteral("Salón Canning");
            session.milonga_name = QStringLiteral("La Viruta");
            session.started_at = QStringLiteral("2024-05-18 21:00:00.000000");
            // This has to come before the tandas and tracks, which take their `session_id` from
            // `session.id`.
            db.insert_session(session);
            // Without rows the session keeps its header fields alone, which is what the empty
            // exports are checked against.
            if (!with_rows)
                return;
            auto tanda = [&](const char* genre, const char* start) {
                Tanda t;
                t.session_id = session.id;
                t.genre = QString::fromUtf8(genre);
                t.name = t.genre;
                t.started_at = QString::fromUtf8(start);
                db.insert_tanda(t);
                return t.id;
            };
            // `tanda_id` and `order` are given together or both left out; a track without them
            // counts as being outside the tandas.
            auto track = [&](const char* time, std::optional<qint64> tanda_id,
                             std::optional<int> order, const char* title,
                             std::optional<QString> orchestra, std::optional<QString> genre,
                             std::optional<int> year, std::optional<QString> singers,
                             std::optional<QString> file_path, bool cortina = false) {
                Track t;
                t.session_id = session.id;
                t.tanda_id = tanda_id;
                t.order_in_tanda = order;
                t.title = QString::fromUtf8(title);
                t.orchestra = std::move(orchestra);
                t.genre = std::move(genre);
                t.year = year;
                t.singers = std::move(singers);
                t.file_path = std::move(file_path);
                t.is_cortina = cortina;
                t.played_at = QString::fromUtf8(time);
                db.insert_track(t);
            };
            const QString tango = QStringLiteral("tango");
            track("2024-05-18 21:00:00.000000", {}, {}, "Bahía Blanca",
                  QStringLiteral("Carlos Di Sarli"), tango, 1957, std::nullopt,
                  QStringLiteral("/music/bahia.flac"));
            const qint64 first = tanda("tango", "2024-05-18 21:03:05.000000");
            track("2024-05-18 21:03:05.250000", first, 1, "Pensalo bien",
                  QStringLiteral("Juan D'Arienzo"), tango, 1938,
                  QStringLiteral("[\"Alberto Echag\\u00fce\"]"),
                  QStringLiteral("/music/pensalo.flac"));
            // Awkward values on purpose: quotes in the title and a comma in the orchestra, which
            // CSV has to quote, a year of 0, singers that are no JSON, and no file path.
            track("2024-05-18 21:06:10.000000", first, 2, "El \"Chamuyo\"",
                  QStringLiteral("Canaro, Francisco"), tango, 0, QStringLiteral("not json"),
                  std::nullopt);
            track("2024-05-18 21:09:30.000000", {}, {}, "Cortina", std::nullopt, std::nullopt,
                  std::nullopt, std::nullopt, QStringLiteral("/music/cortina.mp3"), true);
            const qint64 second = tanda("vals", "2024-05-18 21:10:00.000000");
            track("2024-05-18 21:10:00.000000", second, 1, "Lágrimas y sonrisas", std::nullopt,
                  QStringLiteral("vals"), 1940, QStringLiteral("[\"A\", \"B\"]"),
                  QStringLiteral("/music/lagrimas.flac"));
            // Played last, at 21:13 after the vals tanda began, yet filed as the third song of the
            // first tanda. Its path is a present but null string, unlike the absent one of "El
            // Chamuyo", and its singers are a valid empty list.
            track("2024-05-18 21:13:00.000000", first, 3, "Nueva", QStringLiteral("Aníbal Troilo"),
                  tango, std::nullopt, QStringLiteral("[]"), QString());
        });
        return file;
    }

    QTemporaryDir m_dir;
};

// One export format with its two entry points and the golden file both must reproduce.
struct Format {
    const char* name;
    void (*from_handle)(SessionDb&, const QString&);
    void (*from_file)(const QString&, const QString&);
    const char* golden;
    bool platform_line_ends;
};

// Each export function is named twice; the type of the member being initialised picks the
// overload, first the one taking a `SessionDb`, then the one taking a path.
const Format FORMATS[] = {
    {"csv", export_csv, export_csv, "session.csv", false},
    {"text", export_text, export_text, "session.txt", true},
    {"m3u8", export_m3u8, export_m3u8, "session.m3u8", true},
};

} // namespace

TEST_F(SessionExportTest, EntriesFollowPlayOrderWithTandaNumbers)
{
    SessionDb db = get_session(make_session(true));
    const std::vector<LogEntry> entries = load_entries(db);
    ASSERT_EQ(entries.size(), 6u);
    // In play order: opening track 0/0, two tangos 1/1 and 1/2, the cortina 0/0, the vals 2/1, and
    // the late track 1/3. Tandas count from 1, and 0 stands for no tanda.
    const int tandas[] = {0, 1, 1, 0, 2, 1};
    const int songs[] = {0, 1, 2, 0, 1, 3};
    for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(entries[i].tanda_number, tandas[i]);
        EXPECT_EQ(entries[i].song_in_tanda, songs[i]);
    }
    EXPECT_EQ(entries[1].singers, QStringList{QStringLiteral("Alberto Echagüe")});
    EXPECT_TRUE(entries[2].singers.isEmpty()); // invalid JSON
    EXPECT_TRUE(entries[3].is_cortina);
    // The cortina was stored without an orchestra; the entry gives an empty string instead.
    EXPECT_EQ(entries[3].orchestra, QString());
}

TEST_F(SessionExportTest, FilesMatchGoldenCopies)
{
    const QString file = make_session(true);
    SessionDb db = get_session(file);
    for (const Format& f : FORMATS) {
        SCOPED_TRACE(f.name);
        const QString out = path(QString::fromUtf8(f.golden));
        QFile stale(out);
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        // An existing file must be replaced, not appended to: the exact comparison below fails if
        // any of this text survives.
        stale.write("stale contents that are longer than nothing at all\n");
        stale.close();
        f.from_handle(db, out);
        const QByteArray expected = golden(f.golden, f.platform_line_ends);
        // A golden copy that is missing reads as empty, so without this check an export that wrote
        // nothing would pass.
        ASSERT_FALSE(expected.isEmpty());
        EXPECT_EQ(read_all(out), expected) << read_all(out).toStdString();
    }
}

TEST_F(SessionExportTest, ReadOnlyExportLeavesSessionFileUnchanged)
{
    const QString file = make_session(true);
    {
        // Opening and closing the database once more before the snapshot keeps whatever that does
        // to the file out of the comparison at the end.
        SessionFactoryPtr factory = init_db(file);
        factory->close();
    }
    const QByteArray before = read_all(file);
    for (const Format& f : FORMATS) {
        SCOPED_TRACE(f.name);
        const QString out = path(QStringLiteral("ro_") + QString::fromUtf8(f.golden));
        f.from_file(file, out);
        EXPECT_EQ(read_all(out), golden(f.golden, f.platform_line_ends));
    }
    // Compared after three exports from the path, so a change made by one of them shows up here.
    EXPECT_EQ(read_all(file), before);
}

TEST_F(SessionExportTest, EmptySession)
{
    SessionDb db = get_session(make_session(false));
    struct Case {
        // A reference is enough, since `FORMATS` has static storage and outlives the cases.
        const Format& format;
        const char* expected;
    };
    const Case cases[] = {
        {FORMATS[0], "Time,Tanda,Song,Genre,Orchestra,Title,Year,Singers\r\n"},
        {FORMATS[1], "Soravel Session \u2014 La Viruta \u00b7 Salón Canning\nDJ: Ana\n\n\n"
                     "Total: 0 tracks \u00b7 0 tandas"},
        {FORMATS[2], "#EXTM3U"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format.name);
        // The three formats share one output name, so each run overwrites the last. The M3U8
        // result is just "#EXTM3U"; leftovers of the longer text export would show behind it.
        const QString out = path(QStringLiteral("empty"));
        c.format.from_handle(db, out);
        EXPECT_EQ(read_all(out),
                  c.format.platform_line_ends ? platform(c.expected) : QByteArray(c.expected));
    }
}

TEST(SessionTextHeader, TitleAndDjLines)
{
    struct Case {
        SessionHeader header;
        const char* first_lines;
    };
    // The members are DJ, venue and milonga name, in that order. With a single name the title has
    // no "·" separator, with none it has no dash either, and a missing DJ is shown as a dash.
    const Case cases[] = {
        {{}, "Soravel Session\nDJ: \u2014\n"},
        {{QStringLiteral("Ana"), QStringLiteral("Club"), QString()},
         "Soravel Session \u2014 Club\nDJ: Ana\n"},
        {{QString(), QString(), QStringLiteral("Práctica")},
         "Soravel Session \u2014 Práctica\nDJ: \u2014\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first_lines);
        const QByteArray text = text_bytes(c.header, {});
        // Just the beginning is compared, because the text goes on after the header even when
        // there are no entries.
        EXPECT_TRUE(text.startsWith(platform(c.first_lines))) << text.toStdString();
    }
}

TEST_F(SessionExportTest, Errors)
{
    SessionDb db = get_session(make_session(false));
    EXPECT_THROW(export_csv(db, path(QStringLiteral("no/such/folder/out.csv"))), Error);
    const QString missing = path(QStringLiteral("missing.db"));
    EXPECT_THROW(export_text(missing, path(QStringLiteral("out.txt"))), Error);
    // SQLite's default way of opening creates a missing database, so a mistyped session path must
    // not leave an empty file behind.
    EXPECT_FALSE(QFile::exists(missing));
}

TEST_F(SessionExportTest, LiveFileExportsWhileRecorderHoldsIt)
{
    const QString file = make_session(true);
    // Nothing uses `live` again, but it has to stay in scope: it keeps the connection open while
    // the export reads the same file by its path.
    SessionDb live = get_session(file); // the recorder's open connection, WAL side files present
    const QString out = path(QStringLiteral("live.csv"));
    export_csv(file, out);
    EXPECT_EQ(read_all(out), golden("session.csv", false));
}

TEST_F(SessionExportTest, AFullDiskLeavesThePreviousExport)
{
    const QString file = make_session(true);
    // A table of its own instead of `FORMATS`, because it also covers HTML, for which there is no
    // golden copy here.
    struct Writer {
        const char* name;
        void (*from_file)(const QString&, const QString&);
    };
    const Writer writers[] = {
        {"session.csv", export_csv},
        {"session.txt", export_text},
        {"session.m3u8", export_m3u8},
        {"session.html", export_html},
    };
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.name);
        const QString out = path(QString::fromUtf8(w.name));
        QFile previous(out);
        ASSERT_TRUE(previous.open(QIODevice::WriteOnly));
        previous.write("last week's export\n");
        previous.close();
        EXPECT_EQ(run_on_full_disk([&] {
                      w.from_file(file, out);
                      return true;
                  }),
                  0);
        // The old export must survive byte for byte, neither truncated nor partly overwritten,
        // although the new one was aimed at the same name.
        EXPECT_EQ(read_all(out), QByteArray("last week's export\n"));
    }
}

// The Milongas tab exports from the open session: the same refusals hold there.
TEST_F(SessionExportTest, AnOpenSessionIsNeverExportedOntoItsOwnFilesOrAFifo)
{
    const QString file = make_session(true);
    SessionDb db = get_session(file); // WAL side files present while it is open
    const QString fifo = path(QStringLiteral("pipe.csv"));
    // A plain blocking open of a FIFO for writing waits for a reader, and there is none here, so
    // an export that opened it before refusing could hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QByteArray before = read_all(file);
    struct Case {
        const char* name;
        QString output;
    };
    const Case cases[] = {
        {"the session file", file},
        {"the same file through another spelling", path(QStringLiteral("./session.db"))},
        {"its write-ahead log", file + QStringLiteral("-wal")},
        {"its shared memory", file + QStringLiteral("-shm")},
        {"its rollback journal", file + QStringLiteral("-journal")},
        {"a FIFO", fifo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(export_csv(db, c.output), Error);
        EXPECT_THROW(export_html(db, c.output), Error);
    }
    EXPECT_EQ(read_all(file), before);
    // `isFile` is true for regular files alone, so this would fail if an export had put an
    // ordinary file in the pipe's place.
    EXPECT_FALSE(QFileInfo(fifo).isFile());
    EXPECT_FALSE(QFile::exists(file + QStringLiteral("-journal")));
    // The handle that was asked for the refused exports must still read its six rows.
    EXPECT_EQ(load_entries(db).size(), 6u);
}

// Whatever a title holds, the export reads it whole from the session file.
TEST_F(SessionExportTest, TitlesAreReadWhole)
{
    // Two titles look like markup or an entity, and the third has a NUL in the middle; a reader
    // stopping there would return just "Antes".
    const QString titles[] = {QStringLiteral("<Intro>"), QStringLiteral("&Co;"),
                              QStringLiteral("Antes") + QChar(u'\0') + QStringLiteral("después")};
    const QString file = path(QStringLiteral("session.db"));
    {
        // The writing handle lives in this block, so the titles are read back below through a
        // newly opened one.
        SessionDb db = get_session(file);
        db.write([&] {
            Session session;
            session.started_at = QStringLiteral("2024-05-18 21:00:00.000000");
            db.insert_session(session);
            int minute = 0;
            for (const QString& title : titles) {
                Track t;
                t.session_id = session.id;
                t.title = title;
                // Gives 21:01, 21:02 and 21:03, so play order equals the order of `titles` and the
                // entries can be compared by index.
                t.played_at = QStringLiteral("2024-05-18 21:%1:00.000000")
                                  .arg(++minute, 2, 10, QLatin1Char('0'));
                db.insert_track(t);
            }
        });
    }
    SessionDb db = get_session(file);
    const std::vector<LogEntry> entries = load_entries(db);
    ASSERT_EQ(entries.size(), std::size(titles));
    for (std::size_t i = 0; i < entries.size(); ++i)
        EXPECT_EQ(entries[i].title, titles[i]) << i;
}
