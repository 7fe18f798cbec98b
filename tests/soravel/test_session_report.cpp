/*
 * Checks the HTML session report at three levels: the string that build_html_report returns, the
 * file that export_html writes, and the page's script running in a browser. Most tests feed the
 * list from evening(), or a small variation of it, to the builder and search the resulting markup
 * for fragments. The file tests share a fixture with a temporary directory; make_session stores
 * the same evening in a database, so the exported page can be held to the same figures. Expected
 * counts, widths and orders are worked out by hand from evening(), so a change to its rows must be
 * carried through the tests.
 */
#include "soravel/session/database.h"
#include "soravel/session/export.h"
#include "soravel/session/report.h"
#include "soravel/session/schema.h"

#include "metadata/error.h"
#include "printers.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace soravel;

namespace {

// The evening starts at 21:00, so minute 180 is midnight and minute 185 is 00:05 on the next date.
// That gives the later entries a smaller hour but a later moment.
const QDateTime START(QDate(2024, 5, 18), QTime(21, 0));
// Passed in as the report's creation time, which keeps the footer predictable: the page must end
// with 2024-05-19 01:02.
const QDateTime GENERATED(QDate(2024, 5, 19), QTime(1, 2));

// Tanda 0 with song number 0 stands for a song outside any tanda, and the listing shows it as 0.0.
// A year of 0 is a present value and differs from an absent one, yet the report must leave both
// out of the decades.
LogEntry song(int minute, int tanda, int number, const char* genre, const char* orchestra,
              const char* title, std::optional<int> year = {}, QStringList singers = {})
{
    LogEntry e;
    e.time = START.addSecs(60 * minute);
    e.tanda_number = tanda;
    e.song_in_tanda = number;
    e.genre = QString::fromUtf8(genre);
    e.orchestra = QString::fromUtf8(orchestra);
    e.title = QString::fromUtf8(title);
    e.year = year;
    e.singers = std::move(singers);
    return e;
}

// Sets no tanda number, orchestra, year or singers, so those fields keep the defaults of LogEntry.
LogEntry cortina(int minute, const char* title = "")
{
    LogEntry e;
    e.time = START.addSecs(60 * minute);
    e.is_cortina = true;
    e.genre = QStringLiteral("cortina");
    e.title = QString::fromUtf8(title);
    return e;
}

// An evening across midnight: a tanda-less opening song, two tango tandas without a cortina
// between them, a cortina, a vals tanda after midnight.
std::vector<LogEntry> evening()
{
    // Each oddity serves a check: the title with markup and both kinds of quotes tests escaping,
    // year 0 tests the blank year cell, the vals without an orchestra must not get a bar, and the
    // step from tanda 1 to 2 without a cortina needs a separator. Positions matter too, since
    // tests address the cortina as index 4 and the first song after midnight as index 5.
    return {
        song(0, 0, 0, "tango", "Carlos Di Sarli", "Bahía Blanca", 1957),
        song(3, 1, 1, "tango", "Juan D'Arienzo", "Pensalo bien", 1938, {QStringLiteral("Echagüe")}),
        song(6, 1, 2, "tango", "Juan D'Arienzo", "<b>Bold</b> & \"quoted\" 'single'", 0),
        song(9, 2, 1, "tango", "Aníbal Troilo", "Toda mi vida", 1941,
             {QStringLiteral("Fiorentino"), QStringLiteral("Marino")}),
        cortina(12, "Cortina <i>"),
        song(185, 3, 1, "vals", "", "Lágrimas y sonrisas", 1940),
        song(188, 3, 2, "vals", "Juan D'Arienzo", "Valsecito"),
    };
}

// Every field holds a character that HTML has to escape: angle brackets, an ampersand or double
// quotes.
const SessionHeader HEADER{QStringLiteral("DJ <Ana>"), QStringLiteral("Salón & Co"),
                           QStringLiteral("La \"Viruta\"")};

// The body rows of the track listing, one string each.
QStringList body_rows(const QString& html)
{
    // Starting at the tbody tag keeps the heading row out of the result. If either tag is missing
    // the list is empty, and the callers' size assertions stop the test before any row is indexed.
    const qsizetype begin = html.indexOf(QLatin1String("<tbody id=\"tbody\">"));
    const qsizetype end = html.indexOf(QLatin1String("</tbody>"));
    if (begin < 0 || end < begin)
        return {};
    QStringList rows;
    // The lazy match ends at the nearest closing tr, so two rows never merge into one. The dot has
    // to match line breaks as well, or a row spread over several lines would be lost.
    static const QRegularExpression row(QStringLiteral("<tr[^>]*>.*?</tr>"),
                                        QRegularExpression::DotMatchesEverythingOption);
    auto it = row.globalMatch(html.mid(begin, end - begin));
    while (it.hasNext())
        rows << it.next().captured(0);
    return rows;
}

// Returns the value of the nth match, counted from 0 in text order, or a null string when there
// are too few. With the default of 0 the result comes from the outermost or leftmost tag carrying
// the attribute, so callers depend on the order of the markup within a row.
QString attribute(const QString& cell_html, const char* name, int nth = 0)
{
    // The name goes into the pattern unescaped, so it must hold no regular expression characters.
    // Only values in double quotes are found.
    const QRegularExpression re(QString::fromLatin1(name) + QStringLiteral("=\"([^\"]*)\""));
    auto it = re.globalMatch(cell_html);
    for (int i = 0; it.hasNext(); ++i) {
        const QRegularExpressionMatch m = it.next();
        if (i == nth)
            return m.captured(1);
    }
    return QString();
}

} // namespace

