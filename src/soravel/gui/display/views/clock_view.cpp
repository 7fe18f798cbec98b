/*
 * Draws an analog clock that follows the size of its pane. A timer asks for a repaint every
 * REPAINT_MS, and each paint derives the geometry from the current widget size, so no layout is
 * stored between frames and a resize needs no handling. The free functions turn a time into
 * angles, a pane into sizes and a polar position into a screen point; the paint handler combines
 * them, working from the back of the dial to the front. Later shapes cover earlier ones, so the
 * drawing order matters.
 */
#include "soravel/gui/display/views/clock_view.h"

#include "soravel/gui/fonts.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace soravel::gui {

namespace {

const QColor BEZEL_FILL(27, 23, 20);
const QColor BRASS_RIM(196, 156, 98);
const QColor FACE_FILL(21, 17, 13);
const QColor FACE_RING(58, 52, 45);
const QColor NUMERAL(236, 231, 221);
const QColor TICK(156, 199, 232);
const QColor HAND_GOLD(255, 215, 0);
const QColor CAP_OUTLINE(184, 134, 11);
const QColor SECOND_HAND(0, 191, 255);
const QColor CAP_FILL(255, 215, 0);
const QColor CORE(58, 42, 20);

// Watchmakers' four: IIII balances VIII across the dial.
const std::array<QString, 13> NUMERALS{QString(),
                                       QStringLiteral("I"),
                                       QStringLiteral("II"),
                                       QStringLiteral("III"),
                                       QStringLiteral("IIII"),
                                       QStringLiteral("V"),
                                       QStringLiteral("VI"),
                                       QStringLiteral("VII"),
                                       QStringLiteral("VIII"),
                                       QStringLiteral("IX"),
                                       QStringLiteral("X"),
                                       QStringLiteral("XI"),
                                       QStringLiteral("XII")};

void circle(QPainter& painter, const QPointF& centre, double radius)
{
    painter.drawEllipse(centre, radius, radius);
}

QPen round_pen(const QColor& colour, double width)
{
    return QPen(colour, width, Qt::SolidLine, Qt::RoundCap);
}

} // namespace

// Each unit carries the fraction of the smaller one, so the hands glide instead of jumping. At
// 15:30:00 the hour value is 3.5, which gives 105 degrees, with the minute hand at 180 and the
// second hand at 0.
ClockAngles clock_angles(const QTime& time)
{
    const double s = time.second() + time.msec() / 1000.0;
    const double m = time.minute() + s / 60.0;
    const double h = (time.hour() % 12) + m / 60.0;
    return {30.0 * h, 6.0 * m, 6.0 * s};
}

ClockGeometry clock_geometry(const QSizeF& pane)
{
    ClockGeometry g;
    g.centre = QPointF(pane.width() / 2.0, pane.height() / 2.0);
    // Half the bezel pen's width falls outside the rim radius, into this 6 pixel margin. A 400 by
    // 300 pane gives r = 150 - 6 = 144 and a face radius of 129.6; a pane with a side under 12
    // gives a negative r, which the caller has to check.
    const double r = std::min(pane.width(), pane.height()) / 2.0 - 6.0;
    g.rim_radius = r;
    g.face_radius = 0.9 * r;
    // Truncated, not rounded: r = 144 gives 17.28 and so 17 points. The floors here and on the
    // pens keep numerals and lines visible in a tiny pane.
    g.numeral_point_size = std::max(6, static_cast<int>(std::trunc(0.12 * r)));
    g.bezel_pen = std::max(2.0, 0.03 * r);
    g.ring_pen = std::max(1.0, 0.012 * r);
    g.hour_pen = std::max(2.0, 2 * 0.028 * r);
    g.minute_pen = std::max(2.0, 2 * 0.02 * r);
    g.second_pen = std::max(1.0, 0.012 * r);
    return g;
}

