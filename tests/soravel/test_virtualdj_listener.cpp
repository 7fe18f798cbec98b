/*
 * Exercises the VirtualDJ listener from three sides: the parsing of history playlists, the
 * decoding of HTTP bodies, and the running listener in its file and HTTP modes. The parser and
 * decoder tests are mostly tables of input and expected result. The running tests write playlists
 * into a temporary folder or serve answers from a local TCP server, then collect the listener's
 * track and error signals in spies. Progress is synchronised on signals, on a semaphore released
 * by the injected clock, or on requests counted by the server. A test first lets the listener see
 * the starting state and then makes the change it expects to be reported.
 */
#include "soravel/listeners/virtualdj.h"

#include "metadata/error.h"
#include "printers.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStringDecoder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/stat.h>

using namespace soravel;
using namespace std::chrono_literals;

namespace soravel {
// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of
// RawTrack. Without it a failed comparison would print raw bytes instead of the three fields.
inline void PrintTo(const RawTrack& t, std::ostream* os)
{
    *os << "{title=\"" << t.title.toStdString() << "\", artist=\"" << t.artist.toStdString()
        << "\", file_path=\"" << t.file_path.toStdString() << "\"}";
}
} // namespace soravel

namespace {

// Upper limit for one wait, not for a whole test. A passing wait returns as soon as its signal or
// permit arrives, so a generous value costs time only on failure.
constexpr int BOUND_MS = 10000;

// The data directory macro must expand to a string literal, because it is joined with the
// subfolder at compile time.
QString real_file(const char* name)
{
    return QStringLiteral(SORAVEL_TEST_DATA_DIR "/real/virtualdj/") + QString::fromUtf8(name);
}

// Uses EXPECT because a fatal assertion needs a function returning void. If the open fails, the
// test is marked failed and an empty array comes back.
QByteArray read_bytes(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// Replaces the content by default; callers pass Append to extend a file, which also creates it
// when missing. A failed ASSERT leaves just this helper: the test is marked as failed, but its
// caller runs on.
void write_bytes(const QString& path, const QByteArray& bytes,
                 QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Truncate)
{
    QFile file(path);
    // Unbuffered: the whole content reaches the file in one write, as a DJ application does.
    ASSERT_TRUE(file.open(mode | QIODevice::Unbuffered)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// A spy keeps the arguments of each emission as QVariants, so the track is taken out of the first
// one, in order of emission.
std::vector<RawTrack> tracks_of(const QSignalSpy& spy)
{
    std::vector<RawTrack> out;
    for (const auto& args : spy)
        out.push_back(args.at(0).value<RawTrack>());
    return out;
}

// Waits (bounded) until `spy` holds at least `n` emissions.
bool wait_for_count(QSignalSpy& spy, int n)
{
    // A single wait() ends at the next emission, so waiting for several needs the loop, and the
    // bound applies to each emission anew. After a time-out the count is checked once more. wait()
    // also runs the event loop, which the HTTP tests need for their server to answer.
    while (spy.count() < n) {
        if (!spy.wait(BOUND_MS))
            return spy.count() >= n;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// The `#EXTVDJ:` parser

TEST(VirtualDJHistoryEntry, LastEntryOfRealPlaylists)
{
    struct Case {
        const char* file;
        int keep_lines; // 0: the whole file
        bool crlf;      // line breaks rewritten as a Windows installation writes them
        const char* title;
        const char* artist;
        const char* path;
    };
    // The last entry must win, so the whole test playlist yields "Refrigerator" while its first
    // two lines yield "Once More With Feeling". With one line kept, the entry has tags but no path
    // line, and the path is expected to be empty.
    const Case cases[] = {
        {"whatsnowplaying_testplaylist.m3u", 0, false, "Refrigerator", "Bikini Death Race",
         "/SRCROOT/tests/audio/15_Ghosts_II_64kb_orig.flac"},
        {"whatsnowplaying_videos.m3u", 0, false, "My Culture (feat. Robbie Williams & Maxi Jazz)",
         "1 Giant Leap", "/SRCROOT/tests/audio/15_Ghosts_II_64kb_orig.mp3"},
        {"whatsnowplaying_videos.m3u", 0, true, "My Culture (feat. Robbie Williams & Maxi Jazz)",
         "1 Giant Leap", "/SRCROOT/tests/audio/15_Ghosts_II_64kb_orig.mp3"},
        // Only the first track: its entry line carries the file's byte-order mark.
        {"whatsnowplaying_testplaylist.m3u", 2, false, "Once More With Feeling", "ACTORS",
         "/SRCROOT/tests/audio/15_Ghosts_II_64kb_orig.m4a"},
        {"whatsnowplaying_testplaylist.m3u", 1, true, "Once More With Feeling", "ACTORS", ""},
    };
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " lines=" + std::to_string(c.keep_lines) +
                     (c.crlf ? " crlf" : ""));
        QByteArray bytes = read_bytes(real_file(c.file));
        // Guards the premise of the shortened cases: the entry on the first line comes directly
        // after the byte-order mark.
        ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
        if (c.keep_lines > 0) {
            // Starting at -1 makes the first search begin at offset 0. With keep_lines = 2 the
            // loop stops at the second line feed, and truncate(cut + 1) keeps that line feed too.
            // The file must have at least that many lines, since a failed search would set cut
            // back to -1.
            qsizetype cut = -1;
            for (int i = 0; i < c.keep_lines; ++i)
                cut = bytes.indexOf('\n', cut + 1);
            bytes.truncate(cut + 1);
        }
        // Done after the cut, which counts plain line feeds, and it expects none of them to follow
        // a carriage return already.
        if (c.crlf)
            bytes.replace("\n", "\r\n");
        const QString copy = tmp.filePath(QStringLiteral("copy.m3u"));
        write_bytes(copy, bytes);

        const auto entry = last_history_entry(read_history_text(copy));
        ASSERT_TRUE(entry.has_value());
        EXPECT_EQ(entry->title, QString::fromUtf8(c.title));
        EXPECT_EQ(entry->artist, QString::fromUtf8(c.artist));
        EXPECT_EQ(entry->file_path, QString::fromUtf8(c.path));
        // The key is the entry line exactly as VirtualDJ wrote it, without the mark.
        EXPECT_TRUE(entry->key.startsWith(QStringLiteral("#EXTVDJ:<filesize>")));
        // Finding the key inside the raw content shows that it was not rebuilt or normalised from
        // the parsed tags.
        EXPECT_TRUE(QString::fromUtf8(bytes).contains(entry->key));
    }
}

// Pins down how an entry is read from text alone. The last marker line counts, the path is the
// next line that is neither blank nor a comment, and tag values lose their surrounding blanks. An
// entry still counts when title, artist or path is missing.
TEST(VirtualDJHistoryEntry, LastEntryOfText)
{
    struct Case {
        const char* name;
        const char* text; // UTF-8
        const char* title;
        const char* artist;
        const char* path;
        const char* key = nullptr; // checked when given
    };
    const Case cases[] = {
        {"comment line between entry and path",
         "#EXTVDJ:<artist>Juan D'Arienzo</artist><title>La Cumparsita</title>\n"
         "#EXTINF:180,ignored\n\n  /music/cumparsita.mp3  \n",
         "La Cumparsita", "Juan D'Arienzo", "/music/cumparsita.mp3",
         "#EXTVDJ:<artist>Juan D'Arienzo</artist><title>La Cumparsita</title>"},
        {"history line without title, Windows path",
         "#EXTVDJ:<time>21:03</time><lastplaytime>1718000000</lastplaytime>"
         "<filesize>4512</filesize>\r\nC:\\Music\\07 - Milonga de prueba.mp3\r\n",
         "Milonga de prueba", "", "C:\\Music\\07 - Milonga de prueba.mp3"},
        {"parenthesis after the number", "#EXTVDJ:<artist>X</artist>\n/m/12) Vals ejemplo.flac\n",
         "Vals ejemplo", "X", "/m/12) Vals ejemplo.flac"},
        {"four digits are a year, not a track number", "#EXTVDJ:\n/m/1942 Tango.mp3\n",
         "1942 Tango", "", "/m/1942 Tango.mp3"},
        {"four digits before a separator stay too", "#EXTVDJ:\n/m/1234 - Poema.mp3\n",
         "1234 - Poema", "", "/m/1234 - Poema.mp3"},
        {"nothing but a number and a separator", "#EXTVDJ:\nD:\\t\\05 -.mp3\n", "05 -", "",
         "D:\\t\\05 -.mp3"},
        {"en dash", "#EXTVDJ:\n/a/3 \xE2\x80\x93 Poema.mp3\n", "Poema", "",
         "/a/3 \xE2\x80\x93 Poema.mp3"},
        {"em dash and full stops, blank before the number",
         "#EXTVDJ:\n/a/1.mp3\n#EXTVDJ:<artist>B</artist>\n/b/ 03.\xE2\x80\x94. Nostalgias.ogg\n",
         "Nostalgias", "B", "/b/ 03.\xE2\x80\x94. Nostalgias.ogg"},
        {"only the last extension goes", "#EXTVDJ:\n/m.x/01 - A.b.flac\n", "A.b", "",
         "/m.x/01 - A.b.flac"},
        {"old Mac line breaks, last of several entries",
         "#EXTVDJ:<artist>A</artist><title>One</title>\r/a/1.mp3\r"
         "#EXTVDJ:<artist>B</artist><title>Two</title>\r/b/2.mp3",
         "Two", "B", "/b/2.mp3"},
        {"entry without a path line", "/a/1.mp3\n#EXTVDJ:<title> Uno </title>\n#comment\n", "Uno",
         "", ""},
        {"no title and no path", "#EXTVDJ:<artist>Solo</artist>", "", "Solo", ""},
        {"tags are case-sensitive, an unclosed title is absent",
         "#EXTVDJ:<Artist>Upper</Artist><artist></artist><title>Broken\n/x/02. Desde el alma.mp3\n",
         "Desde el alma", "", "/x/02. Desde el alma.mp3"},
        {"shortest match, raw ampersand",
         "#EXTVDJ:<title>Milonga & Co</title><remix>Club</remix><title>Other</title>"
         "<artist>  Di Sarli  </artist>\n/m/x.mp3\n",
         "Milonga & Co", "Di Sarli", "/m/x.mp3"},
        {"indented entry line, key trimmed", "   #EXTVDJ:<title>T</title>  \n/p.mp3\n", "T", "",
         "/p.mp3", "#EXTVDJ:<title>T</title>"},
        {"byte-order mark before the only entry", "\xEF\xBB\xBF#EXTVDJ:<title>T</title>\n", "T", "",
         "", "#EXTVDJ:<title>T</title>"},
        {"Unicode line separator", "#EXTVDJ:<title>T</title>\xE2\x80\xA8/u/p.mp3", "T", "",
         "/u/p.mp3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto entry = last_history_entry(QString::fromUtf8(c.text));
        ASSERT_TRUE(entry.has_value());
        EXPECT_EQ(entry->title, QString::fromUtf8(c.title));
        EXPECT_EQ(entry->artist, QString::fromUtf8(c.artist));
        EXPECT_EQ(entry->file_path, QString::fromUtf8(c.path));
        if (c.key) {
            EXPECT_EQ(entry->key, QString::fromUtf8(c.key));
        }
    }

    // The marker has to open its line. In the last text it appears once without its colon inside
    // another comment, and once after "# ", and neither makes an entry. Empty text has no entry
    // either, which is a normal result and not an error.
    for (const char* text : {"", "#EXTM3U\n/a/1.mp3\n", "#EXTINF:1,EXTVDJ\n# #EXTVDJ:\n"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(last_history_entry(QString::fromUtf8(text)).has_value());
    }
}

TEST(VirtualDJHistoryEntry, HistoryTextIsTolerantUtf8)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString file = tmp.filePath(QStringLiteral("2024-06-01.m3u"));
    // A Latin-1 byte in the title must neither make the file unreadable nor lose the accent.
    write_bytes(file, "\xEF\xBB\xBF#EXTVDJ:<title>Caf\xE9</title><artist>Pugliese</artist>\n");
    // The text must begin with the marker itself, so the byte-order mark is gone before parsing.
    // The lone byte E9 followed by "<" is not valid UTF-8 and is expected to come out as the
    // Latin-1 letter.
    const QString text = read_history_text(file);
    EXPECT_TRUE(text.startsWith(QStringLiteral("#EXTVDJ:")));
    EXPECT_EQ(last_history_entry(text)->title, QStringLiteral("Caf\u00E9"));

    // Both a missing file and a folder must raise Error. An empty text instead would look like a
    // playlist without entries.
    EXPECT_THROW(read_history_text(tmp.filePath(QStringLiteral("missing.m3u"))), Error);
    EXPECT_THROW(read_history_text(tmp.path()), Error);
}

TEST(VirtualDJHistoryEntry, HistoryTextComesOnlyFromARegularFile)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString fifo = tmp.filePath(QStringLiteral("fifo.m3u"));
    // Creates the FIFO without opening either end, so an attempt to open it for reading in the
    // usual blocking way would wait for a writer.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString device = tmp.filePath(QStringLiteral("device.m3u"));
    // The path is a symbolic link, so the check has to judge what the link points to. The link
    // itself lies in an ordinary folder and has an ordinary playlist name.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), device));
    // A FIFO nobody writes to would block the listener's thread, a device never end.
    for (const QString& file : {fifo, device}) {
        SCOPED_TRACE(file.toStdString());
        // A plain try block is used because the message matters as well as the type: it must show
        // that the file was refused for its kind, not for some other read error. ADD_FAILURE
        // covers the case where nothing is thrown.
        try {
            read_history_text(file);
            ADD_FAILURE() << "read";
        } catch (const Error& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("not a regular file")))
                << e.what();
        }
    }
}

TEST(VirtualDJHistoryEntry, HistoryFolderAndDailyFile)
{
    DjAppFolders folders{QStringLiteral("/home/dj"), QStringLiteral("/home/dj/.local/share")};
    EXPECT_EQ(virtualdj_history_dir(folders),
              QStringLiteral("/home/dj/.local/share/VirtualDJ/History"));
    // Month and day are padded to two digits, so 9 March 2024 becomes "2024-03-09.m3u". The
    // listener finds today's playlist by this name.
    EXPECT_EQ(history_file_for(QStringLiteral("/h"), QDate(2024, 3, 9)),
              QStringLiteral("/h/2024-03-09.m3u"));
}

TEST(VirtualDJHttpBody, DecodesDeclaredOrGuessedCharset)
{
    struct Case {
        const char* name;
        QByteArray body;
        QByteArray content_type;
        QString text;
    };
    // A declared charset is tried first; when it is unknown or does not fit the bytes, the body is
    // decoded as if nothing had been declared. One bad byte decides for the whole body: in
    // "Caf\xC3" the sequence is incomplete, so C3 becomes the Latin-1 letter U+00C3. The literal
    // with the byte-order mark is split because a following "A" would be read as another digit of
    // the hex escape.
    std::vector<Case> cases = {
        {"declared UTF-8", "Caf\xC3\xA9", "text/plain; charset=utf-8", QStringLiteral("Caf\u00E9")},
        {"declared Latin-1", "Caf\xE9", "text/plain; charset=ISO-8859-1",
         QStringLiteral("Caf\u00E9")},
        {"quoted, other case", "Caf\xC3\xA9", "text/plain; Charset=\"UTF-8\"",
         QStringLiteral("Caf\u00E9")},
        {"undeclared UTF-8", "Caf\xC3\xA9", "text/plain", QStringLiteral("Caf\u00E9")},
        {"undeclared Latin-1", "Caf\xE9", "", QStringLiteral("Caf\u00E9")},
        {"declared UTF-8 but is not", "Caf\xE9", "text/plain;charset=utf-8",
         QStringLiteral("Caf\u00E9")},
        {"UTF-8 cut short", "Caf\xC3", "text/plain", QStringLiteral("Caf\u00C3")},
        {"unknown charset name", "Caf\xC3\xA9", "text/plain; charset=x-no-such",
         QStringLiteral("Caf\u00E9")},
        {"byte-order mark dropped",
         "\xEF\xBB\xBF"
         "A - B",
         "text/plain", QStringLiteral("A - B")},
    };
    // Which extra charsets Qt can decode depends on how it was built, so this case joins the table
    // only where windows-1252 is available. There byte 96 is an en dash, while in Latin-1 it is a
    // control character.
    if (QStringDecoder("windows-1252").isValid())
        cases.push_back({"Windows dash", "A \x96 B", "", QStringLiteral("A \u2013 B")});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode_http_body(c.body, c.content_type), c.text);
    }
}

