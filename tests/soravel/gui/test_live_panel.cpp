/*
 * Drives the live feedback panel and the live tab around it with hand-built lookup traces and
 * checks what reaches the screen, the bus and the resolver. A trace enters either through the
 * bus's debug_trace signal or directly through add_trace, becomes the newest history row, and
 * fills the header and candidate table. Clicking a candidate can then travel three ways: to the
 * display window, out on the bus as track_corrected, and into the resolver's exception table. The
 * tests share one bus, config and display window per fixture, while panels are built inside each
 * test, often anew per case, so history and selection start empty.
 */
#include "soravel/gui/control/live_panel.h"

#include "metadata/cascade.h"
#include "metadata/debug/trace.h"
#include "metadata/records.h"
#include "metadata/userdata.h"
#include "soravel/app_bus.h"
#include "soravel/config.h"
#include "soravel/gui/display/display_canvas.h"
#include "soravel/gui/display/display_window.h"
#include "soravel/gui/display/views/track_view.h"
#include "soravel/gui/shown_text.h"
#include "soravel/resolver.h"

#include "printers.h"
#include "small_resolver.h"

#include <QCoreApplication>
#include <QFontInfo>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace soravel;
using namespace soravel::gui;
using metadata::ResolutionTrace;

namespace {

// Decodes as UTF-8 so that accented names such as Famá and the direction controls used further
// down arrive as the intended characters.
QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// Sets just the fields the panel tests look at and leaves the rest of the candidate at its
// defaults. The defaults matter to callers: no year, no singers and an empty orchestra are the
// gaps a cell has to cope with, while the genre is tango unless a caller passes something else.
metadata::ScoredCandidate candidate(qint64 id, const char* title, const char* orchestra = "",
                                    std::optional<int> year = std::nullopt,
                                    QStringList singers = {}, const char* genre = "tango")
{
    metadata::ScoredCandidate c;
    c.record_id = id;
    c.title = s(title);
    c.orchestra = s(orchestra);
    c.year = year;
    c.singers = std::move(singers);
    c.genre = s(genre);
    return c;
}

// A lookup as the pipeline reports it: the raw input, the artist apart, a result or none.
TracePtr make_trace(const QString& raw, const QString& artist = {},
                    std::optional<metadata::Resolution> result = std::nullopt,
                    std::vector<metadata::ScoredCandidate> scored = {})
{
    // Each call allocates a new trace, so tests can compare the pointers to tell which lookup is
    // shown, even when two traces carry the same text.
    auto t = std::make_shared<ResolutionTrace>();
    t->raw_input = raw;
    t->artist = artist;
    t->result = std::move(result);
    t->scored = std::move(scored);
    return t;
}

// A result that is a recording and not a cortina. The click test depends on that difference,
// because a correction is announced on the bus for this kind of result alone.
metadata::Resolution tango_result()
{
    metadata::Resolution r;
    r.title = QStringLiteral("Poema");
    r.genre = QStringLiteral("tango");
    return r;
}

// The three recordings of the store as ranked candidates, Flor Modelo first.
std::vector<metadata::ScoredCandidate> store_candidates()
{
    // Row and record id differ on purpose: row 0 holds record 2 and row 1 holds record 1. A test
    // that clicks row 1 and finds record 1 has therefore picked the second candidate, not the
    // first.
    return {candidate(2, "Flor Modelo", "Orquesta Ejemplo", 1941, {}, "vals"),
            candidate(1, "Poema", "Francisco Canaro", 1935, {QStringLiteral("Roberto Maida")}),
            candidate(3, "Nada", "Carlos Di Sarli", 1944, {QStringLiteral("Alberto Podestá")})};
}

// Reads a column top to bottom as displayed. Each cell must already hold an item, since
// QTableWidget::item returns null for a cell that was never filled and the text call would then
// crash.
QStringList column(const QTableWidget* table, int col)
{
    QStringList out;
    for (int r = 0; r < table->rowCount(); ++r)
        out << table->item(r, col)->text();
    return out;
}

// A bus and a display window beside the scratch per-user folders and the small resolver.
class LiveFixture : public SmallResolverFixture {
protected:
    void SetUp() override
    {
        // The base set-up has to run first: the display window is built from the config that the
        // base fixture provides.
        SmallResolverFixture::SetUp();
        m_display = std::make_unique<DisplayWindow>(m_bus, m_config);
    }

