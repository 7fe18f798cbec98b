/*
 * Checks a debug console with a status page, a history of lookup traces and a probe for typed
 * input. Traces, tanda changes and listener events reach the window over the bus, and the tests
 * read the outcome from its lists and text views. The probe works the other way round: it asks the
 * resolver directly and must leave the bus, the history and the learned recordings alone. A window
 * can be built without a resolver, and tests that only need the history do so.
 */
#include "soravel/gui/debug/debug_window.h"

#include "metadata/cascade.h"
#include "metadata/debug/trace.h"
#include "metadata/json.h"
#include "metadata/learned.h"
#include "metadata/records.h"
#include "soravel/app_bus.h"
#include "soravel/config.h"
#include "soravel/gui/trace_history.h"
#include "soravel/listeners/base.h"
#include "soravel/resolver.h"
#include "soravel/tanda.h"
#include "soravel/trace_render.h"

#include "idle_listener.h"
#include "printers.h"
#include "small_resolver.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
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

// Reads literals as UTF-8, which the accents, dashes and the star in the expected texts need.
QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// Builds the smallest trace the window can list. Without a result it stands for an input that was
// not resolved, and the history shows it with a question mark for the genre.
TracePtr make_trace(const QString& raw, std::optional<metadata::Resolution> result = std::nullopt)
{
    auto t = std::make_shared<ResolutionTrace>();
    t->raw_input = raw;
    t->branch = QStringLiteral("general");
    t->result = std::move(result);
    return t;
}

metadata::Resolution tango(const char* title)
{
    metadata::Resolution r;
    r.title = s(title);
    r.orchestra = QStringLiteral("Francisco Canaro");
    r.genre = QStringLiteral("tango");
    return r;
}

// Milonga occurs once, in the middle of the seven slots. A page that names it as the current genre
// must therefore have read the middle slot and not a neighbour.
TandaState milonga_tanda()
{
    TandaState state;
    state.output = {QStringLiteral("Tango"),   QStringLiteral("Vals"),  QStringLiteral("Tango"),
                    QStringLiteral("Milonga"), QStringLiteral("Tango"), QStringLiteral("Tango"),
                    QStringLiteral("Vals")};
    state.song_count = 2;
    return state;
}

// A bus, a tanda tracker and two stopped listeners beside the scratch per-user folders and the
// small resolver.
class DebugFixture : public SmallResolverFixture {
protected:
    // Each call gives a new window on the fixture's shared bus, config and tracker. Pass nullptr
    // for a console without a resolver. The caller's pointer ends with the test body, before the
    // members the window was built on.
    std::unique_ptr<DebugWindow> make_window(MetadataResolver* with)
    {
        return std::make_unique<DebugWindow>(m_bus, m_config, m_tracker, with, m_listeners);
    }

    // The bus comes before the tracker, whose initialiser uses it; members are built in the order
    // they are declared.
    AppBus m_bus;
    TandaTracker m_tracker{m_bus, m_config};
    IdleListener m_traktor{QStringLiteral("traktor")};
    IdleListener m_virtualdj{QStringLiteral("virtualdj")};
    DebugWindow::Listeners m_listeners{{QStringLiteral("traktor"), &m_traktor},
                                       {QStringLiteral("virtualdj"), &m_virtualdj}};
};

} // namespace

TEST_F(DebugFixture, HistoryKeepsTheNewestFiftyWithTheNewestOnTop)
{
    auto window = make_window(nullptr);
    std::vector<TracePtr> traces;
    // One trace more than fits: with a capacity of 50, inputs 1 to 51 are sent and input 1 has to
    // give way.
    for (int i = 1; i <= TraceHistoryList::CAPACITY + 1; ++i) {
        traces.push_back(make_trace(QStringLiteral("input %1").arg(i), tango("Poema")));
        Q_EMIT m_bus.debug_trace(traces.back());
    }
    const TraceHistoryList* list = window->history_list();
    ASSERT_EQ(list->traces().size(), std::size_t(TraceHistoryList::CAPACITY));
    // The store runs from oldest to newest while the visible list runs the other way. Input 2 is
    // therefore at the front here and in the last row below, and input 51 is in row 0.
    EXPECT_EQ(list->traces().front(), traces[1]);
    ASSERT_EQ(list->count(), TraceHistoryList::CAPACITY);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("tango     input 51"));
    EXPECT_EQ(list->item(TraceHistoryList::CAPACITY - 1)->text(),
              QStringLiteral("tango     input 2"));
    // The selection follows the newest trace, so the view shows input 51 without a click.
    EXPECT_EQ(list->currentRow(), 0);
    EXPECT_TRUE(window->trace_view()->toPlainText().contains(QStringLiteral("input 51")));
}

