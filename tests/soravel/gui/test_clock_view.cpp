/*
 * Tests the analog clock from its arithmetic up to its pixels. Pure functions give the hand angles
 * for a time, the sizes for a pane and the point at an angle and distance from the centre; each is
 * checked against a table. The view tests then freeze the time, render the widget into an image
 * and use the same geometry functions to choose the pixels to sample.
 */
#include "soravel/gui/display/views/clock_view.h"

#include <QImage>
#include <gtest/gtest.h>

#include <cmath>

using namespace soravel::gui;

TEST(ClockAngles, HandsFollowTheSmallerUnits)
{
    struct Case {
        QTime time;
        double hour, minute, second;
    };
    const Case cases[] = {
        {QTime(3, 0, 0), 90.0, 0.0, 0.0},
        {QTime(10, 30, 30), 315.25, 183.0, 180.0},
        {QTime(12, 0, 0), 0.0, 0.0, 0.0},
        {QTime(15, 0, 0), 90.0, 0.0, 0.0},
        {QTime(0, 0, 0, 500), 30.0 * 0.5 / 3600.0, 0.05, 3.0}, // the second hand sweeps
        {QTime(23, 59, 59, 999), 30.0 * (11 + (59 + 59.999 / 60.0) / 60.0),
         6.0 * (59 + 59.999 / 60.0), 6.0 * 59.999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time.toString(u"HH:mm:ss.zzz").toStdString());
        const ClockAngles a = clock_angles(c.time);
        // Half a second moves the hour hand by about 0.0042 degrees, still more than this looser
        // tolerance, so ignoring milliseconds would fail here too.
        EXPECT_NEAR(a.hour, c.hour, 1e-3);
        EXPECT_NEAR(a.minute, c.minute, 1e-9);
        EXPECT_NEAR(a.second, c.second, 1e-9);
    }
}

// The rim radius is half the shorter side less 6, and the face is 0.9 of that: 144 gives 66 and
// 59.4. Pens grow with the rim but have minimums; the bezel's 0.03 × 194 is 5.82, while 0.03 × 66
// = 1.98 is lifted to 2.
TEST(ClockGeometry, SizesFollowTheRimRadius)
{
    struct Case {
        QSizeF pane;
        QPointF centre;
        double r, f;
        int numerals;
        double bezel, ring, hour, minute, second;
    };
    const Case cases[] = {
        {{144, 144}, {72, 72}, 66, 59.4, 7, 2, 1, 3.696, 2.64, 1},
        {{400, 400}, {200, 200}, 194, 174.6, 23, 5.82, 2.328, 10.864, 7.76, 2.328},
        {{30, 30}, {15, 15}, 9, 8.1, 6, 2, 1, 2, 2, 1},             // every minimum
        {{400, 144}, {200, 72}, 66, 59.4, 7, 2, 1, 3.696, 2.64, 1}, // sized by the height
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pane.width() * 1000 + c.pane.height());
        const ClockGeometry g = clock_geometry(c.pane);
        EXPECT_EQ(g.centre, c.centre);
        EXPECT_DOUBLE_EQ(g.rim_radius, c.r);
        EXPECT_NEAR(g.face_radius, c.f, 1e-9);
        EXPECT_EQ(g.numeral_point_size, c.numerals);
        EXPECT_NEAR(g.bezel_pen, c.bezel, 1e-9);
        EXPECT_NEAR(g.ring_pen, c.ring, 1e-9);
        EXPECT_NEAR(g.hour_pen, c.hour, 1e-9);
        EXPECT_NEAR(g.minute_pen, c.minute, 1e-9);
        EXPECT_NEAR(g.second_pen, c.second, 1e-9);
    }
}

