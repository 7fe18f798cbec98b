#pragma once

#include <QPointF>
#include <QSizeF>
#include <QTime>
#include <QTimer>
#include <QWidget>

namespace soravel::gui {

// Hand angles in degrees clockwise from twelve, for a local time with its fraction of a second.
struct ClockAngles {
    double hour = 0.0;
    double minute = 0.0;
    double second = 0.0;
};
ClockAngles clock_angles(const QTime& time);

// Sizes of the clock drawn in a pane, all following the rim radius.
struct ClockGeometry {
    QPointF centre;
    double rim_radius = 0.0;  // r
    double face_radius = 0.0; // f
    int numeral_point_size = 0;
    double bezel_pen = 0.0;
    double ring_pen = 0.0;
    double hour_pen = 0.0;
    double minute_pen = 0.0;
    double second_pen = 0.0;
};
ClockGeometry clock_geometry(const QSizeF& pane);

// The point at radius rho and angle theta (degrees clockwise from twelve) around the centre, in
// screen coordinates; a negative radius lands on the opposite side.
QPointF clock_point(const QPointF& centre, double rho, double theta);

// The analog wall clock of the display. It repaints itself about thirty times a second.
class ClockView : public QWidget {
    Q_OBJECT
public:
    static constexpr int REPAINT_MS = 33;

    explicit ClockView(QWidget* parent = nullptr);

    // Fixes the time shown (tests and screenshots); an invalid time returns to the live clock.
    void set_fixed_time(const QTime& time)
    {
        m_fixed = time;
        update();
    }

    // The time the next repaint shows.
    QTime shown_time() const;
    bool is_repainting() const { return m_timer.isActive(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer m_timer;
    QTime m_fixed;
};

} // namespace soravel::gui
