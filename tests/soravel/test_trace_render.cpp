/*
 * Renders hand-built lookup traces and status records to HTML and checks the markup that comes
 * back. The helpers at the top turn that markup into things a test can compare: a text with its
 * colour, the text without tags, the rows of one table, and the order of the section headings.
 * Most trace tests start from the same sample lookup and change a few fields before rendering, so
 * its numbers are the source of the expected texts. The status tests share a fixture whose record
 * points at the fixture's own configuration, so a setting changed in a test shows up in the next
 * rendering.
 */
#include "soravel/trace_render.h"

#include "metadata/learned.h"
#include "metadata/userdata.h"
#include "soravel/listeners/base.h"

#include "idle_listener.h"
#include "printers.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace soravel;
using namespace soravel::metadata;
using namespace std::chrono_literals;

namespace {

// These are compared as text with the rendered HTML, case included, so a palette change in the
// renderer has to be repeated here or the colour checks fail.
const QString BAD = QStringLiteral("#d98a6a");
const QString GOOD = QStringLiteral("#8fbf7f");
const QString DIM = QStringLiteral("#796f5e");
const QString MUTED = QStringLiteral("#a08a6a");
const QString HIGHLIGHT = QStringLiteral("#3a2c1a");
const QString ALTERNATE = QStringLiteral("#241d16");
const QString BACKGROUND = QStringLiteral("#1b1712");

// Whether `text` (as it appears in the HTML) is shown in `colour`.
bool in_colour(const QString& html, const QString& colour, const QString& text)
{
    // The colour has to be the last property of the style attribute, and the text has to fill
    // everything up to the next tag. So color:#796f5e">—< matches the dash, while a dash followed
    // by more words before the next tag does not. Both parts are escaped because texts such as
    // "(need ≥ 5.0)" contain pattern characters.
    const QRegularExpression re(QStringLiteral("color:\\s*") + QRegularExpression::escape(colour) +
                                QStringLiteral(";?\"\\s*>\\s*") + QRegularExpression::escape(text) +
                                QStringLiteral("\\s*<"));
    // A match anywhere in the given HTML is enough, so a test that means one section has to pass
    // in just that part.
    return re.match(html).hasMatch();
}

// Strips the tags but leaves entities alone, which is why expected texts spell out &nbsp; and
// escaped values still show as &amp;. The parameter is a copy because remove() edits in place.
QString plain(QString html)
{
    html.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    return html;
}

// One table row kept as raw markup, so that a test can check the row's background, a cell's colour
// and a cell's text from the same object.
struct Row {
    QString attributes; // of the <tr>
    QStringList cells;  // inner HTML
};

// The rows (header first) of the first table after the text `after`; none when either is missing.
std::vector<Row> table_after(const QString& html, const QString& after)
{
    // The first occurrence counts, wherever it stands. Callers that pass a leading ">" tie the
    // search to text that directly follows a tag, as a heading does.
    const qsizetype from = html.indexOf(after);
    if (from < 0)
        return {};
    // This is the next table after the text, even if it belongs to a later section; a section
    // without a table of its own must not be looked up this way.
    const qsizetype start = html.indexOf(QStringLiteral("<table"), from);
    const qsizetype end = html.indexOf(QStringLiteral("</table>"), start);
    // Both positions are checked together, since a missing "<table" leaves the start at -1
    // whatever the second search found.
    if (start < 0 || end < 0)
        return {};
    const QString body = html.mid(start, end - start);
    std::vector<Row> rows;
    // The lazy group ends a row at the first closing tag, so the rows stay apart but a table
    // nested in a cell would not be understood. Dots match line breaks because a row may span
    // several lines.
    static const QRegularExpression row_re(QStringLiteral("<tr([^>]*)>(.*?)</tr>"),
                                           QRegularExpression::DotMatchesEverythingOption);
    // Heading and body cells are taken alike, which is how the header becomes row 0 and the body
    // rows start at index 1.
    static const QRegularExpression cell_re(QStringLiteral("<t[hd][^>]*>(.*?)</t[hd]>"),
                                            QRegularExpression::DotMatchesEverythingOption);
    for (auto it = row_re.globalMatch(body); it.hasNext();) {
        const auto m = it.next();
        Row row{m.captured(1), {}};
        // The inner search runs on the row's content only, so cells cannot leak from one row into
        // the next.
        for (auto c = cell_re.globalMatch(m.captured(2)); c.hasNext();)
            row.cells << c.next().captured(1);
        rows.push_back(row);
    }
    return rows;
}

// Keeps one entry per cell, empty ones included, so an index in the header names the same column
// in a body row.
QStringList plain_cells(const Row& row)
{
    QStringList out;
    for (const QString& c : row.cells)
        out << plain(c);
    return out;
}

// The headings in document order that appear among `names`.
QStringList section_order(const QString& html, const QStringList& names)
{
    // The position comes first in the pair so that the plain sort below orders by place in the
    // document.
    std::vector<std::pair<qsizetype, QString>> found;
    for (const QString& n : names) {
        // The name must follow a tag directly, so the same word in running text is not taken for a
        // heading. Only the beginning is compared: "Scored candidates" also finds "Scored
        // candidates (top 12)".
        const qsizetype at = html.indexOf(QStringLiteral(">") + n);
        // A missing heading is left out, so comparing the result with a shorter list also proves
        // that the other sections are absent.
        if (at >= 0)
            found.emplace_back(at, n);
    }
    std::sort(found.begin(), found.end());
    QStringList out;
    for (const auto& f : found)
        out << f.second;
    return out;
}

// Listed in the order in which a full trace shows them. A test can therefore compare the result of
// section_order with this very list to check presence and order at once.
const QStringList TRACE_SECTIONS = {QStringLiteral("Input"),
                                    QStringLiteral("Result"),
                                    QStringLiteral("Sources → typed fields"),
                                    QStringLiteral("Fused query"),
                                    QStringLiteral("Retrieval pool"),
                                    QStringLiteral("Scored candidates"),
                                    QStringLiteral("Decision")};

// A general-branch lookup for "Di Sarli - Bahía Blanca": no singer in the query, so no singer term.
ResolutionTrace general_trace()
{
    ResolutionTrace t;
    t.raw_input = QStringLiteral("Di Sarli - Bahía Blanca");
    t.artist = QStringLiteral("Di Sarli");
    t.branch = QStringLiteral("general");
    // Shown with one decimal: 12.34 appears as 12.3 ms.
    t.elapsed_ms = 12.34;
    // The sources arrive as tags, dj, dj, so the expected table differs from the recorded order:
    // dj orchestra, dj title, then tags title. The confidence 80.4 is shown as 80.
    t.typed_fields = {
        {FieldType::Title, QStringLiteral("Bahía Blanca"), QStringLiteral("tags"), 90.0},
        {FieldType::Orchestra, QStringLiteral("Di Sarli"), QStringLiteral("dj"), 80.4},
        {FieldType::Title, QStringLiteral("Bahia Blanca"), QStringLiteral("dj"), 75.0},
    };
    // Weights are shown with two decimals, so 0.8123 becomes 0.81 and 0.5 becomes 0.50.
    t.fused_query.fields = {
        {FieldType::Title,
         {{QStringLiteral("bahia blanca"),
           0.8123,
           {QStringLiteral("dj"), QStringLiteral("tags")}}}},
        {FieldType::Orchestra, {{QStringLiteral("di sarli"), 0.5, {QStringLiteral("dj")}}}},
    };
    // The snap column holds whole numbers; 61.6 tells rounding from truncation, because it has to
    // appear as 62 and not 61.
    t.retrieval = {{QStringLiteral("bahia blanca"), 100.0}, {QStringLiteral("bahia"), 61.6}};
    t.high_conf = true;
    // This candidate has a "date" term of zero and no "genre" term, the next one the reverse.
    // Between them they show that the columns are the union of all terms, and that a zero is not
    // the same as a missing term. The score 92.26 is displayed as 92.3.
    t.add_scored(101, QStringLiteral("Bahía Blanca"), QStringLiteral("Carlos Di Sarli"), 1957, {},
                 QStringLiteral("tango"), 92.26, 5,
                 {{QStringLiteral("title"), 60.0},
                  {QStringLiteral("orchestra"), 25.0},
                  {QStringLiteral("base"), 5.0},
                  {QStringLiteral("date"), 0.0},
                  {QStringLiteral("total"), 92.3}});
    // No year is known here, which has to show as a dash. The terms add up to the score: 60 + 25 +
    // 5 - 20 = 70.
    t.add_scored(102, QStringLiteral("Bahía Blanca"), QStringLiteral("Carlos Di Sarli"),
                 std::nullopt, {}, QStringLiteral("vals"), 70.0, 2,
                 {{QStringLiteral("title"), 60.0},
                  {QStringLiteral("orchestra"), 25.0},
                  {QStringLiteral("base"), 5.0},
                  {QStringLiteral("genre"), -20.0},
                  {QStringLiteral("total"), 70.0}});
    t.threshold = 68.0;
    t.margin_req = 5.0;
    // Set by hand to fit the two scores above, 92.26 - 70.0 = 22.26, rounded to 22.3; a test that
    // changes the scores does not change this.
    t.margin_actual = 22.3;
    t.accepted = true;
    // The result repeats the first candidate's values by hand, so changing the candidate in a test
    // leaves the result section as it was. No singers are set, which gives the dash after
    // "singers:".
    Resolution r;
    r.title = QStringLiteral("Bahía Blanca");
    r.orchestra = QStringLiteral("Carlos Di Sarli");
    r.genre = QStringLiteral("tango");
    r.year = 1957;
    r.match_score = 92.26;
    r.margin = 22.3;
    r.record_id = 101;
    t.result = r;
    return t;
}

// Both renderers accept a null trace and answer with a complete styled page, not with an empty
// string.
TEST(TraceRender, WithoutTraceShowsOnlyThePlaceholder)
{
    struct Case {
        const char* name;
        QString html;
        QString placeholder;
    };
    const Case cases[] = {
        {"trace", render_trace(nullptr),
         QStringLiteral("No lookup yet. Play a track, or use the Probe tab.")},
        {"header", render_feedback_header(nullptr), QStringLiteral("No lookup yet. Play a track.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(in_colour(c.html, DIM, c.placeholder)) << c.html.toStdString();
        // Equality, not containment: apart from the placeholder there may be no visible text at
        // all.
        EXPECT_EQ(plain(c.html), c.placeholder);
        // Unlike the colour helper, this expects no space after the colon, so the spacing in the
        // renderer's style matters here.
        EXPECT_TRUE(c.html.contains(QStringLiteral("background-color:") + BACKGROUND));
        EXPECT_TRUE(c.html.contains(QStringLiteral("'SF Mono', Menlo, monospace")));
    }
}

// A marker ends the lookup before any fields are read, so the trace carries just the input, the
// branch, the time and the result, and the sections for the empty parts have to disappear.
TEST(TraceRender, CortinaMarkerShowsInputAndResultOnly)
{
    ResolutionTrace t;
    t.raw_input = QStringLiteral("Cortina 3");
    t.branch = QStringLiteral("cortina_marker");
    // 0.26 has to be rounded up to 0.3 ms; cutting it off would give 0.2.
    t.elapsed_ms = 0.26;
    t.result = cortina(QStringLiteral("Cortina 3"));

    const QString html = render_trace(&t);
    EXPECT_EQ(section_order(html, TRACE_SECTIONS),
              (QStringList{QStringLiteral("Input"), QStringLiteral("Result")}));
    EXPECT_TRUE(in_colour(html, BAD, QStringLiteral("CORTINA")));
    EXPECT_TRUE(html.contains(QStringLiteral("Cortina marker")));
    EXPECT_TRUE(in_colour(html, MUTED, QStringLiteral("0.3 ms")));
    // A cortina has no singers, year, score or margin line.
    for (const char* absent : {"singers:", "score:", "margin:", "detail:", "relabelled"})
        EXPECT_FALSE(plain(html).contains(QLatin1String(absent))) << absent;
}

TEST(TraceRender, GeneralTraceShowsEverySectionInOrder)
{
    // Starts from the sample lookup and adds a branch detail and the relabel flag, so that the
    // optional lines are rendered as well. The internal name "exception" has to come out as
    // "Exception table".
    ResolutionTrace t = general_trace();
    t.branch = QStringLiteral("exception");
    t.branch_detail = QStringLiteral("record");
    t.cumparsita_relabel = true;
    const QString html = render_trace(&t);
    const QString text = plain(html);

    // The whole list is the expected value, so one missing or misplaced section is enough to fail.
    EXPECT_EQ(section_order(html, TRACE_SECTIONS), TRACE_SECTIONS);
    EXPECT_TRUE(text.contains(QStringLiteral("branch: Exception table &nbsp; detail: record "
                                             "&nbsp; elapsed: 12.3 ms")))
        << text.toStdString();
    // The separators are entities followed by ordinary spaces; the tags between label and value
    // have already been stripped, so label and value read as one text.
    EXPECT_TRUE(text.contains(QStringLiteral("genre: tango &nbsp; title: Bahía Blanca &nbsp; "
                                             "orchestra: Carlos Di Sarli")));
    EXPECT_TRUE(text.contains(
        QStringLiteral("singers: — &nbsp; year: 1957 &nbsp; score: 92.3 &nbsp; margin: 22.3")));
    EXPECT_TRUE(in_colour(html, GOOD, QStringLiteral("tango")));
    EXPECT_TRUE(html.contains(
        QStringLiteral("↳ relabelled to <b>cumparsita</b> (La Cumparsita closing rule)")));

    // Typed fields grouped by source alphabetically, each group in recorded order.
    const auto typed = table_after(html, QStringLiteral("Sources → typed fields"));
    // One header row and three fields; asserted because the lines below index into the rows.
    ASSERT_EQ(typed.size(), 4u);
    EXPECT_EQ(plain_cells(typed[0]),
              (QStringList{QStringLiteral("source"), QStringLiteral("field"),
                           QStringLiteral("value"), QStringLiteral("conf")}));
    EXPECT_EQ(plain_cells(typed[1]),
              (QStringList{QStringLiteral("dj"), QStringLiteral("orchestra"),
                           QStringLiteral("Di Sarli"), QStringLiteral("80")}));
    EXPECT_EQ(plain_cells(typed[2]),
              (QStringList{QStringLiteral("dj"), QStringLiteral("title"),
                           QStringLiteral("Bahia Blanca"), QStringLiteral("75")}));
    EXPECT_EQ(plain_cells(typed[3]).at(0), QStringLiteral("tags"));
    // Body rows alternate, nothing highlighted here.
    EXPECT_TRUE(typed[1].attributes.contains(BACKGROUND));
    // Counting starts with the plain background on the first body row, so the second one gets the
    // alternate colour.
    EXPECT_TRUE(typed[2].attributes.contains(ALTERNATE));

    const auto fused = table_after(html, QStringLiteral("Fused query"));
    ASSERT_EQ(fused.size(), 3u);
    // The sources of a fused value share one cell, joined by a comma and a space.
    EXPECT_EQ(plain_cells(fused[1]),
              (QStringList{QStringLiteral("title"), QStringLiteral("bahia blanca"),
                           QStringLiteral("0.81"), QStringLiteral("dj, tags")}));
    EXPECT_EQ(plain_cells(fused[2]).at(2), QStringLiteral("0.50"));

    // This note depends on the high_conf flag, which the sample lookup sets.
    EXPECT_TRUE(in_colour(html, GOOD, QStringLiteral("(high-confidence snap)")));
    const auto pool = table_after(html, QStringLiteral("Retrieval pool"));
    ASSERT_EQ(pool.size(), 3u);
    EXPECT_EQ(plain_cells(pool[0]),
              (QStringList{QStringLiteral("candidate title (norm)"), QStringLiteral("snap")}));
    EXPECT_EQ(plain_cells(pool[2]), (QStringList{QStringLiteral("bahia"), QStringLiteral("62")}));

    EXPECT_TRUE(text.contains(QStringLiteral("threshold: 68.0 &nbsp; margin: 22.3 (need ≥ 5.0)")));
    EXPECT_TRUE(in_colour(html, DIM, QStringLiteral("(need ≥ 5.0)")));
}

TEST(TraceRender, ScoredTableShowsOnlyTermsThatOccur)
{
    // The header names "title" and "orchestra" twice: first the candidate's own values, then the
    // score terms of the same name. The cell indices below rely on that layout, with the term
    // columns running from 4 to 8, the total at 9 and the completeness at 10.
    const ResolutionTrace t = general_trace();
    const QString html = render_trace(&t);
    const auto rows = table_after(html, QStringLiteral("Scored candidates (top 12)"));
    ASSERT_EQ(rows.size(), 3u);

    // No singer in the query: no singer column; "total" is TOTAL, never a term column.
    EXPECT_EQ(
        plain_cells(rows[0]),
        (QStringList{QStringLiteral("#"), QStringLiteral("title"), QStringLiteral("orchestra"),
                     QStringLiteral("year"), QStringLiteral("title"), QStringLiteral("orchestra"),
                     QStringLiteral("base"), QStringLiteral("date"), QStringLiteral("genre"),
                     QStringLiteral("TOTAL"), QStringLiteral("cmplt")}));

    // "genre" occurs only in the other candidate, so this row fills that column with a dot, while
    // its own zero "date" term is written as 0.
    EXPECT_EQ(plain_cells(rows[1]),
              (QStringList{QStringLiteral("1"), QStringLiteral("Bahía Blanca"),
                           QStringLiteral("Carlos Di Sarli"), QStringLiteral("1957"),
                           QStringLiteral("60"), QStringLiteral("25"), QStringLiteral("5"),
                           QStringLiteral("0"), QStringLiteral("·"), QStringLiteral("92.3"),
                           QStringLiteral("5")}));
    // The highlight replaces the plain background of the first row. The second row keeps the
    // colour it would have had anyway, so highlighting does not shift the alternation.
    EXPECT_TRUE(rows[1].attributes.contains(HIGHLIGHT));
    EXPECT_TRUE(rows[2].attributes.contains(ALTERNATE));
    EXPECT_EQ(rows[1].cells.at(7), QStringLiteral("0")); // a zero date bonus is a plain number
    // The raw cell is checked here, not the stripped one, because the dim colour is what sets the
    // placeholder apart from a value.
    EXPECT_TRUE(in_colour(rows[1].cells.at(8), DIM, QStringLiteral("·")));
    EXPECT_TRUE(rows[1].cells.at(9).contains(QStringLiteral("<b>92.3</b>")));

    const QStringList second = plain_cells(rows[2]);
    EXPECT_EQ(second.at(3), QStringLiteral("—"));
    // The reverse of the first row: "date" is missing here and "genre" is present with a penalty.
    EXPECT_EQ(second.at(7), QStringLiteral("·"));
    EXPECT_EQ(second.at(8), QStringLiteral("-20"));
    // A negative term is marked by colour as well as by its sign.
    EXPECT_TRUE(in_colour(rows[2].cells.at(8), BAD, QStringLiteral("-20")));
    EXPECT_FALSE(rows[2].cells.at(4).contains(BAD)); // positive terms stay plain
}

TEST(TraceRender, ScoredTableKeepsTwelveRows)
{
    ResolutionTrace t = general_trace();
    // The two sample candidates have to go first, or they would take up two of the twelve places.
    t.scored.clear();
    // The scores fall from 99 to 70, so the candidates are already in order of rank. Zero padding
    // gives each title the same length, for example T03, so the searches for T12 and T13 below are
    // unambiguous.
    for (int i = 1; i <= 30; ++i)
        t.add_scored(i, QStringLiteral("T%1").arg(i, 2, 10, QLatin1Char('0')), {}, {}, {},
                     QStringLiteral("tango"), 100.0 - i, 1, {{QStringLiteral("title"), 50.0}});
    const QString html = render_trace(&t);
    const auto rows = table_after(html, QStringLiteral("Scored candidates (top 12)"));
    // Twelve candidates and the header row.
    ASSERT_EQ(rows.size(), 13u);
    EXPECT_EQ(plain(rows[12].cells.at(0)), QStringLiteral("12"));
    EXPECT_TRUE(html.contains(QStringLiteral("T12")));
    // Searched in the whole page, so a cut-off candidate may not turn up in another section
    // either.
    EXPECT_FALSE(html.contains(QStringLiteral("T13")));
}

TEST(TraceRender, DecisionLines)
{
    struct Case {
        const char* name;
        bool needed, found, accepted;
        QString corroboration, corroboration_colour, outcome, outcome_colour;
    };
    // The ordinary text colour, expected when no corroboration was needed: the dash is then
    // neither good nor bad.
    const QString text_colour = QStringLiteral("#7fd8cc");
    const Case cases[] = {
        {"no corroboration, accepted", false, false, true, QStringLiteral("—"), text_colour,
         QStringLiteral("ACCEPT"), GOOD},
        {"found", true, true, true, QStringLiteral("found"), GOOD, QStringLiteral("ACCEPT"), GOOD},
        {"missing, rejected", true, false, false, QStringLiteral("missing"), BAD,
         QStringLiteral("REJECT → cortina"), BAD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh trace, so the flags of one case cannot carry over into the next.
        ResolutionTrace t = general_trace();
        t.corroboration_needed = c.needed;
        t.corroboration_found = c.found;
        t.accepted = c.accepted;
        const QString html = render_trace(&t);
        // Only the part from this heading on is searched. A dash also appears earlier in the page,
        // for the missing singers and the missing year, and could satisfy the check from there.
        const QString decision = html.mid(html.indexOf(QStringLiteral(">Decision")));
        EXPECT_TRUE(in_colour(decision, c.corroboration_colour, c.corroboration));
        EXPECT_TRUE(in_colour(decision, c.outcome_colour, c.outcome));
        EXPECT_TRUE(in_colour(decision, DIM, QStringLiteral("corroboration:")));
        EXPECT_TRUE(in_colour(decision, DIM, QStringLiteral("outcome:")));
    }
}

TEST(TraceRender, QueryWithoutTitleStillShowsTheDecision)
{
    // No title means nothing was retrieved or scored. Those two lists stay empty and their
    // sections vanish, but the decision still has to explain the rejection with its threshold and
    // margin.
    ResolutionTrace t;
    t.raw_input = QStringLiteral("Canaro");
    t.branch = QStringLiteral("general");
    t.typed_fields = {{FieldType::Orchestra, QStringLiteral("Canaro"), QStringLiteral("dj"), 70.0}};
    t.fused_query.fields = {
        {FieldType::Orchestra, {{QStringLiteral("canaro"), 0.7, {QStringLiteral("dj")}}}}};
    t.threshold = 68.0;
    t.margin_req = 5.0;
    t.result = cortina(QStringLiteral("Canaro"));

    const QString html = render_trace(&t);
    EXPECT_EQ(section_order(html, TRACE_SECTIONS),
              (QStringList{QStringLiteral("Input"), QStringLiteral("Result"),
                           QStringLiteral("Sources → typed fields"), QStringLiteral("Fused query"),
                           QStringLiteral("Decision")}));
    // The trace never sets accepted or margin_actual, so this also pins how their defaults are
    // shown: a rejection with a margin of 0.0.
    EXPECT_TRUE(in_colour(html, BAD, QStringLiteral("REJECT → cortina")));
    EXPECT_TRUE(plain(html).contains(QStringLiteral("margin: 0.0 (need ≥ 5.0)")));
}

TEST(TraceRender, ValuesAreEscaped)
{
    // Places markup characters in each kind of value that comes from outside: the input, the
    // result, a candidate and the retrieval pool.
    ResolutionTrace t = general_trace();
    t.raw_input = QStringLiteral("<i>Pugliese</i> & co");
    t.result->title = QStringLiteral("A<B");
    t.scored[0].orchestra = QStringLiteral("D'Arienzo & <Orq>");
    t.retrieval[0].first = QStringLiteral("<script>");

    // Input and result appear in both renderings, so both are checked. Looking for the escaped
    // form and for the absence of the raw form also catches a value printed twice, once without
    // escaping.
    for (const QString& html : {render_trace(&t), render_feedback_header(&t)}) {
        EXPECT_TRUE(html.contains(QStringLiteral("&lt;i&gt;Pugliese&lt;/i&gt; &amp; co")));
        EXPECT_TRUE(html.contains(QStringLiteral("A&lt;B")));
        EXPECT_FALSE(html.contains(QStringLiteral("<i>")));
        EXPECT_FALSE(html.contains(QStringLiteral("A<B")));
    }
    // Candidates and pool entries have their rows only in the full trace. The apostrophe in
    // D'Arienzo stays as it is; just the ampersand and the angle brackets are replaced.
    const QString html = render_trace(&t);
    EXPECT_TRUE(html.contains(QStringLiteral("D'Arienzo &amp; &lt;Orq&gt;")));
    EXPECT_FALSE(html.contains(QStringLiteral("<script>")));
}

TEST(TraceRender, FeedbackHeaderShowsInputResultAndCandidatesHeading)
{
    ResolutionTrace t = general_trace();
    t.cumparsita_relabel = true;
    const QString html = render_feedback_header(&t);
    const QString text = plain(html);
    EXPECT_EQ(section_order(html, TRACE_SECTIONS),
              (QStringList{QStringLiteral("Input"), QStringLiteral("Result"),
                           QStringLiteral("Scored candidates")}));
    // The heading promises ten rows, not the twelve of the full trace, and the header itself
    // contains no table for them.
    EXPECT_TRUE(html.contains(QStringLiteral("Scored candidates (top 10 — click to select)")));
    EXPECT_FALSE(html.contains(QStringLiteral("<table")));
    EXPECT_TRUE(text.contains(QStringLiteral("raw: Di Sarli - Bahía Blanca")));
    EXPECT_TRUE(text.contains(QStringLiteral("singers: — &nbsp; year: 1957 &nbsp; score: 92.3")));
    // "margin:" and the relabel note are absent although the trace has values for both, so the
    // header leaves them out by design of its layout and not for want of data.
    for (const char* absent : {"branch:", "elapsed:", "margin:", "relabelled", "top 12"})
        EXPECT_FALSE(text.contains(QLatin1String(absent))) << absent;

    t.scored.clear();
    // Without candidates the heading goes too, so it never stands above an empty list.
    EXPECT_FALSE(render_feedback_header(&t).contains(QStringLiteral("Scored candidates")));
}


// All sections are expected even when their data is missing; what changes then is the content, not
// the list of headings.
const QStringList STATUS_SECTIONS = {QStringLiteral("Database"),
                                     QStringLiteral("Learned recordings"),
                                     QStringLiteral("Listeners"),
                                     QStringLiteral("Matching config"),
                                     QStringLiteral("Learning overlay"),
                                     QStringLiteral("Tanda"),
                                     QStringLiteral("Build")};

// Provides a status record with the plain values filled in and the optional parts (stores,
// listeners, genre counts, tanda) left at their defaults, so each test adds only the part it is
// about.
class StatusRender : public ::testing::Test {
protected:
    StatusRender()
    {
        info.db_path = QStringLiteral("/data/recordings.db");
        info.record_count = 1234;
        // A pointer to the member below, not a copy. Tests may therefore edit the configuration
        // after construction, and it is declared before the record so that it is destroyed after
        // it.
        info.config = &config;
        info.version = QStringLiteral("0.11.1");
        info.build = QStringLiteral("abc1234.56");
    }

    Config config;
    StatusInfo info;
};

TEST_F(StatusRender, MissingPartsShowPlaceholders)
{
    const QString html = render_status(info);
    const QString text = plain(html);
    EXPECT_EQ(section_order(html, STATUS_SECTIONS), STATUS_SECTIONS);
    EXPECT_TRUE(in_colour(html, MUTED, QStringLiteral("/data/recordings.db")));
    EXPECT_TRUE(text.contains(QStringLiteral("records loaded: 1234")));
    // With no genre counts the genre table is left out entirely, header included.
    EXPECT_FALSE(html.contains(QStringLiteral(">genre<")));
    EXPECT_TRUE(in_colour(html, DIM, QStringLiteral("not initialised")));
    EXPECT_TRUE(in_colour(html, DIM, QStringLiteral("disabled")));
    const auto listeners = table_after(html, QStringLiteral(">Listeners"));
    // An empty listener list still gives a table: the header and one row of dashes.
    ASSERT_EQ(listeners.size(), 2u);
    EXPECT_EQ(plain_cells(listeners[1]), (QStringList{QStringLiteral("—"), QStringLiteral("—")}));
    // Cut to this section because the listener table above already contains dashes.
    const QString tanda = html.mid(html.indexOf(QStringLiteral(">Tanda")));
    EXPECT_TRUE(in_colour(tanda, DIM, QStringLiteral("—")));
    EXPECT_TRUE(in_colour(html, MUTED, QStringLiteral("0.11.1")));
    EXPECT_TRUE(in_colour(html, MUTED, QStringLiteral("abc1234.56")));
}

TEST_F(StatusRender, GenreCountsSortedByCount)
{
    // Two pairs share a count. The expected order keeps tango before milonga and vals before the
    // unnamed genre, as listed here, so ties keep their input order; an alphabetical tie-break
    // would put milonga first.
    info.genre_counts = {{QStringLiteral("vals"), 2},
                         {QStringLiteral("tango"), 5},
                         {QString(), 2},
                         {QStringLiteral("milonga"), 5},
                         {QStringLiteral("a&b"), 1}};
    const auto rows = table_after(render_status(info), QStringLiteral(">Database"));
    ASSERT_EQ(rows.size(), 6u);
    QStringList order;
    // The raw cells are joined, not the stripped text, so the escaped ampersand stays visible in
    // the last row. The unnamed genre shows as a dash.
    for (std::size_t i = 1; i < rows.size(); ++i)
        order << rows[i].cells.join(QLatin1Char('='));
    EXPECT_EQ(order, (QStringList{QStringLiteral("tango=5"), QStringLiteral("milonga=5"),
                                  QStringLiteral("vals=2"), QStringLiteral("—=2"),
                                  QStringLiteral("a&amp;b=1")}));
}

TEST_F(StatusRender, ListenersShowStateAndActiveStar)
{
    IdleListener traktor(QStringLiteral("traktor"));
    IdleListener virtualdj(QStringLiteral("virtualdj"));
    traktor.start();
    ASSERT_TRUE(traktor.is_running());
    // The record holds the addresses of two local listeners, so it may be rendered only while this
    // test body is still running.
    info.listeners = {{QStringLiteral("traktor"), &traktor},
                      {QStringLiteral("virtualdj"), &virtualdj}};

    struct Case {
        QString active;
        QStringList names;
    };
    // "auto" names no listener, so no row gets the star; a name puts it after that one row.
    const Case cases[] = {
        {QStringLiteral("auto"), {QStringLiteral("traktor"), QStringLiteral("virtualdj")}},
        {QStringLiteral("virtualdj"), {QStringLiteral("traktor"), QStringLiteral("virtualdj ★")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.active.toStdString());
        info.active = c.active;
        const QString html = render_status(info);
        const auto rows = table_after(html, QStringLiteral(">Listeners"));
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(plain_cells(rows[0]),
                  (QStringList{QStringLiteral("listener"), QStringLiteral("state")}));
        EXPECT_EQ((QStringList{plain(rows[1].cells.at(0)), plain(rows[2].cells.at(0))}), c.names);
        EXPECT_TRUE(in_colour(rows[1].cells.at(1), GOOD, QStringLiteral("running")));
        EXPECT_TRUE(in_colour(rows[2].cells.at(1), BAD, QStringLiteral("stopped")));
        // Counted over the whole page, so a second star in another row or section would be
        // noticed.
        EXPECT_EQ(html.count(QStringLiteral("★")), c.active == QStringLiteral("auto") ? 0 : 1);
    }
    traktor.stop();
}

TEST_F(StatusRender, MatchingConfigAndTanda)
{
    // These edits reach the renderer through the pointer that the fixture stored in the record.
    config.resolver.min_score = 72;
    config.traditional.cumparsita_as_closing = false;
    config.learning.enabled = true;
    // The 2 is the song number shown below; the 3 is not looked at by this test.
    info.tanda = TandaState{{QStringLiteral("vals")}, 2, 3};
    const QString html = render_status(info);
    const QString text = plain(html);
    EXPECT_TRUE(text.contains(QStringLiteral("min score / threshold: 72")));
    EXPECT_TRUE(text.contains(QStringLiteral("La Cumparsita as closing: False")));
    EXPECT_TRUE(in_colour(html, BAD, QStringLiteral("False")));
    EXPECT_TRUE(text.contains(QStringLiteral("learning enabled: True")));
    EXPECT_TRUE(in_colour(html, GOOD, QStringLiteral("True")));
    EXPECT_TRUE(text.contains(QStringLiteral("current genre: vals &nbsp; song #: 2")));
}

TEST_F(StatusRender, LearningStoresShowTheirCountsOrTheirError)
{
    // Declared before the two stores, so the folder is removed only after both have been
    // destroyed.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    LearnedDB learned(dir.filePath(QStringLiteral("learned_recordings.db")));
    UserData userdata(dir.filePath(QStringLiteral("user.db")),
                      dir.filePath(QStringLiteral("user_exceptions.csv")));
    Resolution r;
    r.title = QStringLiteral("Poema");
    r.orchestra = QStringLiteral("Francisco Canaro");
    r.genre = QStringLiteral("tango");
    r.year = 1935;
    learned.upsert(r);
    // The same record with another title, which the store has to count as a second recording and
    // not as an update of the first.
    r.title = QStringLiteral("Sombras nada más");
    learned.upsert(r);
    // Only the second recording goes into the overlay, so the two stores have different counts, 2
    // and 1, and a mix-up between them would show.
    userdata.upsert_record(r);
    userdata.add_alias(QStringLiteral("orchestra"), QStringLiteral("Canaros"),
                       QStringLiteral("Francisco Canaro"));
    info.learned = &learned;
    info.userdata = &userdata;

    QString html = render_status(info);
    QString text = plain(html);
    EXPECT_TRUE(in_colour(html, MUTED, learned.path()));
    EXPECT_TRUE(text.contains(QStringLiteral("records: 2"))) << text.toStdString();
    // The number of memos is taken from the table itself, since this test does not add any and
    // does not depend on how many there are.
    EXPECT_TRUE(text.contains(QStringLiteral("aliases: 1 &nbsp; learned records: 1 &nbsp; "
                                             "exception memos: ") +
                              QString::number(userdata.exception_table().size())));

    // Closing the stores while the record still points at them makes the next reads fail, which
    // has to appear as text in the page and not end the rendering.
    learned.close();
    userdata.close();
    html = render_status(info);
    const QString learned_part = html.mid(html.indexOf(QStringLiteral(">Learned recordings")));
    // The pattern stops after the fixed words because the reason that follows comes from the
    // database layer. The colour helper would need the complete text up to the next tag.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("color:%1;?\">read failed: ").arg(BAD))
                    .match(learned_part)
                    .hasMatch())
        << html.toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("color:%1;?\">overlay read failed: ").arg(BAD))
                    .match(html)
                    .hasMatch());
}

} // namespace
