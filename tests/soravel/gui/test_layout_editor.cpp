/*
 * Tests a small model of the display in which panes are moved, resized, hidden and restacked. Pure
 * functions come first: mouse movement to rectangle, rectangle to stored fractions and back, point
 * to drag mode. The fixture then joins a real canvas and an editor: the canvas supplies size and
 * layout, mouse events change the panes, layout_previewed reports the steps and layout_committed
 * the result to keep. Scene positions are in units, 480 across, while layouts hold fractions of
 * the display, so both sides must agree on the smallest pane and on a square clock.
 */
#include "soravel/gui/setup/layout_editor.h"

#include "printers.h"
#include "soravel/app_bus.h"
#include "soravel/gui/display/display_canvas.h"
#include "soravel/gui/display/pane_geometry.h"
#include "soravel/gui/display/views/clock_view.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>

static void PrintTo(const QRectF& r, std::ostream* os)
{
    *os << '(' << r.x() << ", " << r.y() << ", " << r.width() << " x " << r.height() << ')';
}

namespace soravel::gui {
namespace {

// The model of a 16:9 display: 480 * 9 / 16 = 270. The 5 % minimum is therefore 24 units across
// and 13.5 down.
const QSizeF SCENE(480, 270);

TEST(LayoutGeometry, DragsAreClampedToTheSceneAndTheSmallestPane)
{
    struct Case {
        const char* what;
        PaneDragMode mode;
        QRectF start;
        QPointF delta;
        bool square;
        QRectF expected;
    };
    // This ends at (300, 150) and the clock at (154, 104). The corner opposite the dragged one
    // must stay put, so the smallest top-left result starts at 300 - 24 = 276 and 150 - 13.5 =
    // 136.5.
    const QRectF mid(100, 50, 200, 100);
    const QRectF clock(100, 50, 54, 54);
    // Moving keeps the size and limits the position, here to 480 - 200 = 280. Resizing limits the
    // dragged edges: top-right by (20, -60) would put the top at -10, so it becomes 0 and the
    // height 150. A square takes the smaller side: (40, 10) asks for 94 x 64 and gets 64; (20,
    // -30) at the top right asks for 74 x 84, gets 74, and starts at y = 104 - 74 = 30.
    const Case cases[] = {
        {"move", PaneDragMode::Move, mid, {10, -20}, false, {110, 30, 200, 100}},
        {"move past the left and top edges",
         PaneDragMode::Move,
         mid,
         {-500, -500},
         false,
         {0, 0, 200, 100}},
        {"move past the right and bottom edges",
         PaneDragMode::Move,
         mid,
         {500, 500},
         false,
         {280, 170, 200, 100}},
        {"bottom-right shrinks to 5 % each way",
         PaneDragMode::BottomRight,
         mid,
         {-400, -400},
         false,
         {100, 50, 24, 13.5}},
        {"bottom-right stops at the scene",
         PaneDragMode::BottomRight,
         mid,
         {400, 400},
         false,
         {100, 50, 380, 220}},
        {"top-left keeps the bottom-right corner",
         PaneDragMode::TopLeft,
         mid,
         {30, 10},
         false,
         {130, 60, 170, 90}},
        {"top-left shrinks to 5 %",
         PaneDragMode::TopLeft,
         mid,
         {400, 400},
         false,
         {276, 136.5, 24, 13.5}},
        {"top-right", PaneDragMode::TopRight, mid, {20, -60}, false, {100, 0, 220, 150}},
        {"bottom-left", PaneDragMode::BottomLeft, mid, {-150, 30}, false, {0, 50, 300, 130}},
        {"clock bottom-right stays square at its top-left",
         PaneDragMode::BottomRight,
         clock,
         {40, 10},
         true,
         {100, 50, 64, 64}},
        {"clock top-left stays square at its bottom-right",
         PaneDragMode::TopLeft,
         clock,
         {-40, -10},
         true,
         {90, 40, 64, 64}},
        {"clock top-right pinned at its bottom-left",
         PaneDragMode::TopRight,
         clock,
         {20, -30},
         true,
         {100, 30, 74, 74}},
        {"clock bottom-left pinned at its top-right",
         PaneDragMode::BottomLeft,
         clock,
         {30, 30},
         true,
         {130, 50, 24, 24}},
        {"clock never below 13.5 units",
         PaneDragMode::BottomRight,
         clock,
         {-400, -400},
         true,
         {100, 50, 13.5, 13.5}},
        {"clock stays inside the scene",
         PaneDragMode::BottomRight,
         clock,
         {400, 400},
         true,
         {100, 50, 220, 220}},
        {"moving the clock keeps its size",
         PaneDragMode::Move,
         clock,
         {1000, 0},
         true,
         {426, 50, 54, 54}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(dragged_rect(c.mode, c.start, c.delta, SCENE, c.square), c.expected);
    }
}

TEST(LayoutGeometry, PanesAndRectanglesConvert)
{
    // A clock square of 54 units on the 16:9 model is 0.1125 of the width and 0.2 of the height.
    const PaneLayout clock = pane_from_rect({0, 0, 54, 54}, SCENE, true, true);
    EXPECT_DOUBLE_EQ(clock.w, 0.1125);
    EXPECT_DOUBLE_EQ(clock.h, 0.2);
    EXPECT_EQ(rect_from_pane(clock, SCENE, true), QRectF(0, 0, 54, 54));
    // A wide clock pane is shown as the square at its top-left corner.
    EXPECT_EQ(rect_from_pane({0.5, 0.5, 0.5, 0.2, true}, SCENE, true), QRectF(240, 135, 54, 54));

    // Stored fractions never fall below the smallest pane, and positions stay on the display.
    const PaneLayout tiny = pane_from_rect({-10, 300, 2, 1}, SCENE, false, false);
    // x -10 becomes 0, y 300 / 270 becomes 1, and the sides 2 / 480 and 1 / 270 are raised to the
    // minimum.
    EXPECT_EQ(tiny, (PaneLayout{0.0, 1.0, MIN_PANE_FRACTION, MIN_PANE_FRACTION, false}));

    // The smallest clock is one size in the editor, in the stored layout and on the display.
    const PaneLayout smallest = pane_from_rect({0, 0, 13.5, 13.5}, SCENE, true, true);
    // The clock's width has a lower floor than other panes: 13.5 / 480 is about 0.028, under 5 %.
    // Raising it to 5 % would make the clock 96 by 54 pixels on a 1920 x 1080 display, no longer
    // square.
    EXPECT_DOUBLE_EQ(smallest.w * 1920, smallest.h * 1080);
    EXPECT_DOUBLE_EQ(smallest.h * 1080, min_clock_side(1920, 1080));
    EXPECT_EQ(rect_from_pane(smallest, SCENE, true), QRectF(0, 0, 13.5, 13.5));
    // A stored clock below the floor is raised on reading too, not just when a rectangle is
    // stored.
    EXPECT_EQ(rect_from_pane({0, 0, 0.001, 0.001, true}, SCENE, true), QRectF(0, 0, 13.5, 13.5));
}

TEST(LayoutGeometry, CornerHitSquaresComeBeforeMoving)
{
    const QRectF r(100, 50, 200, 100);
    struct Case {
        QPointF point;
        PaneDragMode mode;
    };
    // Corners resize, edges do not: (109, 100) is close to the left edge but halfway down, so it
    // moves the pane. (99, 100) lies outside and grabs nothing.
    const Case cases[] = {
        {{101, 51}, PaneDragMode::TopLeft},     {{299, 51}, PaneDragMode::TopRight},
        {{101, 149}, PaneDragMode::BottomLeft}, {{299, 149}, PaneDragMode::BottomRight},
        {{200, 100}, PaneDragMode::Move},       {{109, 100}, PaneDragMode::Move},
        {{99, 100}, PaneDragMode::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.point.x() << ", " << c.point.y());
        EXPECT_EQ(drag_mode_at(r, c.point), c.mode);
    }
    // A pane smaller than two hit squares: the top-left corner wins.
    EXPECT_EQ(drag_mode_at({0, 0, 12, 12}, {6, 6}), PaneDragMode::TopLeft);
}

class LayoutEditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The canvas comes first because the editor is given a pointer to it. Its 1280 x 720
        // yields the 480 x 270 model of SCENE.
        canvas = std::make_unique<DisplayCanvas>(bus, config);
        canvas->resize(1280, 720);
        canvas->show();
        editor = std::make_unique<LayoutEditor>(canvas.get());
        editor->set_display_size(canvas->size());
        editor->resize(560, 315);
        editor->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
    }