TEST(SessionReport, ListsEveryEntryOnce)
{
    const std::vector<LogEntry> entries = evening();
    const QString html = build_html_report(entries, HEADER, GENERATED);
    const QStringList rows = body_rows(html);
    // Has to be fatal: the loop below indexes rows and cases by the position of the entry.
    ASSERT_EQ(rows.size(), static_cast<qsizetype>(entries.size()));

    // One case per entry of evening(), in the same order. The row class says how the row is set
    // off from the one before, and the cell gives the tanda as sort key and as visible number:
    // song 2 of tanda 1 has key 1 and text 1.2.
    struct Case {
        const char* row_class;
        const char* tanda_cell; // empty for a cortina
        const char* badge;
    };
    const Case cases[] = {
        {"", "<td data-sort=\"0\">0.0</td>", "badge-tango\">Tango"},
        {"sep", "<td data-sort=\"1\">1.1</td>", "badge-tango"}, // after the tanda-less song
        {"", "<td data-sort=\"1\">1.2</td>", "badge-tango"},
        {"sep", "<td data-sort=\"2\">2.1</td>", "badge-tango"}, // new tanda, no cortina between
        {"cort", "", "badge-cortina\">Cortina"},
        {"", "<td data-sort=\"3\">3.1</td>", "badge-vals\">Vals"},
        {"", "<td data-sort=\"3\">3.2</td>", "badge-vals"},
    };
    for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(rows[i].toStdString());
        EXPECT_EQ(attribute(rows[i], "class"), QString::fromLatin1(cases[i].row_class));
        EXPECT_TRUE(rows[i].contains(QString::fromUtf8(cases[i].tanda_cell)));
        EXPECT_TRUE(rows[i].contains(QString::fromUtf8(cases[i].badge)));
        // The angle brackets are not format letters, so they pass through unchanged and the
        // pattern yields text such as >21:03<. This ties the time to a cell's whole content.
        EXPECT_TRUE(rows[i].contains(entries[i].time.toString(QStringLiteral(">HH:mm<"))));
    }
    EXPECT_TRUE(rows[0].contains(QStringLiteral("<td data-sort=\"1957\">1957</td>")));
    EXPECT_TRUE(rows[2].contains(QStringLiteral("<td data-sort=\"\"></td>"))); // year 0
    EXPECT_TRUE(rows[3].contains(QStringLiteral("<td>Fiorentino, Marino</td>")));
    EXPECT_TRUE(rows[4].contains(QStringLiteral("<td colspan=\"4\">Cortina &lt;i&gt;</td>")));

    // A cortina without a title is still shown.
    std::vector<LogEntry> untitled = evening();
    // Index 4 is the cortina; with its title gone the row must fall back to a fixed label.
    untitled[4].title.clear();
    EXPECT_TRUE(body_rows(build_html_report(untitled, HEADER, GENERATED))[4].contains(
        QStringLiteral("[Cortina]")));
}

