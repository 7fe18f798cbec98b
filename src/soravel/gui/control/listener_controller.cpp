/*
 * Turns start and stop requests from the bus into calls on the registered listeners, and passes
 * their tracks and errors back to the bus. A start first ends the other running listeners, then
 * checks the broadcast port where one is needed, and is announced only if the listener is really
 * running afterwards. Errors come back in through the bus, and the first one before a track has
 * arrived opens a dialog that can restart the listener. The set of confirmed names decides whether
 * an error still counts as a failed start, and the shutdown flag blocks later starts and ends the
 * port dialogs.
 */
#include "soravel/gui/control/listener_controller.h"

#include "metadata/normalize.h"
#include "soravel/app_bus.h"
#include "soravel/config.h"
#include "soravel/i18n.h"
#include "soravel/listeners/base.h"
#include "soravel/logging_setup.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

namespace soravel::gui {

// The dialog parent is also the QObject parent, so the controller is destroyed with that window.
// The two hooks for boxes and dialogs may stay empty, because run_box and run_dialog test them at
// each call.
ListenerController::ListenerController(AppBus& bus, Config& config, ControlHooks hooks,
                                       QWidget* dialog_parent)
    : QObject(dialog_parent), m_bus(bus), m_config(config), m_hooks(std::move(hooks)),
      m_dialog_parent(dialog_parent)
{
    // A caller can pass an empty function in place of the header's default, and calling an empty
    // std::function throws, so the gaps are filled here.
    if (!m_hooks.port_in_use)
        m_hooks.port_in_use = [](quint16 port) { return is_port_in_use(port); };
    if (!m_hooks.kill_helpers)
        m_hooks.kill_helpers = [] { return kill_traktor_nowplaying(); };
    // This default blocks the calling thread for the whole wait, so waits asked through it have to
    // stay short.
    if (!m_hooks.wait_ms)
        m_hooks.wait_ms = [](int ms) { QThread::msleep(static_cast<unsigned long>(ms)); };
    if (!m_hooks.quit_application)
        m_hooks.quit_application = [] {
            QCoreApplication::quit();
            // A quit asked before the event loop runs (during auto-start) takes effect as soon
            // as it starts.
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        };

    connect(&m_bus, &AppBus::listener_start_requested, this,
            &ListenerController::on_start_requested);
    connect(&m_bus, &AppBus::listener_stop_requested, this, &ListenerController::on_stop_requested);
    // Errors sent by register_listener's lambda arrive here too, already carrying the listener's
    // name.
    connect(&m_bus, &AppBus::listener_error, this, &ListenerController::on_listener_error);
}

QString ListenerController::display_name(const QString& name)
{
    if (name == u"auto")
        return soravel::tr(QStringLiteral("Automatic"));
    if (name == u"traktor")
        return soravel::tr(QStringLiteral("Traktor"));
    if (name == u"virtualdj")
        return soravel::tr(QStringLiteral("VirtualDJ"));
    return name;
}

// With "auto" and a detected list of "virtualdj", "traktor" the result is "virtualdj"; any other
// active name is returned without looking at the list.
QString ListenerController::start_key(const QString& active, const QStringList& detected)
{
    if (active != u"auto")
        return active;
    return detected.isEmpty() ? QStringLiteral("traktor") : detected.first();
}

// The registry keeps a plain pointer and deletes nothing, so the listener must outlive its use
// here. Register each name once: a second call replaces the pointer but leaves the earlier
// connections in place.
void ListenerController::register_listener(const QString& name, BaseListener* listener)
{
    m_listeners[name] = listener;
    connect(listener, &BaseListener::track_changed, this, [this, name](const RawTrack& track) {
        // A track proves that the start worked, so later errors no longer open the failure dialog.
        // The name goes in before the signal, so slots already see it confirmed.
        m_confirmed.insert(name);
        Q_EMIT m_bus.track_changed(track);
    });
    connect(listener, &BaseListener::error, this,
            [this, name](const QString& message) { Q_EMIT m_bus.listener_error(name, message); });
}

void ListenerController::shut_down()
{
    // Set before the listeners are stopped, so a start requested while they end is already
    // refused.
    m_shut_down = true;
    for (const auto& [name, listener] : m_listeners) {
        if (listener->is_running())
            listener->stop();
    }
}

void ListenerController::on_start_requested(const QString& name)
{
    qCInfo(lcApp, "Listener start requested: %s", qUtf8Printable(name));
    // Nothing may run again once the evening has been closed.
    if (m_shut_down)
        return;
    for (const auto& [other, listener] : m_listeners) {
        if (other != name && listener->is_running()) {
            listener->stop();
            // Without this, the listener's next run would count as confirmed from the outset and a
            // failed start would show no dialog.
            m_confirmed.remove(other);
            Q_EMIT m_bus.listener_stopped(other);
        }
    }
    const auto it = m_listeners.find(name);
    if (it == m_listeners.end()) {
        qCWarning(lcApp, "Start requested for unknown listener '%s'; ignoring",
                  qUtf8Printable(name));
        return;
    }
    if (name == u"traktor" && m_config.listeners.traktor.mode == u"broadcast") {
        // For example, 65616 would wrap to 80. Such a port skips the check and goes straight to
        // the listener's start.
        const int port = m_config.listeners.traktor.broadcast_port;
        // A port out of range is the listener's to refuse, in its own words; cast to 16 bits it
        // would wrap to another program's port and offer to end whatever listens there.
        const bool valid_port = port >= 1 && port <= 65535;
        if (valid_port && !check_broadcast_port(static_cast<quint16>(port))) {
            qCWarning(lcApp,
                      "Traktor start aborted: broadcast port %d unavailable (stale process not "
                      "cleared / user cancelled)",
                      port);
            return;
        }
    }
    BaseListener* listener = it->second;
    // A listener whose run ended on an error still counts as running until stopped; a start
    // would be ignored, so it is stopped first and really starts again.
    if (listener->is_running()) {
        listener->stop();
        m_confirmed.remove(name);
    }
    listener->start();
    // A start can fail at once, so the state is asked again before anyone is told that the
    // listener runs.
    if (listener->is_running())
        Q_EMIT m_bus.listener_started(name);
}

// A known listener is announced as stopped even if it was not running; an unknown name is dropped
// silently.
void ListenerController::on_stop_requested(const QString& name)
{
    m_confirmed.remove(name);
    const auto it = m_listeners.find(name);
    if (it == m_listeners.end())
        return;
    it->second->stop();
    Q_EMIT m_bus.listener_stopped(name);
}

// The returned button belongs to the box, so callers must compare it while the box still exists.
QAbstractButton* ListenerController::run_box(QMessageBox& box)
{
    if (m_hooks.exec_box)
        return m_hooks.exec_box(box);
    box.exec();
    return box.clickedButton();
}

int ListenerController::run_dialog(QDialog& dialog)
{
    if (m_hooks.exec_dialog)
        return m_hooks.exec_dialog(dialog);
    return dialog.exec();
}

// Returns true once the port is free, and false on Quit or shutdown, which makes the caller give
// up the start. Each round tests the port afresh, so Retry also works when the user has freed it
// by hand.
bool ListenerController::check_broadcast_port(quint16 port)
{
    const QString title = soravel::tr(QStringLiteral("Traktor Broadcast"));
    const QString port_text = QString::number(port);
    while (m_hooks.port_in_use(port)) {
        QString reason;
        QMessageBox ask(
            QMessageBox::Question, title,
            soravel::fill(soravel::tr(QStringLiteral(
                              "traktor_nowplaying appears to already be running on port "
                              "{0}.\nThis usually means the previous session did not exit "
                              "cleanly.\n\nForce terminate the stale process?")),
                          {port_text}),
            QMessageBox::Yes | QMessageBox::No, m_dialog_parent);
        QAbstractButton* answer = run_box(ask);
        // A quit while the box was open (log-out, Ctrl+C) closes it; every later box would then
        // return at once, and with the port still taken this loop would never end.
        if (m_shut_down)
            return false;
        if (answer == ask.button(QMessageBox::Yes)) {
            const KillResult result = m_hooks.kill_helpers();
            // An empty process list is kept out of this branch, so the user is told that another
            // application may hold the port instead of being asked the same question again.
            if (result.all_ended && !result.pids.isEmpty()) {
                // Gives the system a moment to release the port before the loop tests it again.
                m_hooks.wait_ms(300);
                continue;
            }
            if (!result.pids.isEmpty()) {
                QStringList ids;
                for (qint64 pid : result.pids)
                    ids << QString::number(pid);
                reason = soravel::fill(
                    soravel::tr(QStringLiteral("Failed to terminate process(es): {0}")),
                    {ids.join(QStringLiteral(", "))});
            } else {
                reason = soravel::fill(
                    soravel::tr(QStringLiteral(
                        "No traktor_nowplaying process found, but port {0} is still in "
                        "use.\nAnother application may be occupying that port.")),
                    {port_text});
            }
        } else {
            reason = soravel::fill(soravel::tr(QStringLiteral("Port {0} is already in use.")),
                                   {port_text});
        }
        QMessageBox box(QMessageBox::Warning, title, reason, QMessageBox::NoButton,
                        m_dialog_parent);
        QPushButton* retry =
            box.addButton(soravel::tr(QStringLiteral("Retry")), QMessageBox::AcceptRole);
        // As the only button with the reject role, this is also what Qt reports when the box is
        // dismissed with Escape.
        QPushButton* quit =
            box.addButton(soravel::tr(QStringLiteral("Quit")), QMessageBox::RejectRole);
        box.setDefaultButton(retry);
        const QAbstractButton* choice = run_box(box);
        if (m_shut_down)
            return false;
        if (choice == quit) {
            m_hooks.quit_application();
            return false;
        }
    }
    return true;
}

void ListenerController::on_listener_error(const QString& name, const QString& message)
{
    // Only a running listener that has not been confirmed gets the dialog; other errors end here.
    const auto it = m_listeners.find(name);
    if (it == m_listeners.end() || !it->second->is_running() || m_confirmed.contains(name))
        return;
    // Marked before the box opens, because its event loop keeps delivering signals and a repeated
    // error would otherwise stack a second box.
    m_confirmed.insert(name);
    show_start_failure(name, message);
}

void ListenerController::show_start_failure(const QString& name, const QString& message)
{
    QMessageBox box(m_dialog_parent);
    box.setIcon(QMessageBox::Warning);
    // The special advice depends on this exact wording in the message; a port error phrased
    // differently gets the general text.
    if (name == u"traktor" && message.contains(u"Address already in use")) {
        box.setWindowTitle(soravel::tr(QStringLiteral("Traktor Listener")));
        box.setText(soravel::tr(QStringLiteral("The Traktor listener failed to start.")));
        box.setInformativeText(soravel::tr(QStringLiteral(
            "The broadcast port is already in use — this usually happens when the previous "
            "session did not exit cleanly.\n\nTo recover:\n1. In Traktor, turn off the broadcast "
            "(click off the flashing blue antenna icon in the \"Audio Recorder\" section).\n2. "
            "Quit the Soravel app.\n3. Wait a few seconds, then relaunch the Soravel app.")));
    } else {
        box.setWindowTitle(soravel::tr(QStringLiteral("Listener Error")));
        box.setText(
            soravel::fill(soravel::tr(QStringLiteral("{0} listener failed to start:\n\n{1}")),
                          {metadata::title_cased(name), message}));
    }
    QPushButton* restart =
        box.addButton(soravel::tr(QStringLiteral("Restart Listener")), QMessageBox::AcceptRole);
    box.addButton(soravel::tr(QStringLiteral("Dismiss")), QMessageBox::RejectRole);
    box.setDefaultButton(restart);
    const bool again = run_box(box) == restart;
    // Stopping comes first for either answer: it ends the failed run and clears the mark set by
    // on_listener_error, so a restart that fails again shows the dialog again. After a shutdown
    // the restart is refused in on_start_requested.
    on_stop_requested(name);
    if (again)
        on_start_requested(name);
}

} // namespace soravel::gui