// ---------------------------------------------------------------------------------------------
// File mode

QString entry_text(int n)
{
    // One arg() call replaces every %1, so all fields carry the same number. The width of 2 is a
    // minimum: 4 becomes "04" and 150 stays "150". The entry ends with a line break after its
    // path, so entries can be joined directly.
    return QStringLiteral("#EXTVDJ:<time>21:%1</time><lastplaytime>17180%1</lastplaytime>"
                          "<filesize>1000</filesize><artist>Orquesta %1</artist>"
                          "<title>Tango %1</title><songlength>180.0</songlength>\r\n"
                          "C:\\Tango\\%1.mp3\r\n")
        .arg(n, 2, 10, QLatin1Char('0'));
}

// The report expected for entry_text(n). Both must pad the number alike, and the fields are given
// in the order title, artist, file path.
RawTrack track(int n)
{
    const QString nn = QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
    return RawTrack{QStringLiteral("Tango ") + nn, QStringLiteral("Orquesta ") + nn,
                    QStringLiteral("C:\\Tango\\") + nn + QStringLiteral(".mp3")};
}

// Runs a listener on a temporary history folder with a clock the test controls. The clock doubles
// as a probe: each time the listener asks for the date, the semaphore gains a permit, which lets
// settle() follow the loop from outside.
class VirtualDJFileMode : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        // The folder is named here but not created. Each test decides whether it exists before
        // start() or appears later.
        m_dir = m_tmp.filePath(QStringLiteral("History"));
        m_listener = std::make_unique<VirtualDJListener>(m_settings);
        m_listener->set_history_dir(m_dir);
        // The date is copied under the lock, and the permit is released after the lock is gone.
        // The permit therefore marks the beginning of a look, not its end, and settle() counts on
        // that.
        m_listener->set_clock([this] {
            QDate date;
            {
                std::lock_guard lock(m_date_mutex);
                date = m_today;
            }
            m_looks.release();
            return date;
        });
    }

    // Also runs after a failed ASSERT has left a test early, so the loop has ended before the
    // temporary folder and the clock's state are destroyed.
    void TearDown() override { m_listener->stop(); }

    // `watch_wait` long: only the file-system watcher can wake the loop in time.
    void start(std::chrono::milliseconds watch_wait = 20ms)
    {
        // Timings are handed over before start() and again on each restart. The recheck of 10 ms
        // keeps tests short in which the folder appears late.
        VirtualDJTimings timings;
        timings.watch_wait = watch_wait;
        timings.folder_recheck = 10ms;
        m_listener->set_timings(timings);
        m_listener->start();
    }

    void set_today(QDate date)
    {
        // The listener's loop may be calling the clock at this very moment, so the date is changed
        // under the same mutex that the clock takes.
        std::lock_guard lock(m_date_mutex);
        m_today = date;
    }

    // Builds the name with the function under test, so that test and listener agree on the file;
    // its format is checked separately with fixed values.
    QString file_for(QDate date) const { return history_file_for(m_dir, date); }

    void append(QDate date, const QString& text)
    {
        write_bytes(file_for(date), text.toUtf8(), QIODevice::WriteOnly | QIODevice::Append);
    }

    // Returns once the listener has looked at today's file twice after this call, so everything
    // written before the call has been read. Each look is provoked by a new file in the folder,
    // which also wakes a loop that would otherwise wait long for its next look.
    bool settle()
    {
        // Discards permits from earlier looks, which would otherwise be mistaken for looks made
        // after this call.
        m_looks.tryAcquire(m_looks.available());
        // The first permit shows only that a look has begun. As the loop makes one look after the
        // other, the second permit shows that the first look is finished, reading included.
        for (int i = 0; i < 2; ++i) {
            // The growing number gives each poke a new name, so each one changes the folder's
            // content. The history folder must exist by now. The names do not match a daily
            // playlist, so the "x" inside is not taken for history.
            write_bytes(QDir(m_dir).filePath(QStringLiteral("poke-%1").arg(++m_pokes)), "x");
            if (!m_looks.tryAcquire(1, BOUND_MS))
                return false;
        }
        return true;
    }

    QTemporaryDir m_tmp;
    QString m_dir;
    // The clock's state outlives the listener that reads it.
    std::mutex m_date_mutex;
    // A fixed date keeps the file names the same on whatever day the tests run; the read failure
    // test looks for "2024-06-01.m3u" in a message.
    QDate m_today{2024, 6, 1};
    QSemaphore m_looks;
    int m_pokes = 0;
    VirtualDJListenerConfig m_settings; // file mode by default
    // Declared last, so it is destroyed first, before the members its clock callback uses.
    std::unique_ptr<VirtualDJListener> m_listener;
};