    // Rounds to whole viewport pixels, so dragged positions are compared with a tolerance, while
    // clamped sizes come out exact.
    QPoint at(const QPointF& scene_point) const { return editor->mapFromScene(scene_point); }
    QWidget* viewport() const { return editor->viewport(); }

    // A drag in small steps, as a hand makes it; the release is the caller's.
    void drag(const QPointF& from, const QPointF& to, int steps = 5)
    {
        // The steps divide the way evenly, and the last one, i == steps, lands on the target
        // itself. The button stays down so that a test can look at the state before the release.
        QTest::mousePress(viewport(), Qt::LeftButton, {}, at(from));
        for (int i = 1; i <= steps; ++i)
            QTest::mouseMove(viewport(), at(from + (to - from) * i / steps));
    }

    // Members are destroyed in reverse order: the editor before the canvas it was given, and the
    // canvas before the bus and config it was built with.
    AppBus bus;
    Config config;
    std::unique_ptr<DisplayCanvas> canvas;
    std::unique_ptr<LayoutEditor> editor;
};

TEST_F(LayoutEditorTest, ShowsTheCanvasLayout)
{
    EXPECT_EQ(editor->scene_size(), SCENE);
    EXPECT_EQ(editor->layout(), canvas->current_layout());
    EXPECT_EQ(editor->item(QStringLiteral("clock"))->rect(), QRectF(0, 0, 54, 54));
    // 251.1 and 18.9 are 0.93 and 0.07 of 270, so the pane is a full-width strip that ends at the
    // bottom edge.
    EXPECT_EQ(editor->item(QStringLiteral("dj_name"))->rect(), QRectF(0, 251.1, 480, 18.9));
}

TEST_F(LayoutEditorTest, ADragPreviewsEveryStepAndCommitsOnceOnRelease)
{
    QSignalSpy previewed(editor.get(), &LayoutEditor::layout_previewed);
    QSignalSpy committed(editor.get(), &LayoutEditor::layout_committed);
    // The DJ name pane lies on top of the track and artwork panes along the bottom.
    drag({240, 260}, {240, 160});
    EXPECT_EQ(previewed.count(), 5);
    EXPECT_EQ(committed.count(), 0) << "nothing is saved while the mouse moves";
    const LayoutConfig live = previewed.last().at(0).value<LayoutConfig>();
    // The pane starts at 251.1 and goes up 100 units, so y should be near 151.1 / 270 = 0.56. Both
    // ends of the drag share one column, so x stays exactly 0.
    EXPECT_NEAR(live.dj_name.y, (251.1 - 100) / 270, 1.5 / 270) << "within a pixel of the view";
    EXPECT_EQ(live.dj_name.x, 0.0);

    QTest::mouseRelease(viewport(), Qt::LeftButton, {}, at({240, 160}));
    ASSERT_EQ(committed.count(), 1);
    // The layout to keep must equal the last preview, or the display would jump on release.
    EXPECT_EQ(committed.at(0).at(0).value<LayoutConfig>(), live);

    // The quiet spell after the drag saves nothing more, and a click that changes nothing
    // saves nothing either.
    EXPECT_FALSE(committed.wait(LayoutEditor::COMMIT_DELAY_MS * 3));
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, at({240, 120}));
    EXPECT_EQ(committed.count(), 1);
}

