#pragma once

#include "soravel/config.h"
#include "soravel/dj_db_loader.h"
#include "soravel/listeners/traktor.h"
#include "soravel/models.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QMainWindow>
#include <QSet>
#include <QTimer>

#include <functional>
#include <map>

class QAbstractButton;
class QMessageBox;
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

class DisplayWindow;
class LivePanel;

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

// What the Control window asks of the system; tests replace the parts that would block or touch
// real processes.
struct ControlHooks {
    std::function<bool(quint16)> port_in_use = [](quint16 port) { return is_port_in_use(port); };
    std::function<KillResult()> kill_helpers = [] { return kill_traktor_nowplaying(); };
    // Runs a modal box and returns the clicked button (null when closed otherwise).
    std::function<QAbstractButton*(QMessageBox&)> exec_box;
    std::function<void(int)> wait_ms;
    std::function<void()> quit_application;
};

// The DJ's main window: menus, the Setup/Live/Milongas tabs, the listener status, the one place
// where listeners are started and stopped, the DJ-database loader, and the orderly shutdown.
class ControlWindow : public QMainWindow {
    Q_OBJECT
public:
    ControlWindow(AppBus& bus, Config& config, DisplayWindow* display, TandaTracker& tracker,
                  MetadataResolver* resolver = nullptr, SessionRecorder* session = nullptr,
                  ControlHooks hooks = {}, QWidget* parent = nullptr);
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
    QPushButton* fullscreen_toggle() const { return m_fullscreen; }
    DjDbLoader& dj_loader() { return m_loader; }
    QTimer& poll_timer() { return m_poll; }
    const QSet<QString>& confirmed() const { return m_confirmed; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void build_menus();
    QWidget* build_setup_placeholder();
    QWidget* build_milongas_placeholder();
    void on_start_requested(const QString& name);
    void on_stop_requested(const QString& name);
    void on_listener_error(const QString& name, const QString& message);
    bool check_broadcast_port(quint16 port);
    void show_start_failure(const QString& name, const QString& message);
    void start_djdb_load();
    void poll_djdb();
    void set_fullscreen(bool on);
    void set_status(const QString& text, const QString& style, const QString& tooltip = {});
    QAbstractButton* run_box(QMessageBox& box);

    AppBus& m_bus;
    Config& m_config;
    DisplayWindow* m_display;
    TandaTracker& m_tracker;
    MetadataResolver* m_resolver;
    SessionRecorder* m_session;
    ControlHooks m_hooks;
    std::map<QString, BaseListener*> m_listeners;
    QSet<QString> m_confirmed;
    DjDbLoader m_loader;
    QElapsedTimer m_load_started;
    QTimer m_poll;
    ListenerStatusLabel* m_status = nullptr;
    QLabel* m_tanda = nullptr;
    QTabWidget* m_tabs = nullptr;
    LivePanel* m_live = nullptr;
    QPushButton* m_fullscreen = nullptr;
    bool m_shut_down = false;
};

} // namespace soravel::gui
