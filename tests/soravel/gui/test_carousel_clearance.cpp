/*
 * Checks that the clock and the carousel strip do not overlap. One test feeds plain rectangles to
 * the margin calculation; the other shows a whole canvas at several sizes and compares where the
 * strip's first drawn item starts with where the clock ends, first with a tanda state and then
 * with none.
 */
#include "soravel/app_bus.h"
#include "soravel/gui/display/display_canvas.h"
#include "soravel/gui/display/views/carousel_view.h"
#include "soravel/gui/display/views/clock_view.h"

#include <QTest>
#include <gtest/gtest.h>

namespace soravel::gui {
namespace {

// The margin is the part of the strip the obstacle covers, taken from the end it sits at: 1280 -
// 1180 = 100 on the right, -20 + 80 = 60 on the left. An obstacle starting at y 200 misses a strip
// 144 high and takes nothing.
TEST(CarouselClearance, StripMarginsBesideAnObstacle)
{
    struct Case {
        const char* what;
        QRect obstacle;
        QMargins margins;
    };
    const QRect strip(0, 0, 1280, 144);
    const Case cases[] = {
        {"clock in the top-left corner", {0, 0, 144, 144}, {144, 0, 0, 0}},
        {"clock at the right end", {1180, 10, 100, 100}, {0, 0, 100, 0}},
        {"clock partly over the strip", {-20, 100, 80, 80}, {60, 0, 0, 0}},
        {"clock below the strip", {0, 200, 144, 144}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(strip_margins_beside(strip, c.obstacle), c.margins);
    }
}

// The default layout puts the clock over the strip's left end; the strip must start beside it,
// also with long labels and on a 4:3 display, where the strip is taller and its fonts larger.
TEST(CarouselClearance, TheDefaultLayoutKeepsTheStripClearOfTheClock)
{
    TandaState wide;
    wide.output = {QStringLiteral("Milonga"), QStringLiteral("Vals"),    QStringLiteral("Milonga"),
                   QStringLiteral("Cortina"), QStringLiteral("Milonga"), QStringLiteral("Vals"),
                   QStringLiteral("Milonga")};
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080), QSize(1024, 768)}) {
        SCOPED_TRACE(testing::Message() << size.width() << " x " << size.height());
        AppBus bus;
        Config config;
        DisplayCanvas canvas(bus, config);
        canvas.resize(size);
        canvas.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&canvas));
        canvas.carousel()->update_state(wide);
        const int clock_right = canvas.clock()->geometry().right();
        const CarouselLayout l = canvas.carousel()->current_layout();
        ASSERT_FALSE(l.items.empty());
        // marker_x counts from the carousel's own left edge, so its x() is added before comparing.
        // QRect::right() is the last pixel inside the clock, hence strictly greater.
        EXPECT_GT(canvas.carousel()->x() + l.items.front().marker_x, clock_right);

        canvas.carousel()->update_state(std::nullopt);
        const CarouselLayout welcome = canvas.carousel()->current_layout();
        ASSERT_TRUE(welcome.welcome);
        EXPECT_GT(canvas.carousel()->x() + welcome.welcome->x, clock_right);
    }
}

} // namespace
} // namespace soravel::gui