    // Whether the resolver remembers a correction under exactly this title and artist.
    bool learned(const QString& title, const QString& artist)
    {
        // The table is kept in a local so that the entries looked up on the next line belong to an
        // object that is still alive. Matching goes through ExceptionTable::key, so the test
        // builds its key the same way the table does.
        const auto table = resolver()->userdata()->exception_table();
        return table.entries().contains(metadata::ExceptionTable::key(title, artist));
    }

    // The title as the dancers' window shows it, read from the label itself, so a test notices a
    // change however it got there.
    QString display_title() const { return m_display->canvas()->track()->title_label()->text(); }

    // Declared before the window that is given a reference to it. Members are destroyed in reverse
    // order, so the window goes first while the bus still exists.
    AppBus m_bus;
    std::unique_ptr<DisplayWindow> m_display;
};

} // namespace

TEST_F(LiveFixture, HistoryKeepsTheNewestFiftyWithTheNewestOnTop)
{
    FeedbackPanel panel(m_bus, nullptr, m_display.get());
    std::vector<TracePtr> traces;
    // One trace more than the history holds: with a limit of 50 this sends inputs 1 to 51, and
    // input 1 has to fall out.
    for (int i = 1; i <= FeedbackPanel::HISTORY + 1; ++i) {
        traces.push_back(make_trace(QStringLiteral("input %1").arg(i)));
        Q_EMIT m_bus.debug_trace(traces.back());
    }
    ASSERT_EQ(panel.history().size(), std::size_t(FeedbackPanel::HISTORY));
    // The stored history runs oldest to newest, the opposite of the list widget. After the
    // overflow its front is traces[1], that is "input 2", which the list shows in its last row.
    EXPECT_EQ(panel.history().front(), traces[1]);
    EXPECT_EQ(panel.history().back(), traces.back());
    QListWidget* list = panel.history_list();
    ASSERT_EQ(list->count(), FeedbackPanel::HISTORY);
    EXPECT_TRUE(list->item(0)->text().endsWith(QStringLiteral(" input 51")));
    EXPECT_TRUE(
        list->item(FeedbackPanel::HISTORY - 1)->text().endsWith(QStringLiteral(" input 2")));
    // A new arrival also takes the selection, so the panel follows the latest lookup without a
    // click.
    EXPECT_EQ(list->currentRow(), 0);
    EXPECT_EQ(panel.current_trace(), traces.back());
}

TEST_F(LiveFixture, HistoryEntryIsGenreColumnAndRawInputCutToSixty)
{
    const QString long_input(80, QLatin1Char('x'));
    struct Case {
        const char* name;
        TracePtr trace;
        QString entry;
    };
    // The genre is padded to ten characters and the input follows. "tango" gets five spaces and
    // "?" gets nine, which leaves 60 - 10 = 50 characters for the input, so 50 of the 80 x's
    // remain. A lookup without a result has no genre and shows "?" in its place.
    const Case cases[] = {
        {"cortina", make_trace(QStringLiteral("C- Interludio"), {}, metadata::cortina()),
         QStringLiteral("cortina   C- Interludio")},
        {"no result", make_trace(QStringLiteral("Unknown song")),
         QStringLiteral("?         Unknown song")},
        {"long input", make_trace(long_input, {}, tango_result()),
         QStringLiteral("tango     ") + long_input.left(50)},
    };
    FeedbackPanel panel(m_bus, nullptr, m_display.get());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        panel.add_trace(c.trace);
        EXPECT_EQ(panel.history_list()->item(0)->text(), c.entry);
        EXPECT_LE(panel.history_list()->item(0)->text().size(), 60);
    }
}