TEST_F(VirtualDJFileMode, ReportsOnlyNewEntriesWokenByTheWatcher)
{
    const QDate day = m_today;
    ASSERT_TRUE(QDir().mkpath(m_dir));
    append(day, QStringLiteral("#EXTM3U\r\n") + entry_text(1));
    QSignalSpy tracks(m_listener.get(), &BaseListener::track_changed);
    QSignalSpy errors(m_listener.get(), &BaseListener::error);

    // A minute between looks: only the watcher can make these reports arrive within the bound.
    start(60s);
    // Without this pause entry 2 could be appended before the first look, and would then itself
    // count as the entry playing at start.
    ASSERT_TRUE(settle()); // the entry that was playing at start is not news
    append(day, entry_text(2));
    ASSERT_TRUE(wait_for_count(tracks, 1));

    // The same content written again is not a new entry.
    write_bytes(file_for(day), read_bytes(file_for(day)));
    // Gives the listener the chance to report entry 2 wrongly a second time. Such a duplicate
    // would appear in the final list.
    ASSERT_TRUE(settle());
    append(day, entry_text(3));
    ASSERT_TRUE(wait_for_count(tracks, 2));

    // A new run remembers what the last one reported and what is playing now.
    m_listener->stop();
    start(60s);
    // Entry 3 is the newest one at the restart and has been reported already, so the new run has
    // to take it as known before entry 4 arrives.
    ASSERT_TRUE(settle());
    append(day, entry_text(4));
    ASSERT_TRUE(wait_for_count(tracks, 3));

    // Comparing the whole sequence also catches surplus reports, which waiting for a count would
    // let through.
    EXPECT_EQ(tracks_of(tracks), (std::vector<RawTrack>{track(2), track(3), track(4)}));
    EXPECT_EQ(errors.count(), 0);
}

