/*
 * Builds the operator's main window and ties the event bus, listeners, metadata resolver, display
 * and session recorder to it. Bus signals drive the status bar; menus and settings widgets send
 * start and stop requests over the bus or apply changed settings directly. A DJ lookup makes a
 * round trip: start_djdb_load() gives a builder to m_loader, whose loaded signal puts the result
 * into m_resolver, and a timer repeats this when the lookup needs it. The constructor's order
 * matters, as later steps use objects made earlier, and shutdown() takes things down once in a
 * fixed order. Display, resolver and session may be null.
 */
#include "soravel/gui/control/control_window.h"

#include "metadata/djlookup.h"
#include "metadata/normalize.h"
#include "metadata/store.h"
#include "soravel/app_bus.h"
#include "soravel/gui/control/about_dialog.h"
#include "soravel/gui/control/live_panel.h"
#include "soravel/gui/control/stylesheet.h"
#include "soravel/gui/debug/debug_window.h"
#include "soravel/gui/display/display_canvas.h"
#include "soravel/gui/display/display_window.h"
#include "soravel/gui/preferences/preferences_dialog.h"
#include "soravel/gui/preferences/preferences_effects.h"
#include "soravel/gui/geometry.h"
#include "soravel/gui/milongas/stats_panel.h"
#include "soravel/gui/setup/setup_panel.h"
#include "soravel/gui/wizard/setup_wizard.h"
#include "soravel/i18n.h"
#include "soravel/listeners/base.h"
#include "soravel/logging_setup.h"
#include "soravel/resolver.h"
#include "soravel/session/recorder.h"
#include "soravel/tanda.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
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
    // Must come first: applying typeid to a dereferenced null pointer throws for a polymorphic
    // class.
    if (!lookup)
        return QStringLiteral("none");
    const char* raw = typeid(*lookup).name();
    QString name = QString::fromLatin1(raw);
#ifdef __GNUG__
    // With GCC and Clang typeid gives a mangled name. If it cannot be demangled, the raw name is
    // kept and logged instead.
    int status = 0;
    char* demangled = abi::__cxa_demangle(raw, nullptr, nullptr, &status);
    if (status == 0 && demangled)
        name = QString::fromLatin1(demangled);
    // __cxa_demangle returns a malloc'ed buffer that belongs to the caller, so it needs free()
    // rather than delete. After a failure the pointer is null, which free() accepts.
    std::free(demangled);
#endif
    // Takes the part after the last "::", so "a::b::C" becomes "C"; a name without a separator
    // comes back whole.
    return name.section(QStringLiteral("::"), -1);
}

} // namespace