QPointF clock_point(const QPointF& centre, double rho, double theta)
{
    // Cosine and sine count from three o'clock, so 90 degrees are taken off to start at twelve.
    // Screen y grows downwards, which makes growing angles run clockwise: theta 0 lies straight
    // above the centre, theta 90 to its right.
    const double radians = (theta - 90.0) * std::numbers::pi / 180.0;
    return {centre.x() + rho * std::cos(radians), centre.y() + rho * std::sin(radians)};
}

ClockView::ClockView(QWidget* parent) : QWidget(parent)
{
    m_timer.setInterval(REPAINT_MS);
    // update() has several overloads, so the one without arguments is picked explicitly.
    connect(&m_timer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    m_timer.start();
}

QTime ClockView::shown_time() const
{
    // A default-constructed QTime is invalid, so a new view shows the live time.
    return m_fixed.isValid() ? m_fixed : QTime::currentTime();
}

void ClockView::paintEvent(QPaintEvent* /*event*/)
{
    const ClockGeometry g = clock_geometry(QSizeF(size()));
    const double r = g.rim_radius;
    const double f = g.face_radius;
    // A pane smaller than the rim margin has no clock to draw.
    if (r <= 0.0)
        return;
    const QPointF c = g.centre;

    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);

    painter.setPen(QPen(BRASS_RIM, g.bezel_pen));
    painter.setBrush(BEZEL_FILL);
    circle(painter, c, r);

    painter.setPen(QPen(FACE_RING, g.ring_pen));
    painter.setBrush(FACE_FILL);
    circle(painter, c, f);

    painter.setPen(Qt::NoPen);
    painter.setBrush(TICK);
    // Sixty dots at 6 degree steps; every fifth one marks an hour and is larger.
    for (int i = 0; i < 60; ++i)
        circle(painter, clock_point(c, 0.96 * f, 6.0 * i), i % 5 == 0 ? 0.022 * r : 0.009 * r);

    const QFont numeral_font = display_font(g.numeral_point_size, false, true);
    painter.setFont(numeral_font);
    painter.setPen(NUMERAL);
    const QFontMetricsF fm(numeral_font, this);
    // drawText() takes the baseline, not the middle of the text. With an ascent of 16 and a
    // descent of 4, the baseline goes 6 below the wanted centre.
    const double baseline_offset = (fm.ascent() - fm.descent()) / 2.0;
    for (int n = 1; n <= 12; ++n) {
        const QPointF p = clock_point(c, 0.76 * f, 30.0 * n);
        const QString& numeral = NUMERALS[static_cast<size_t>(n)];
        painter.drawText(
            QPointF(p.x() - fm.horizontalAdvance(numeral) / 2.0, p.y() + baseline_offset), numeral);
    }

    // The time is read once per paint, so the three hands agree with each other.
    const ClockAngles a = clock_angles(shown_time());
    const auto hand = [&](double inner, double outer, double angle) {
        painter.drawLine(clock_point(c, inner, angle), clock_point(c, outer, angle));
    };
    painter.setPen(round_pen(HAND_GOLD, g.hour_pen));
    // The negative inner radius starts the hand behind the centre, giving it a short tail opposite
    // its tip.
    hand(-0.1 * r, 0.52 * f, a.hour);
    painter.setPen(round_pen(HAND_GOLD, g.minute_pen));
    hand(-0.12 * r, 0.74 * f, a.minute);
    painter.setPen(round_pen(SECOND_HAND, g.second_pen));
    hand(-0.16 * r, 0.78 * f, a.second);
    // The second hand's pen is still set, so this draws an outline in its colour. The slightly
    // smaller cap below then covers the point where the hands cross.
    painter.setBrush(Qt::NoBrush);
    circle(painter, c, 0.05 * r);

    painter.setPen(QPen(CAP_OUTLINE, 1.0));
    painter.setBrush(CAP_FILL);
    circle(painter, c, 0.045 * r);

    painter.setPen(Qt::NoPen);
    painter.setBrush(CORE);
    circle(painter, c, 0.013 * r);
}

} // namespace soravel::gui