TEST_F(VirtualDJFileMode, FolderAndFileThatAppearLate)
{
    QSignalSpy tracks(m_listener.get(), &BaseListener::track_changed);
    QSignalSpy errors(m_listener.get(), &BaseListener::error);
    // Neither the folder nor the file exists yet, and the listener must accept that without
    // reporting an error.
    start();
    ASSERT_TRUE(QDir().mkpath(m_dir));
    ASSERT_TRUE(settle()); // watching the folder; today's file does not exist yet

    // A playlist without any entry yet reports nothing; its first entry is news.
    append(m_today, QStringLiteral("#EXTM3U\r\n"));
    // Makes sure the playlist has been seen while empty. Otherwise its header and first entry
    // could be read in one look, and the step from no entry to one would go untested.
    ASSERT_TRUE(settle());
    append(m_today, entry_text(1));
    ASSERT_TRUE(wait_for_count(tracks, 1));

    EXPECT_EQ(tracks_of(tracks), std::vector<RawTrack>{track(1)});
    EXPECT_EQ(errors.count(), 0);
}

TEST_F(VirtualDJFileMode, FollowsTheNewDayAtMidnight)
{
    const QDate evening = m_today;
    const QDate after_midnight = evening.addDays(1);
    ASSERT_TRUE(QDir().mkpath(m_dir));
    append(evening, entry_text(1));
    QSignalSpy tracks(m_listener.get(), &BaseListener::track_changed);
    start();
    ASSERT_TRUE(settle());
    append(evening, entry_text(2));
    ASSERT_TRUE(wait_for_count(tracks, 1));

    set_today(after_midnight);
    // Once the new day's file has been seen to be missing, whatever appears in it later is news.
    // That differs from the start of a run, where an entry already in the file is not reported.
    ASSERT_TRUE(settle()); // the new day's file does not exist yet
    // Yesterday's playlist is no longer looked at; the new day's first entry is reported.
    append(evening, entry_text(3));
    append(after_midnight, entry_text(4));
    ASSERT_TRUE(wait_for_count(tracks, 2));
    append(after_midnight, entry_text(5));
    ASSERT_TRUE(wait_for_count(tracks, 3));

    // Track 3 was added to yesterday's file after the change of day, so its absence shows that the
    // old file was dropped.
    EXPECT_EQ(tracks_of(tracks), (std::vector<RawTrack>{track(2), track(4), track(5)}));
}