TEST_F(LiveFixture, TableShowsTheTopTenCandidates)
{
    std::vector<metadata::ScoredCandidate> thirty;
    for (int i = 0; i < 30; ++i)
        thirty.push_back(candidate(i + 1, "Poema", "Francisco Canaro", 1935));
    struct Case {
        const char* name;
        std::vector<metadata::ScoredCandidate> scored;
        int rows;
    };
    // The cases run through one panel in this order, so the table must shrink from ten rows to
    // none and then grow to three. Rows left over from the previous trace would fail the count.
    const Case cases[] = {
        {"thirty", thirty, 10}, {"none", {}, 0}, {"three", store_candidates(), 3}};
    FeedbackPanel panel(m_bus, nullptr, m_display.get());
    QTableWidget* table = panel.candidate_table();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        panel.add_trace(make_trace(QStringLiteral("Poema"), {}, tango_result(), c.scored));
        ASSERT_EQ(table->rowCount(), c.rows);
        for (int r = 0; r < c.rows; ++r)
            EXPECT_EQ(table->item(r, 0)->text(), QString::number(r + 1));
        // An empty table has no current row, which Qt reports as -1, yet selected_index stays 0.
        // Code that uses selected_index must therefore check it against the number of candidates
        // first.
        EXPECT_EQ(table->currentRow(), c.rows > 0 ? 0 : -1);
        EXPECT_EQ(panel.selected_index(), 0);
    }
}

TEST_F(LiveFixture, CandidateCellsFillGapsWithDashAndInstrumental)
{
    FeedbackPanel panel(m_bus, nullptr, m_display.get());
    // The first candidate has every shown field and two singers, which are joined with a comma.
    // The second lacks year, genre and singers: the first two turn into a dash, while an empty
    // singer list reads "instrumental".
    panel.add_trace(
        make_trace(QStringLiteral("x"), {}, std::nullopt,
                   {candidate(1, "Poema", "Francisco Canaro", 1935,
                              {QStringLiteral("Roberto Maida"), QStringLiteral("Ernesto Famá")}),
                    candidate(2, "Nada", "Carlos Di Sarli", std::nullopt, {}, "")}));
    const QTableWidget* table = panel.candidate_table();
    ASSERT_EQ(table->columnCount(), 6);
    QStringList headers;
    for (int col = 0; col < 6; ++col)
        headers << table->horizontalHeaderItem(col)->text();
    EXPECT_EQ(headers, (QStringList{QStringLiteral("#"), QStringLiteral("Genre"),
                                    QStringLiteral("Title"), QStringLiteral("Year"),
                                    QStringLiteral("Orchestra"), QStringLiteral("Singers")}));
    EXPECT_EQ(column(table, 1), (QStringList{QStringLiteral("tango"), QStringLiteral("—")}));
    EXPECT_EQ(column(table, 2), (QStringList{QStringLiteral("Poema"), QStringLiteral("Nada")}));
    EXPECT_EQ(column(table, 3), (QStringList{QStringLiteral("1935"), QStringLiteral("—")}));
    EXPECT_EQ(column(table, 4),
              (QStringList{QStringLiteral("Francisco Canaro"), QStringLiteral("Carlos Di Sarli")}));
    EXPECT_EQ(column(table, 5),
              (QStringList{s("Roberto Maida, Ernesto Famá"), QStringLiteral("instrumental")}));
    EXPECT_FALSE(table->item(0, 2)->flags() & Qt::ItemIsEditable);
}

TEST_F(LiveFixture, SelectingAHistoryEntryShowsThatTrace)
{
    FeedbackPanel panel(m_bus, nullptr, m_display.get());
    EXPECT_TRUE(panel.header()->toPlainText().contains(QStringLiteral("No lookup yet")));
    const TracePtr older =
        make_trace(QStringLiteral("Desde el alma"), {}, tango_result(), store_candidates());
    const TracePtr newer = make_trace(QStringLiteral("Poema"));
    panel.add_trace(older);
    panel.add_trace(newer);
    EXPECT_EQ(panel.candidate_table()->rowCount(), 0);

    // Row 1 is the older trace, because the newest sits in row 0. Changing the list's current row
    // is enough to switch the header and table over.
    panel.history_list()->setCurrentRow(1);
    EXPECT_EQ(panel.current_trace(), older);
    EXPECT_EQ(panel.candidate_table()->rowCount(), 3);
    EXPECT_TRUE(panel.header()->toPlainText().contains(QStringLiteral("Desde el alma")));
    // Shown, the header fits its text exactly.
    panel.resize(800, 500);
    panel.show();
    QTextBrowser* header = panel.header();
    // The height is pinned by equal minimum and maximum, 8 pixels above the document's own height.
    // Requiring more than 8 rejects a document that has not been laid out and still reports zero
    // height. The layout settles through the event loop, hence the wait of up to two seconds.
    const auto fits = [header] {
        const int want = int(header->document()->size().height()) + 8;
        return want > 8 && header->minimumHeight() == want && header->maximumHeight() == want;
    };
    EXPECT_TRUE(QTest::qWaitFor(fits, 2000));

    // Two entries occupy rows 0 and 1, so 2 is the first index out of range.
    panel.select_history(2); // beyond the history: nothing changes
    EXPECT_EQ(panel.current_trace(), older);
}

