#pragma once

#include "soravel/config.h"
#include "soravel/models.h"

#include <QImage>
#include <QPoint>
#include <QTimer>
#include <QWidget>

#include <array>

class QLabel;

namespace soravel {
class AppBus;
}

namespace soravel::gui {

class ArtworkView;
class CarouselView;
class ClockView;
class DjNameView;
class TrackView;

// Paints a widget of the dancers' screen opaque black, by its own style sheet and palette.
void paint_black(QWidget* widget, const QString& object_name);

// Places the five panes by fractional rectangles, keeps their stacking order, and carries the
// blackout layer, the message overlay and the idle (welcome) screen logic.
class DisplayCanvas : public QWidget {
    Q_OBJECT
public:
    DisplayCanvas(AppBus& bus, const Config& config, QWidget* parent = nullptr,
                  bool interactive = true);

    void apply_layout(const LayoutConfig& layout);
    const LayoutConfig& current_layout() const { return m_layout; }
    void refresh_welcome(const QString& venue, const QString& milonga_name, const QString& dj_name);
    void show_track(const ResolvedTrack& resolved);
    void show_current(const AppBus& bus);
    void clear_to_idle();
    void set_track_zoom(int pct);
    void set_bg_opacity(int pct);
    void reload_artwork();
    void set_msg_transparency(int pct);
    QImage grab_pane_pixmap(const QString& name);

    bool showing_welcome() const { return m_showing_welcome; }
    QString welcome_override() const { return m_welcome_override; }
    bool interactive() const { return m_interactive; }

    TrackView* track() const { return m_track; }
    DjNameView* dj_name() const { return m_dj_name; }
    CarouselView* carousel() const { return m_carousel; }
    ClockView* clock() const { return m_clock; }
    ArtworkView* artwork() const { return m_artwork; }
    QWidget* blackout_layer() const { return m_blackout; }
    QWidget* message_overlay() const { return m_message; }
    QLabel* message_label() const { return m_message_label; }
    QTimer& message_timer() { return m_message_timer; }
    // The overlay's background alpha (0 transparent .. 255 opaque).
    int message_alpha() const { return m_message_alpha; }
    // The pane and overlay widgets in their current stacking order, bottom first.
    QList<QWidget*> stacking_order() const;

Q_SIGNALS:
    void layout_changed(const soravel::LayoutConfig& layout);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place_panes();
    void restack();
    void position_message();
    void on_blackout(bool active);
    void on_message(const QString& text, int seconds);
    QWidget* pane_at(const QPoint& p) const;
    void hide_message();

    // One of the five panes: its name (a field name of LayoutConfig and the layout editor's key),
    // its widget and its place in the layout.
    struct Pane {
        const char* name;
        QWidget* widget;
        PaneLayout LayoutConfig::*layout;
        int pick_rank; // which of overlapping panes a press picks up: the lowest rank
    };
    const Pane* find_pane(const QString& name) const;
    const Pane* find_pane(const QWidget* widget) const;

    AppBus& m_bus;
    const Config& m_config;
    bool m_interactive = true;
    LayoutConfig m_layout;
    bool m_showing_welcome = true;
    QString m_welcome_override;
    ClockView* m_clock = nullptr;
    CarouselView* m_carousel = nullptr;
    TrackView* m_track = nullptr;
    DjNameView* m_dj_name = nullptr;
    ArtworkView* m_artwork = nullptr;
    // The five panes in their stacking order, bottom first; the message overlay lies between the
    // first PANES_BELOW_MESSAGE and the rest.
    static constexpr int PANES_BELOW_MESSAGE = 3;
    std::array<Pane, 5> m_panes{};
    QWidget* m_blackout = nullptr;
    QWidget* m_message = nullptr;
    QLabel* m_message_label = nullptr;
    QTimer m_message_timer;
    int m_message_alpha = 204;
    QWidget* m_drag_pane = nullptr;
    QPoint m_drag_offset;
};

} // namespace soravel::gui