TEST(SessionReport, TimeSortsByTheMomentAcrossMidnight)
{
    const std::vector<LogEntry> entries = evening();
    const QStringList rows = body_rows(build_html_report(entries, HEADER, GENERATED));
    ASSERT_EQ(rows.size(), static_cast<qsizetype>(entries.size()));
    qint64 previous = 0;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].toStdString());
        bool ok = false;
        // The time cell comes first in the row, so the first data-sort is its key and not the
        // tanda's. A missing or non-numeric key leaves ok false and stops the test.
        const qint64 key = attribute(rows[i], "data-sort").toLongLong(&ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(key, entries[static_cast<size_t>(i)].time.toSecsSinceEpoch());
        EXPECT_GT(key, previous); // 00:05 after 23:50, although its hour is smaller
        previous = key;
    }
    EXPECT_TRUE(rows[5].contains(QStringLiteral(">00:05<")));
}

TEST(SessionReport, EscapesEverySessionText)
{
    const QString html = build_html_report(evening(), HEADER, GENERATED);
    // The search covers the whole page, not just the session's texts, so the template itself
    // cannot use bare b or i tags without failing here.
    for (const char* raw : {"<b>", "</b>", "<i>", "<Ana>", "\"Viruta\"", "'single'", "Salón & Co"})
        EXPECT_FALSE(html.contains(QString::fromUtf8(raw))) << raw;
    // The exact entities also catch double escaping: if the ampersand were replaced after the
    // angle brackets, &lt; would turn into &amp;lt; and the first string would not be found.
    for (const char* shown :
         {"&lt;b&gt;Bold&lt;/b&gt; &amp; &quot;quoted&quot; &#39;single&#39;",
          "<h1>La &quot;Viruta&quot;</h1>", "<strong>DJ:</strong> DJ &lt;Ana&gt;",
          "<strong>Venue:</strong> Salón &amp; Co", "Juan D&#39;Arienzo"})
        EXPECT_TRUE(html.contains(QString::fromUtf8(shown))) << shown;
}

TEST(SessionReport, LoadsNothingFromElsewhere)
{
    // Both page variants are covered, the full report and the one for an empty list.
    for (const QString& html : {build_html_report(evening(), HEADER, GENERATED),
                                build_html_report({}, HEADER, GENERATED)}) {
        const QString lower = html.toLower();
        // These are plain substring searches over the lower-cased page, so they apply to the
        // inline script and styles as well. Even a script comment starting with two slashes would
        // fail.
        for (const char* reference : {"http", "src=", "<link", "@import", "url(", "//"})
            EXPECT_FALSE(lower.contains(QString::fromLatin1(reference))) << reference;
        EXPECT_EQ(lower.count(QLatin1String("<script")), lower.count(QLatin1String("</script>")));
    }
}