// Qt swaps the two modifiers on macOS, where ControlModifier means Command and MetaModifier means
// Control. Testing for both lets either key work there. A press with neither goes on to QLabel.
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
                             SessionRecorder* session, ControlHooks hooks,
                             ListenerSettingsHooks settings_hooks, QWidget* parent)
    : QMainWindow(parent), m_bus(bus), m_config(config), m_display(display), m_tracker(tracker),
      m_resolver(resolver), m_session(session)
{
    setWindowTitle(soravel::tr(QStringLiteral("Soravel — Control")));
    setMinimumSize(900, 580);
    resize(1040, 660);
    setStyleSheet(STYLESHEET);
    persist_window(this, QStringLiteral("control"), m_config, QSize(900, 580));

    build_menus();

    m_tabs = new QTabWidget(this);
    m_setup =
        new SetupPanel(m_bus, m_config, m_display, m_tracker, std::move(settings_hooks), m_tabs);
    m_tabs->addTab(m_setup, soravel::tr(QStringLiteral("Setup")));
    m_live = new LivePanel(m_bus, m_config, m_display, m_resolver, m_tabs);
    m_tabs->addTab(m_live, soravel::tr(QStringLiteral("Live")));
    // Built after the recorder connected to the bus, so a live refresh reads the row just written.
    m_stats = new StatsPanel(m_bus, m_config, m_session, m_tabs);
    m_tabs->addTab(m_stats, soravel::tr(QStringLiteral("Milongas")));
    // The window opens on the Live tab although Setup was added first.
    m_tabs->setCurrentWidget(m_live);
    setCentralWidget(m_tabs);

    m_status = new ListenerStatusLabel(this);
    set_status(soravel::tr(QStringLiteral("● Stopped")), STYLE_STOPPED);
    statusBar()->addWidget(m_status);
    m_tanda = new QLabel(this);
    m_tanda->setStyleSheet(QStringLiteral("padding: 4px 8px;"));
    statusBar()->addPermanentWidget(m_tanda);
    // Without a recorder there is nothing to warn about, so the label is not created at all.
    if (m_session) {
        // A recording problem stays in view until it is solved; the details are in the log.
        auto* recording = new QLabel(this);
        recording->setObjectName(QStringLiteral("recording_warning"));
        recording->setTextFormat(Qt::PlainText);
        recording->setStyleSheet(STYLE_ERROR);
        recording->setVisible(false);
        statusBar()->addPermanentWidget(recording);
        // The label is the context object of this connection, so the lambda cannot run after the
        // label is destroyed. An empty text means the problem is solved and hides the label.
        connect(m_session, &SessionRecorder::warning_changed, recording,
                [recording](const QString& text) {
                    recording->setText(text);
                    recording->setVisible(!text.isEmpty());
                });
    }
    connect(m_status, &ListenerStatusLabel::ctrl_clicked, this, &ControlWindow::open_debug_console);

    connect(&m_bus, &AppBus::listener_started, this, [this](const QString& name) {
        set_status(
            soravel::fill(soravel::tr(QStringLiteral("● {0}")), {listener_display_name(name)}),
            STYLE_RUNNING);
    });
    connect(&m_bus, &AppBus::listener_stopped, this, [this](const QString&) {
        set_status(soravel::tr(QStringLiteral("● Stopped")), STYLE_STOPPED);
    });
    // The status must show before the controller's failure dialog blocks: connected first.
    connect(&m_bus, &AppBus::listener_error, this, &ControlWindow::on_listener_error);
    // The handlers below, the menus and shutdown() use m_controller without a null check, so
    // nothing before this line may trigger them.
    m_controller = new ListenerController(m_bus, m_config, std::move(hooks), this);

    ListenerSettingsWidget* settings = m_setup->listener_settings();
    // The lookup is requested for every newly chosen application, but only this one key also
    // starts its listener at once; the others wait for a separate start request.
    connect(settings, &ListenerSettingsWidget::active_changed, this, [this](const QString& key) {
        start_djdb_load();
        if (key == u"virtualdj")
            Q_EMIT m_bus.listener_start_requested(key);
    });
    connect(settings, &ListenerSettingsWidget::settings_changed, this, [this] {
        // The active key may have no registered listener, hence the check against end(). The hint
        // appears only while that listener runs, since a stopped one has nothing to restart.
        const auto it = m_controller->listeners().find(m_config.listeners.active);
        if (it != m_controller->listeners().end() && it->second->is_running())
            statusBar()->showMessage(soravel::tr(QStringLiteral("Restart the listener to apply")),
                                     5000);
    });
    connect(settings, &ListenerSettingsWidget::metadata_source_changed, this,
            &ControlWindow::start_djdb_load);
    connect(m_setup, &SetupPanel::cycle_restarted, this, [this] {
        statusBar()->showMessage(
            soravel::tr(QStringLiteral(
                "The cycle changed before the current tanda: the carousel starts again.")),
            8000);
    });
    connect(&m_bus, &AppBus::tanda_changed, this, [this](const TandaState& state) {
        m_tanda->setText(soravel::fill(soravel::tr(QStringLiteral("Tanda: {0}  (#{1})")),
                                       {state.current_genre(), QString::number(state.song_count)}));
    });

    // The lookup may be null when the builder produced nothing. It is still passed on and replaces
    // the previous one, and the log then says "none".
    connect(&m_loader, &DjDbLoader::loaded, this, [this](const DjLookupPtr& lookup) {
        if (!m_resolver)
            return;
        m_resolver->set_djdb(lookup);
        // The clock restarts with each request, so the time counts from the latest one. With
        // requests at 0 s and 2 s and a first build that ends at 3 s, that build is logged as
        // 1.00s.
        const double seconds =
            m_load_started.isValid() ? double(m_load_started.nsecsElapsed()) / 1e9 : 0.0;
        qCInfo(lcApp, "DJ-db lookup ready: %s (%.2fs)", qUtf8Printable(lookup_kind(lookup.get())),
               seconds);
    });
    // A failed build leaves the resolver untouched, so the lookup it already has stays in use.
    connect(&m_loader, &DjDbLoader::error, this, [](const QString& message) {
        qCWarning(lcApp, "DJ-db lookup build failed: %s", qUtf8Printable(message));
    });
    m_poll.setInterval(30000);
    connect(&m_poll, &QTimer::timeout, this, &ControlWindow::poll_djdb);
    // Both the first build and the 30-second poll serve the resolver, so without one neither is
    // started.
    if (m_resolver) {
        start_djdb_load();
        m_poll.start();
    }
}

// Silences the loader while the window's members still exist, so that no late result reaches a
// half-destroyed window. After shutdown() this second stop() finds no thread left and returns
// quickly.
ControlWindow::~ControlWindow()
{
    m_loader.stop();
}

QString ControlWindow::listener_display_name(const QString& name)
{
    return ListenerController::display_name(name);
}

QPushButton* ControlWindow::fullscreen_toggle() const
{
    return m_setup->fullscreen_toggle();
}