TEST_F(LayoutEditorTest, CornerResizeStopsAtTheSmallestPane)
{
    QSignalSpy committed(editor.get(), &LayoutEditor::layout_committed);
    // The carousel's bottom-right corner, dragged far up and left.
    drag({476, 50}, {10, 2}, 8);
    QTest::mouseRelease(viewport(), Qt::LeftButton, {}, at({10, 2}));
    // The pointer goes (-466, -48), past the minimum in both directions, so pixel rounding cannot
    // affect the size. The top-left corner stays at the origin.
    EXPECT_EQ(editor->item(QStringLiteral("carousel"))->rect(), QRectF(0, 0, 24, 13.5));
    ASSERT_EQ(committed.count(), 1);
    const PaneLayout carousel = committed.at(0).at(0).value<LayoutConfig>().carousel;
    EXPECT_DOUBLE_EQ(carousel.w, MIN_PANE_FRACTION);
    EXPECT_DOUBLE_EQ(carousel.h, MIN_PANE_FRACTION);
}

TEST_F(LayoutEditorTest, TheClockStaysSquareOnAnyDisplayShape)
{
    // No set_display_size call follows: the editor picks up the canvas's new size itself. The
    // width stays 480 and the height becomes 480 * 768 / 1024 = 360.
    canvas->resize(1024, 768);
    EXPECT_EQ(editor->scene_size(), QSizeF(480, 360)) << "the model follows the display";
    const QRectF start = editor->item(QStringLiteral("clock"))->rect();
    // Gripped 4 units inside its corner, the clock is pulled by (64, 24). The smaller side
    // decides, so both sides grow by about 24.
    const QPointF to = start.bottomRight() + QPointF(60, 20);
    drag(start.bottomRight() - QPointF(4, 4), to);
    QTest::mouseRelease(viewport(), Qt::LeftButton, {}, at(to));
    const QRectF r = editor->item(QStringLiteral("clock"))->rect();
    EXPECT_EQ(r.topLeft(), start.topLeft());
    EXPECT_DOUBLE_EQ(r.width(), r.height());

    // On the display the stored pane is that square too.
    canvas->apply_layout(editor->layout());
    EXPECT_EQ(canvas->clock()->width(), canvas->clock()->height());
    // One unit is 1024 / 480 = 2.13 display pixels; the tolerance covers rounding to whole pixels.
    EXPECT_NEAR(canvas->clock()->width(), r.width() * 1024 / 480, 1.0);
}

