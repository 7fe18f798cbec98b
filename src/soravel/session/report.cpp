/*
 * Turns the entries and header of a session into one HTML page held in a string, and writes that
 * page to disk. build_html_report first gathers its figures from the songs, shapes them into bars
 * and cards, and then appends the page from top to bottom. Session text enters the markup through
 * escaped, while CSS class names come from fixed sets. The class names and element ids written
 * here must match those in STYLE and SCRIPT, since nothing checks that they do. The export_html
 * functions load the data, build the page and hand it to write_file.
 */
#include "soravel/session/report.h"

#include "metadata/error.h"
#include "metadata/normalize.h"
#include "soravel/session/database.h"
#include "soravel/session/naming.h"

#include <QLocale>

#include <algorithm>
#include <map>
#include <set>

namespace soravel {

using metadata::utf8;

namespace {

// Session texts may hold anything a tag can hold; quotes too, since some land in attributes.
QString escaped(const QString& text)
{
    // Each character is mapped once, so the ampersand of an entity just written is not escaped a
    // second time, as could happen with replacements over the whole text.
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&':
            out += QLatin1String("&amp;");
            break;
        case u'<':
            out += QLatin1String("&lt;");
            break;
        case u'>':
            out += QLatin1String("&gt;");
            break;
        case u'"':
            out += QLatin1String("&quot;");
            break;
        case u'\'':
            out += QLatin1String("&#39;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

// An invalid time gives empty text, so a row without a time shows an empty cell.
QString hour_minute(const QDateTime& time)
{
    return time.toString(QStringLiteral("HH:mm"));
}

// A stored year of 0 counts as no year. Callers check this before they read the optional, which
// may be empty.
bool has_year(const LogEntry& e)
{
    return e.year && *e.year != 0;
}

// One row of a bar chart. The label is plain text that bars_html escapes; fill is a CSS class
// inserted as it is, so it must come from the code and not from a session text.
struct Bar {
    QString label;
    int count = 0;
    QString fill;
};

// Counted keys in the order they were first met.
struct Tally {
    std::vector<std::pair<QString, int>> items;

    void add(const QString& key, int n = 1)
    {
        auto it = std::find_if(items.begin(), items.end(),
                               [&](const auto& item) { return item.first == key; });
        if (it == items.end())
            items.emplace_back(key, n);
        else
            it->second += n;
    }

    // Most first; equal counts keep their first-met order.
    std::vector<std::pair<QString, int>> by_count() const
    {
        // Sorts a copy, so that items keeps its first-met order.
        std::vector<std::pair<QString, int>> sorted = items;
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const auto& a, const auto& b) { return a.second > b.second; });
        return sorted;
    }
};

// Only the three known genres reach the class name, in lower case; any other text is replaced by
// the fallback. With the prefix "fill-", "Vals" gives "fill-vals" and "foxtrot" gives "fill-" plus
// the fallback. This also keeps free text out of an attribute that is written without escaping.
QString genre_class(const QString& genre, const QString& prefix, const QString& fallback)
{
    const QString g = genre.toLower();
    if (g == u"tango" || g == u"vals" || g == u"milonga")
        return prefix + g;
    return prefix + fallback;
}

QString bars_html(const std::vector<Bar>& bars)
{
    if (bars.empty())
        return QString();
    // The largest count in this chart becomes the full width, so bars compare within one chart but
    // not between charts.
    int reference = 0;
    for (const Bar& bar : bars)
        reference = std::max(reference, bar.count);
    QString out;
    for (const Bar& bar : bars) {
        // Integer percent of the largest count, but at least 2 so that a small bar stays visible.
        // With counts 8, 3 and a largest of 8 the widths are 100 and 37; 1 out of 80 would be 1
        // and is raised to 2.
        const int width = std::max(2, reference > 0 ? bar.count * 100 / reference : 0);
        // One arg call with all four values fills the placeholders in a single pass. Chained calls
        // would treat a "%2" inside a label as a placeholder.
        out += QStringLiteral("<div class=\"bar-row\"><div class=\"bar-lbl\" title=\"%1\">%1</div>"
                              "<div class=\"bar-bg\"><div class=\"bar-fill %2\" "
                              "style=\"width:%3%\"></div></div><div class=\"bar-cnt\">%4</div>"
                              "</div>\n")
                   .arg(escaped(bar.label), bar.fill, QString::number(width),
                        QString::number(bar.count));
    }
    return out;
}

QString badge(const QString& genre)
{
    // Cortina has a badge class of its own that genre_class does not know, so it is picked out
    // first. An unknown genre gets the tango colours here, whereas the genre bars give it the
    // default fill; the text shown is still the genre itself.
    const QString g = genre.toLower();
    const QString kind = (g == u"cortina")
                             ? QStringLiteral("badge-cortina")
                             : genre_class(g, QStringLiteral("badge-"), QStringLiteral("tango"));
    return QStringLiteral("<span class=\"badge %1\">%2</span>")
        .arg(kind, escaped(metadata::capitalized(genre)));
}

// Sorting by time must follow the clock across midnight, not the leading hour: the key is the
// moment in seconds.
QString time_cell(const QDateTime& time)
{
    const QString key =
        time.isValid() ? QString::number(time.toSecsSinceEpoch()) : QStringLiteral("0");
    return QStringLiteral("<td data-sort=\"%1\">%2</td>").arg(key, hour_minute(time));
}

// Kept as a raw string so that the backslashes of the CSS escapes for the sort arrows survive. The
// text must stay ASCII, because it is appended through QLatin1String, and must not contain a
// closing style tag, which would end the block early.
const char* const STYLE = R"css(
* { box-sizing: border-box; }
body { background: #1b1712; color: #d4b896; font-family: Georgia, serif; padding: 32px;
       max-width: 1100px; margin: 0 auto; }
h1 { color: #e8b765; font-size: 1.8em; margin: 0 0 8px; }
h2 { color: #c8953e; font-size: 0.95em; text-transform: uppercase; letter-spacing: 0.15em;
     border-bottom: 1px solid #3a2e22; padding-bottom: 6px; margin: 32px 0 16px; }
.meta { color: #796f5e; font-size: 0.9em; line-height: 2; }
.cards { display: flex; flex-wrap: wrap; gap: 16px; }
.card { background: #241d15; border: 1px solid #3a2e22; border-radius: 6px; padding: 16px 24px;
        min-width: 110px; }
.card-val { color: #e8b765; font-size: 2em; font-weight: bold; }
.card-lbl { color: #796f5e; font-size: 0.82em; }
.charts { display: flex; flex-wrap: wrap; gap: 40px; }
.chart { flex: 1; min-width: 260px; }
.bar-row { display: flex; align-items: center; gap: 8px; margin-bottom: 7px; }
.bar-lbl { width: 130px; flex: none; text-align: right; color: #c8a870; font-size: 0.85em;
           white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }
.bar-bg { flex: 1; background: #2a2218; height: 15px; border-radius: 3px; overflow: hidden; }
.bar-fill { height: 100%; min-width: 2px; border-radius: 3px; }
.bar-cnt { color: #796f5e; min-width: 30px; font-size: 0.85em; }
.fill-tango { background: #c8a870; }
.fill-vals { background: #7fd8cc; }
.fill-milonga { background: #e07070; }
.fill-default { background: #e8b765; }
.fill-decade { background: #8080b8; }
.srch { background: #241d15; border: 1px solid #3a2e22; color: #d4b896; width: 100%;
        max-width: 380px; padding: 8px 12px; margin-bottom: 12px; border-radius: 4px;
        font-family: inherit; font-size: 0.9em; }
.srch:focus { outline: none; border-color: #e8b765; }
table { width: 100%; border-collapse: collapse; font-size: 0.87em; }
th { background: #241d15; color: #c8953e; border-bottom: 2px solid #3a2e22; cursor: pointer;
     text-align: left; padding: 8px; user-select: none; white-space: nowrap; }
th:hover { background: #2d2519; }
th::after { content: " \21D5"; color: #3a2e22; }
th.asc::after { content: " \2191"; color: #c8953e; }
th.desc::after { content: " \2193"; color: #c8953e; }
td { border-bottom: 1px solid #241d15; vertical-align: top; padding: 6px 8px; }
tbody tr:hover td { background: #1f1910; }
tr.cort td { color: #4a4438; font-style: italic; }
tr.sep td { border-top: 2px solid #3a2e22; }
.badge { display: inline-block; border-radius: 999px; padding: 1px 8px; font-size: 0.8em; }
.badge-tango { color: #c8a870; background: #2e2010; }
.badge-vals { color: #7fd8cc; background: #0e2e2c; }
.badge-milonga { color: #e07070; background: #2e1010; }
.badge-cortina { color: #4a4438; background: #1e1812; }
.footer { text-align: right; font-size: 0.78em; color: #3a2e22; margin-top: 48px;
          border-top: 1px solid #241d15; padding-top: 8px; }
)css";

// Runs from the file itself: nothing is fetched.
const char* const SCRIPT = R"js(
(function () {
  var body = document.getElementById('tbody');
  var heads = Array.prototype.slice.call(document.querySelectorAll('th[data-col]'));
  var column = -1, ascending = true;
  var leadingNumber = /^\s*(-?\d+(?:\.\d+)?)/;
  function key(row, i) {
    var cell = row.cells[i];
    if (!cell) return '';
    var sort = cell.getAttribute('data-sort');
    return sort !== null ? sort : cell.textContent;
  }
  function compare(a, b) {
    var na = leadingNumber.exec(a), nb = leadingNumber.exec(b);
    if (na && nb) return parseFloat(na[1]) - parseFloat(nb[1]);
    return a.localeCompare(b);
  }
  heads.forEach(function (head) {
    head.addEventListener('click', function () {
      var i = parseInt(head.getAttribute('data-col'), 10);
      if (i === column) { ascending = !ascending; } else { column = i; ascending = true; }
      heads.forEach(function (h) { h.classList.remove('asc', 'desc'); });
      head.classList.add(ascending ? 'asc' : 'desc');
      var rows = Array.prototype.slice.call(body.rows).map(function (row, n) {
        return { row: row, n: n, key: key(row, i) };
      });
      rows.sort(function (x, y) {
        var c = compare(x.key, y.key);
        if (!ascending) c = -c;
        return c !== 0 ? c : x.n - y.n;
      });
      rows.forEach(function (r) { body.appendChild(r.row); });
    });
  });
  document.getElementById('srch').addEventListener('input', function () {
    var query = this.value.toLowerCase();
    Array.prototype.forEach.call(body.rows, function (row) {
      var shown = query === '' || row.textContent.toLowerCase().indexOf(query) !== -1;
      row.style.display = shown ? '' : 'none';
    });
  });
})();
)js";

// A fixed page without table or script, used when there is no song to report. It carries its own
// few style rules and does not use STYLE.
QString empty_report()
{
    return QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                          "<title>Soravel Session</title>\n<style>\n"
                          "body { background: #1b1712; color: #d4b896; font-family: Georgia, "
                          "serif; padding: 32px; }\n"
                          "h1 { color: #e8b765; }\n"
                          "p { color: #796f5e; margin-top: 16px; }\n"
                          "</style>\n</head>\n<body>\n<h1>No session data</h1>\n"
                          "<p>Start recording a session first.</p>\n</body>\n</html>\n");
}

// Writes the table body in the order of the entries. Session texts are joined with + and not
// passed through arg, so a percent sign followed by a digit in a title stays as it is.
QString track_rows(const std::vector<LogEntry>& entries)
{
    QString out;
    std::optional<int> previous_tanda;
    for (const LogEntry& e : entries) {
        if (e.is_cortina) {
            // A cortina row has four cells: time, an empty tanda cell, the badge, and one cell
            // that spans the four columns from Orchestra to Singers. An empty title is shown as
            // "[Cortina]".
            out += QStringLiteral("<tr class=\"cort\">") + time_cell(e.time) +
                   QStringLiteral("<td></td><td>") + badge(QStringLiteral("cortina")) +
                   QStringLiteral("</td><td colspan=\"4\">") +
                   escaped(e.title.isEmpty() ? QStringLiteral("[Cortina]") : e.title) +
                   QStringLiteral("</td></tr>\n");
            // Forgetting the tanda here means the next song gets no separator line, since the
            // cortina row already divides the two tandas.
            previous_tanda.reset();
            continue;
        }
        // True only where two songs of different tandas follow each other directly. The first song
        // has no predecessor and so gets no line.
        const bool separated = previous_tanda && *previous_tanda != e.tanda_number;
        previous_tanda = e.tanda_number;
        const QString year = has_year(e) ? QString::number(*e.year) : QString();
        out +=
            QStringLiteral("<tr class=\"%1\">").arg(separated ? QStringLiteral("sep") : QString());
        out += time_cell(e.time);
        // Shown as tanda and position, but sorted by the tanda number alone. Read as decimals,
        // "3.10" would come before "3.2"; with equal keys the script keeps the rows in the order
        // they already have.
        out += QStringLiteral("<td data-sort=\"%1\">%1.%2</td>")
                   .arg(QString::number(e.tanda_number), QString::number(e.song_in_tanda));
        out += QStringLiteral("<td>") + badge(e.genre) + QStringLiteral("</td>");
        out += QStringLiteral("<td>") + escaped(e.orchestra) + QStringLiteral("</td>");
        out += QStringLiteral("<td>") + escaped(e.title) + QStringLiteral("</td>");
        // A song without a year gets an empty sort key, not a missing one. The script then
        // compares it as text, which puts it before the numbered years in ascending order.
        out += QStringLiteral("<td data-sort=\"%1\">%1</td>").arg(year);
        out += QStringLiteral("<td>") + escaped(e.singers.join(QLatin1String(", "))) +
               QStringLiteral("</td></tr>\n");
    }
    return out;
}

void write_file(const QString& session_file, const QString& path, const QString& text)
{
    QString content = text;
#ifdef Q_OS_WIN
    // The page is built with plain line feeds throughout; they are widened only here, on a copy,
    // so build_html_report returns the same text on every platform.
    content.replace(QLatin1String("\n"), QLatin1String("\r\n"));
#endif
    write_export(session_file, path, content.toUtf8());
}

} // namespace

// Stamps the footer with the current time. The overload below takes that time as an argument, so
// equal input gives an equal page.
QString build_html_report(const std::vector<LogEntry>& entries, const SessionHeader& header)
{
    return build_html_report(entries, header, QDateTime::currentDateTime());
}

QString build_html_report(const std::vector<LogEntry>& entries, const SessionHeader& header,
                          const QDateTime& generated_at)
{
    // The figures rest on songs alone, while the table and the time range use all entries. The
    // pointers refer into entries, which must not change while they are in use.
    std::vector<const LogEntry*> songs;
    for (const LogEntry& e : entries) {
        if (!e.is_cortina)
            songs.push_back(&e);
    }
    // Also reached when the entries are all cortinas. Past this point entries has at least one
    // element, which front() and back() below depend on.
    if (songs.empty())
        return empty_report();

    int tanda_count = 0;
    Tally orchestras;
    std::map<int, int> decades;
    // For each lower-cased genre, the tanda numbers it occurs in. The set makes a tanda count once
    // however many songs it has: three tangos in tanda 1 and four in tanda 3 give tango a count of
    // 2. A tanda with songs of two genres counts for both.
    std::vector<std::pair<QString, std::set<int>>> genre_tandas;
    for (const LogEntry* song : songs) {
        // The highest tanda number seen serves as the count, so the result follows the numbering
        // of the entries: with songs in tandas 1, 2 and 4 the card shows 4.
        tanda_count = std::max(tanda_count, song->tanda_number);
        if (!song->orchestra.isEmpty())
            orchestras.add(song->orchestra);
        // Integer division drops the last digit, so 1937 is counted under 1930.
        if (has_year(*song))
            ++decades[*song->year / 10 * 10];
        const QString genre = song->genre.toLower();
        auto it = std::find_if(genre_tandas.begin(), genre_tandas.end(),
                               [&](const auto& g) { return g.first == genre; });
        if (it == genre_tandas.end())
            genre_tandas.emplace_back(genre, std::set<int>{song->tanda_number});
        else
            it->second.insert(song->tanda_number);
    }

    // Cortinas count towards the time range, and the entries must be in playing order for the
    // first and last to mark its ends.
    const QDateTime start = entries.front().time;
    const QDateTime end = entries.back().time;
    // Whole minutes, cut and not rounded: 5430 seconds give 90. The lower limit of 1 covers a
    // single entry, a range under a minute and a range that runs backwards.
    const qint64 minutes = std::max<qint64>(1, start.secsTo(end) / 60);

    // Moves the set sizes into a Tally to reuse its ordering: most tandas first, ties in the order
    // the genres were first heard.
    Tally genres;
    for (const auto& [genre, tandas] : genre_tandas)
        genres.add(genre, static_cast<int>(tandas.size()));
    std::vector<Bar> genre_bars;
    for (const auto& [genre, count] : genres.by_count())
        genre_bars.push_back(
            {metadata::capitalized(genre), count,
             genre_class(genre, QStringLiteral("fill-"), QStringLiteral("default"))});
    std::vector<Bar> orchestra_bars;
    for (const auto& [orchestra, count] : orchestras.by_count()) {
        // The cut comes after sorting, so the ten most played remain. On a tie for the last place,
        // the orchestra met first is kept.
        if (orchestra_bars.size() == 10)
            break;
        orchestra_bars.push_back({orchestra, count, QStringLiteral("fill-default")});
    }
    // The map is ordered by key, so these bars run from the earliest decade to the latest and not
    // by count.
    std::vector<Bar> decade_bars;
    for (const auto& [decade, count] : decades)
        decade_bars.push_back(
            {QString::number(decade) + QLatin1Char('s'), count, QStringLiteral("fill-decade")});

    // A fixed locale keeps the month name in English, like the rest of the page, whatever the
    // system language is.
    const QString date = QLocale(QLocale::English, QLocale::UnitedStates)
                             .toString(start, QStringLiteral("MMMM dd, yyyy"));
    const QString range = hour_minute(start) + QStringLiteral(" \u2013 ") + hour_minute(end);

    QStringList meta;
    // The DJ line is written even without a name and then shows a dash, whereas a missing venue
    // leaves its line out.
    meta << QStringLiteral("<strong>DJ:</strong> ") +
                (header.dj_name.isEmpty() ? QStringLiteral("\u2014") : escaped(header.dj_name));
    if (!header.venue.isEmpty())
        meta << QStringLiteral("<strong>Venue:</strong> ") + escaped(header.venue);
    meta << QStringLiteral("<strong>Date:</strong> ") + escaped(date) + QStringLiteral(" &nbsp; ") +
                range;

    // Inserts both texts without escaping, so callers must pass only numbers and fixed labels. A
    // session text would need escaped first.
    auto card = [](const QString& value, const QString& label) {
        return QStringLiteral("<div class=\"card\"><div class=\"card-val\">%1</div>"
                              "<div class=\"card-lbl\">%2</div></div>\n")
            .arg(value, label);
    };

    QString html;
    html += QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                           "<meta name=\"viewport\" content=\"width=device-width, "
                           "initial-scale=1\">\n");
    // The style block is appended as it stands; it is neither escaped nor used as a format string.
    html += QStringLiteral("<title>Soravel Session \u2014 ") + escaped(date) +
            QStringLiteral("</title>\n<style>") + QLatin1String(STYLE) +
            QStringLiteral("</style>\n</head>\n<body>\n");
    html += QStringLiteral("<h1>") +
            escaped(header.milonga_name.isEmpty() ? QStringLiteral("Soravel Session")
                                                  : header.milonga_name) +
            QStringLiteral("</h1>\n");
    html += QStringLiteral("<div class=\"meta\">") + meta.join(QLatin1String("<br>")) +
            QStringLiteral("</div>\n");

    html += QStringLiteral("<h2>Summary</h2>\n<div class=\"cards\">\n");
    html += card(QString::number(tanda_count), QStringLiteral("Tandas"));
    html += card(QString::number(songs.size()), QStringLiteral("Tracks"));
    html +=
        card(QString::number(minutes) + QStringLiteral("\u2009min"), QStringLiteral("Duration"));
    html += QStringLiteral("</div>\n");

    html += QStringLiteral(
                "<div class=\"charts\">\n<div class=\"chart\">\n<h2>Genre Breakdown</h2>\n") +
            bars_html(genre_bars) + QStringLiteral("</div>\n");
    html += QStringLiteral("<div class=\"chart\">\n<h2>Top Orchestras</h2>\n") +
            bars_html(orchestra_bars) + QStringLiteral("</div>\n</div>\n");
    if (!decade_bars.empty())
        html += QStringLiteral("<h2>Decade Distribution</h2>\n") + bars_html(decade_bars);

    html += QStringLiteral("<h2>Track Listing</h2>\n"
                           "<input type=\"search\" id=\"srch\" class=\"srch\" "
                           "placeholder=\"Search tracks, orchestras, years\u2026\" "
                           "autocomplete=\"off\">\n<table>\n<thead><tr>");
    // The position in this array becomes data-col, which the script uses as the cell index in a
    // row. The order and number of names must therefore match the cells written by track_rows, and
    // the loop bound below must follow any change.
    const char* const columns[] = {"Time",  "Tanda", "Genre",  "Orchestra",
                                   "Title", "Year",  "Singers"};
    for (int i = 0; i < 7; ++i)
        html += QStringLiteral("<th data-col=\"%1\">%2</th>")
                    .arg(QString::number(i), QLatin1String(columns[i]));
    html += QStringLiteral("</tr></thead>\n<tbody id=\"tbody\">\n") + track_rows(entries) +
            QStringLiteral("</tbody>\n</table>\n");

    html += QStringLiteral("<div class=\"footer\">Generated by Soravel \u00b7 ") +
            generated_at.toString(QStringLiteral("yyyy-MM-dd HH:mm")) + QStringLiteral("</div>\n");
    // The script has to come after the search box and the table, because it looks them up by id as
    // soon as it runs. Placed in the head, it would find neither.
    html += QStringLiteral("<script>") + QLatin1String(SCRIPT) +
            QStringLiteral("</script>\n</body>\n</html>\n");
    return html;
}

void export_html(SessionDb& db, const QString& path)
{
    // Reads through the connection the caller already has open. The path of the session file goes
    // along to write_export together with the target path.
    write_file(db.path(), path, build_html_report(load_entries(db), load_header(db)));
}

void export_html(const QString& session_file, const QString& path)
{
    // Declared outside the try block so that the page outlives the database connection, which
    // closes at the end of that block, before anything is written.
    QString html;
    try {
        SessionDb db = open_session_read_only(session_file);
        html = build_html_report(load_entries(db), load_header(db));
    } catch (const Error&) {
        // Passed on unchanged, as its message is already meant for the caller. Other exceptions,
        // such as those from the database library, are turned into an Error that names the session
        // file.
        throw;
    } catch (const std::exception& e) {
        throw Error("Cannot read session file " + utf8(session_file) + ": " + e.what());
    }
    // Outside the try block, so a failed write is not reported as a session file that cannot be
    // read.
    write_file(session_file, path, html);
}

} // namespace soravel
