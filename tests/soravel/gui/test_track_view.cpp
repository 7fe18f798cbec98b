/*
 * Checks two display panes: TrackView, a stack of five labels, and DjNameView, a single bold one.
 * Content tests push a track, a cortina, a welcome or a name in by direct call or through an
 * AppBus signal, then read the labels back. Sizing tests work out the expected point sizes from
 * live font metrics, so they hold for whichever font is installed. Those helpers repeat the panes'
 * margins, reference sizes and rounding, so a change to the fitting has to be made in both places.
 * Each fixture shows a large host first, then builds the pane on it.
 */
#include "soravel/gui/display/views/track_view.h"

#include "printers.h"
#include "soravel/app_bus.h"
#include "soravel/config.h"
#include "soravel/gui/fonts.h"
#include "soravel/gui/shown_text.h"
#include "soravel/i18n.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QWidget>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <memory>

namespace {

using soravel::AppBus;
using soravel::Config;
using soravel::ResolvedTrack;
using soravel::TextRule;
using soravel::gui::DjNameView;
using soravel::gui::TrackView;

// The texts contain accents, a middle dot and direction marks, which a Latin-1 conversion would
// garble.
QString q(const char* text)
{
    return QString::fromUtf8(text);
}

using Sizes = std::array<int, 5>;
using Texts = std::array<QString, 5>;

// A line's point size at scale 1, and its slant, which matters to the fit because italic glyphs
// have other widths and overhangs.
struct LineRef {
    int pt;
    bool italic;
};
// Indexed in the order title, orchestra, genre, singers, year. texts(), lines() and sizes() use
// the same order, so a change to one must be made in all of them.
constexpr std::array<LineRef, 5> REFS = {
    {{46, false}, {36, true}, {24, true}, {32, true}, {22, false}}};

// Family, size, slant and weight all affect the metrics, so this font has to match the label's in
// each of them for the expected sizes to agree.
QFont serif(int pt, bool italic, bool bold = false)
{
    QFont f(soravel::gui::DISPLAY_FAMILY);
    f.setPointSize(pt);
    f.setItalic(italic);
    f.setBold(bold);
    return f;
}

// Default rounding mode: nearest, ties to even.
int sized(double reference, double scale)
{
    // A tie goes to the even number: 46 at scale 0.75 is 34.5 and gives 34, where std::round would
    // give 35. Anything below 8 is raised to 8, so 22 at scale 0.1 gives 8, not 2.
    return std::max(8, static_cast<int>(std::nearbyint(reference * scale)));
}

// The width a line covers on screen: advance or ink, whichever reaches further.
int ink_width(const QFont& font, const QString& text)
{
    const QFontMetricsF metrics(font);
    const QRectF ink = metrics.boundingRect(text);
    // Ink left of the origin adds to the width. With an advance of 100, ink from -3 to 104 needs
    // 104 + 3 = 107 pixels. Rounding up keeps a fraction of a pixel from being lost.
    return static_cast<int>(std::ceil(std::max(metrics.horizontalAdvance(text), ink.right()) -
                                      std::min<qreal>(0.0, ink.left())));
}

// What the pane should pick for a w × h rectangle, from the same font metrics the pane sees.
// `measured` holds each line's text as it is measured (tags already removed).
Sizes expected_sizes(int w, int h, int zoom, const Texts& measured)
{
    // The pane keeps 80 pixels of its width and 100 of its height free of text, so 1920 x 864
    // leaves 1840 x 764. The minimum of 1 keeps the limits positive for panes smaller than those
    // margins.
    const int aw = std::max(1, w - 80);
    const int ah = std::max(1, h - 100);
    // Counts all five lines, empty ones included, so the height fit depends on the pane alone and
    // not on which tags a track has.
    auto block = [](double s) {
        int total = 0;
        for (const LineRef& r : REFS)
            total += QFontMetrics(serif(sized(r.pt, s), r.italic)).height();
        return total;
    };
    // Bisection for the largest scale whose block is lower than the available height. Twenty
    // halvings narrow the 19.9 wide range to about 0.00002. If no scale fits, `lo` stays at 0.1
    // and the 8 pt floor decides.
    double lo = 0.1, hi = 20.0;
    for (int i = 0; i < 20; ++i) {
        const double mid = (lo + hi) / 2;
        (block(mid) < ah ? lo : hi) = mid;
    }
    // Zoom comes after the height fit and before the width fit: a zoom of 150 may make the block
    // taller than the limit used above, but its lines are still narrowed to the width.
    double s = lo * zoom / 100.0;
    for (std::size_t i = 0; i < 5; ++i) {
        // An empty line has no width to fit, so it puts no limit on the scale.
        if (measured[i].isEmpty())
            continue;
        // All lines share `s`, and it can only fall: a line that is too wide shrinks the lines
        // before and after it too. An advance of 2000 in 1840 pixels takes a scale of 1.5 to 1.38.
        // The loop stops at 8 pt even if the text is still too wide.
        const int adv = ink_width(serif(sized(REFS[i].pt, s), REFS[i].italic), measured[i]);
        if (adv > aw)
            s = s * aw / adv;
        // Rounded point sizes can overshoot: one point down at a time until the line fits.
        while (sized(REFS[i].pt, s) > 8 &&
               ink_width(serif(sized(REFS[i].pt, s), REFS[i].italic), measured[i]) > aw)
            s = (sized(REFS[i].pt, s) - 1.0) / REFS[i].pt;
    }
    // Computed only once the last line has been checked, because a later line may have lowered the
    // scale that earlier ones were measured at.
    Sizes out{};
    for (std::size_t i = 0; i < 5; ++i)
        out[i] = sized(REFS[i].pt, s);
    return out;
}

// The text a rich label renders, and the runs of it drawn in the cyan accent.
struct Rendered {
    QString plain;
    QStringList accent;
};

// Parses the label's HTML as a document, so tests compare what a reader sees, with tags applied
// and entities decoded, and not one particular way of writing the markup.
Rendered render(const QString& html)
{
    QTextDocument doc;
    doc.setHtml(html);
    Rendered out{doc.toPlainText(), {}};
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        // A fragment is a run of text in one format, so two names with plain words between them
        // come out as two entries, in reading order.
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (f.charFormat().foreground().color() == QColor(QStringLiteral("#00BFFF")))
                out.accent << f.text();
        }
    }
    return out;
}