void ControlWindow::build_menus()
{
    QMenu* file = menuBar()->addMenu(soravel::tr(QStringLiteral("&File")));
    QAction* prefs = file->addAction(soravel::tr(QStringLiteral("&Preferences…")));
    prefs->setShortcut(QKeySequence::Preferences);
    connect(prefs, &QAction::triggered, this, &ControlWindow::open_preferences);
    QAction* wizard = file->addAction(soravel::tr(QStringLiteral("Run Setup &Wizard…")));
    connect(wizard, &QAction::triggered, this, &ControlWindow::run_setup_wizard);
    file->addSeparator();
    QAction* quit = file->addAction(soravel::tr(QStringLiteral("&Quit")));
    quit->setShortcut(QKeySequence::Quit);
    // Quitting goes through close() so that closeEvent() runs shutdown() first; ending the
    // application directly here would bypass finalising the session.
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
    // On macOS this role moves the entry into the application menu.
    about->setMenuRole(QAction::AboutRole);
    connect(about, &QAction::triggered, this, [this] {
        AboutDialog dialog(this);
        dialog.exec();
    });
}

void ControlWindow::open_preferences()
{
    // A full copy, because the dialog edits m_config in place and the old values are needed
    // afterwards to work out what changed.
    const Config before = m_config;
    PreferencesHooks hooks;
    // A store that does not load is refused before anything is stored, so the evening goes on
    // with the one in service and the file never names a store that cannot be read.
    hooks.check_store = [](const QString& path) -> std::optional<QString> {
        try {
            // The loaded records are thrown away; the call is made to see whether it throws. The
            // exception's text becomes the reason handed to the dialog, and nullopt means the
            // store can be used.
            metadata::load_records(path);
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        }
        return std::nullopt;
    };
    PreferencesDialog dialog(m_config, this, hooks);
    if (m_controller->run_dialog(dialog) != QDialog::Accepted)
        return;

    // Comparing old and new settings limits the work to what changed: a new venue name need not
    // reload artwork or rebuild the resolver.
    const PreferencesEffects effects = preferences_effects(before, m_config);
    if (m_display) {
        DisplayCanvas* canvas = m_display->canvas();
        if (effects.welcome)
            canvas->refresh_welcome(m_config.venue, m_config.milonga_name, m_config.dj_name);
        if (effects.opacity)
            canvas->set_bg_opacity(m_config.display.bg_opacity);
        if (effects.artwork)
            canvas->reload_artwork();
    }
    if (effects.log_level)
        set_debug_logging(m_config.debug_logging);
    if (effects.resolver_reload && m_resolver) {
        // A reload can throw, for example on bad settings. Catching it here keeps the exception
        // out of Qt's event loop and lets the language step below still run.
        try {
            m_resolver->reload();
        } catch (const std::exception& e) {
            // The pipeline in service stays; the DJ learns why the new settings are not used.
            qCWarning(lcApp, "Resolver reload failed: %s", e.what());
            QMessageBox box(QMessageBox::Warning, soravel::tr(QStringLiteral("Preferences")),
                            QString::fromUtf8(e.what()), QMessageBox::Ok, this);
            // Error text may hold characters that look like markup; plain text shows them
            // literally.
            box.setTextFormat(Qt::PlainText);
            m_controller->run_box(box);
        }
    }
    if (effects.language_restart)
        tell_language_restart(m_config.language, current_language());
}

void ControlWindow::open_debug_console()
{
    // Created on first use and then shown again, with the control window as its parent.
    if (!m_debug)
        m_debug = new DebugWindow(m_bus, m_config, m_tracker, m_resolver, m_controller->listeners(),
                                  this);
    m_debug->show();
    m_debug->raise();
    m_debug->activateWindow();
}

void ControlWindow::run_setup_wizard()
{
    // The wizard may switch the DJ application: nothing keeps running on the old choice.
    QStringList were_running;
    // The stop request is emitted while the map is being walked, so code that reacts to it must
    // not add or remove listeners.
    for (const auto& [name, listener] : m_controller->listeners()) {
        if (listener->is_running()) {
            // The name is noted so that a cancelled wizard can start exactly the listeners that
            // were stopped here.
            were_running << name;
            Q_EMIT m_bus.listener_stop_requested(name);
        }
    }

    SetupWizard wizard(m_config, this);
    if (m_controller->run_dialog(wizard) != QDialog::Accepted) {
        // The wizard has already put the language back, in memory and in the interface.
        for (const QString& name : std::as_const(were_running))
            Q_EMIT m_bus.listener_start_requested(name);
        return;
    }
    // An unchanged cycle keeps the carousel and the tanda count where they are.
    if (wizard.cycle_changed())
        m_tracker.set_cycle(m_config.tanda.cycle);
    m_setup->refresh_from_config();
    // The wizard supplies the language that was active before it ran, since it may have switched
    // the interface language itself.
    if (wizard.language_changed())
        tell_language_restart(m_config.language, wizard.previous_active_language());
    // After acceptance just the active listener is started, whichever ones ran before. If none
    // ran, it is started only for this one key; with another application chosen, everything stays
    // stopped.
    if (!were_running.isEmpty() || m_config.listeners.active == QStringLiteral("virtualdj"))
        Q_EMIT m_bus.listener_start_requested(m_config.listeners.active);
}