TEST_F(LayoutEditorTest, DoubleClickSendsAPaneBehind)
{
    // Track and artwork share the lower four fifths; the artwork, made later, lies on top.
    const QPointF middle(240, 150);
    QSignalSpy previewed(editor.get(), &LayoutEditor::layout_previewed);
    // As the window system delivers it: a click, then the double click and its release.
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, at(middle));
    QTest::mouseDClick(viewport(), Qt::LeftButton, {}, at(middle));
    QTest::mouseRelease(viewport(), Qt::LeftButton, {}, at(middle));
    // With the artwork's z below the track's 0, the next press at the same point reaches the
    // track.
    EXPECT_LT(editor->item(QStringLiteral("artwork"))->zValue(), 0);
    EXPECT_EQ(editor->item(QStringLiteral("track"))->zValue(), 0);
    drag(middle, middle + QPointF(0, -40), 2);
    QTest::mouseRelease(viewport(), Qt::LeftButton, {}, at(middle + QPointF(0, -40)));
    ASSERT_FALSE(previewed.isEmpty());
    const LayoutConfig moved = previewed.last().at(0).value<LayoutConfig>();
    // Had the press still found the artwork, that pane would have moved. Instead the track's top
    // goes up from 0.2 by 40 of 270 units.
    EXPECT_EQ(moved.artwork, config.layout.artwork);
    EXPECT_NEAR(moved.track.y, 0.2 - 40.0 / 270, 1.5 / 270);
}

