/*
 * Wraps the canvas in a top-level window that switches between an ordinary frame and a frameless
 * one covering a whole screen. Both directions rebuild the window flags from one stored base set,
 * and the frame saved on entering is used up on leaving. Layouts and tracks pass straight to the
 * canvas, while showing, hiding and full-screen changes go out as signals.
 */
#pragma once

#include "soravel/config.h"
#include "soravel/gui/display/display_canvas.h"
#include "soravel/models.h"

#include <QRect>
#include <QWidget>

#include <optional>

class QLabel;
class QScreen;

namespace soravel {
class AppBus;
}

namespace soravel::gui {

// The dancers' "Now Playing" window: a thin shell with a fake full screen (frameless, the whole
// screen's geometry) and an offline banner around the canvas.
class DisplayWindow : public QWidget {
    Q_OBJECT
public:
    DisplayWindow(AppBus& bus, const Config& config, QWidget* parent = nullptr,
                  std::optional<bool> topmost = std::nullopt, bool interactive = true);

    DisplayCanvas* canvas() const { return m_canvas; }
    bool is_fullscreen() const { return m_fullscreen; }
    // Gives the saved frame during full screen, but the current geometry when none was saved
    // because the window was hidden on entering.
    QRect windowed_geometry() const;
    void enter_fullscreen(QScreen* screen = nullptr);
    void exit_fullscreen();
    void set_offline(bool offline);
    void apply_layout(const LayoutConfig& layout);
    void show_track(const ResolvedTrack& resolved);

    bool always_on_top() const { return m_always_on_top; }
    QLabel* offline_banner() const { return m_banner; }

Q_SIGNALS:
    void visibility_changed(bool visible);
    void fullscreen_changed(bool fullscreen);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void size_banner();
    void set_above_menu_bar(bool above);

    bool m_always_on_top = true;
    Qt::WindowFlags m_base_flags;
    bool m_fullscreen = false;
    // Empty outside full screen; exit_fullscreen then leaves the geometry alone.
    std::optional<QRect> m_windowed;
    DisplayCanvas* m_canvas = nullptr;
    QLabel* m_banner = nullptr;
};

} // namespace soravel::gui