class TrackViewTest : public ::testing::Test {
protected:
    // The expected texts are English, so the language is fixed first. The host is shown before the
    // view because a hidden widget puts off its resize events, while the sizing tests read fonts
    // straight after resize().
    void SetUp() override
    {
        soravel::set_language(QStringLiteral("en"));
        host.resize(2400, 1400);
        host.show();
        view = std::make_unique<TrackView>(bus, &host);
        // The view is given the address, not a copy: tests change `config` after this call and
        // expect the next track to follow the new rules.
        view->set_config(&config);
        view->show();
    }

    Texts texts() const
    {
        return {view->title_label()->text(), view->orchestra_label()->text(),
                view->genre_label()->text(), view->singers_label()->text(),
                view->year_label()->text()};
    }

    QList<QLabel*> lines() const
    {
        return {view->title_label(), view->orchestra_label(), view->genre_label(),
                view->singers_label(), view->year_label()};
    }

    // Reads the fonts actually set on the labels, for comparison with expected_sizes().
    Sizes sizes() const
    {
        Sizes out{};
        const auto all = lines();
        for (std::size_t i = 0; i < 5; ++i)
            out[i] = all.at(static_cast<qsizetype>(i))->font().pointSize();
        return out;
    }

    // The base track has a year but no date and no sub-genre. Tests alter just the fields they are
    // about, so the remaining lines keep known values.
    static ResolvedTrack recording()
    {
        ResolvedTrack t;
        t.title = q("Gallo ciego");
        t.orchestra = q("Osvaldo Pugliese");
        t.genre = q("tango");
        t.singers = {q("Jorge Maciel")};
        t.year = 1959;
        return t;
    }

    // The view comes last so that it is destroyed first, while the host, bus and config it was
    // built with still exist. Deleting it also takes it off the host's list of children, so the
    // host does not delete it again.
    QWidget host;
    AppBus bus;
    Config config;
    std::unique_ptr<TrackView> view;
};