// Screen y grows downward, so twelve o'clock is centre y minus the distance: (100, 50) with 10 at
// 0 degrees gives (100, 40), and at 90 degrees (110, 50). A negative distance lands on the
// opposite side.
TEST(ClockPoint, AnglesRunClockwiseFromTwelve)
{
    struct Case {
        double rho, theta;
        QPointF expected;
    };
    const QPointF c(100, 50);
    const Case cases[] = {
        {10, 0, {100, 40}},  {10, 90, {110, 50}}, {10, 180, {100, 60}},
        {10, 270, {90, 50}}, {-10, 0, {100, 60}}, // the tail of a hand
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.theta);
        const QPointF p = clock_point(c, k.rho, k.theta);
        EXPECT_NEAR(p.x(), k.expected.x(), 1e-9);
        EXPECT_NEAR(p.y(), k.expected.y(), 1e-9);
    }
}

namespace {

QImage render_clock(ClockView& view, const QSize& size)
{
    view.resize(size);
    QImage image(size.expandedTo(QSize(1, 1)), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // Without DrawWindowBackground, whatever the clock does not paint stays transparent, which is
    // what the alpha checks rely on.
    view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Colours sampled away from antialiased edges must match exactly.
QColor at(const QImage& image, const QPointF& p)
{
    return image.pixelColor(p.toPoint());
}

} // namespace

TEST(ClockView, PaintsAtAnySizeAndKeepsRepainting)
{
    ClockView view;
    EXPECT_TRUE(view.is_repainting());
    view.set_fixed_time(QTime(10, 30, 30));
    // At 11 px, half the side less 6 is below zero, so there is no room for a rim. At one pixel
    // the sampled corner is the whole image, so nothing at all may be drawn.
    for (const QSize size : {QSize(0, 0), QSize(1, 1), QSize(11, 11), QSize(1920, 216)}) {
        SCOPED_TRACE(size.width());
        const QImage image = render_clock(view, size);
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
    }
}

TEST(ClockView, HandsPointWhereTheTimeSays)
{
    ClockView view;
    view.set_fixed_time(QTime(3, 0, 0));
    EXPECT_EQ(view.shown_time(), QTime(3, 0, 0));
    const QImage image = render_clock(view, QSize(400, 400));
    // For 400 px this gives the centre (200, 200), a rim radius of 194 and a face radius of 174.6,
    // so the sample points below follow the sizes used for drawing.
    const ClockGeometry g = clock_geometry(QSizeF(400, 400));
    const QPointF c = g.centre;
    const double f = g.face_radius;

    // Nothing outside the rim.
    EXPECT_EQ(image.pixelColor(2, 2).alpha(), 0);
    // The bezel sample that follows lies at 0.95 × 194 = 184.3 from the centre, between the face's
    // edge at 174.6 and the rim at 194.
    EXPECT_EQ(image.pixelColor(397, 397).alpha(), 0);
    // Bezel between rim and face, face where no hand lies.
    EXPECT_EQ(at(image, clock_point(c, 0.95 * g.rim_radius, 45)), QColor(27, 23, 20));
    EXPECT_EQ(at(image, clock_point(c, 0.6 * f, 225)), QColor(21, 17, 13));
    // Hour hand at three, the second hand over the minute hand at twelve.
    EXPECT_EQ(at(image, clock_point(c, 0.35 * f, 90)), QColor(255, 215, 0));
    EXPECT_EQ(at(image, clock_point(c, 0.6 * f, 0)), QColor(0, 191, 255));
    // Two pixels to the side is past the second hand, whose pen of 2.328 reaches 1.164 from its
    // middle, but still on the minute hand, whose 7.76 reaches 3.88. This proves both hands are
    // drawn, and in which order.
    EXPECT_EQ(at(image, clock_point(c, 0.6 * f, 0) + QPointF(2, 0)), QColor(255, 215, 0));
    // About 61 px below the centre, opposite the two hands at twelve, plain face must show, so
    // their tails have to end before that.
    EXPECT_EQ(at(image, clock_point(c, 0.35 * f, 180)), QColor(21, 17, 13));
    // The core on top of everything.
    EXPECT_EQ(at(image, c), QColor(58, 42, 20));

    // An invalid time is not shown as it is; the clock must still answer with a valid one.
    view.set_fixed_time(QTime());
    EXPECT_TRUE(view.shown_time().isValid());
}