TEST_F(DebugFixture, HistoryEntryIsGenreColumnAndRawInputCutToSixty)
{
    const QString long_input(80, QLatin1Char('x'));
    struct Case {
        const char* name;
        TracePtr trace;
        QString entry;
    };
    // The genre is padded to ten characters: "tango" gets five spaces, "cortina" three and the
    // question mark nine. That leaves 50 of the 60 characters for the raw input, so the 80 x's are
    // cut to 50.
    const Case cases[] = {
        {"no result", make_trace(QStringLiteral("Unknown song")),
         QStringLiteral("?         Unknown song")},
        {"cortina", make_trace(QStringLiteral("C-Interludio"), metadata::cortina()),
         QStringLiteral("cortina   C-Interludio")},
        {"long input", make_trace(long_input, tango("x")),
         QStringLiteral("tango     ") + long_input.left(50)},
    };
    auto window = make_window(nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window->add_trace(c.trace);
        // The cases share one window, and row 0 is the right place to look each time because the
        // newest entry is on top.
        EXPECT_EQ(window->history_list()->item(0)->text(), c.entry);
    }
}

TEST_F(DebugFixture, SelectingARowShowsThatManyBehindTheNewest)
{
    auto window = make_window(nullptr);
    const char* inputs[] = {"Poema", "Nada", "Flor Modelo"};
    for (const char* input : inputs)
        window->add_trace(make_trace(s(input)));
    // Row 0 is Flor Modelo, the last one added, and row 2 is Poema, hence inputs[2 - row]. The
    // inner loop also makes sure that the other two traces are not in the view.
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        window->history_list()->setCurrentRow(row);
        const QString shown = window->trace_view()->toPlainText();
        for (int other = 0; other < 3; ++other)
            EXPECT_EQ(shown.contains(QStringLiteral("raw: ") + s(inputs[2 - other])), other == row)
                << shown.toStdString();
    }
}

TEST_F(DebugFixture, CopiesTheSelectedTraceAsIndentedUnescapedJson)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    // A known text in the clipboard shows whether the copy button wrote anything while the history
    // was empty.
    clipboard->setText(QStringLiteral("left alone"));
    auto window = make_window(nullptr);
    window->copy_button()->click(); // nothing to copy yet
    EXPECT_EQ(clipboard->text(), QStringLiteral("left alone"));

    const TracePtr older = make_trace(s("Canción de cuna — Orquesta Típica"), tango("Canción"));
    window->add_trace(older);
    window->add_trace(make_trace(QStringLiteral("newer")));
    // Picks the older trace below the newest one, so that copying must follow the selection and
    // not simply take the latest.
    window->history_list()->setCurrentRow(1);
    window->copy_button()->click();
    const QString text = clipboard->text();
    // Pins the layout of the copy: two spaces of indent, raw_input as the first key, and accents
    // and dashes written as they are.
    EXPECT_TRUE(text.startsWith(s("{\n  \"raw_input\": \"Canción de cuna — Orquesta Típica\",\n")))
        << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("\\u")));
    const auto parsed = metadata::parse_json(text.toUtf8());
    ASSERT_TRUE(parsed);
    // Parsing the text back and comparing the whole value covers the fields that the prefix check
    // above does not reach.
    EXPECT_EQ(*parsed, metadata::to_jsonable(*older));
}