TEST_F(TrackViewTest, RecordingLines)
{
    struct Case {
        const char* name;
        ResolvedTrack track;
        Texts expected;
    };
    // Each call starts from a new copy of the base track, so one case's change cannot reach
    // another.
    auto with = [](auto change) {
        ResolvedTrack t = TrackViewTest::recording();
        change(t);
        return t;
    };
    // A full date takes precedence over the year, and year 0 is treated like a missing one.
    // Singers are joined with a comma and two spaces. Missing values leave an empty label, not a
    // placeholder.
    const Case cases[] = {
        {"full date",
         with([](ResolvedTrack& t) {
             t.date = q("1942-03-15");
             t.year = 1942;
         }),
         {q("Gallo ciego"), q("Osvaldo Pugliese"), q("tango"), q("Jorge Maciel"),
          q("15 March 1942")}},
        {"year only",
         with([](ResolvedTrack& t) { t.year = 1942; }),
         {q("Gallo ciego"), q("Osvaldo Pugliese"), q("tango"), q("Jorge Maciel"), q("1942")}},
        {"no date, no year",
         with([](ResolvedTrack& t) { t.year.reset(); }),
         {q("Gallo ciego"), q("Osvaldo Pugliese"), q("tango"), q("Jorge Maciel"), {}}},
        {"year zero",
         with([](ResolvedTrack& t) { t.year = 0; }),
         {q("Gallo ciego"), q("Osvaldo Pugliese"), q("tango"), q("Jorge Maciel"), {}}},
        {"sub-genre wins",
         with([](ResolvedTrack& t) { t.sub_genre = q("Cumparsita"); }),
         {q("Gallo ciego"), q("Osvaldo Pugliese"), q("Cumparsita"), q("Jorge Maciel"), q("1959")}},
        {"empty sub-genre falls back",
         with([](ResolvedTrack& t) { t.sub_genre = QString(); }),
         {q("Gallo ciego"), q("Osvaldo Pugliese"), q("tango"), q("Jorge Maciel"), q("1959")}},
        {"two singers",
         with([](ResolvedTrack& t) {
             t.singers = {q("Alberto Podestá"), q("Raúl Berón")};
         }),
         {q("Gallo ciego"), q("Osvaldo Pugliese"), q("tango"), q("Alberto Podestá,  Raúl Berón"),
          q("1959")}},
        {"no singers",
         with([](ResolvedTrack& t) { t.singers.clear(); }),
         {q("Gallo ciego"), q("Osvaldo Pugliese"), q("tango"), {}, q("1959")}},
        {"particles lowered",
         with([](ResolvedTrack& t) { t.orchestra = q("Orquesta De Ejemplo Del Sur"); }),
         {q("Gallo ciego"), q("Orquesta de Ejemplo del Sur"), q("tango"), q("Jorge Maciel"),
          q("1959")}},
        {"markup is literal",
         with([](ResolvedTrack& t) {
             t.title = q("<b>A & B</b>");
             t.singers = {q("<b>x</b>")};
             t.genre = q("<i>vals</i>");
         }),
         {q("<b>A & B</b>"), q("Osvaldo Pugliese"), q("<i>vals</i>"), q("<b>x</b>"), q("1959")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same view serves every case, so a value left over from the previous track would show
        // up where an empty line is expected.
        view->update_track(c.track);
        EXPECT_EQ(texts(), c.expected);
        // Tag text must never be read as markup, whichever line it lands on.
        for (QLabel* line : lines())
            EXPECT_EQ(line->textFormat(), Qt::PlainText);
    }
}

TEST_F(TrackViewTest, CortinaShowsTitleAndOrchestraWithoutRules)
{
    // The rule's search text occurs in both title and orchestra below, so applying it to a cortina
    // would show "XX". Lowering "De" to "de" is separate from the rules and still happens.
    config.transform.rules = {{q("Tango"), q("XX"), true}};
    ResolvedTrack t = recording();
    t.title = q("Tango <Blue>");
    t.orchestra = q("Orquesta De Tango");
    t.is_cortina = true;
    t.genre = q("cortina");
    t.date = q("1999-01-01");
    // Singers and date are set on the track, yet both lines must come out empty: a cortina shows
    // only its title, its orchestra and the word for cortina.
    Q_EMIT bus.cortina_detected(t);
    EXPECT_EQ(texts(), (Texts{q("Tango <Blue>"), q("Orquesta de Tango"), q("Cortina"), {}, {}}));
    EXPECT_EQ(view->title_label()->textFormat(), Qt::PlainText);
    EXPECT_EQ(view->orchestra_label()->textFormat(), Qt::PlainText);

    // The language is global to the process, so it is set back below. The check in between is an
    // EXPECT, which lets that reset run even when it fails.
    soravel::set_language(QStringLiteral("es"));
    view->show_cortina(t);
    EXPECT_EQ(view->genre_label()->text(), soravel::tr(q("Cortina")));
    soravel::set_language(QStringLiteral("en"));
}

TEST_F(TrackViewTest, TextRulesApplyInOrderOnACopy)
{
    struct Case {
        const char* name;
        // Each rule gives the text to find, its replacement and whether it is enabled.
        QList<TextRule> rules;
        const char* title;
        const char* orchestra;
        const char* expected_title;
        const char* expected_orchestra;
    };
    // Each rule works on the result of the one before: "A A" becomes "B B" and then "C C". In the
    // opposite order the result would stop at "B B". A disabled rule or one with nothing to find
    // leaves the text alone.
    const Case cases[] = {
        {"chained",
         {{q("A"), q("B"), true}, {q("B"), q("C"), true}},
         "A A",
         "Orq A",
         "C C",
         "Orq C"},
        {"disabled", {{q("A"), q("B"), false}}, "A", "A", "A", "A"},
        {"empty find", {{QString(), q("B"), true}}, "A", "A", "A", "A"},
        {"case-sensitive", {{q("a"), q("B"), true}}, "A a", "Orq", "A B", "Orq"},
        {"no rules", {}, "A", "A", "A", "A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        config.transform.rules = c.rules;
        ResolvedTrack t = recording();
        t.title = q(c.title);
        t.orchestra = q(c.orchestra);
        Q_EMIT bus.track_resolved(t);
        EXPECT_EQ(view->title_label()->text(), q(c.expected_title));
        EXPECT_EQ(view->orchestra_label()->text(), q(c.expected_orchestra));
        ASSERT_TRUE(bus.last_track().has_value());
        // The bus must still hold the title as it was sent; the rules affect only what this view
        // displays.
        EXPECT_EQ(bus.last_track()->title, q(c.title));
    }
}

TEST_F(TrackViewTest, DerivedWelcome)
{
    struct Case {
        const char* name;
        const char* venue;
        const char* milonga;
        const char* dj;
        bool credits;
        Rendered title;
        Rendered orchestra;
    };
    // The orchestra line depends on the DJ: without one it stays empty even if a milonga is named.
    // The name "{1} & co" looks like a placeholder and must come through unchanged, not be filled
    // in with another value.
    const Case cases[] = {
        {"all set",
         "Salón Canning",
         "Milonga Parakultural",
         "Ana",
         true,
         {q("Welcome at Salón Canning"), {q("Salón Canning")}},
         {q("Tonight for the Milonga Parakultural we welcome Ana"),
          {q("Milonga Parakultural"), q("Ana")}}},
        {"DJ only",
         "",
         "",
         "Ana",
         true,
         {q("Welcome to our milonga"), {}},
         {q("DJ tonight: Ana"), {q("Ana")}}},
        {"milonga without DJ",
         "Club",
         "La Viruta",
         "",
         false,
         {q("Welcome at Club"), {q("Club")}},
         {}},
        {"nothing set", "", "", "", false, {q("Welcome to our milonga"), {}}, {}},
        {"markup in names",
         "Tom & <Jerry>",
         "<b>M</b>",
         "{1} & co",
         true,
         {q("Welcome at Tom & <Jerry>"), {q("Tom & <Jerry>")}},
         {q("Tonight for the <b>M</b> we welcome {1} & co"), {q("<b>M</b>"), q("{1} & co")}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view->set_welcome_content(q(c.venue), q(c.milonga), q(c.dj), c.credits);
        EXPECT_EQ(view->title_label()->textFormat(), Qt::RichText);
        EXPECT_EQ(view->orchestra_label()->textFormat(), Qt::RichText);
        // Names are escaped inside the label's HTML, so they are compared after rendering, where
        // "&lt;" reads as "<" again.
        const Rendered title = render(view->title_label()->text());
        EXPECT_EQ(title.plain, c.title.plain);
        EXPECT_EQ(title.accent, c.title.accent);
        const Rendered orchestra = render(view->orchestra_label()->text());
        EXPECT_EQ(orchestra.plain, c.orchestra.plain);
        EXPECT_EQ(orchestra.accent, c.orchestra.accent);
        EXPECT_TRUE(view->genre_label()->text().isEmpty());
        EXPECT_TRUE(view->year_label()->text().isEmpty());
        // The credit takes the singers label, which has no other use in a welcome. With credits
        // off the label has to be empty; a null and an empty QString compare equal.
        EXPECT_EQ(view->singers_label()->text(), c.credits ? soravel::credit_line() : QString());
    }
}

TEST_F(TrackViewTest, CustomIdleText)
{
    struct Case {
        const char* name;
        const char* text;
        bool credits;
        Rendered title;
        const char* orchestra; // as set on the label: escaped, not highlighted
    };
    // The first line with content becomes the highlighted title, and the rest are trimmed and
    // joined with a spaced middle dot on the orchestra line. Blank lines and a trailing "\r"
    // disappear, so " \n " leaves both lines empty.
    const Case cases[] = {
        {"blank line dropped", "A\n\n  B  \nC", true, {q("A"), {q("A")}}, "B  \u00B7  C"},
        {"one line", "  Only  \r\n", false, {q("Only"), {q("Only")}}, ""},
        {"markup literal",
         "<i>x</i> & y\n1 < 2",
         false,
         {q("<i>x</i> & y"), {q("<i>x</i> & y")}},
         "1 &lt; 2"},
        {"nothing", " \n ", true, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view->set_welcome_text(q(c.text), c.credits);
        const Rendered title = render(view->title_label()->text());
        EXPECT_EQ(title.plain, c.title.plain);
        EXPECT_EQ(title.accent, c.title.accent);
        EXPECT_EQ(view->orchestra_label()->text(), q(c.orchestra));
        EXPECT_TRUE(render(view->orchestra_label()->text()).accent.isEmpty());
        EXPECT_TRUE(view->genre_label()->text().isEmpty());
        EXPECT_TRUE(view->year_label()->text().isEmpty());
        EXPECT_EQ(view->singers_label()->text(), c.credits ? soravel::credit_line() : QString());
    }
}

TEST_F(TrackViewTest, WelcomeAfterRecordingReadsMarkupAgain)
{
    ResolvedTrack t = recording();
    t.singers = {q("<b>x</b>")};
    view->update_track(t);
    // Recordings use plain text and welcomes use rich text on the same labels, so each kind of
    // content has to set the format itself and not rely on what the other left behind.
    view->set_welcome_content(q("Club"), {}, {}, false);
    EXPECT_EQ(render(view->title_label()->text()).plain, q("Welcome at Club"));
    view->update_track(t);
    EXPECT_EQ(view->singers_label()->textFormat(), Qt::PlainText);
}

TEST_F(TrackViewTest, PrimeFromBusCache)
{
    ResolvedTrack cortina = recording();
    cortina.title = q("Cortina song");
    cortina.is_cortina = true;
    struct Case {
        const char* name;
        bool emit_track;
        bool as_cortina;
        Texts expected;
    };
    const Case cases[] = {
        {"nothing cached", false, false, {}},
        {"recording",
         true,
         false,
         {q("Gallo ciego"), q("Osvaldo Pugliese"), q("tango"), q("Jorge Maciel"), q("1959")}},
        {"cortina", true, true, {q("Cortina song"), q("Osvaldo Pugliese"), q("Cortina"), {}, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new bus per case, so that nothing cached by an earlier case can reach the view.
        AppBus fresh;
        if (c.emit_track && c.as_cortina)
            Q_EMIT fresh.cortina_detected(cortina);
        else if (c.emit_track)
            Q_EMIT fresh.track_resolved(recording());
        // Built after the signal has gone out, so the view cannot have received it; whatever it
        // shows must come from the bus's cache through prime().
        TrackView primed(fresh, &host);
        primed.prime(fresh);
        const Texts shown{primed.title_label()->text(), primed.orchestra_label()->text(),
                          primed.genre_label()->text(), primed.singers_label()->text(),
                          primed.year_label()->text()};
        EXPECT_EQ(shown, c.expected);
    }
}

TEST_F(TrackViewTest, ZoomIsClamped)
{
    // Values outside 10 to 150 are moved to the nearer end, so 200 is stored as 150 and both 5 and
    // -3 as 10. Values inside the range, ends included, are kept.
    const std::pair<int, int> cases[] = {{200, 150}, {150, 150}, {75, 75},
                                         {10, 10},   {5, 10},    {-3, 10}};
    EXPECT_EQ(view->zoom(), 100);
    for (const auto& [given, stored] : cases) {
        SCOPED_TRACE(given);
        view->set_zoom(given);
        EXPECT_EQ(view->zoom(), stored);
    }
}

TEST_F(TrackViewTest, FitsTheBlockToThePane)
{
    const QString long_title =
        q("Una canción con un título tan largo que no cabe de ninguna manera en la línea");
    ASSERT_GT(long_title.size(), 60);
    struct Case {
        const char* name;
        int w, h, zoom;
        bool long_title;
    };
    // The sizes run from a large screen to a small preview, so both directions of scaling are
    // covered. A long title is tried at each extreme, once with a zoom below 100 as well.
    const Case cases[] = {
        {"projector", 1920, 864, 100, false},          {"projector zoomed", 1920, 864, 75, false},
        {"projector max zoom", 1920, 864, 150, false}, {"mini view", 400, 300, 100, false},
        {"long title", 1920, 864, 100, true},          {"long title small", 400, 300, 75, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view->set_zoom(c.zoom);
        view->resize(c.w, c.h);
        ResolvedTrack t = recording();
        view->update_track(t);
        // Taken at the same pane size and zoom as the long title that follows, so any difference
        // between the two comes from the title alone.
        const Sizes plain = sizes();
        EXPECT_EQ(plain, expected_sizes(c.w, c.h, c.zoom, texts()));
        if (!c.long_title)
            continue;
        t.title = long_title;
        view->update_track(t);
        const Sizes shrunk = sizes();
        EXPECT_EQ(shrunk, expected_sizes(c.w, c.h, c.zoom, texts()));
        // The whole block follows the title down, not the title alone.
        for (std::size_t i = 0; i < 5; ++i)
            EXPECT_LT(shrunk[i], plain[i]) << "line " << i;
    }
}

TEST_F(TrackViewTest, FitMeasuresRichTextWithoutTags)
{
    view->resize(900, 600);
    view->set_welcome_content(q("Salón Canning de Buenos Aires, Argentina"), q("Milonga"),
                              q("Ana María"), true);
    // Removes tags but does not decode entities. That is enough here because the names contain no
    // characters that need escaping.
    static const QRegularExpression tag(QStringLiteral("<[^>]+>"));
    Texts measured = texts();
    for (QString& text : measured)
        text.remove(tag);
    EXPECT_EQ(sizes(), expected_sizes(900, 600, 100, measured));
}

TEST_F(TrackViewTest, EmptyPaneKeepsFontsAndTinyPaneFloorsThem)
{
    view->resize(1000, 700);
    view->update_track(recording());
    const Sizes before = sizes();
    // With no area to fit into, neither a new track nor a new zoom may touch the fonts. Fitting to
    // such a pane would drop them all to the floor.
    view->resize(0, 0);
    view->update_track(recording());
    view->set_zoom(20);
    EXPECT_EQ(sizes(), before);
    // One dimension of zero is enough to count as empty, and an explicit refit() makes no
    // difference.
    view->resize(500, 0);
    view->refit();
    EXPECT_EQ(sizes(), before);

    // Small but not empty, so it is fitted: both margins exceed 60, the limits become 1 x 1, and
    // every line drops to the floor. The resize alone has to trigger this, as nothing else is
    // called before the check.
    view->resize(60, 60);
    EXPECT_EQ(sizes(), (Sizes{8, 8, 8, 8, 8}));
    for (QLabel* line : lines())
        EXPECT_EQ(line->font().italic(), line == view->orchestra_label() ||
                                             line == view->genre_label() ||
                                             line == view->singers_label());
}

class DjNameViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.resize(2400, 600);
        host.show();
        view = std::make_unique<DjNameView>(bus, &host);
        view->show();
    }

    // The height half of the expected fit: one bold line from a 10 pt reference, with 16 pixels
    // kept free, so a pane 120 high leaves 104. The scale stops short of 20, which caps the size
    // at 200 pt.
    static int height_fitted(int h)
    {
        const int ah = std::max(1, h - 16);
        double lo = 0.1, hi = 20.0;
        for (int i = 0; i < 20; ++i) {
            const double mid = (lo + hi) / 2;
            // Measures the rounded size, not the exact scale, since a label's font can only have
            // the whole point size.
            const int pt = sized(10, mid);
            (QFontMetrics(serif(pt, false, true)).height() < ah ? lo : hi) = mid;
        }
        return sized(10, lo);
    }

    QWidget host;
    AppBus bus;
    std::unique_ptr<DjNameView> view;
};

TEST_F(DjNameViewTest, FitsHeightThenWidth)
{
    const QString long_name = q("Ana María de los Milagros Fernández y sus amigos de la milonga");
    struct Case {
        const char* name;
        QString text;
        int w, h;
    };
    // An empty name is fitted by height alone, and a 30 x 20 pane leaves just 4 pixels, which ends
    // at the floor. The long name is tried both where it can shrink to fit and where it hardly
    // can.
    const Case cases[] = {
        {"empty, wide", {}, 300, 120}, {"short", q("Ana"), 1200, 120},
        {"long", long_name, 900, 120}, {"long, narrow", long_name, 120, 120},
        {"empty, tiny", {}, 30, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view->resize(c.w, c.h);
        Q_EMIT bus.dj_name_changed(c.text);
        EXPECT_EQ(view->label()->text(), c.text);
        const QFont font = view->label()->font();
        EXPECT_TRUE(font.bold());
        const int fitted = height_fitted(c.h);
        int expected = fitted;
        if (!c.text.isEmpty()) {
            // Width is fitted second, starting from the size the height allows, with 40 pixels
            // kept free. At 60 pt, a 1720 pixel name in 860 pixels goes to 30 pt, then down one
            // point at a time while it is still too wide.
            const int adv = ink_width(serif(fitted, false, true), c.text);
            const int aw = std::max(1, c.w - 40);
            if (adv > aw)
                expected = std::max(8, static_cast<int>(std::nearbyint(double(fitted) * aw / adv)));
            while (expected > 8 && ink_width(serif(expected, false, true), c.text) > aw)
                --expected;
        }
        EXPECT_EQ(font.pointSize(), expected);
    }
    // A name far wider than the pane stops at the floor.
    view->resize(120, 120);
    view->set_name(long_name);
    EXPECT_EQ(view->label()->font().pointSize(), 8);
    // Widening the pane must bring the font back up from 8 pt, so each fit has to start from the
    // height again and not from the current size.
    view->resize(900, 120);
    EXPECT_LT(view->label()->font().pointSize(), height_fitted(120));
    EXPECT_GT(view->label()->font().pointSize(), 8);
}

TEST_F(DjNameViewTest, EmptyPaneKeepsFont)
{
    view->resize(600, 100);
    view->set_name(q("Ana"));
    const int before = view->label()->font().pointSize();
    view->resize(0, 0);
    // This longer name would call for another size if it were fitted, so an unchanged font shows
    // that the empty pane skipped the fit.
    view->set_name(q("Someone else entirely"));
    EXPECT_EQ(view->label()->font().pointSize(), before);
}

// Whatever the pane and the text, a fitted line is laid out in one row: its label needs no more
// height at its own width than with all the room in the world, and its ink stays inside it.
TEST_F(TrackViewTest, EveryLineFitsInOneRow)
{
    ResolvedTrack italic_heavy = recording();
    italic_heavy.orchestra =
        q("Orquesta Típica Víctor dirigida por Adolfo Carabelli y sus solistas");
    italic_heavy.singers = {q("Alberto Gómez"), q("Teófilo Ibáñez"), q("Ernesto Famá")};
    ResolvedTrack long_title = recording();
    long_title.title = q("Cuando llora la milonga por las calles del viejo arrabal porteño");
    struct Case {
        const char* name;
        // Fills the view in the way the case needs, after it has been resized, so the fit has to
        // react to new content at a fixed size.
        int w, h;
        std::function<void(TrackView&)> show;
    };
    const auto welcome = [](TrackView& v) {
        v.set_welcome_content(q("Salón Ejemplo"), q("Milonga de los Jueves"), q("DJ Ejemplo"),
                              true);
    };
    const Case cases[] = {
        {"welcome on a 1280 x 720 screen", 1280, 576, welcome},
        {"welcome on a 1920 x 1080 screen", 1920, 864, welcome},
        {"welcome in the mini view", 400, 240, welcome},
        {"custom welcome", 1280, 576,
         [](TrackView& v) {
             v.set_welcome_text(q("Bienvenidos a la milonga\nEsta noche: orquesta en vivo"), true);
         }},
        {"long title", 1280, 576, [&](TrackView& v) { v.update_track(long_title); }},
        {"long italic lines", 1280, 576, [&](TrackView& v) { v.update_track(italic_heavy); }},
        {"long italic lines, mini view", 400, 240,
         [&](TrackView& v) { v.update_track(italic_heavy); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view->resize(c.w, c.h);
        c.show(*view);
        // Applies any pending layout at once; otherwise the labels could still have their old
        // widths when they are checked below.
        view->layout()->activate();
        for (QLabel* line : lines()) {
            if (line->text().isEmpty() || line->font().pointSize() == TrackView::MIN_PT)
                continue; // at the floor a line may wrap: nothing smaller is readable
            SCOPED_TRACE(line->text().toStdString());
            EXPECT_EQ(line->heightForWidth(line->width()), line->heightForWidth(QWIDGETSIZE_MAX))
                << "font " << line->font().pointSize() << " pt in " << line->width() << " px";
        }
    }
}

TEST_F(DjNameViewTest, TheNameIsNeverClipped)
{
    // The run of W's is made of very wide letters, and the panes include very low ones, so either
    // dimension can turn out to be the limit.
    const QString names[] = {q("DJ Ejemplo"), q("Ana María de los Milagros Fernández"),
                             q("WWWWWWWWWWWWWWWWWWWWWWWWWWWWWW")};
    const QSize panes[] = {{1280, 50}, {1920, 75}, {400, 30}, {300, 120}};
    for (const QSize& pane : panes) {
        for (const QString& name : names) {
            SCOPED_TRACE(testing::Message()
                         << name.toStdString() << " in " << pane.width() << 'x' << pane.height());
            view->resize(pane);
            view->set_name(name);
            const QFont font = view->label()->font();
            // At 8 pt the font cannot shrink further and a long name may be wider than the pane,
            // so the limit is checked only above the floor.
            if (font.pointSize() > 8) {
                EXPECT_LE(ink_width(font, name), pane.width() - 40);
            }
        }
    }
}

TEST_F(TrackViewTest, OutsideTextIsShownWholeButNeverTurnedAround)
{
    ResolvedTrack t = recording();
    // In a plain label, "&amp;" has to appear as those five characters; decoding it would mean the
    // tag had been read as markup.
    t.title = q("<b>Gallo ciego</b> &amp;");
    // U+202E forces right-to-left display, and U+2067 with U+2069 encloses a right-to-left
    // stretch. They must be removed from the text while the letters around them stay in order.
    t.orchestra = q("\u202EOsvaldo Pugliese");
    t.singers = {q("Jorge \u2067Maciel\u2069")};
    view->resize(1280, 576);
    view->update_track(t);
    EXPECT_EQ(view->title_label()->text(), q("<b>Gallo ciego</b> &amp;"));
    EXPECT_EQ(view->title_label()->textFormat(), Qt::PlainText);
    EXPECT_EQ(view->orchestra_label()->text(), q("Osvaldo Pugliese"));
    EXPECT_EQ(view->singers_label()->text(), q("Jorge Maciel"));

    // The welcome takes another path, through rich text, so the same marks are tried there. For
    // the DJ, the mark has to go while "<i>" stays as visible text within the highlighted name.
    view->set_welcome_content(q("\u202ESalón"), {}, q("Ana \u202D<i>"), false);
    EXPECT_FALSE(render(view->title_label()->text()).plain.contains(QChar(0x202E)));
    EXPECT_TRUE(render(view->orchestra_label()->text()).accent.contains(q("Ana <i>")));

    // Text without bound from outside is cut before anything measures or lays it out.
    t.title = QString(2000000, u'x');
    view->update_track(t);
    // An upper bound only: the shown text may be shorter than the limit, but not longer.
    EXPECT_LE(view->title_label()->text().size(), soravel::gui::MAX_SHOWN_TEXT);
}

TEST_F(DjNameViewTest, TheNameIsPlainBoundedAndNeverTurnedAround)
{
    view->resize(900, 60);
    // Combines both concerns in one name: the direction mark is dropped, while the tags stay as
    // literal characters.
    view->set_name(q("\u202E<b>Ana</b>"));
    EXPECT_EQ(view->label()->text(), q("<b>Ana</b>"));
    view->set_name(QString(500000, u'W'));
    EXPECT_LE(view->label()->text().size(), soravel::gui::MAX_SHOWN_TEXT);
}

} // namespace