TEST_F(VirtualDJFileMode, FollowsAPlaylistRewrittenOrReplaced)
{
    // Each rewrite holds the whole history so far; the watcher alone must notice every one, also
    // after the file was replaced by a new one (a new file under the same name).
    enum class Style { InPlace, Replace };
    ASSERT_TRUE(QDir().mkpath(m_dir));
    const QString file = file_for(m_today);
    // Entry 0 is the one playing at start. It is not expected as a report, so the expected tracks
    // begin at 1.
    QString history = QStringLiteral("#EXTM3U\r\n") + entry_text(0);
    write_bytes(file, history.toUtf8());
    QSignalSpy tracks(m_listener.get(), &BaseListener::track_changed);
    start(60s);
    ASSERT_TRUE(settle());

    std::vector<RawTrack> expected;
    // The order covers a replacement after a rewrite, a rewrite after a replacement and two
    // replacements in a row. A watch still tied to the old file would miss the step that follows a
    // replacement.
    const Style styles[] = {Style::Replace, Style::InPlace, Style::Replace, Style::Replace,
                            Style::InPlace};
    int n = 0;
    for (Style style : styles) {
        ++n;
        SCOPED_TRACE(n);
        history += entry_text(n);
        if (style == Style::InPlace) {
            write_bytes(file, history.toUtf8());
        } else {
            // Prepared outside the history folder, so that writing it does not wake the watcher.
            // It lies in the same temporary tree, which lets the rename put it in place in one
            // step.
            const QString next = m_tmp.filePath(QStringLiteral("next.m3u"));
            write_bytes(next, history.toUtf8());
            // std::filesystem::rename overwrites an existing target, whereas QFile::rename refuses
            // to.
            std::filesystem::rename(next.toStdString(), file.toStdString());
        }
        expected.push_back(track(n));
        // Waiting within each round keeps two changes from being picked up by a single look, so
        // the watcher has to notice each one.
        ASSERT_TRUE(wait_for_count(tracks, n));
    }
    EXPECT_EQ(tracks_of(tracks), expected);
}