TEST_F(LiveFixture, ClickingACandidateCorrectsDisplaySessionAndResolver)
{
    struct Case {
        const char* name;
        std::optional<metadata::Resolution> result;
        bool click_older;
        bool shown;     // the display takes the recording
        bool corrected; // the session's row of that lookup is corrected
    };
    // The three effects follow separate rules. The display changes when the clicked lookup is the
    // newest, whatever its result was. The session is corrected when the lookup had found a
    // recording, newest or not; a cortina or a missing result gives no correction signal. The
    // resolver learns in all five cases.
    const Case cases[] = {
        {"newest recording", tango_result(), false, true, true},
        // Not playing any more: the dancers keep seeing what plays; the session is corrected.
        {"older trace", tango_result(), true, false, true},
        {"older cortina", metadata::cortina(QStringLiteral("Interludio")), true, false, false},
        {"newest cortina", metadata::cortina(QStringLiteral("Interludio")), false, true, false},
        {"newest without result", std::nullopt, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FeedbackPanel panel(m_bus, resolver(), m_display.get());
        QSignalSpy corrected(&m_bus, &AppBus::track_corrected);
        // The case name doubles as the raw input, so each case learns under its own key. With a
        // shared title, a correction learned in one case would satisfy the check in the next.
        const QString title = QString::fromUtf8(c.name);
        const TracePtr clicked = make_trace(title, {}, c.result, store_candidates());
        panel.add_trace(clicked);
        if (c.click_older)
            panel.add_trace(make_trace(QStringLiteral("later")));
        // When a later trace was added, the clicked one has moved down to row 1 and must be
        // selected again, since the arrival took the selection.
        panel.select_history(c.click_older ? 1 : 0);

        // Puts a known title on the display before the click, so that "unchanged" can be told
        // apart from "never set".
        ResolvedTrack placeholder;
        placeholder.title = QStringLiteral("Placeholder");
        m_display->show_track(placeholder);

        const int row = 1; // Poema by Canaro
        // Emits the table's own signal instead of calling click_candidate, so the connection
        // between table and panel is covered too.
        Q_EMIT panel.candidate_table()->cellClicked(row, 2);

        EXPECT_EQ(panel.selected_index(), row);
        EXPECT_EQ(panel.candidate_table()->currentRow(), row);
        EXPECT_EQ(display_title().contains(QStringLiteral("Poema")), c.shown)
            << display_title().toStdString();
        EXPECT_EQ(display_title().contains(QStringLiteral("Placeholder")), !c.shown);
        ASSERT_EQ(corrected.count(), c.corrected ? 1 : 0);
        if (c.corrected) {
            const auto track = corrected.at(0).at(0).value<ResolvedTrack>();
            EXPECT_EQ(track.record_id, 1);
            EXPECT_EQ(track.orchestra, QStringLiteral("Francisco Canaro"));
            // The signal carries the lookup along with the new track, so a receiver can find the
            // row it belongs to even when other lookups have followed.
            EXPECT_EQ(corrected.at(0).at(1).value<TracePtr>(), clicked) << "names its lookup";
        }
        EXPECT_TRUE(learned(title, {}));
    }
}

TEST_F(LiveFixture, CorrectionIsLearnedUnderTheTitleTheLookupSees)
{
    struct Case {
        const char* raw;
        const char* artist;
        const char* key_title;
    };
    // In the first case the artist leads the input, so it and the separator are taken off:
    // "Orquesta Ejemplo - Flor Modelo" is stored as "Flor Modelo" with the artist kept apart.
    // Storing the raw string would miss a later lookup that arrives with title and artist already
    // separated.
    const Case cases[] = {
        {"Orquesta Ejemplo - Flor Modelo", "Orquesta Ejemplo", "Flor Modelo"},
        {"Flor Modelo", "", "Flor Modelo"},
        // The artist does not lead the input: nothing to take off.
        {"Flor Modelo (remaster)", "Orquesta Ejemplo", "Flor Modelo (remaster)"},
    };
    FeedbackPanel panel(m_bus, resolver(), m_display.get());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        panel.add_trace(make_trace(s(c.raw), s(c.artist), tango_result(), store_candidates()));
        panel.click_candidate(0);
        EXPECT_TRUE(learned(s(c.key_title), s(c.artist)));
        // Where raw input and key title are equal, this check would contradict the one above, so
        // it applies to the first case alone.
        if (s(c.raw) != s(c.key_title)) {
            EXPECT_FALSE(learned(s(c.raw), s(c.artist)));
        }
    }
    // The next build answers the plain title and artist from the learned correction.
    resolver()->reload();
    // Asks with the pair learned in the first case. The branch name shows that the answer came
    // from the stored correction and not from ordinary matching, which could also have returned
    // this title.
    const auto [track, trace] = resolver()->explain(
        {QStringLiteral("Flor Modelo"), QStringLiteral("Orquesta Ejemplo"), {}});
    EXPECT_EQ(trace->branch, QStringLiteral("exception"));
    EXPECT_EQ(track.title, QStringLiteral("Flor Modelo"));
}

