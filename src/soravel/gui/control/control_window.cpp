#include "soravel/gui/control/control_window.h"

#include "metadata/djlookup.h"
#include "metadata/normalize.h"
#include "soravel/app_bus.h"
#include "soravel/gui/control/about_dialog.h"
#include "soravel/gui/control/live_panel.h"
#include "soravel/gui/control/stylesheet.h"
#include "soravel/gui/display/display_window.h"
#include "soravel/gui/geometry.h"
#include "soravel/i18n.h"
#include "soravel/listeners/base.h"
#include "soravel/logging_setup.h"
#include "soravel/resolver.h"
#include "soravel/session/recorder.h"
#include "soravel/tanda.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QThread>
#include <QVBoxLayout>

#include <cstdlib>
#include <typeinfo>
#ifdef __GNUG__
#include <cxxabi.h>
#endif

namespace soravel::gui {

namespace {

const QString STYLE_STOPPED = QStringLiteral("color: #796f5e; padding: 4px 8px;");
const QString STYLE_RUNNING = QStringLiteral("color: #7fd8cc; padding: 4px 8px;");
const QString STYLE_ERROR = QStringLiteral("color: #cc5544; padding: 4px 8px;");

// The lookup's class name for the log, without its namespaces.
QString lookup_kind(const metadata::DjLookup* lookup)
{
    if (!lookup)
        return QStringLiteral("none");
    const char* raw = typeid(*lookup).name();
    QString name = QString::fromLatin1(raw);
#ifdef __GNUG__
    int status = 0;
    char* demangled = abi::__cxa_demangle(raw, nullptr, nullptr, &status);
    if (status == 0 && demangled)
        name = QString::fromLatin1(demangled);
    std::free(demangled);
#endif
    return name.section(QStringLiteral("::"), -1);
}

} // namespace

void ListenerStatusLabel::mousePressEvent(QMouseEvent* event)
{
    // Tested on the press itself: on macOS a Control-click arrives as a secondary-button press.
    if (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) {
        Q_EMIT ctrl_clicked();
        event->accept();
        return;
    }
    QLabel::mousePressEvent(event);
}

ControlWindow::ControlWindow(AppBus& bus, Config& config, DisplayWindow* display,
                             TandaTracker& tracker, MetadataResolver* resolver,
                             SessionRecorder* session, ControlHooks hooks, QWidget* parent)
    : QMainWindow(parent), m_bus(bus), m_config(config), m_display(display), m_tracker(tracker),
      m_resolver(resolver), m_session(session), m_hooks(std::move(hooks))
{
    if (!m_hooks.port_in_use)
        m_hooks.port_in_use = [](quint16 port) { return is_port_in_use(port); };
    if (!m_hooks.kill_helpers)
        m_hooks.kill_helpers = [] { return kill_traktor_nowplaying(); };
    if (!m_hooks.wait_ms)
        m_hooks.wait_ms = [](int ms) { QThread::msleep(static_cast<unsigned long>(ms)); };
    if (!m_hooks.quit_application)
        m_hooks.quit_application = [] {
            QCoreApplication::quit();
            // A quit asked before the event loop runs (during auto-start) takes effect as soon
            // as it starts.
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        };

    setWindowTitle(soravel::tr(QStringLiteral("Soravel — Control")));
    setMinimumSize(900, 580);
    resize(1040, 660);
    setStyleSheet(STYLESHEET);
    persist_window(this, QStringLiteral("control"), m_config, QSize(900, 580));

    build_menus();

    m_tabs = new QTabWidget(this);
    m_tabs->addTab(build_setup_placeholder(), soravel::tr(QStringLiteral("Setup")));
    m_live = new LivePanel(m_bus, m_config, m_display, m_resolver, m_tabs);
    m_tabs->addTab(m_live, soravel::tr(QStringLiteral("Live")));
    m_tabs->addTab(build_milongas_placeholder(), soravel::tr(QStringLiteral("Milongas")));
    m_tabs->setCurrentWidget(m_live);
    setCentralWidget(m_tabs);

    m_status = new ListenerStatusLabel(this);
    set_status(soravel::tr(QStringLiteral("● Stopped")), STYLE_STOPPED);
    statusBar()->addWidget(m_status);
    m_tanda = new QLabel(this);
    m_tanda->setStyleSheet(QStringLiteral("padding: 4px 8px;"));
    statusBar()->addPermanentWidget(m_tanda);
    if (m_session) {
        // A recording problem stays in view until it is solved; the details are in the log.
        auto* recording = new QLabel(this);
        recording->setObjectName(QStringLiteral("recording_warning"));
        recording->setTextFormat(Qt::PlainText);
        recording->setStyleSheet(STYLE_ERROR);
        recording->setVisible(false);
        statusBar()->addPermanentWidget(recording);
        connect(m_session, &SessionRecorder::warning_changed, recording,
                [recording](const QString& text) {
                    recording->setText(text);
                    recording->setVisible(!text.isEmpty());
                });
    }
    connect(m_status, &ListenerStatusLabel::ctrl_clicked, this,
            [] { qCInfo(lcApp, "Debug console requested; not part of this version"); });

    connect(&m_bus, &AppBus::listener_start_requested, this, &ControlWindow::on_start_requested);
    connect(&m_bus, &AppBus::listener_stop_requested, this, &ControlWindow::on_stop_requested);
    connect(&m_bus, &AppBus::listener_started, this, [this](const QString& name) {
        set_status(
            soravel::fill(soravel::tr(QStringLiteral("● {0}")), {listener_display_name(name)}),
            STYLE_RUNNING);
    });
    connect(&m_bus, &AppBus::listener_stopped, this, [this](const QString&) {
        set_status(soravel::tr(QStringLiteral("● Stopped")), STYLE_STOPPED);
    });
    connect(&m_bus, &AppBus::listener_error, this, &ControlWindow::on_listener_error);
    connect(&m_bus, &AppBus::tanda_changed, this, [this](const TandaState& state) {
        m_tanda->setText(soravel::fill(soravel::tr(QStringLiteral("Tanda: {0}  (#{1})")),
                                       {state.current_genre(), QString::number(state.song_count)}));
    });

    connect(&m_loader, &DjDbLoader::loaded, this, [this](const DjLookupPtr& lookup) {
        if (!m_resolver)
            return;
        m_resolver->set_djdb(lookup);
        const double seconds =
            m_load_started.isValid() ? double(m_load_started.nsecsElapsed()) / 1e9 : 0.0;
        qCInfo(lcApp, "DJ-db lookup ready: %s (%.2fs)", qUtf8Printable(lookup_kind(lookup.get())),
               seconds);
    });
    connect(&m_loader, &DjDbLoader::error, this, [](const QString& message) {
        qCWarning(lcApp, "DJ-db lookup build failed: %s", qUtf8Printable(message));
    });
    m_poll.setInterval(30000);
    connect(&m_poll, &QTimer::timeout, this, &ControlWindow::poll_djdb);
    if (m_resolver) {
        start_djdb_load();
        m_poll.start();
    }
}

ControlWindow::~ControlWindow()
{
    m_loader.stop();
}

QString ControlWindow::listener_display_name(const QString& name)
{
    if (name == u"auto")
        return soravel::tr(QStringLiteral("Automatic"));
    if (name == u"traktor")
        return soravel::tr(QStringLiteral("Traktor"));
    if (name == u"virtualdj")
        return soravel::tr(QStringLiteral("VirtualDJ"));
    return name;
}

void ControlWindow::build_menus()
{
    QMenu* file = menuBar()->addMenu(soravel::tr(QStringLiteral("&File")));
    QAction* prefs = file->addAction(soravel::tr(QStringLiteral("&Preferences…")));
    prefs->setShortcut(QKeySequence::Preferences);
    // The dialogs behind these two entries come with the settings screens; until then the
    // entries are visible but cannot be used.
    prefs->setEnabled(false);
    QAction* wizard = file->addAction(soravel::tr(QStringLiteral("Run Setup &Wizard…")));
    wizard->setEnabled(false);
    file->addSeparator();
    QAction* quit = file->addAction(soravel::tr(QStringLiteral("&Quit")));
    quit->setShortcut(QKeySequence::Quit);
    connect(quit, &QAction::triggered, this, [this] { close(); });

    QMenu* view = menuBar()->addMenu(soravel::tr(QStringLiteral("&View")));
    QAction* show_display = view->addAction(soravel::tr(QStringLiteral("Show &Display Window")));
    connect(show_display, &QAction::triggered, this, [this] {
        if (m_display) {
            m_display->show();
            m_display->raise();
        }
    });

    QMenu* help = menuBar()->addMenu(soravel::tr(QStringLiteral("&Help")));
    QAction* about = help->addAction(soravel::tr(QStringLiteral("About Soravel")));
    about->setMenuRole(QAction::AboutRole);
    connect(about, &QAction::triggered, this, [this] {
        AboutDialog dialog(this);
        dialog.exec();
    });
}

QWidget* ControlWindow::build_setup_placeholder()
{
    // The full Setup tab (event names, display layout, listener settings) replaces this page;
    // until then it offers what an evening cannot do without: starting the listener and putting
    // the display on its screen.
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    auto* hint = new QLabel(
        soravel::tr(QStringLiteral(
            "Event, display and listener settings will be edited here. For now they are read "
            "from config.toml.")),
        page);
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color: #796f5e;"));
    layout->addWidget(hint);

    auto* row = new QHBoxLayout;
    auto* start = new QPushButton(soravel::tr(QStringLiteral("Start")), page);
    auto* stop = new QPushButton(soravel::tr(QStringLiteral("Stop")), page);
    connect(start, &QPushButton::clicked, this, [this] {
        QString key = m_config.listeners.active;
        if (key == u"auto") {
            const QStringList detected = detect_dj_apps();
            key = detected.isEmpty() ? QStringLiteral("traktor") : detected.first();
        }
        Q_EMIT m_bus.listener_start_requested(key);
    });
    connect(stop, &QPushButton::clicked, this, [this] {
        for (const auto& [name, listener] : m_listeners) {
            if (listener->is_running())
                Q_EMIT m_bus.listener_stop_requested(name);
        }
    });
    m_fullscreen = new QPushButton(soravel::tr(QStringLiteral("Fullscreen")), page);
    m_fullscreen->setCheckable(true);
    connect(m_fullscreen, &QPushButton::toggled, this, &ControlWindow::set_fullscreen);
    row->addWidget(start);
    row->addWidget(stop);
    row->addWidget(m_fullscreen);
    row->addStretch(1);
    layout->addLayout(row);
    layout->addStretch(1);
    return page;
}

QWidget* ControlWindow::build_milongas_placeholder()
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    auto* hint = new QLabel(
        soravel::tr(QStringLiteral(
            "Past milongas will be browsed here. Each evening is already recorded as a session "
            "file; 'soravel-cli session summary' and 'soravel-cli session export' read them.")),
        page);
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color: #796f5e;"));
    layout->addWidget(hint);
    layout->addStretch(1);
    return page;
}