TEST(SessionReport, HeadAndFigures)
{
    const QString html = build_html_report(evening(), HEADER, GENERATED);
    // The figures follow from evening(): tandas 1, 2 and 3 make 3, since tanda 0 is not counted on
    // this card; 7 entries less the cortina make 6 tracks; the duration runs from the first start
    // to the last, 21:00 to 00:08, which is 188 minutes.
    for (const char* expected : {
             "<html lang=\"en\">",
             "<meta charset=\"utf-8\">",
             "<title>Soravel Session — May 18, 2024</title>",
             "<strong>Date:</strong> May 18, 2024 &nbsp; 21:00 – 00:08",
             "<div class=\"card-val\">3</div><div class=\"card-lbl\">Tandas</div>",
             "<div class=\"card-val\">6</div><div class=\"card-lbl\">Tracks</div>",
             "<div class=\"card-val\">188\u2009min</div><div class=\"card-lbl\">Duration</div>",
             "placeholder=\"Search tracks, orchestras, years…\"",
             "<th data-col=\"0\">Time</th><th data-col=\"1\">Tanda</th>",
             "<th data-col=\"6\">Singers</th>",
             "<div class=\"footer\">Generated by Soravel · 2024-05-19 01:02</div>",
         })
        EXPECT_TRUE(html.contains(QString::fromUtf8(expected))) << expected;

    // Genres count distinct tandas, tanda 0 among them: tango 3 (0, 1, 2), vals 1.
    const qsizetype genres = html.indexOf(QLatin1String("Genre Breakdown"));
    const qsizetype orchestras = html.indexOf(QLatin1String("Top Orchestras"));
    const qsizetype decades = html.indexOf(QLatin1String("Decade Distribution"));
    const qsizetype listing = html.indexOf(QLatin1String("Track Listing"));
    // The sections are cut out below by the distance between neighbouring headings, so the order
    // has to hold before any slice is taken.
    ASSERT_TRUE(genres > 0 && orchestras > genres && decades > orchestras && listing > decades);
    // Splitting at the bar marker leaves the text before the first bar at index 0. Bars therefore
    // start at index 1, and two genres give three pieces.
    const QStringList genre_bars =
        html.mid(genres, orchestras - genres).split(QLatin1String("class=\"bar-row\""));
    ASSERT_EQ(genre_bars.size(), 3);
    EXPECT_TRUE(genre_bars[1].contains(QStringLiteral(">Tango</div>")));
    EXPECT_TRUE(genre_bars[1].contains(QStringLiteral("fill-tango\" style=\"width:100%\"")));
    EXPECT_TRUE(genre_bars[1].contains(QStringLiteral("<div class=\"bar-cnt\">3</div>")));
    // Widths are relative to the largest count in the section: tango has 3 and fills the bar, vals
    // has 1, and 1 of 3 becomes 33 percent.
    EXPECT_TRUE(genre_bars[2].contains(QStringLiteral("fill-vals\" style=\"width:33%\"")));

    // Orchestras by song count, equal counts in order of first occurrence; empty ones left out.
    const QStringList orchestra_bars =
        html.mid(orchestras, decades - orchestras).split(QLatin1String("class=\"bar-row\""));
    // Three bars plus the leading piece. D'Arienzo has three songs, Di Sarli and Troilo one each,
    // and the vals with an empty orchestra adds none.
    ASSERT_EQ(orchestra_bars.size(), 4);
    EXPECT_TRUE(orchestra_bars[1].contains(QStringLiteral("Juan D&#39;Arienzo</div>")));
    EXPECT_TRUE(orchestra_bars[2].contains(QStringLiteral(">Carlos Di Sarli</div>")));
    EXPECT_TRUE(orchestra_bars[3].contains(QStringLiteral("fill-default\" style=\"width:33%\"")));

    // Decades ascending; year 0 and absent years count nowhere.
    const QString decade_block = html.mid(decades, listing - decades);
    // The years 1938, 1940, 1941 and 1957 fall into three decades. The 1940s hold two songs, the
    // highest count, so theirs is the bar at full width.
    EXPECT_EQ(decade_block.count(QLatin1String("class=\"bar-row\"")), 3);
    const qsizetype d30 = decade_block.indexOf(QLatin1String(">1930s<"));
    const qsizetype d40 = decade_block.indexOf(QLatin1String(">1940s<"));
    const qsizetype d50 = decade_block.indexOf(QLatin1String(">1950s<"));
    EXPECT_TRUE(d30 > 0 && d40 > d30 && d50 > d40);
    EXPECT_TRUE(decade_block.contains(QStringLiteral("fill-decade\" style=\"width:100%\"")));
}

