#pragma once

#include "soravel/gui/setup/listener_settings.h"

#include <QTimer>
#include <QWidget>

#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QScreen;
class QSlider;
class QSplitter;
class QTabWidget;

namespace soravel {
class AppBus;
class TandaTracker;
struct Config;
struct LayoutConfig;
} // namespace soravel

namespace soravel::gui {

class CycleTable;
class DisplayWindow;
class LayoutEditor;

// The Setup tab: the evening's names, the DJ application with Start and Stop, the tanda cycle,
// and the dancers' display (visibility, full screen, screen, text zoom, Mini View, layout).
// Every edit takes effect at once and is saved at once; a failed save is shown in the tab.
class SetupPanel : public QWidget {
    Q_OBJECT
public:
    SetupPanel(AppBus& bus, Config& config, DisplayWindow* display, TandaTracker& tracker,
               ListenerSettingsHooks hooks = {}, QWidget* parent = nullptr);
    ~SetupPanel() override;

    ListenerSettingsWidget* listener_settings() const { return m_listener_settings; }
    void refresh_from_config();
    void enter_fullscreen();
    // Writes a pending layout or zoom change now (the evening is being closed).
    void flush_pending_save();

    QTabWidget* inner_tabs() const { return m_inner; }
    QLineEdit* dj_name_field() const { return m_dj_name; }
    QLineEdit* venue_field() const { return m_venue; }
    QLineEdit* milonga_field() const { return m_milonga; }
    QLabel* status_label() const { return m_status; }
    QPushButton* start_button() const { return m_start; }
    QPushButton* stop_button() const { return m_stop; }
    CycleTable* cycle_table() const { return m_cycle; }
    QPushButton* add_row_button() const { return m_add_row; }
    QPushButton* remove_row_button() const { return m_remove_row; }
    QPushButton* hide_toggle() const { return m_hide; }
    QPushButton* fullscreen_toggle() const { return m_fullscreen; }
    QPushButton* prev_screen_button() const { return m_prev_screen; }
    QPushButton* next_screen_button() const { return m_next_screen; }
    QSlider* zoom_slider() const { return m_zoom; }
    QLabel* zoom_label() const { return m_zoom_label; }
    QPushButton* mini_view_button() const { return m_mini_button; }
    DisplayWindow* mini_view() const { return m_mini.get(); }
    LayoutEditor* layout_editor() const { return m_editor; }
    QLabel* message_label() const { return m_message; }
    bool save_pending() const { return m_save_timer.isActive(); }

Q_SIGNALS:
    // The carousel was sent back to the first tanda because the DJ changed what was danced.
    void cycle_restarted();

private:
    QWidget* build_event_page();
    QWidget* build_display_page();
    void on_event_edited();
    void apply_cycle(const QStringList& genres, const QList<int>& maxima);
    void apply_layout_live(const LayoutConfig& layout);
    void on_zoom(int value);
    void move_to_screen(int step);
    void update_screen_buttons();
    void update_start_stop_visibility();
    void on_display_visibility(bool visible);
    void toggle_mini_view();
    void place_mini_view();
    void set_status(const QString& text, const QString& style, const QString& tooltip = {});
    bool save();
    void save_soon();

    AppBus& m_bus;
    Config& m_config;
    DisplayWindow* m_display;
    TandaTracker& m_tracker;
    QTabWidget* m_inner = nullptr;
    QLineEdit* m_dj_name = nullptr;
    QLineEdit* m_venue = nullptr;
    QLineEdit* m_milonga = nullptr;
    ListenerSettingsWidget* m_listener_settings = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_start = nullptr;
    QPushButton* m_stop = nullptr;
    QString m_running_key;
    CycleTable* m_cycle = nullptr;
    QPushButton* m_add_row = nullptr;
    QPushButton* m_remove_row = nullptr;
    QPushButton* m_hide = nullptr;
    QPushButton* m_fullscreen = nullptr;
    QPushButton* m_prev_screen = nullptr;
    QPushButton* m_next_screen = nullptr;
    QSlider* m_zoom = nullptr;
    QLabel* m_zoom_label = nullptr;
    QPushButton* m_mini_button = nullptr;
    std::unique_ptr<DisplayWindow> m_mini;
    LayoutEditor* m_editor = nullptr;
    QLabel* m_message = nullptr;
    // Layout drags and the zoom slider apply live but write the file once the hand rests.
    QTimer m_save_timer;
};

} // namespace soravel::gui