void ControlWindow::set_fullscreen(bool on)
{
    if (!m_display)
        return;
    if (on)
        m_display->enter_fullscreen(m_display->screen());
    else
        m_display->exit_fullscreen();
    m_fullscreen->setText(on ? soravel::tr(QStringLiteral("Normal"))
                             : soravel::tr(QStringLiteral("Fullscreen")));
}

void ControlWindow::set_status(const QString& text, const QString& style, const QString& tooltip)
{
    m_status->setText(text);
    m_status->setStyleSheet(style);
    m_status->setToolTip(tooltip);
}

void ControlWindow::register_listener(const QString& name, BaseListener* listener)
{
    m_listeners[name] = listener;
    connect(listener, &BaseListener::track_changed, this, [this, name](const RawTrack& track) {
        m_confirmed.insert(name);
        Q_EMIT m_bus.track_changed(track);
    });
    connect(listener, &BaseListener::error, this,
            [this, name](const QString& message) { Q_EMIT m_bus.listener_error(name, message); });
}

void ControlWindow::on_start_requested(const QString& name)
{
    qCInfo(lcApp, "Listener start requested: %s", qUtf8Printable(name));
    // Nothing may run again once the evening has been closed.
    if (m_shut_down)
        return;
    for (const auto& [other, listener] : m_listeners) {
        if (other != name && listener->is_running()) {
            listener->stop();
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
    if (listener->is_running())
        Q_EMIT m_bus.listener_started(name);
}

void ControlWindow::on_stop_requested(const QString& name)
{
    m_confirmed.remove(name);
    const auto it = m_listeners.find(name);
    if (it == m_listeners.end())
        return;
    it->second->stop();
    Q_EMIT m_bus.listener_stopped(name);
}

QAbstractButton* ControlWindow::run_box(QMessageBox& box)
{
    if (m_hooks.exec_box)
        return m_hooks.exec_box(box);
    box.exec();
    return box.clickedButton();
}

bool ControlWindow::check_broadcast_port(quint16 port)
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
            QMessageBox::Yes | QMessageBox::No, this);
        QAbstractButton* answer = run_box(ask);
        // A quit while the box was open (log-out, Ctrl+C) closes it; every later box would then
        // return at once, and with the port still taken this loop would never end.
        if (m_shut_down)
            return false;
        if (answer == ask.button(QMessageBox::Yes)) {
            const KillResult result = m_hooks.kill_helpers();
            if (result.all_ended && !result.pids.isEmpty()) {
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
        QMessageBox box(QMessageBox::Warning, title, reason, QMessageBox::NoButton, this);
        QPushButton* retry =
            box.addButton(soravel::tr(QStringLiteral("Retry")), QMessageBox::AcceptRole);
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

void ControlWindow::on_listener_error(const QString& name, const QString& message)
{
    set_status(soravel::tr(QStringLiteral("● Error")), STYLE_ERROR, message);
    statusBar()->showMessage(name + QStringLiteral(": ") + message, 5000);
    const auto it = m_listeners.find(name);
    if (it == m_listeners.end() || !it->second->is_running() || m_confirmed.contains(name))
        return;
    m_confirmed.insert(name);
    show_start_failure(name, message);
}

void ControlWindow::show_start_failure(const QString& name, const QString& message)
{
    QMessageBox box(this);
    box.setIcon(QMessageBox::Warning);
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
    on_stop_requested(name);
    if (again)
        on_start_requested(name);
}

void ControlWindow::start_djdb_load()
{
    if (!m_resolver)
        return;
    m_load_started.start();
    m_loader.start(m_resolver->djdb_builder());
}

void ControlWindow::poll_djdb()
{
    if (!m_resolver)
        return;
    const DjLookupPtr lookup = m_resolver->djdb();
    if (lookup && lookup->can_reload() && lookup->needs_reload())
        start_djdb_load();
}

void ControlWindow::init_secondary_display()
{
    if (!m_display)
        return;
    QScreen* primary = QGuiApplication::primaryScreen();
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen == primary)
            continue;
        m_display->move(screen->geometry().topLeft());
        m_display->enter_fullscreen(screen);
        const QSignalBlocker block(m_fullscreen);
        m_fullscreen->setChecked(true);
        m_fullscreen->setText(soravel::tr(QStringLiteral("Normal")));
        return;
    }
}

void ControlWindow::shutdown()
{
    if (m_shut_down)
        return;
    m_shut_down = true;
    for (const auto& [name, listener] : m_listeners) {
        if (listener->is_running())
            listener->stop();
    }
    m_poll.stop();
    m_loader.stop();
    if (m_session) {
        try {
            m_session->finalize();
            if (!m_session->final_problem().isEmpty()) {
                QMessageBox box(QMessageBox::Warning, soravel::tr(QStringLiteral("Session")),
                                m_session->final_problem(), QMessageBox::Ok, this);
                box.setTextFormat(Qt::PlainText);
                run_box(box);
            }
        } catch (const std::exception& e) {
            qCCritical(lcApp, "Session could not be finalised: %s", e.what());
        }
    }
    m_hooks.quit_application();
}

void ControlWindow::closeEvent(QCloseEvent* event)
{
    shutdown();
    event->accept();
}

} // namespace soravel::gui