TEST_F(VirtualDJFileMode, NeverReportsAHalfWrittenEntry)
{
    ASSERT_TRUE(QDir().mkpath(m_dir));
    append(m_today, entry_text(1));
    QSignalSpy tracks(m_listener.get(), &BaseListener::track_changed);
    start();
    ASSERT_TRUE(settle());

    const QString whole = entry_text(2);
    // The first "Tango" is in the title tag, so the first part ends with "<title>Tan". Its artist
    // tag is already complete, and a hasty look would find an entry by "Orquesta 02" without a
    // title.
    const qsizetype cut = whole.indexOf(QStringLiteral("Tango")) + 3;
    append(m_today, whole.left(cut));
    // Forces the listener to look at the half entry. Without it both parts could be read together
    // and the case would not be tested.
    ASSERT_TRUE(settle());
    append(m_today, whole.mid(cut));
    ASSERT_TRUE(wait_for_count(tracks, 1));
    EXPECT_EQ(tracks_of(tracks), std::vector<RawTrack>{track(2)});

    // The same while a writer keeps rewriting the file as fast as it can: every report is a
    // whole entry, in the order written, and the last one written is reported last.
    constexpr int LAST = 150;
    // Track 2 has been checked, so it is removed here; the order check below continues from number
    // 2.
    tracks.clear();
    QSignalSpy errors(m_listener.get(), &BaseListener::error);
    // Carries the writer's result to the test's thread, where it is asserted after the join.
    std::atomic<bool> writer_ok{true};
    std::thread writer([&] {
        for (int n = 3; n <= LAST; ++n) {
            // The last few entries only, so each rewrite stays a small single write.
            QString text;
            // Holds up to four entries: 1 to 3 for n = 3, and 147 to 150 for the last round.
            for (int k = std::max(1, n - 3); k <= n; ++k)
                text += entry_text(k);
            // Opening with Truncate empties the file before the new text is written, so the
            // listener may also meet an empty playlist. That must cause neither a report nor an
            // error.
            QFile f(file_for(m_today));
            if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered) ||
                f.write(text.toUtf8()) < 0)
                writer_ok = false;
        }
    });
    writer.join();
    ASSERT_TRUE(writer_ok);
    // The number of reports is not known, because several rewrites can fall between two looks. The
    // loop therefore waits for the last track and fails if no further report comes within the
    // bound.
    while (tracks.isEmpty() || tracks_of(tracks).back() != track(LAST))
        ASSERT_TRUE(tracks.wait(BOUND_MS));

    int previous = 2;
    for (const RawTrack& t : tracks_of(tracks)) {
        // Skips the six characters of "Tango ", so "Tango 07" gives 7. A title without a number
        // gives 0 and fails the order check.
        const int n = t.title.mid(6).toInt();
        SCOPED_TRACE(t.title.toStdString());
        // Strictly greater allows skipped entries but neither repeats nor steps back.
        EXPECT_GT(n, previous);
        EXPECT_EQ(t, track(n));
        previous = n;
    }
    EXPECT_EQ(errors.count(), 0);
}

TEST_F(VirtualDJFileMode, ReadFailureIsReportedAndTheLoopGoesOn)
{
    // Today's "playlist" is a folder: it exists but cannot be read.
    ASSERT_TRUE(QDir().mkpath(file_for(m_today)));
    QSignalSpy tracks(m_listener.get(), &BaseListener::track_changed);
    QSignalSpy errors(m_listener.get(), &BaseListener::error);
    start();
    // The second error shows that the loop survived the first one.
    ASSERT_TRUE(wait_for_count(errors, 2));
    const QString message = errors.at(0).at(0).toString();
    EXPECT_TRUE(message.startsWith(QStringLiteral("VirtualDJ: "))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("2024-06-01.m3u"))) << message.toStdString();

    // The folder has to go before a file can take its name. Entry 1 then counts as new, since no
    // entry had been read from that path before.
    ASSERT_TRUE(QDir(file_for(m_today)).removeRecursively());
    append(m_today, entry_text(1));
    ASSERT_TRUE(wait_for_count(tracks, 1));
    EXPECT_EQ(tracks_of(tracks), std::vector<RawTrack>{track(1)});
}

// ---------------------------------------------------------------------------------------------
// HTTP mode

// A now-playing endpoint on 127.0.0.1 that answers, hangs or hangs up, as the test says.
class TinyHttpServer : public QObject {
    Q_OBJECT
public:
    // HangUp drops a connection as soon as it is accepted, before any request is read. The other
    // two modes first wait for the complete request header.
    enum class Mode { Answer, Hang, HangUp };

    TinyHttpServer()
    {
        connect(&m_server, &QTcpServer::newConnection, this, &TinyHttpServer::accept_all);
    }

    // Port 0 lets the system choose a free port. A test that closes the server passes the old port
    // to come back under the same URL.
    bool listen(quint16 port = 0) { return m_server.listen(QHostAddress::LocalHost, port); }
    void close() { m_server.close(); }
    // Gives 0 once the server is closed, so port and URL must be read while it is listening.
    quint16 port() const { return m_server.serverPort(); }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/nowplaying").arg(port()); }

