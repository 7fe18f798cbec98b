#pragma once

#include "soravel/config.h"
#include "soravel/dj_db_loader.h"
#include "soravel/gui/control/listener_controller.h"
#include "soravel/gui/setup/listener_settings.h"
#include "soravel/models.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QMainWindow>
#include <QSet>
#include <QTimer>


class QPushButton;
class QTabWidget;

namespace soravel {
class AppBus;
class BaseListener;
class MetadataResolver;
class SessionRecorder;
class TandaTracker;
} // namespace soravel

namespace soravel::gui {

class DebugWindow;
class DisplayWindow;
class LivePanel;
class SetupPanel;
class StatsPanel;

// The status-bar label of the listener; a Ctrl/Meta press on it opens the debug console.
class ListenerStatusLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

Q_SIGNALS:
    void ctrl_clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

// The DJ's main window: menus, the Setup/Live/Milongas tabs, the listener status, the one place
// where listeners are started and stopped, the DJ-database loader, and the orderly shutdown.
class ControlWindow : public QMainWindow {
    Q_OBJECT
public:
    ControlWindow(AppBus& bus, Config& config, DisplayWindow* display, TandaTracker& tracker,
                  MetadataResolver* resolver = nullptr, SessionRecorder* session = nullptr,
                  ControlHooks hooks = {}, ListenerSettingsHooks settings_hooks = {},
                  QWidget* parent = nullptr);
    ~ControlWindow() override;

    void register_listener(const QString& name, BaseListener* listener);
    void init_secondary_display();
    // The same orderly shutdown as closing the window (signals, Quit, log-out).
    void shutdown();
    bool is_shut_down() const { return m_shut_down; }

    static QString listener_display_name(const QString& name);

    ListenerStatusLabel* listener_status() const { return m_status; }
    QLabel* tanda_label() const { return m_tanda; }
    QTabWidget* tabs() const { return m_tabs; }
    LivePanel* live_panel() const { return m_live; }
    SetupPanel* setup_panel() const { return m_setup; }
    StatsPanel* stats_panel() const { return m_stats; }
    ListenerController& listeners() { return *m_controller; }
    DebugWindow* debug_window() const { return m_debug; }
    QPushButton* fullscreen_toggle() const;
    DjDbLoader& dj_loader() { return m_loader; }
    QTimer& poll_timer() { return m_poll; }
    const QSet<QString>& confirmed() const { return m_controller->confirmed(); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void build_menus();
    void open_preferences();
    void run_setup_wizard();
    // Built on the first Ctrl-press on the listener status, then shown again each time.
    void open_debug_console();
    // The Language box, shown in the chosen language while the running window keeps its own.
    void tell_language_restart(const QString& chosen, const QString& running);
    void on_listener_error(const QString& name, const QString& message);
    void start_djdb_load();
    void poll_djdb();
    void set_status(const QString& text, const QString& style, const QString& tooltip = {});

    AppBus& m_bus;
    Config& m_config;
    DisplayWindow* m_display;
    TandaTracker& m_tracker;
    MetadataResolver* m_resolver;
    SessionRecorder* m_session;
    ListenerController* m_controller = nullptr;
    DjDbLoader m_loader;
    QElapsedTimer m_load_started;
    QTimer m_poll;
    ListenerStatusLabel* m_status = nullptr;
    QLabel* m_tanda = nullptr;
    QTabWidget* m_tabs = nullptr;
    LivePanel* m_live = nullptr;
    SetupPanel* m_setup = nullptr;
    DebugWindow* m_debug = nullptr;
    StatsPanel* m_stats = nullptr;
    bool m_shut_down = false;
};

} // namespace soravel::gui