TEST(SessionReport, OptionalPartsAndDurations)
{
    // The two cases differ in everything optional at once: the length, the years and the header
    // texts.
    struct Case {
        const char* label;
        int last_second; // seconds after the start of the last entry
        bool with_years;
        SessionHeader header;
        QStringList present;
        QStringList absent;
    };
    // Durations are cut to whole minutes but never below one: 40 seconds shows 1 min, and 61
    // minutes 59 seconds shows 61, not 62. With an empty header the heading falls back to a fixed
    // title, the DJ becomes a dash and the venue line disappears.
    const Case cases[] = {
        {"40 seconds",
         40,
         true,
         HEADER,
         {QStringLiteral(">1\u2009min<"), QStringLiteral("Decade Distribution")},
         {}},
        {"61 minutes 59 seconds",
         61 * 60 + 59,
         false,
         SessionHeader{},
         {QStringLiteral(">61\u2009min<"), QStringLiteral("<h1>Soravel Session</h1>"),
          QStringLiteral("<strong>DJ:</strong> —<br><strong>Date:")},
         {QStringLiteral("Decade Distribution"), QStringLiteral("Venue:")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Both songs start at minute 0 and the second is then moved to set the duration. Only the
        // first has a year, so resetting that one is enough to remove the decade section.
        std::vector<LogEntry> entries = {song(0, 1, 1, "milonga", "A", "x", 1940),
                                         song(0, 1, 2, "milonga", "A", "y")};
        entries.back().time = START.addSecs(c.last_second);
        if (!c.with_years)
            entries.front().year.reset();
        const QString html = build_html_report(entries, c.header, GENERATED);
        for (const QString& p : c.present)
            EXPECT_TRUE(html.contains(p)) << p.toStdString();
        for (const QString& a : c.absent)
            EXPECT_FALSE(html.contains(a)) << a.toStdString();
        EXPECT_TRUE(html.contains(QStringLiteral("badge-milonga\">Milonga")));
    }
}

TEST(SessionReport, EmptyReport)
{
    // A list holding nothing but cortinas counts as empty too: what matters is whether there is a
    // song, not whether there are entries.
    for (const std::vector<LogEntry>& entries :
         {std::vector<LogEntry>{}, std::vector<LogEntry>{cortina(0), cortina(3)}}) {
        const QString html = build_html_report(entries, HEADER, GENERATED);
        EXPECT_TRUE(html.contains(QStringLiteral("<h1>No session data</h1>")));
        EXPECT_TRUE(html.contains(QStringLiteral("Start recording a session first.")));
        EXPECT_TRUE(html.contains(QStringLiteral("#1b1712")));
        EXPECT_FALSE(html.contains(QStringLiteral("<table")));
    }
}

namespace {

// Gives each test its own temporary directory for the database, the exported pages and the browser
// profile. Nothing is shared between tests except the environment variables, which SetUp points at
// the new directory every time.
class SessionReportFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so no path is ever built from an
        // invalid directory.
        ASSERT_TRUE(m_dir.isValid());
        qputenv("SORAVEL_DATA_DIR", m_dir.filePath(QStringLiteral("data")).toUtf8());
        qputenv("SORAVEL_CONFIG_DIR", m_dir.filePath(QStringLiteral("config")).toUtf8());
    }

    // A closed session file holding the evening's rows.
    QString make_session()
    {
        const QString file = m_dir.filePath(QStringLiteral("session.db"));
        SessionFactoryPtr factory = init_db(file);
        SessionDb db = factory->handle();
        // Ids are read from the session and tanda objects after their insert, so the order is
        // fixed: the session first, then a tanda, then the tracks that refer to them.
        db.write([&] {
            Session session;
            session.dj_name = HEADER.dj_name;
            session.venue = HEADER.venue;
            session.milonga_name = HEADER.milonga_name;
            session.started_at = format_timestamp(START);
            db.insert_session(session);
            // Maps the tanda number of the log to the id of its database row. The two need not be
            // equal.
            std::map<int, qint64> tandas;
            for (const LogEntry& e : evening()) {
                Track t;
                t.session_id = session.id;
                // The opening song with tanda 0 is stored without a tanda id or order, and must
                // still come out of the export as a row.
                if (e.tanda_number > 0) {
                    // The first song of a tanda creates its row and lends it genre and start time;
                    // later songs find the number in the map and reuse the id.
                    if (!tandas.count(e.tanda_number)) {
                        Tanda tanda;
                        tanda.session_id = session.id;
                        tanda.genre = e.genre;
                        tanda.name = e.genre;
                        tanda.started_at = format_timestamp(e.time);
                        db.insert_tanda(tanda);
                        tandas[e.tanda_number] = tanda.id;
                    }
                    t.tanda_id = tandas[e.tanda_number];
                    t.order_in_tanda = e.song_in_tanda;
                }
                t.title = e.title;
                t.orchestra = e.orchestra;
                t.genre = e.genre;
                t.year = e.year;
                t.singers = encode_string_list(e.singers);
                t.is_cortina = e.is_cortina;
                t.played_at = format_timestamp(e.time);
                db.insert_track(t);
            }
        });
        // Closing comes before the path is handed out because the export test takes a snapshot of
        // the file's bytes and compares it later.
        factory->close();
        return file;
    }

    // A file that cannot be opened reads as empty, so an export that wrote nothing fails at the
    // check for the doctype.
    QByteArray read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Deletes the directory and all files in it when the fixture is destroyed, after each test.
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(SessionReportFile, ExportsFromTheFileWithoutChangingIt)
{
    const QString file = make_session();
    const QByteArray before = read(file);
    const QString out = m_dir.filePath(QStringLiteral("report.html"));
    // The target already holds 100000 bytes of x. Export must replace the content entirely; an
    // overwrite without truncation could leave a tail, which the search for nine x in a row would
    // reveal.
    QFile stale(out);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write(QByteArray(100000, 'x'));
    stale.close();

    export_html(file, out);
    // Compared before get_session opens the file again, so the result speaks for the export by
    // path alone.
    EXPECT_EQ(read(file), before);
    const QString html = QString::fromUtf8(read(out));
    EXPECT_TRUE(html.startsWith(QStringLiteral("<!DOCTYPE html>")));
    EXPECT_FALSE(html.contains(QLatin1Char('x') + QStringLiteral("xxxxxxxx")));
    EXPECT_EQ(body_rows(html).size(), 7);
    EXPECT_TRUE(html.contains(QStringLiteral("<h1>La &quot;Viruta&quot;</h1>")));

    // The same page from a handle, but for the footer's time.
    SessionDb db = get_session(file);
    const QString from_handle = m_dir.filePath(QStringLiteral("handle.html"));
    export_html(db, from_handle);
    // export_html takes no creation time, so two calls may fall into different minutes. Removing
    // the footer text from both pages leaves only what depends on the session.
    const QRegularExpression footer(QStringLiteral("Generated by Soravel · [0-9: -]+"));
    EXPECT_EQ(QString::fromUtf8(read(from_handle)).replace(footer, QString()),
              QString(html).replace(footer, QString()));

    // A missing source must raise an error and must not be created as an empty database, which the
    // next check confirms.
    EXPECT_THROW(export_html(m_dir.filePath(QStringLiteral("missing.db")), out), Error);
    EXPECT_FALSE(QFile::exists(m_dir.filePath(QStringLiteral("missing.db"))));
    EXPECT_THROW(export_html(file, m_dir.filePath(QStringLiteral("no/such/dir/r.html"))), Error);
    // An existing file with the right extension is not enough; content that is no database has to
    // raise an error too.
    const QString not_db = m_dir.filePath(QStringLiteral("notes.db"));
    QFile notes(not_db);
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("not a database at all, just some text that is long enough to look like a file");
    notes.close();
    EXPECT_THROW(export_html(not_db, out), Error);
}

// The page's own script, run by a real browser: sorting and searching work offline.
TEST_F(SessionReportFile, ScriptSortsAndSearchesInABrowser)
{
    QString browser;
    for (const char* name : {"chromium", "chromium-browser", "google-chrome"}) {
        // Gives an empty string when the name is not on PATH, so the first name found wins and an
        // empty result after the loop means that none was.
        browser = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!browser.isEmpty())
            break;
    }
    if (browser.isEmpty())
        GTEST_SKIP() << "no Chromium on PATH";

    QString html = build_html_report(evening(), HEADER, GENERATED);
    // Clicks the Time header twice (descending), then the Tanda header once (ascending, stable),
    // then searches; records each order in the page before the browser dumps it.
    const QString driver = QStringLiteral(R"(<script>
var th = document.querySelectorAll('th');
function order() {
  return Array.prototype.map.call(document.getElementById('tbody').rows,
    function (r) { return r.cells[0].textContent; }).join(',');
}
var log = [];
th[0].click(); th[0].click(); log.push(order() + '|' + th[0].className);
th[1].click(); log.push(order() + '|' + th[0].className + '|' + th[1].className);
var s = document.getElementById('srch');
s.value = 'ARIENZO'; s.dispatchEvent(new Event('input'));
log.push(Array.prototype.filter.call(document.getElementById('tbody').rows,
  function (r) { return r.style.display !== 'none'; }).length);
s.value = ''; s.dispatchEvent(new Event('input'));
log.push(Array.prototype.filter.call(document.getElementById('tbody').rows,
  function (r) { return r.style.display !== 'none'; }).length);
document.title = 'RESULT[' + log.join(';') + ']';
</script>
</body>)");
    // The driver goes in just before the closing tag, so the table has been parsed by the time it
    // runs. It brings its own closing body tag to make up for the one replaced.
    html.replace(QStringLiteral("</body>"), driver);
    const QString page = m_dir.filePath(QStringLiteral("page.html"));
    QFile file(page);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(html.toUtf8());
    // Closing flushes the page to disk before the browser process opens it.
    file.close();

    // Headless as root (no sandbox), a fresh profile, and nothing that reaches out: the page is
    // local and the test must pass on a machine without a network.
    QProcess chromium;
    chromium.start(browser,
                   {QStringLiteral("--headless"), QStringLiteral("--no-sandbox"),
                    QStringLiteral("--disable-gpu"), QStringLiteral("--disable-quic"),
                    QStringLiteral("--no-first-run"),
                    QStringLiteral("--disable-background-networking"),
                    QStringLiteral("--disable-component-update"), QStringLiteral("--disable-sync"),
                    QStringLiteral("--user-data-dir=") + m_dir.filePath(QStringLiteral("profile")),
                    QStringLiteral("--dump-dom"), QStringLiteral("file://") + page});
    ASSERT_TRUE(chromium.waitForStarted(30000)) << chromium.errorString().toStdString();
    ASSERT_TRUE(chromium.waitForFinished(120000)) << "the browser did not finish";
    const QString dom = QString::fromUtf8(chromium.readAllStandardOutput());
    // RESULT[ occurs twice in the dump, in the title and in the driver's own source, and the first
    // match is the title in the head. Had the driver stopped early, the source text would match
    // instead; it splits into two pieces at its semicolon, and the size check for four fails.
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("RESULT\\[([^\\]]*)\\]")).match(dom);
    ASSERT_TRUE(m.hasMatch()) << chromium.readAllStandardError().toStdString();
    const QStringList log = m.captured(1).split(QLatin1Char(';'));
    ASSERT_EQ(log.size(), 4);
    // By the moment, not the leading hour: the two rows after midnight sort last ascending,
    // first descending.
    EXPECT_EQ(log[0], QStringLiteral("00:08,00:05,21:12,21:09,21:06,21:03,21:00|desc"));
    // Tanda numbers ascending; rows of one tanda and the cortina's empty key keep their order
    // (from the descending time order they were in).
    EXPECT_EQ(log[1], QStringLiteral("21:12,21:00,21:06,21:03,21:09,00:08,00:05||asc"));
    // The upper-case query has to find D'Arienzo in mixed case: the rows at 21:03, 21:06 and
    // 00:08.
    EXPECT_EQ(log[2], QStringLiteral("3"));
    // Clearing the query brings back every row, the cortina included.
    EXPECT_EQ(log[3], QStringLiteral("7"));
}