    void set_mode(Mode mode) { m_mode = mode; }
    // Builds the complete response in advance and switches back to Answer mode. An empty content
    // type leaves the header out, which is how the undeclared charsets are tested. "Connection:
    // close" makes each poll open a new connection.
    void answer(const QByteArray& body,
                const QByteArray& content_type = "text/plain; charset=utf-8", int status = 200,
                const QByteArray& reason = "OK")
    {
        m_mode = Mode::Answer;
        m_response = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
        if (!content_type.isEmpty())
            m_response += "Content-Type: " + content_type + "\r\n";
        m_response += "Content-Length: " + QByteArray::number(body.size()) +
                      "\r\nConnection: close\r\n\r\n" + body;
    }

Q_SIGNALS:
    // Emitted before the answer is written, so it shows that a poll has arrived, not that the
    // listener has handled the answer. The class is defined in a source file, which is why the
    // .moc file is included at the end.
    void request_seen();

private:
    void accept_all()
    {
        // One newConnection signal may stand for several waiting connections, so the queue is
        // emptied until it returns null.
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            if (m_mode == Mode::HangUp) {
                Q_EMIT request_seen();
                // abort() closes the connection at once, without a single byte of an answer.
                socket->abort();
                continue;
            }
            // Each connection has its own buffer, because a request may arrive in several pieces.
            // The lambda shares ownership, so the buffer lives as long as the signal connection.
            auto request = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, request] {
                *request += socket->readAll();
                // The blank line ends the header, and a poll is taken to have no body after it.
                if (!request->contains("\r\n\r\n"))
                    return;
                request->clear();
                Q_EMIT request_seen();
                // Mode and response are read when the request is complete, not when the connection
                // was accepted, so a change by the test applies to connections already open.
                if (m_mode == Mode::Hang)
                    return; // keeps the connection open without a word
                socket->write(m_response);
                // Closes only after the pending response bytes have been sent, unlike abort().
                socket->disconnectFromHost();
            });
        }
    }

    QTcpServer m_server;
    Mode m_mode = Mode::Answer;
    QByteArray m_response;
};

// The server lives on the test's own thread and answers only while a spy wait runs the event loop.
// The test can therefore change the answer between waits without a lock.
class VirtualDJHttpMode : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The mode is set before the listener is built. The URL follows in each test, because the
        // server's port is not known until it listens.
        m_settings.mode = QStringLiteral("http");
        m_listener = std::make_unique<VirtualDJListener>(m_settings);
        VirtualDJTimings timings;
        timings.http_timeout = 300ms;
        timings.http_poll = 10ms;
        m_listener->set_timings(timings);
    }

    void TearDown() override { m_listener->stop(); }

    // Waits until the server has seen `n` more requests (every poll is one request).
    bool wait_for_requests(QSignalSpy& requests, int n)
    {
        // Forgets earlier requests, so that n counts those seen from now on.
        requests.clear();
        return wait_for_count(requests, n);
    }

    TinyHttpServer m_server;
    VirtualDJListenerConfig m_settings;
    std::unique_ptr<VirtualDJListener> m_listener;
};

TEST_F(VirtualDJHttpMode, ReportsEachNewAnswer)
{
    struct Case {
        const char* name;
        QByteArray body;
        QByteArray content_type;
        const char* artist; // null: nothing is reported for this answer
        const char* title = "";
    };
    // The first " - " separates artist from title, so "A - B - C" gives "A" and "B - C", and text
    // without it is all title. An empty artist string is an expected value, while null means no
    // report. Some literals are split so that a following letter "a" is not read as part of the
    // hex escape.
    const Case cases[] = {
        {"artist and title", "Orquesta Ejemplo - Tango de prueba", "text/plain; charset=utf-8",
         "Orquesta Ejemplo", "Tango de prueba"},
        {"the same answer again", "Orquesta Ejemplo - Tango de prueba", "text/plain", nullptr},
        {"only white space", " \r\n\t ", "text/plain", nullptr},
        {"declared Latin-1", "Orquesta T\xEDpica - Caf\xE9 de los Angelitos",
         "text/plain; charset=iso-8859-1", "Orquesta T\xC3\xADpica",
         "Caf\xC3\xA9 de los Angelitos"},
        {"undeclared Latin-1",
         "Carlos Di Sarli - Bah\xED"
         "a Blanca",
         "", "Carlos Di Sarli",
         "Bah\xC3\xAD"
         "a Blanca"},
        {"undeclared UTF-8, padded", "  Francisco Canaro - Poema \xC3\xB1 \r\n", "text/plain",
         "Francisco Canaro", "Poema \xC3\xB1"},
        {"no separator", "Solo un titulo", "text/plain", "", "Solo un titulo"},
        {"first separator splits", "A - B - C", "text/plain", "A", "B - C"},
    };
    ASSERT_TRUE(m_server.listen());
    m_settings.http_url = m_server.url();
    QSignalSpy tracks(m_listener.get(), &BaseListener::track_changed);
    QSignalSpy errors(m_listener.get(), &BaseListener::error);
    QSignalSpy requests(&m_server, &TinyHttpServer::request_seen);
    // Set before start() so that the first poll does not meet an empty response. Unlike an entry
    // already in a playlist at start, this first answer is expected to be reported.
    m_server.answer(cases[0].body, cases[0].content_type);
    m_listener->start();

    std::vector<RawTrack> expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_server.answer(c.body, c.content_type);
        if (c.artist) {
            // The file path stays empty, since the answer carries only artist and title.
            expected.push_back(
                RawTrack{QString::fromUtf8(c.title), QString::fromUtf8(c.artist), {}});
            ASSERT_TRUE(wait_for_count(tracks, int(expected.size())));
        } else {
            // Two polls after the change: the first one was answered with this body.
            ASSERT_TRUE(wait_for_requests(requests, 2));
        }
    }
    // Stop and start again: the answer reported last is not news for the new run.
    m_listener->stop();
    m_listener->start();
    // The server still gives "A - B - C". Two polls of the new run must pass without a report
    // before the answer changes.
    ASSERT_TRUE(wait_for_requests(requests, 2));
    m_server.answer("Osvaldo Pugliese - La yumba");
    expected.push_back(
        RawTrack{QStringLiteral("La yumba"), QStringLiteral("Osvaldo Pugliese"), {}});
    ASSERT_TRUE(wait_for_count(tracks, int(expected.size())));

    EXPECT_EQ(tracks_of(tracks), expected);
    EXPECT_EQ(errors.count(), 0);
}

