/*
 * Checks a canvas that places a clock, carousel, track, artwork and DJ name pane by fractions of
 * its size, and the window around it. Input arrives mainly as bus signals; the tests read labels,
 * geometry and stacking order back from the panes. A canvas takes its first content from what the
 * bus remembers, so some tests emit before they build one. A welcome text gives way to the live
 * track, while the message overlay and the blackout layer lie above the track pane. The window
 * tests cover flags, fullscreen, hiding and the offline banner.
 */
#include "soravel/gui/display/display_canvas.h"
#include "soravel/gui/display/display_window.h"

#include "printers.h"
#include "soravel/app_bus.h"
#include "soravel/gui/display/views/artwork_view.h"
#include "soravel/gui/display/views/carousel_view.h"
#include "soravel/gui/display/views/clock_view.h"
#include "soravel/gui/display/views/track_view.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>

// QRect lives in the global namespace, and the test framework finds this printer by the argument's
// namespace. Moved into soravel::gui it would no longer be found, and failures would print a
// rectangle's raw bytes.
static void PrintTo(const QRect& r, std::ostream* os)
{
    *os << '(' << r.x() << ", " << r.y() << ", " << r.width() << " x " << r.height() << ')';
}

namespace soravel::gui {
namespace {

// A complete recording that is not a cortina. Tests that need to tell two records apart pass their
// own title.
ResolvedTrack recording(const QString& title = QStringLiteral("Poema"))
{
    ResolvedTrack t;
    t.title = title;
    t.orchestra = QStringLiteral("Francisco Canaro");
    t.genre = QStringLiteral("tango");
    t.singers = {QStringLiteral("Roberto Maida")};
    t.year = 1935;
    return t;
}

// is_cortina is set along with the genre, so the record is marked both ways.
ResolvedTrack cortina()
{
    ResolvedTrack t;
    t.title = QStringLiteral("Rock Around the Clock");
    t.orchestra = QStringLiteral("Bill Haley");
    t.genre = QStringLiteral("cortina");
    t.is_cortina = true;
    return t;
}

// The tanda under way is the Tango in the middle of the seven slots, at the first song of four.
TandaState tanda_state()
{
    TandaState s;
    s.output = {QStringLiteral("Tango"), QStringLiteral("Tango"), QStringLiteral("Milonga"),
                QStringLiteral("Tango"), QStringLiteral("Tango"), QStringLiteral("Vals"),
                QStringLiteral("Tango")};
    s.song_count = 1;
    s.max_tracks = 4;
    return s;
}

class DisplayCanvasTest : public ::testing::Test {
protected:
    // A shown canvas of the given size, so that resizes reach it as events.
    DisplayCanvas& make_canvas(int w = 1280, int h = 720, bool interactive = true)
    {
        // Assigning deletes the canvas from an earlier call, so references to it end here. This is
        // what lets the table-driven tests start every case with a canvas that has no message or
        // drag left over.
        m_canvas = std::make_unique<DisplayCanvas>(bus, config, nullptr, interactive);
        m_canvas->resize(w, h);
        m_canvas->show();
        // Applies the canvas's own layout once more at its final size, so the panes are in place
        // before a test reads their geometry.
        m_canvas->apply_layout(m_canvas->current_layout());
        return *m_canvas;
    }