TEST_F(DebugFixture, ProbeResolvesTheTypedTitleWithoutTheBus)
{
    struct Case {
        const char* name;
        bool with_resolver;
        const char* artist;
        const char* title;
        const char* branch; // null: nothing happens
        const char* raw;    // what the pipeline was given, both fields trimmed
    };
    // A title is required and an artist is not. With both, the pipeline gets "artist - title",
    // here "Francisco Canaro - Poema"; with a blank artist it gets the title alone, without a
    // leading dash.
    const Case cases[] = {
        {"artist only", true, "Francisco Canaro", "   ", nullptr, nullptr},
        {"no resolver", false, "", "C-Interludio", nullptr, nullptr},
        {"cortina marker", true, " ", " C-Interludio ", "cortina_marker", "C-Interludio"},
        {"recording", true, " Francisco Canaro ", "Poema ", "general", "Francisco Canaro - Poema"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new window for each case, so that a probe result from the case before cannot be
        // mistaken for this one's.
        auto window = make_window(c.with_resolver ? resolver() : nullptr);
        QSignalSpy traces(&m_bus, &AppBus::debug_trace);
        const QString before = window->probe_view()->toHtml();
        window->artist_field()->setText(s(c.artist));
        window->title_field()->setText(s(c.title));
        window->resolve_button()->click();
        if (!c.branch) {
            EXPECT_FALSE(window->probe_trace());
            // Comparing the page with its state before the click shows that a refused probe does
            // not even clear or redraw the text.
            EXPECT_EQ(window->probe_view()->toHtml(), before);
            continue;
        }
        ASSERT_TRUE(window->probe_trace());
        EXPECT_EQ(window->probe_trace()->branch, s(c.branch));
        EXPECT_EQ(window->probe_trace()->raw_input, s(c.raw));
        // The probe's trace stays in the window: it is neither sent on the bus nor added to the
        // history.
        EXPECT_EQ(traces.count(), 0);
        EXPECT_TRUE(window->history_list()->traces().empty());
    }
}

TEST_F(DebugFixture, ReturnInEitherFieldProbes)
{
    for (const bool in_title : {true, false}) {
        SCOPED_TRACE(in_title ? "title" : "artist");
        auto window = make_window(resolver());
        window->title_field()->setText(QStringLiteral("C-Interludio"));
        // The title is filled in both rounds, so Return in the empty artist field must probe with
        // it as well. The key goes straight to the field, which is why the window need not be
        // shown.
        QTest::keyClick(in_title ? window->title_field() : window->artist_field(), Qt::Key_Return);
        ASSERT_TRUE(window->probe_trace());
        EXPECT_TRUE(window->probe_view()->toPlainText().contains(QStringLiteral("CORTINA")));
    }
}

// Typing an input in to see how it resolves must not change what the evening learns: a
// trusted genre-prefix probe leaves the learned recordings as they were.
TEST_F(DebugFixture, ProbeLearnsNothing)
{
    auto window = make_window(resolver());
    const metadata::LearnedDB* learned = resolver()->learned_db();
    ASSERT_TRUE(learned);
    const qint64 before = learned->count();
    window->title_field()->setText(QStringLiteral("T- Gallo ciego - Osvaldo Pugliese - - 1959"));
    window->resolve_button()->click();
    ASSERT_TRUE(window->probe_trace());
    // Confirms that the input really took the trusted path. On another branch an unchanged count
    // would prove little.
    EXPECT_EQ(window->probe_trace()->branch, QStringLiteral("trusted_prefix"));
    EXPECT_EQ(learned->count(), before);
}

TEST_F(DebugFixture, WithoutAResolverTheStatusShowsTheEmptyTraceDocument)
{
    auto window = make_window(nullptr);
    window->show();
    // The expected page goes through a text document too, so both sides have had the same
    // conversion from HTML to plain text.
    QTextDocument expected;
    expected.setHtml(render_trace(nullptr));
    EXPECT_EQ(window->status_view()->toPlainText(), expected.toPlainText());
    // A listener event would normally redraw the status, and without a resolver the redrawn page
    // must still be the empty one.
    Q_EMIT m_bus.listener_started(QStringLiteral("traktor"));
    EXPECT_EQ(window->status_view()->toPlainText(), expected.toPlainText());
}

TEST_F(DebugFixture, StatusShowsTheMachineryAndTheRememberedTanda)
{
    // Set before the window is built. The star on the status page marks the listener chosen in the
    // config, not a running one: neither has been started here.
    m_config.listeners.active = QStringLiteral("virtualdj");
    auto window = make_window(resolver());
    EXPECT_EQ(window->windowTitle(), s("Soravel — Debug Console"));
    EXPECT_GE(window->minimumWidth(), 760);
    EXPECT_GE(window->minimumHeight(), 620);
    ASSERT_EQ(window->tabs()->count(), 3);
    EXPECT_EQ(window->tabs()->tabText(0), QStringLiteral("Status"));
    EXPECT_EQ(window->tabs()->tabText(1), QStringLiteral("Lookup"));
    EXPECT_EQ(window->tabs()->tabText(2), QStringLiteral("Probe"));

    window->show();
    // No track has been played to the tracker, so the Milonga and the song number on the page can
    // only come from this signal.
    Q_EMIT m_bus.tanda_changed(milonga_tanda());
    const QString page = window->status_view()->toPlainText();
    EXPECT_TRUE(page.contains(QStringLiteral("records loaded: 3"))) << page.toStdString();
    EXPECT_TRUE(page.contains(s("virtualdj ★")));
    EXPECT_TRUE(page.contains(QStringLiteral("traktor")));
    EXPECT_TRUE(page.contains(QStringLiteral("current genre: Milonga")));
    EXPECT_TRUE(page.contains(QStringLiteral("song #: 2")));
}

// The status page counts rows in the learning stores; while nobody looks at it, bus traffic
// only marks it out of date, and it is drawn when it comes into view.
TEST_F(DebugFixture, StatusIsDrawnOnlyWhileInView)
{
    auto window = make_window(resolver());
    // Counts redraws by watching the page's document. The checks ask for more than zero and not
    // for an exact number, since setting a page once may report several changes.
    QSignalSpy drawn(window->status_view()->document(), &QTextDocument::contentsChanged);

    Q_EMIT m_bus.tanda_changed(milonga_tanda());
    Q_EMIT m_bus.listener_started(QStringLiteral("traktor"));
    Q_EMIT m_bus.listener_error(QStringLiteral("traktor"), QStringLiteral("port in use"));
    EXPECT_EQ(drawn.count(), 0) << "hidden";
    // Skipping the drawing must not mean skipping the data, or the page would be out of date when
    // it is shown.
    EXPECT_EQ(window->tanda(), milonga_tanda()) << "remembered all the same";

    window->show();
    EXPECT_GT(drawn.count(), 0);
    EXPECT_TRUE(window->status_view()->toPlainText().contains(QStringLiteral("Milonga")));

    window->tabs()->setCurrentIndex(1);
    // Cleared after the tab change, so that only what the next signal causes is counted.
    drawn.clear();
    Q_EMIT m_bus.listener_stopped(QStringLiteral("traktor"));
    EXPECT_EQ(drawn.count(), 0) << "another tab in front";
    window->tabs()->setCurrentIndex(0);
    EXPECT_GT(drawn.count(), 0);

    drawn.clear();
    Q_EMIT m_bus.listener_started(QStringLiteral("traktor"));
    EXPECT_GT(drawn.count(), 0) << "in view";

    window->hide();
    drawn.clear();
    Q_EMIT m_bus.tanda_changed(TandaState{});
    EXPECT_EQ(drawn.count(), 0) << "hidden again";
    // The refresh button draws even while the window is hidden, unlike the bus signals before it.
    window->refresh_button()->click();
    EXPECT_GT(drawn.count(), 0) << "asked for";
}

// The console is opened on first use, mostly when the evening is well under way: it starts from
// the tanda the carousel has reached, not from nothing.
TEST_F(DebugFixture, OpenedMidEveningKnowsTheCurrentTanda)
{
    // This window lives only for the one statement, so it is gone before the track is played.
    EXPECT_FALSE(make_window(nullptr)->tanda()) << "no track played yet";
    ResolvedTrack poema;
    poema.title = QStringLiteral("Poema");
    poema.genre = QStringLiteral("tango");
    // Heard by the fixture's tracker alone, as no window exists yet. The window built next has to
    // ask the tracker for its state, since it will not see this signal.
    Q_EMIT m_bus.track_resolved(poema);
    auto window = make_window(nullptr);
    ASSERT_TRUE(window->tanda());
    EXPECT_EQ(*window->tanda(), m_tracker.state());
    EXPECT_EQ(window->tanda()->song_count, 1);
}