TEST_F(VirtualDJHttpMode, TransportFailuresAreSilentAndPollingGoesOn)
{
    enum class Failure { Down, HangUp, Slow };
    const struct {
        const char* name;
        Failure failure;
    } cases[] = {{"endpoint down", Failure::Down},
                 {"connection closed without an answer", Failure::HangUp},
                 {"no answer within the time-out", Failure::Slow}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TinyHttpServer server;
        ASSERT_TRUE(server.listen());
        // The address changes after the listener was built, so the test relies on start() using
        // the current setting.
        m_settings.http_url = server.url();
        QSignalSpy tracks(m_listener.get(), &BaseListener::track_changed);
        QSignalSpy errors(m_listener.get(), &BaseListener::error);
        QSignalSpy requests(&server, &TinyHttpServer::request_seen);
        // The body differs for each case. The listener remembers its last report across runs, so a
        // repeated body would be passed over.
        const QByteArray body = QByteArray("Orquesta - ") + c.name;

        if (c.failure == Failure::Down) {
            // Kept before closing, because the closed server no longer knows its port and the
            // listener goes on polling the old address.
            const quint16 port = server.port();
            server.close();
            m_listener->start();
            // Refused connections are not observable from here; give the polls time to fail.
            EXPECT_FALSE(errors.wait(500));
            // Prepared before the port opens again, so the first connection that gets through
            // already receives the track.
            server.answer(body);
            ASSERT_TRUE(server.listen(port));
        } else {
            server.set_mode(c.failure == Failure::HangUp ? TinyHttpServer::Mode::HangUp
                                                         : TinyHttpServer::Mode::Hang);
            // Three requests mean that at least two have failed. With a time-out of 300 ms that
            // takes a little over 0.6 seconds when the server hangs, well within the bound.
            m_listener->start();
            // A new request only comes once the previous one has failed.
            ASSERT_TRUE(wait_for_requests(requests, 3));
            server.answer(body);
        }
        ASSERT_TRUE(wait_for_count(tracks, 1));
        EXPECT_EQ(tracks_of(tracks).front().title, QString::fromUtf8(c.name));
        EXPECT_EQ(errors.count(), 0);
        // Ends polling before this round's server and spies go out of scope.
        m_listener->stop();
    }
}

TEST_F(VirtualDJHttpMode, OtherFailuresAreReportedOnEveryPoll)
{
    ASSERT_TRUE(m_server.listen());
    struct Case {
        const char* name;
        QString url;
        const char* contains;
    };
    // The first case fails in the HTTP status, the second before any request can be sent. Each
    // message must name its cause, and the body "busy" must not be taken for a title.
    const Case cases[] = {
        {"error status", m_server.url(), "503"},
        {"unsupported scheme", QStringLiteral("gopher://127.0.0.1:1/nowplaying"), "gopher"},
    };
    m_server.answer("busy", "text/plain", 503, "Service Unavailable");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_settings.http_url = c.url;
        QSignalSpy tracks(m_listener.get(), &BaseListener::track_changed);
        QSignalSpy errors(m_listener.get(), &BaseListener::error);
        m_listener->start();
        // Three errors from the same cause show that a repeated failure is not suppressed the way
        // a repeated answer is.
        ASSERT_TRUE(wait_for_count(errors, 3));
        // Stopped before the spy is walked through, so no further error is added during the loop.
        m_listener->stop();
        for (const auto& args : errors) {
            const QString message = args.at(0).toString();
            EXPECT_TRUE(message.startsWith(QStringLiteral("VirtualDJ HTTP: ")))
                << message.toStdString();
            EXPECT_TRUE(message.contains(QLatin1String(c.contains))) << message.toStdString();
        }
        EXPECT_EQ(tracks.count(), 0);
    }

    // Once the endpoint answers again, its track is reported.
    m_settings.http_url = m_server.url();
    QSignalSpy tracks(m_listener.get(), &BaseListener::track_changed);
    m_listener->start();
    // Although set after start(), this replaces the 503 before a request is served, because no
    // event loop runs between the two calls.
    m_server.answer("Orquesta Ejemplo - Tango de prueba");
    ASSERT_TRUE(wait_for_count(tracks, 1));
    EXPECT_EQ(tracks_of(tracks).front().artist, QStringLiteral("Orquesta Ejemplo"));
}

} // namespace

#include "test_virtualdj_listener.moc"