// The box is meant for someone who reads the chosen language, so that language is active while its
// texts are looked up. Afterwards the running one is put back, because the widgets already built
// keep their old texts and new ones should match them until the restart.
void ControlWindow::tell_language_restart(const QString& chosen, const QString& running)
{
    set_language(chosen);
    QMessageBox box(QMessageBox::Information, soravel::tr(QStringLiteral("Language")),
                    soravel::tr(QStringLiteral("Restart the Soravel app to apply the language change.")),
                    QMessageBox::Ok, this);
    m_controller->run_box(box);
    set_language(running);
}

// Text, style and tooltip are replaced together, so no part of an earlier state remains beside the
// new one.
void ControlWindow::set_status(const QString& text, const QString& style, const QString& tooltip)
{
    m_status->setText(text);
    m_status->setStyleSheet(style);
    m_status->setToolTip(tooltip);
}

void ControlWindow::register_listener(const QString& name, BaseListener* listener)
{
    m_controller->register_listener(name, listener);
}

// The full message goes to two places: the label's tooltip, which lasts until the next status
// change, and a temporary message. For its five seconds that message hides the status label, which
// was added with addWidget(); the permanent widgets on the right stay visible.
void ControlWindow::on_listener_error(const QString& name, const QString& message)
{
    set_status(soravel::tr(QStringLiteral("● Error")), STYLE_ERROR, message);
    statusBar()->showMessage(name + QStringLiteral(": ") + message, 5000);
}

// May be called at any time, even during a build: the loader keeps the newest builder and runs it
// once the current build ends. A null resolver makes the call a no-op.
void ControlWindow::start_djdb_load()
{
    if (!m_resolver)
        return;
    m_load_started.start();
    m_loader.start(m_resolver->djdb_builder());
}

// With no lookup in service there is nothing to ask, so the poll does not start a first build.
// can_reload() is tested before needs_reload(), which is therefore skipped for lookups that cannot
// reload.
void ControlWindow::poll_djdb()
{
    if (!m_resolver)
        return;
    const DjLookupPtr lookup = m_resolver->djdb();
    if (lookup && lookup->can_reload() && lookup->needs_reload())
        start_djdb_load();
}

// Puts the display on the first screen that is not the primary one. With a single screen the loop
// finds none and the display is left alone.
void ControlWindow::init_secondary_display()
{
    if (!m_display)
        return;
    QScreen* primary = QGuiApplication::primaryScreen();
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen == primary)
            continue;
        // Moved before going full screen, so that the window is already on the target screen when
        // it is enlarged.
        m_display->move(screen->geometry().topLeft());
        m_setup->enter_fullscreen();
        return;
    }
}

// The flag is set before any work because the boxes below can process events, and a second close
// arriving then must return at once instead of finalising twice.
void ControlWindow::shutdown()
{
    if (m_shut_down)
        return;
    m_shut_down = true;
    m_controller->shut_down();
    // A settings save that is still waiting is written now, before the application is told to
    // quit.
    m_setup->flush_pending_save();
    m_poll.stop();
    // Can block for up to three seconds while a running build winds down; a slower one is
    // abandoned.
    m_loader.stop();
    // The panel lets go of the live file before the recorder renames it.
    m_stats->cancel_pending_scan();
    m_stats->release_open_db();
    if (m_session) {
        try {
            m_session->finalize();
            // Read after finalize(), so that it covers problems met while finalising. This is the
            // last chance to show them, as the recording label vanishes with the window.
            if (!m_session->final_problem().isEmpty()) {
                QMessageBox box(QMessageBox::Warning, soravel::tr(QStringLiteral("Session")),
                                m_session->final_problem(), QMessageBox::Ok, this);
                box.setTextFormat(Qt::PlainText);
                m_controller->run_box(box);
            }
        } catch (const std::exception& e) {
            // The exception is logged and goes no further, so the quit hook below is still
            // reached.
            qCCritical(lcApp, "Session could not be finalised: %s", e.what());
        }
    }
    m_controller->hooks().quit_application();
}

// Closing this window ends the whole application: shutdown() finishes with the quit hook, and the
// event is accepted whatever happened there.
void ControlWindow::closeEvent(QCloseEvent* event)
{
    shutdown();
    event->accept();
}

} // namespace soravel::gui