TEST_F(LayoutEditorTest, HidingAPaneShowsAtOnceAndIsKeptAfterAQuietSpell)
{
    QSignalSpy previewed(editor.get(), &LayoutEditor::layout_previewed);
    QSignalSpy committed(editor.get(), &LayoutEditor::layout_committed);
    PaneItem* clock = editor->item(QStringLiteral("clock"));
    // A toggle has no mouse release to end it, so the preview goes out at once and the commit
    // follows after the delay. Waiting up to ten times as long leaves room for a slow machine.
    clock->toggle_visible_on_display();
    ASSERT_EQ(previewed.count(), 1);
    EXPECT_FALSE(previewed.at(0).at(0).value<LayoutConfig>().clock.visible);
    EXPECT_FALSE(clock->visible_on_display());
    ASSERT_TRUE(committed.wait(LayoutEditor::COMMIT_DELAY_MS * 10));
    EXPECT_FALSE(committed.at(0).at(0).value<LayoutConfig>().clock.visible);

    // A hidden pane is still movable, and shows no thumbnail.
    canvas->apply_layout(editor->layout());
    // The canvas must have the new layout first, so that the thumbnails are taken with the clock
    // already hidden.
    editor->refresh_thumbnails();
    EXPECT_FALSE(clock->has_thumbnail());
    EXPECT_TRUE(editor->item(QStringLiteral("track"))->has_thumbnail());
    // Starts in the middle of the 54-unit clock, away from the corners, so it moves by (100, 50)
    // without resizing.
    drag({27, 27}, {127, 77});
    QTest::mouseRelease(viewport(), Qt::LeftButton, {}, at({127, 77}));
    EXPECT_NEAR(clock->rect().x(), 100, 1.5);
    EXPECT_NEAR(clock->rect().y(), 50, 1.5);
    EXPECT_EQ(clock->rect().size(), QSizeF(54, 54));
    ASSERT_EQ(committed.count(), 2);
    // Dragging carries the hidden flag along; a commit that reset it would make the clock
    // reappear.
    EXPECT_FALSE(committed.at(1).at(0).value<LayoutConfig>().clock.visible);

    clock->toggle_visible_on_display();
    EXPECT_TRUE(previewed.last().at(0).value<LayoutConfig>().clock.visible);
}

TEST_F(LayoutEditorTest, ALayoutFromTheDisplayIsShownWithoutBeingSent)
{
    QSignalSpy previewed(editor.get(), &LayoutEditor::layout_previewed);
    QSignalSpy committed(editor.get(), &LayoutEditor::layout_committed);
    LayoutConfig layout = config.layout;
    layout.dj_name.y = 0.5;
    layout.artwork.visible = false;
    // Announcing a layout that came from the display would send the display its own change back.
    // The wait below also rules out a delayed commit.
    editor->update_from_layout(layout);
    EXPECT_EQ(editor->layout(), layout);
    EXPECT_FALSE(committed.wait(LayoutEditor::COMMIT_DELAY_MS * 2));
    EXPECT_EQ(previewed.count(), 0);
    // Nor is it sent again by a click that changes nothing.
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, at({240, 135}));
    // A commit here would mean that the click was still compared with the layout from before the
    // update.
    EXPECT_EQ(committed.count(), 0);
}

TEST_F(LayoutEditorTest, TheCanvasKeepsTheSmallestClockOfTheEditor)
{
    LayoutConfig layout = config.layout;
    // 0.001 of the display is about one pixel. The floor is 0.05 * 720 = 36, the same share of the
    // height as 13.5 of the editor's 270 units.
    layout.clock = {0.0, 0.0, 0.001, 0.001, true};
    canvas->apply_layout(layout);
    EXPECT_EQ(canvas->clock()->size(), QSize(36, 36)) << "5 % of the 720 px height";
}

} // namespace
} // namespace soravel::gui