    // The bus and the config are declared before the canvas that is built on them, so the canvas
    // is destroyed first.
    AppBus bus;
    Config config;
    std::unique_ptr<DisplayCanvas> m_canvas;
};

// ---- Message overlay -------------------------------------------------------------------------

TEST_F(DisplayCanvasTest, MessageSequencesDecideTextAndTimer)
{
    struct Step {
        QString text;
        int seconds;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        bool shown;
        QString text;
        bool armed;
        int interval_ms;
    };
    // Zero or negative seconds mean no time limit, and the latest message alone decides: after A
    // for 5 s, B for 3 s arms 3000 ms. Empty text hides the overlay and stops the timer but leaves
    // the label alone, so the last case still finds A in it.
    const Case cases[] = {
        {"zero seconds stays", {{QStringLiteral("Hi"), 0}}, true, QStringLiteral("Hi"), false, 0},
        {"negative seconds stays",
         {{QStringLiteral("Hi"), -3}},
         true,
         QStringLiteral("Hi"),
         false,
         0},
        {"five seconds arms 5000 ms",
         {{QStringLiteral("Hi"), 5}},
         true,
         QStringLiteral("Hi"),
         true,
         5000},
        {"replacement re-arms with its own time",
         {{QStringLiteral("A"), 5}, {QStringLiteral("B"), 3}},
         true,
         QStringLiteral("B"),
         true,
         3000},
        {"replacement without time stays",
         {{QStringLiteral("A"), 5}, {QStringLiteral("B"), 0}},
         true,
         QStringLiteral("B"),
         false,
         0},
        {"empty text hides at once",
         {{QStringLiteral("A"), 5}, {QString(), 0}},
         false,
         QStringLiteral("A"),
         false,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DisplayCanvas& canvas = make_canvas();
        for (const Step& s : c.steps)
            Q_EMIT bus.display_message(s.text, s.seconds);
        EXPECT_EQ(canvas.message_overlay()->isVisible(), c.shown);
        EXPECT_EQ(canvas.message_label()->text(), c.text);
        EXPECT_EQ(canvas.message_timer().isActive(), c.armed);
        EXPECT_TRUE(canvas.message_timer().isSingleShot());
        // Compared only when armed, because a stopped timer keeps whatever interval it had before.
        if (c.armed) {
            EXPECT_EQ(canvas.message_timer().interval(), c.interval_ms);
        }
    }
}

TEST_F(DisplayCanvasTest, MessageTimerAndClickHideTheOverlay)
{
    DisplayCanvas& canvas = make_canvas();
    Q_EMIT bus.display_message(QStringLiteral("Raffle at midnight"), 5);
    ASSERT_TRUE(canvas.message_overlay()->isVisible());

    // Shorten the armed timer: the firing, not the duration, is under test here.
    QSignalSpy fired(&canvas.message_timer(), &QTimer::timeout);
    canvas.message_timer().start(1);
    ASSERT_TRUE(fired.wait(2000));
    EXPECT_FALSE(canvas.message_overlay()->isVisible());

    // Without a time limit the timer cannot hide this message, so the click must have done it.
    Q_EMIT bus.display_message(QStringLiteral("Stays"), 0);
    ASSERT_TRUE(canvas.message_overlay()->isVisible());
    QTest::mouseClick(canvas.message_overlay(), Qt::LeftButton);
    EXPECT_FALSE(canvas.message_overlay()->isVisible());
}

TEST_F(DisplayCanvasTest, MessageSurvivesBlackout)
{
    DisplayCanvas& canvas = make_canvas();
    Q_EMIT bus.display_message(QStringLiteral("Last tanda soon"), 0);
    Q_EMIT bus.display_blackout(true);
    EXPECT_TRUE(canvas.blackout_layer()->isVisible());
    EXPECT_EQ(canvas.blackout_layer()->geometry(), canvas.rect());
    // The stacking order runs from bottom to top, so the last widget is the one that covers the
    // rest.
    EXPECT_EQ(canvas.stacking_order().last(), canvas.blackout_layer());

    Q_EMIT bus.display_blackout(false);
    EXPECT_FALSE(canvas.blackout_layer()->isVisible());
    // The message was covered and not hidden, so it is back as soon as the layer goes, with no new
    // signal.
    EXPECT_TRUE(canvas.message_overlay()->isVisible());
    EXPECT_EQ(canvas.message_label()->text(), QStringLiteral("Last tanda soon"));

    // The layer follows the canvas size even while off.
    canvas.resize(800, 450);
    Q_EMIT bus.display_blackout(true);
    EXPECT_EQ(canvas.blackout_layer()->geometry(), QRect(0, 0, 800, 450));
}

TEST_F(DisplayCanvasTest, MessageTransparencyGivesBackgroundAlpha)
{
    // Set before the canvas is built, which takes its first value from the config. Later changes
    // go through set_msg_transparency.
    config.display.msg_transparency = 20;
    DisplayCanvas& canvas = make_canvas();
    EXPECT_EQ(canvas.message_alpha(), 204);

    struct Case {
        int pct;
        int alpha;
    };
    // Transparency is turned into opacity: 20 percent leaves 80 percent of 255, which is 204, and
    // 50 percent gives 127.5, rounded to 128. Values outside 0 to 100 are clamped, so -5 counts as
    // 0 and 150 as 100.
    const Case cases[] = {{20, 204}, {50, 128}, {0, 255}, {100, 0}, {-5, 255}, {150, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pct);
        canvas.set_msg_transparency(c.pct);
        EXPECT_EQ(canvas.message_alpha(), c.alpha);
        // The number alone would not show that the overlay uses it, so the style sheet has to
        // carry the same alpha.
        EXPECT_TRUE(canvas.message_overlay()->styleSheet().contains(
            QStringLiteral("rgba(0, 0, 0, %1)").arg(c.alpha)));
    }
}

TEST_F(DisplayCanvasTest, MessageTakesTheTrackPaneRectangle)
{
    struct Case {
        const char* name;
        double track_h;
        bool track_visible;
        QRect overlay;
        int margin;
        int point_size;
    };
    // On a 1000 × 500 canvas with the track pane starting at 0.2 (100 px).
    const Case cases[] = {
        {"250 px: 12.5 rounds to even", 0.5, true, QRect(0, 100, 1000, 250), 12, 20},
        {"hidden track pane still gives its place", 0.5, false, QRect(0, 100, 1000, 250), 12, 20},
        {"small pane keeps the minimums", 0.2, true, QRect(0, 100, 1000, 100), 8, 14},
        {"tall pane", 0.8, true, QRect(0, 100, 1000, 400), 20, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DisplayCanvas& canvas = make_canvas(1000, 500);
        LayoutConfig layout;
        // The values are x, y, width, height and visibility. With the pane hidden, the message
        // still takes its rectangle from these fractions and not from the widget.
        layout.track = {0.0, 0.2, 1.0, c.track_h, c.track_visible};
        canvas.apply_layout(layout);
        Q_EMIT bus.display_message(QStringLiteral("Message"), 0);
        EXPECT_EQ(canvas.message_overlay()->geometry(), c.overlay);
        // The label sits inside the overlay with the margin on all four sides: 250 px high with a
        // margin of 12 leaves 226.
        EXPECT_EQ(canvas.message_label()->geometry(),
                  QRect(c.margin, c.margin, c.overlay.width() - 2 * c.margin,
                        c.overlay.height() - 2 * c.margin));
        EXPECT_EQ(canvas.message_label()->font().pointSize(), c.point_size);
        EXPECT_TRUE(canvas.message_label()->font().bold());
        EXPECT_TRUE(canvas.message_label()->wordWrap());
    }
}

// ---- Placement and stacking ------------------------------------------------------------------

TEST_F(DisplayCanvasTest, PanesArePlacedByTruncatedFractions)
{
    DisplayCanvas& canvas = make_canvas(1280, 720);
    // The default layout on 1280 × 720. The carousel and the track share the height as 144 and
    // 576, and the clock lies over the carousel's left end, which is why it must be stacked above
    // it.
    EXPECT_EQ(canvas.clock()->geometry(), QRect(0, 0, 144, 144));
    EXPECT_EQ(canvas.carousel()->geometry(), QRect(0, 0, 1280, 144));
    EXPECT_EQ(canvas.track()->geometry(), QRect(0, 144, 1280, 576));
    EXPECT_EQ(canvas.dj_name()->geometry(), QRect(0, 669, 1280, 50));

    // The clock stays square, anchored at its corner, whichever side is shorter.
    LayoutConfig layout;
    // 0.3 of the width is 384 px and 0.1 of the height is 72 px. The shorter one becomes the side,
    // so the clock is 72 × 72 at (640, 360).
    layout.clock = {0.5, 0.5, 0.3, 0.1, true};
    layout.artwork.visible = false;
    canvas.apply_layout(layout);
    EXPECT_EQ(canvas.clock()->geometry(), QRect(640, 360, 72, 72));
    EXPECT_TRUE(canvas.artwork()->isHidden());
    // A hidden pane gives a null pixmap, which callers have to expect; the visible clock gives a
    // real one.
    EXPECT_TRUE(canvas.grab_pane_pixmap(QStringLiteral("artwork")).isNull());
    EXPECT_FALSE(canvas.grab_pane_pixmap(QStringLiteral("clock")).isNull());

    // A zero-sized canvas leaves the panes where they were.
    canvas.resize(0, 0);
    EXPECT_EQ(canvas.clock()->geometry(), QRect(640, 360, 72, 72));
}

TEST_F(DisplayCanvasTest, EveryChangeRestoresTheStackingOrder)
{
    DisplayCanvas& canvas = make_canvas();
    // Listed from bottom to top. The message lies over the track and the artwork, the DJ name and
    // the clock stay readable above it, and the blackout covers everything.
    const QList<QWidget*> expected{canvas.carousel(),        canvas.track(),   canvas.artwork(),
                                   canvas.message_overlay(), canvas.dj_name(), canvas.clock(),
                                   canvas.blackout_layer()};
    EXPECT_EQ(canvas.stacking_order(), expected);

    struct Case {
        const char* name;
        std::function<void()> change;
    };
    // The cases run in sequence on one canvas and build on each other: blackout off undoes the
    // blackout before it, and the last case hides the message shown in the first.
    const Case cases[] = {
        {"message shown", [&] { Q_EMIT bus.display_message(QStringLiteral("M"), 0); }},
        {"blackout on", [&] { Q_EMIT bus.display_blackout(true); }},
        {"blackout off", [&] { Q_EMIT bus.display_blackout(false); }},
        {"layout applied", [&] { canvas.apply_layout(LayoutConfig{}); }},
        {"canvas resized", [&] { canvas.resize(900, 500); }},
        {"message hidden", [&] { Q_EMIT bus.display_message(QString(), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Disturb the order first, as a pane raising itself would.
        canvas.carousel()->raise();
        canvas.blackout_layer()->lower();
        // The carousel is now on top and the blackout at the bottom, so an order that matches
        // afterwards was restored by this change and was not simply left untouched.
        c.change();
        EXPECT_EQ(canvas.stacking_order(), expected);
    }
}

// ---- Idle screen and live view ---------------------------------------------------------------

TEST_F(DisplayCanvasTest, WindowBuiltMidRunStartsFromTheBusCache)
{
    struct Case {
        const char* name;
        std::function<void(AppBus&)> history;
        QString title;
        QString genre;
        bool carousel_state;
    };
    // In the first case the tanda and the track are both remembered by the bus. A cortina brings
    // no tanda, so the carousel stays without a state, and its genre is shown as "Cortina" with a
    // capital.
    const Case cases[] = {
        {"recording and tanda",
         [](AppBus& played) {
             Q_EMIT played.tanda_changed(tanda_state());
             Q_EMIT played.track_resolved(recording());
         },
         QStringLiteral("Poema"), QStringLiteral("tango"), true},
        {"cortina only", [](AppBus& played) { Q_EMIT played.cortina_detected(cortina()); },
         QStringLiteral("Rock Around the Clock"), QStringLiteral("Cortina"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A bus for each case, so that nothing remembered from the first one reaches the second.
        AppBus played;
        c.history(played);
        // Built after the signals were sent, so its content can only come from what the bus kept.
        // The last two arguments turn off staying on top and dragging.
        const DisplayWindow mini(played, config, nullptr, false, false);
        DisplayCanvas* canvas = mini.canvas();
        // A remembered cortina ends the welcome when the canvas is built, although one that
        // arrives live does not, as a later test shows.
        EXPECT_FALSE(canvas->showing_welcome());
        EXPECT_EQ(canvas->track()->title_label()->text(), c.title);
        EXPECT_EQ(canvas->track()->genre_label()->text(), c.genre);
        EXPECT_EQ(canvas->carousel()->state().has_value(), c.carousel_state);
    }
}

TEST_F(DisplayCanvasTest, TandaAloneAlsoEndsTheWelcome)
{
    // Sent before the canvas exists, so this too tests the starting state and not the live signal.
    Q_EMIT bus.tanda_changed(tanda_state());
    DisplayCanvas& canvas = make_canvas();
    EXPECT_FALSE(canvas.showing_welcome());
    EXPECT_EQ(canvas.carousel()->state(), tanda_state());
}

TEST_F(DisplayCanvasTest, CortinaKeepsTheWelcomeRefreshable)
{
    // The welcome text is derived from the config, so the venue has to be set before the canvas is
    // built.
    config.venue = QStringLiteral("Salon Uno");
    DisplayCanvas& canvas = make_canvas();
    ASSERT_TRUE(canvas.showing_welcome());
    EXPECT_TRUE(canvas.track()->title_label()->text().contains(QStringLiteral("Salon Uno")));

    Q_EMIT bus.cortina_detected(cortina());
    // A live cortina leaves the canvas in its welcome state, so a new venue name still replaces
    // the text on the track pane.
    EXPECT_TRUE(canvas.showing_welcome());
    canvas.refresh_welcome(QStringLiteral("Salon Dos"), QString(), QString());
    EXPECT_TRUE(canvas.track()->title_label()->text().contains(QStringLiteral("Salon Dos")));

    Q_EMIT bus.track_resolved(recording());
    // A real recording ends the welcome. From here on refresh_welcome must not touch the title, or
    // editing the venue would wipe out the current track.
    EXPECT_FALSE(canvas.showing_welcome());
    canvas.refresh_welcome(QStringLiteral("Salon Tres"), QString(), QString());
    EXPECT_EQ(canvas.track()->title_label()->text(), QStringLiteral("Poema"));
}

TEST_F(DisplayCanvasTest, WelcomeRequestsAndShowCurrent)
{
    config.venue = QStringLiteral("Salon Uno");
    DisplayCanvas& canvas = make_canvas();

    // A custom text wins over the derived welcome and is not overwritten by a refresh.
    Q_EMIT bus.display_welcome(QStringLiteral("Happy birthday\nAna"));
    EXPECT_EQ(canvas.welcome_override(), QStringLiteral("Happy birthday\nAna"));
    EXPECT_TRUE(canvas.track()->title_label()->text().contains(QStringLiteral("Happy birthday")));
    canvas.refresh_welcome(QStringLiteral("Salon Dos"), QString(), QString());
    EXPECT_TRUE(canvas.track()->title_label()->text().contains(QStringLiteral("Happy birthday")));

    // Before any track, showing the current track only drops the override.
    Q_EMIT bus.display_show_current();
    // There is no track to return to, so only the stored override goes. The text stays on the pane
    // until something else is drawn.
    EXPECT_TRUE(canvas.welcome_override().isEmpty());
    EXPECT_TRUE(canvas.showing_welcome());
    EXPECT_TRUE(canvas.track()->title_label()->text().contains(QStringLiteral("Happy birthday")));

    Q_EMIT bus.tanda_changed(tanda_state());
    Q_EMIT bus.track_resolved(recording());
    Q_EMIT bus.display_cleared();
    EXPECT_TRUE(canvas.showing_welcome());
    // Clearing shows the welcome derived from the config again. Salon Dos, passed while the custom
    // text was up, was not kept.
    EXPECT_TRUE(canvas.track()->title_label()->text().contains(QStringLiteral("Salon Uno")));
    EXPECT_FALSE(canvas.carousel()->state().has_value());

    // Clearing only changed what is shown: the last track and the tanda are still known, and both
    // panes come back without new signals.
    Q_EMIT bus.display_show_current();
    EXPECT_FALSE(canvas.showing_welcome());
    EXPECT_EQ(canvas.track()->title_label()->text(), QStringLiteral("Poema"));
    EXPECT_EQ(canvas.carousel()->state(), tanda_state());

    // A hand-picked record goes to the track pane only.
    canvas.clear_to_idle();
    // Called on the canvas and not sent over the bus, so the carousel stays empty as clear_to_idle
    // left it.
    canvas.show_track(recording(QStringLiteral("Milonga de mis amores")));
    EXPECT_FALSE(canvas.showing_welcome());
    EXPECT_EQ(canvas.track()->title_label()->text(), QStringLiteral("Milonga de mis amores"));
    EXPECT_FALSE(canvas.carousel()->state().has_value());
}

// ---- Direct drag -----------------------------------------------------------------------------

TEST_F(DisplayCanvasTest, DragMovesPaneWithinTheCanvasAndStoresFractions)
{
    struct Case {
        const char* name;
        QPoint press;
        QPoint move;
        // Names the layout entry that the drag should change. The test uses it both to pick the
        // widget and to build the expected layout.
        PaneLayout LayoutConfig::*pane;
        QPoint top_left;
    };
    // Default layout on 1280 × 720: clock 144 × 144 at the origin, DJ name 1280 × 50 at y 669,
    // artwork 1280 × 576 at y 144 (pressed where no smaller pane lies above it).
    const Case cases[] = {
        {"clock past the bottom-right edge",
         {50, 50},
         {5000, 5000},
         &LayoutConfig::clock,
         {1136, 576}},
        {"DJ name past the top-left edge",
         {640, 690},
         {-2000, -2000},
         &LayoutConfig::dj_name,
         {0, 0}},
        {"artwork wider than the room left",
         {640, 400},
         {700, 300},
         &LayoutConfig::artwork,
         {0, 44}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DisplayCanvas& canvas = make_canvas(1280, 720);
        const LayoutConfig before = canvas.current_layout();
        QSignalSpy changed(&canvas, &DisplayCanvas::layout_changed);
        QWidget* pane = c.pane == &LayoutConfig::clock ? static_cast<QWidget*>(canvas.clock())
                        : c.pane == &LayoutConfig::dj_name
                            ? static_cast<QWidget*>(canvas.dj_name())
                            : static_cast<QWidget*>(canvas.artwork());

        // The events go to the canvas itself, which has to work out the pane under the pointer.
        QTest::mousePress(&canvas, Qt::LeftButton, {}, c.press);
        QTest::mouseMove(&canvas, c.move);
        EXPECT_EQ(pane->pos(), c.top_left);
        // The pane follows the pointer at once, but the layout is reported only on release, so one
        // drag gives one signal.
        EXPECT_EQ(changed.count(), 0);
        QTest::mouseRelease(&canvas, Qt::LeftButton, {}, c.move);

        ASSERT_EQ(changed.count(), 1);
        const auto sent = changed.at(0).at(0).value<LayoutConfig>();
        EXPECT_EQ(sent, canvas.current_layout());
        // Starts from the old layout and changes two numbers, so the comparison also shows that
        // size, visibility and the other panes are untouched. For the clock x becomes 1136 / 1280
        // = 0.8875 and y becomes 576 / 720 = 0.8.
        LayoutConfig expected = before;
        (expected.*c.pane).x = c.top_left.x() / 1280.0;
        (expected.*c.pane).y = c.top_left.y() / 720.0;
        EXPECT_EQ(sent, expected);
    }
}

TEST_F(DisplayCanvasTest, MiniViewIgnoresDrags)
{
    DisplayCanvas& canvas = make_canvas(1280, 720, false);
    QSignalSpy changed(&canvas, &DisplayCanvas::layout_changed);
    // Presses on the clock at the same point as the drag test above, where an interactive canvas
    // would have picked it up.
    QTest::mousePress(&canvas, Qt::LeftButton, {}, {50, 50});
    QTest::mouseMove(&canvas, {600, 400});
    QTest::mouseRelease(&canvas, Qt::LeftButton, {}, {600, 400});
    EXPECT_EQ(canvas.clock()->pos(), QPoint(0, 0));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(canvas.current_layout(), config.layout);
}

// ---- Window ----------------------------------------------------------------------------------

class DisplayWindowTest : public DisplayCanvasTest {};

TEST_F(DisplayWindowTest, BuildTakesConfigAndExplicitTopmost)
{
    config.display.always_on_top = true;
    config.display.x = 30;
    config.display.y = 40;
    config.display.width = 800;
    config.display.height = 450;
    // With the optional arguments left out, staying on top follows the config and the canvas can
    // be dragged.
    const DisplayWindow from_config(bus, config);
    EXPECT_TRUE(from_config.always_on_top());
    EXPECT_TRUE(from_config.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // Goes together with staying on top in this test: the window opened without that hint below
    // lacks this attribute too.
    EXPECT_TRUE(from_config.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(from_config.windowTitle(), QStringLiteral("Soravel — Now Playing"));
    EXPECT_EQ(from_config.size(), QSize(800, 450));
    EXPECT_EQ(from_config.pos(), QPoint(30, 40));
    EXPECT_EQ(from_config.canvas()->geometry(), QRect(0, 0, 800, 450));
    // isHidden is asked instead of isVisible because the window has not been shown. Its children
    // are not visible in that state, whether or not they were hidden on purpose.
    EXPECT_TRUE(from_config.offline_banner()->isHidden());
    EXPECT_TRUE(from_config.canvas()->interactive());

    // The config still asks for a window on top, so this shows that an explicit false wins over
    // it.
    const DisplayWindow explicit_off(bus, config, nullptr, false, false);
    EXPECT_FALSE(explicit_off.always_on_top());
    EXPECT_FALSE(explicit_off.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(explicit_off.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_FALSE(explicit_off.canvas()->interactive());
}

TEST_F(DisplayWindowTest, FullscreenWhileHiddenRemembersNoFrame)
{
    DisplayWindow window(bus, config);
    ASSERT_FALSE(window.isVisible());
    QScreen* screen = QGuiApplication::primaryScreen();

    // Entering fullscreen also shows the window. As it was hidden, there is no frame worth
    // remembering, and windowed_geometry takes the fullscreen rectangle.
    window.enter_fullscreen();
    EXPECT_TRUE(window.is_fullscreen());
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(window.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(window.geometry(), screen->geometry());
    EXPECT_EQ(window.windowed_geometry(), window.geometry());

    window.exit_fullscreen();
    EXPECT_FALSE(window.is_fullscreen());
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
    // Leaving fullscreen changes the window flags, and showing without taking the focus must
    // survive that.
    EXPECT_TRUE(window.testAttribute(Qt::WA_ShowWithoutActivating));
    // With no earlier frame to go back to, the window keeps the size of the screen and only loses
    // its fullscreen state.
    EXPECT_EQ(window.geometry(), screen->geometry());
}

TEST_F(DisplayWindowTest, SecondFullscreenKeepsTheFirstFrame)
{
    DisplayWindow window(bus, config);
    const QRect frame(100, 80, 640, 360);
    window.setGeometry(frame);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Asserted because everything below compares with this frame; a window system that placed the
    // window elsewhere would make those checks meaningless.
    ASSERT_EQ(window.geometry(), frame);

    window.enter_fullscreen();
    window.setGeometry(QRect(5, 5, 300, 200)); // as if moved meanwhile
    // Already fullscreen, so this call may put the window back over the screen but must not take
    // the small rectangle for the windowed frame.
    window.enter_fullscreen(QGuiApplication::primaryScreen());
    EXPECT_EQ(window.geometry(), QGuiApplication::primaryScreen()->geometry());
    EXPECT_EQ(window.windowed_geometry(), frame);

    // Returns to the frame saved by the first call, 640 × 360 at (100, 80).
    window.exit_fullscreen();
    EXPECT_EQ(window.geometry(), frame);
    EXPECT_EQ(window.windowed_geometry(), frame);
    window.exit_fullscreen(); // not fullscreen: nothing happens
    EXPECT_EQ(window.geometry(), frame);
}

TEST_F(DisplayWindowTest, CloseOnlyHides)
{
    DisplayWindow window(bus, config);
    // Attached before the first show, so that the signal for it is counted as well. Its argument
    // tells whether the window is now visible.
    QSignalSpy visibility(&window, &DisplayWindow::visibility_changed);
    window.show();
    ASSERT_EQ(visibility.count(), 1);
    EXPECT_TRUE(visibility.at(0).at(0).toBool());

    EXPECT_TRUE(window.close());
    EXPECT_FALSE(window.isVisible());
    ASSERT_EQ(visibility.count(), 2);
    EXPECT_FALSE(visibility.at(1).at(0).toBool());

    // The closed window is still usable, and showing it again is reported like the first time.
    window.show();
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(visibility.last().at(0).toBool());
}

TEST_F(DisplayWindowTest, OfflineBannerFollowsTheWindowSize)
{
    struct Case {
        QSize size;
        int point_size;
    };
    // The sizes fit the smaller of width / 16 and height / 6, but at least 16. At 1600 × 300 that
    // is the smaller of 100 and 50, so 50; at 200 × 90 both 12 and 15 are below the minimum, so
    // 16.
    const Case cases[] = {{{1280, 720}, 80}, {{320, 180}, 20}, {{200, 90}, 16}, {{1600, 300}, 50}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point_size);
        DisplayWindow window(bus, config);
        // Resized while hidden and before going offline, so set_offline itself has to fit the
        // banner to the current size.
        window.resize(c.size);
        window.set_offline(true);
        QLabel* banner = window.offline_banner();
        EXPECT_FALSE(banner->isHidden());
        EXPECT_EQ(banner->text(), QStringLiteral("\"Now Playing\" window hidden"));
        EXPECT_EQ(banner->geometry(), QRect(QPoint(0, 0), c.size));
        EXPECT_EQ(banner->font().pointSize(), c.point_size);
        EXPECT_TRUE(banner->font().bold());
        EXPECT_TRUE(banner->styleSheet().contains(QStringLiteral("#c0392b")));
        window.set_offline(false);
        EXPECT_TRUE(banner->isHidden());
    }

    // While shown it is sized again on every resize of the window.
    DisplayWindow window(bus, config);
    window.resize(1280, 720);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.set_offline(true);
    window.resize(320, 180);
    // The resize of a shown window may take effect only after events have been handled, so the
    // width is polled for up to two seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.offline_banner()->width() == 320; }, 2000));
    EXPECT_EQ(window.offline_banner()->font().pointSize(), 20);
    EXPECT_EQ(window.canvas()->size(), QSize(320, 180));
    // Among sibling widgets the last child is on top, so the banner covers the canvas.
    EXPECT_EQ(window.offline_banner(), qobject_cast<QWidget*>(window.children().last()));
}

} // namespace
} // namespace soravel::gui