TEST_F(LiveFixture, ClickWithoutResolverOrRecordOnlySelects)
{
    auto scored = store_candidates();
    // Record id 0 stands for a candidate without a record. It lands in row 3, can be selected, but
    // offers nothing to correct to.
    scored.push_back(candidate(0, "Zamba sin registro"));
    struct Case {
        const char* name;
        bool with_resolver;
        int row;
        int selected;
    };
    // The three ways a click stops short. Without a resolver, or without a record, the row is
    // still selected but neither display nor session changes. Row 7 lies past the four candidates,
    // so the selection remains at 0.
    const Case cases[] = {
        {"no resolver", false, 1, 1},
        {"no record id", true, 3, 3},
        {"beyond the candidates", true, 7, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FeedbackPanel panel(m_bus, c.with_resolver ? resolver() : nullptr, m_display.get());
        QSignalSpy corrected(&m_bus, &AppBus::track_corrected);
        panel.add_trace(make_trace(QStringLiteral("Zamba"), {}, tango_result(), scored));
        const QString before = display_title();
        panel.click_candidate(c.row);
        EXPECT_EQ(panel.selected_index(), c.selected);
        EXPECT_EQ(panel.candidate_table()->currentRow(), c.selected);
        EXPECT_EQ(corrected.count(), 0);
        EXPECT_EQ(display_title(), before);
        if (c.with_resolver) {
            EXPECT_FALSE(learned(QStringLiteral("Zamba"), {}));
        }
    }
    FeedbackPanel empty(m_bus, resolver(), m_display.get());
    empty.click_candidate(0); // no trace yet
    EXPECT_EQ(empty.selected_index(), 0);
}

TEST_F(LiveFixture, LivePanelLayoutAndOverlayToggles)
{
    m_config.splitters[QStringLiteral("live")] = {250, 700};
    LivePanel live(m_bus, m_config, m_display.get());
    EXPECT_FALSE(live.splitter()->childrenCollapsible());
    // The saved pane sizes come back once the tab has the room for them.
    live.resize(250 + 700 + live.splitter()->handleWidth(), 400);
    live.show();
    EXPECT_EQ(live.splitter()->sizes(), (QList<int>{250, 700}));
    EXPECT_EQ(live.current_track_button()->toolTip(),
              QStringLiteral("Show the now-playing display with the current track"));

    QSignalSpy blackout(&m_bus, &AppBus::display_blackout);
    QSignalSpy last(&m_bus, &AppBus::last_tanda_changed);
    // The button is a toggle whose text names what the next click does. Two clicks send true and
    // then false, and return it to its initial state.
    live.blackout_button()->click();
    EXPECT_EQ(live.blackout_button()->text(), QStringLiteral("Unblackout"));
    live.blackout_button()->click();
    EXPECT_EQ(live.blackout_button()->text(), QStringLiteral("Blackout"));
    ASSERT_EQ(blackout.count(), 2);
    EXPECT_TRUE(blackout.at(0).at(0).toBool());
    EXPECT_FALSE(blackout.at(1).at(0).toBool());

    live.last_tanda_button()->click();
    live.last_tanda_button()->click();
    ASSERT_EQ(last.count(), 2);
    EXPECT_TRUE(last.at(0).at(0).toBool());
    EXPECT_FALSE(last.at(1).at(0).toBool());

    // The trace on the bus reaches the panel's own feedback list.
    Q_EMIT m_bus.debug_trace(make_trace(QStringLiteral("Poema")));
    EXPECT_EQ(live.feedback()->history().size(), 1u);
}

TEST_F(LiveFixture, CurrentTrackLiftsTheBlackoutOnceThenShowsTheTrack)
{
    for (const bool blacked_out : {true, false}) {
        SCOPED_TRACE(blacked_out ? "blackout checked" : "blackout unchecked");
        LivePanel live(m_bus, m_config, m_display.get());
        if (blacked_out)
            live.blackout_button()->click();
        // One list collects three different signals because their order is under test, and
        // separate signal spies would not show it. The connections are made after the blackout
        // click, so its own "blackout 1" is not recorded.
        QStringList sent;
        // Context object for the lambdas. It is destroyed before the list they write to, which
        // cuts the connections; the bus outlives the loop body and would otherwise call into a
        // list that is gone.
        QObject guard;
        QObject::connect(&m_bus, &AppBus::display_blackout, &guard,
                         [&](bool on) { sent << QStringLiteral("blackout %1").arg(on); });
        QObject::connect(&m_bus, &AppBus::display_message, &guard,
                         [&](const QString& text, int seconds) {
                             sent << QStringLiteral("message '%1' %2").arg(text).arg(seconds);
                         });
        QObject::connect(&m_bus, &AppBus::display_show_current, &guard,
                         [&] { sent << QStringLiteral("current"); });
        live.current_track_button()->click();
        // The same sequence is expected from both starting states. With the button checked,
        // unchecking it must not add a second "blackout 0"; with it unchecked, the signal is still
        // sent.
        EXPECT_EQ(sent, (QStringList{QStringLiteral("blackout 0"), QStringLiteral("message '' 0"),
                                     QStringLiteral("current")}));
        EXPECT_FALSE(live.blackout_button()->isChecked());
        EXPECT_EQ(live.blackout_button()->text(), QStringLiteral("Blackout"));
    }
}

TEST_F(LiveFixture, WelcomeMessageOnlyClearsTheDisplay)
{
    LivePanel live(m_bus, m_config, m_display.get());
    live.blackout_button()->click();
    live.last_tanda_button()->click();
    // The spies are created after the two clicks above, so they count what the welcome button
    // sends and nothing else.
    QSignalSpy cleared(&m_bus, &AppBus::display_cleared);
    QSignalSpy blackout(&m_bus, &AppBus::display_blackout);
    QSignalSpy last(&m_bus, &AppBus::last_tanda_changed);
    QSignalSpy message(&m_bus, &AppBus::display_message);
    QSignalSpy current(&m_bus, &AppBus::display_show_current);
    live.welcome_button()->click();
    EXPECT_EQ(cleared.count(), 1);
    // Counts cannot be negative, so a sum of zero means that none of the four signals was sent.
    EXPECT_EQ(blackout.count() + last.count() + message.count() + current.count(), 0);
    EXPECT_TRUE(live.blackout_button()->isChecked());
    EXPECT_TRUE(live.last_tanda_button()->isChecked());
}

// At the Control window's default size the DJ must be able to read the candidates' titles: the
// title column keeps the room and long orchestra and singer names are the ones elided.
TEST_F(LiveFixture, CandidateTitlesStayReadableAtTheDefaultSize)
{
    LivePanel live(m_bus, m_config, m_display.get());
    live.resize(1020, 560); // the Live tab inside a 1040 x 660 Control window
    live.show();
    // Column widths depend on the real geometry, so the window has to be on screen before they are
    // measured.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&live));
    const char* title = "Milonga de mis amores";
    Q_EMIT m_bus.debug_trace(
        make_trace(s(title), {}, tango_result(),
                   {candidate(1, title, "Orquesta Típica Francisco Canaro y su Quinteto Pirincho",
                              1937, {s("Roberto Maida"), s("Ernesto Famá"), s("Francisco Amor")}),
                    candidate(2, "Poema", "Francisco Canaro", 1935, {s("Roberto Maida")})}));
    QTableWidget* table = live.feedback()->candidate_table();
    // Applies the style first, so that font() below is the face the table draws with and the
    // measured width matches it.
    table->ensurePolished();
    const QFontMetrics metrics(table->font());
    const int needed = metrics.horizontalAdvance(s(title)) + 20; // with the cell padding
    EXPECT_GE(table->columnWidth(2), needed);
    EXPECT_GT(table->columnWidth(2), table->columnWidth(4));
    EXPECT_GT(table->columnWidth(2), table->columnWidth(5));
    EXPECT_EQ(table->textElideMode(), Qt::ElideRight);

    // A wider window gives the title the extra room.
    const int before = table->columnWidth(2);
    live.resize(1600, 560);
    // The resize reaches the columns through posted events. Both calls let these be handled before
    // the width is read again.
    QTest::qWait(0);
    QCoreApplication::sendPostedEvents();
    EXPECT_GT(table->columnWidth(2), before);

    // The history shares the table's fixed-pitch face, so its genre column lines up.
    QListWidget* list = live.feedback()->history_list();
    list->ensurePolished();
    // QFontInfo describes the font that was actually matched, whereas QFont would merely repeat
    // what was requested, which may not be installed.
    EXPECT_TRUE(QFontInfo(list->font()).fixedPitch()) << list->font().family().toStdString();
}

TEST(SideColumnWidth, LeavesTheTitleItsRoomFirst)
{
    struct Case {
        int content, free_width, title, expected;
    };
    // The side column gets its content width while that fits: 100 stays 100. Otherwise the title
    // is served first and the rest is halved: (800 - 200) / 2 = 300. When too little remains, as
    // with (300 - 200) / 2 = 50, or a title wider than the space, the width stops at
    // SIDE_COLUMN_MIN. Content narrower than that is not widened, so 40 stays 40.
    const Case cases[] = {
        {100, 800, 200, 100},
        {400, 800, 200, 300},
        {300, 300, 200, SIDE_COLUMN_MIN},
        {40, 100, 200, 40},
        {300, 300, 400, SIDE_COLUMN_MIN},
        {0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.content << " in " << c.free_width);
        EXPECT_EQ(side_column_width(c.content, c.free_width, c.title), c.expected);
    }
}

// Text from outside never turns the Live tab around, and a huge raw input is bounded.
TEST_F(LiveFixture, OutsideTextIsShownWithoutDirectionControls)
{
    FeedbackPanel panel(m_bus, nullptr, m_display.get());
    // U+202E, U+202D, U+2067 and U+2069 are Unicode's invisible direction controls. An override
    // without its terminator can reverse the text after it, so they are placed in input, title,
    // orchestra and singer alike, and each output is checked.
    panel.add_trace(make_trace(s("\u202EPoema"), {}, tango_result(),
                               {candidate(1, "\u2067Poema\u2069", "Francisco \u202DCanaro", 1935,
                                          {s("Roberto \u202EMaida")})}));
    EXPECT_EQ(panel.history_list()->item(0)->text(), s("tango     Poema"));
    const QTableWidget* table = panel.candidate_table();
    EXPECT_EQ(table->item(0, 2)->text(), s("Poema"));
    EXPECT_EQ(table->item(0, 4)->text(), s("Francisco Canaro"));
    EXPECT_EQ(table->item(0, 5)->text(), s("Roberto Maida"));
    EXPECT_FALSE(panel.header()->toPlainText().contains(QChar(0x202E)));

    // A million characters go in once as raw input and once as a candidate title, because the
    // header and the table cell are limited separately: the header may add its own text around the
    // input, while the cell must stay within MAX_SHOWN_TEXT.
    panel.add_trace(
        make_trace(QString(1000000, u'x'), {}, tango_result(), {candidate(1, "Poema")}));
    EXPECT_LT(panel.header()->toPlainText().size(), 10000);
    metadata::ScoredCandidate huge = candidate(1, "Poema");
    huge.title = QString(1000000, u'y');
    panel.add_trace(make_trace(s("x"), {}, tango_result(), {huge}));
    EXPECT_LE(panel.candidate_table()->item(0, 2)->text().size(), MAX_SHOWN_TEXT);
}
