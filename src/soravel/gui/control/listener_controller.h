#pragma once

#include "soravel/listeners/traktor.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <map>

class QAbstractButton;
class QDialog;
class QMessageBox;
class QWidget;

namespace soravel {
class AppBus;
class BaseListener;
struct Config;
} // namespace soravel

namespace soravel::gui {

// What starting and stopping listeners asks of the system; tests replace the parts that would
// block or touch real processes.
struct ControlHooks {
    std::function<bool(quint16)> port_in_use = [](quint16 port) { return is_port_in_use(port); };
    std::function<KillResult()> kill_helpers = [] { return kill_traktor_nowplaying(); };
    // Runs a modal box and returns the clicked button (null when closed otherwise).
    std::function<QAbstractButton*(QMessageBox&)> exec_box;
    // Runs a modal dialog (Preferences, the setup wizard) and returns its result.
    std::function<int(QDialog&)> exec_dialog;
    std::function<void(int)> wait_ms;
    std::function<void()> quit_application;
};

// The one place where listeners are started and stopped: the registry, the broadcast-port check
// and the start-up failure dialog. It follows the bus's start/stop requests, so every button
// that starts a listener goes through the same path.
class ListenerController : public QObject {
    Q_OBJECT
public:
    ListenerController(AppBus& bus, Config& config, ControlHooks hooks, QWidget* dialog_parent);

    void register_listener(const QString& name, BaseListener* listener);
    const std::map<QString, BaseListener*>& listeners() const { return m_listeners; }
    const QSet<QString>& confirmed() const { return m_confirmed; }
    const ControlHooks& hooks() const { return m_hooks; }

    // The listener a Start button means: the active one, or for "auto" the first DJ application
    // found installed (Traktor when none is).
    static QString start_key(const QString& active, const QStringList& detected);

    // Ends every running listener without announcing it, and refuses later starts: the evening
    // is being closed.
    void shut_down();
    bool is_shut_down() const { return m_shut_down; }

    static QString display_name(const QString& name);
    // Runs a modal box through the hooks, so tests answer it.
    QAbstractButton* run_box(QMessageBox& box);
    int run_dialog(QDialog& dialog);

private:
    void on_start_requested(const QString& name);
    void on_stop_requested(const QString& name);
    void on_listener_error(const QString& name, const QString& message);
    bool check_broadcast_port(quint16 port);
    void show_start_failure(const QString& name, const QString& message);

    AppBus& m_bus;
    Config& m_config;
    ControlHooks m_hooks;
    QWidget* m_dialog_parent;
    std::map<QString, BaseListener*> m_listeners;
    QSet<QString> m_confirmed;
    bool m_shut_down = false;
};

} // namespace soravel::gui
