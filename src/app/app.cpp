#include "app/app.h"

#include "metadata/djlookup.h"
#include "metadata/pipeline.h"
#include "metadata/user_paths.h"
#include "soravel/app_bus.h"
#include "soravel/config.h"
#include "soravel/gui/control/control_window.h"
#include "soravel/gui/display/display_window.h"
#include "soravel/gui/fonts.h"
#include "soravel/gui/geometry.h"
#include "soravel/gui/wizard/setup_wizard.h"
#include "soravel/i18n.h"
#include "soravel/listeners/traktor.h"
#include "soravel/listeners/traktor_helper_process.h"
#include "soravel/listeners/virtualdj.h"
#include "soravel/logging_setup.h"
#include "soravel/paths.h"
#include "soravel/resolver.h"
#include "soravel/session/database.h"
#include "soravel/session/recorder.h"
#include "soravel/tanda.h"
#include "soravel/termination.h"
#include "soravel/version.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QIcon>
#include <QMessageBox>
#include <QPointer>
#include <QTextStream>

#ifdef Q_OS_WIN
#include <shobjidl.h>
#include <windows.h>
#endif

namespace soravel {

namespace {

void set_windows_app_id()
{
#ifdef Q_OS_WIN
    // Groups the taskbar entries under the product rather than the Qt host; failure is harmless.
    SetCurrentProcessExplicitAppUserModelID(L"io.github.soravel.Soravel");
#endif
}

QIcon find_application_icon()
{
    QStringList names;
#ifdef Q_OS_WIN
    names << QStringLiteral("Soravel.ico");
#endif
    names << QStringLiteral("Soravel_128.png");
    const QString packaged = packaged_resource_dir();
    const QString dir = (packaged.isEmpty() ? source_root() : packaged) + QStringLiteral("/icons/");
    for (const auto& name : names) {
        if (QFileInfo::exists(dir + name)) {
            QIcon icon(dir + name);
            return icon;
        }
    }
    return {};
}

// Resolves each now-playing event on the GUI thread and publishes the outcome; an event that
// cannot be resolved is logged and dropped, so the display keeps its previous track.
void on_track_changed(AppBus& bus, MetadataResolver& resolver, const RawTrack& raw)
{
    qCDebug(lcApp, "Track changed: title='%s' artist='%s'", qUtf8Printable(raw.title),
            qUtf8Printable(raw.artist));
    ResolvedTrack track;
    try {
        auto [resolved, trace] = resolver.explain(raw);
        Q_EMIT bus.debug_trace(trace);
        track = std::move(resolved);
    } catch (const std::exception& e) {
        qCCritical(lcApp,
                   "Resolver error for RawTrack(title='%s', artist='%s', file_path='%s'):\n%s",
                   qUtf8Printable(raw.title), qUtf8Printable(raw.artist),
                   qUtf8Printable(raw.file_path), e.what());
        return;
    }
    qCDebug(lcApp, "Resolved: title='%s' orchestra='%s' score=%.1f cortina=%s",
            qUtf8Printable(track.title), qUtf8Printable(track.orchestra), track.match_score,
            track.is_cortina ? "True" : "False");
    if (track.is_cortina)
        Q_EMIT bus.cortina_detected(track);
    else
        Q_EMIT bus.track_resolved(track);
}

// Loads the recordings store before any window opens. Each part that fails is named to the DJ
// with what to do, and resolution goes on without that part alone: a store that is missing or
// cannot be read leaves cortina markers, exceptions and learned corrections working; one of the
// DJ's own learning files that does not load leaves everything else working.
// `stopping` turns true when a signal asks to end during start-up; no further box then waits.
void load_resolver(MetadataResolver& resolver, const Config& config, const bool& stopping)
{
    const auto warn = [&stopping](const QString& title, const QString& text) {
        if (!stopping)
            QMessageBox::warning(nullptr, title, text);
    };
    QElapsedTimer timer;
    timer.start();
    int count = 0;
    try {
        count = resolver.load();
        qCInfo(lcApp, "Pipeline loaded: %d records in %.2fs", count,
               double(timer.nsecsElapsed()) / 1e9);
        if (count == 0) {
            warn(QStringLiteral("Database empty"),
                 QStringLiteral("No recordings found in:\n") + config.db_path() +
                     QStringLiteral("\n\nRun 'soravel-cli store build --source <discography "
                                    "folder> --out <folder>' to build the database."));
        }
    } catch (const metadata::StoreError& e) {
        qCCritical(lcApp, "Recordings store could not be loaded: %s", e.what());
        QString unavailable;
        try {
            resolver.load_without_store();
        } catch (const std::exception& inner) {
            qCCritical(lcApp, "Resolution unavailable: %s", inner.what());
            unavailable = QString::fromUtf8(inner.what());
        }
        warn(QStringLiteral("Recordings store"),
             QStringLiteral("The recordings store could not be loaded:\n") +
                 QDir::toNativeSeparators(config.db_path()) + QStringLiteral("\n\n") +
                 QString::fromUtf8(e.what()) +
                 (unavailable.isEmpty()
                      ? QStringLiteral("\n\nSoravel continues without it: cortinas and your own "
                                       "corrections are still recognised. ")
                      : QString(QStringLiteral("\n\nSoravel's own data files could not be read "
                                               "either (") +
                                unavailable +
                                QStringLiteral("), so no track can be identified; reinstall "
                                               "Soravel. "))) +
                 QStringLiteral("Rebuild the store with 'soravel-cli store build', or set another "
                                "file under [database] path in config.toml, then restart "
                                "Soravel."));
    } catch (const std::exception& e) {
        // The shipped lexicons or exception table: nothing to resolve with, and nothing the DJ's
        // files can change.
        qCCritical(lcApp, "Resolution unavailable: %s", e.what());
        warn(QStringLiteral("Soravel data"),
             QStringLiteral("Soravel's own data files could not be read:\n\n") +
                 QString::fromUtf8(e.what()) +
                 QStringLiteral("\n\nTracks cannot be identified in this session; the display, "
                                "the carousel and the session recording still run. Reinstall "
                                "Soravel to repair its data files."));
    }
    for (const auto& layer : resolver.skipped_layers())
        warn(QStringLiteral("Your Soravel files"), describe_skipped_layer(layer));
}

QString auto_start_key(const Config& config)
{
    QString key = config.listeners.active;
    if (key == u"auto") {
        const QStringList detected = detect_dj_apps();
        key = detected.isEmpty() ? QString() : detected.first();
    }
    return key;
}

} // namespace

int run_application(int argc, char** argv)
{
    // Answered before the application object exists, so it works without a display.
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--version") == 0) {
            QTextStream(stdout) << "Soravel " << VERSION << " (build " << BUILD << ")\n";
            return 0;
        }
    }

    set_windows_app_id();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Soravel"));
    QApplication::setOrganizationName(QStringLiteral("Soravel"));
    // Wayland compositors match windows to the installed desktop entry by this name (its icon and
    // name in the task bar); without it they only see the executable's name.
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.soravel.Soravel"));
    register_metatypes();
    gui::install_font_substitutions();
    if (QIcon icon = find_application_icon(); !icon.isNull())
        QApplication::setWindowIcon(icon);
    // Closing or hiding windows never ends the evening; only an explicit quit does.
    QApplication::setQuitOnLastWindowClosed(false);

    // Installed before anything else is built, so that a log-out or Ctrl+C during start-up (a box
    // waiting for the DJ, the store loading) ends as orderly as one later on.
    TerminationWatcher termination;
    bool stop_requested = false;
    QPointer<gui::ControlWindow> control_window;
    QObject::connect(&termination, &TerminationWatcher::termination_requested, &app,
                     [&stop_requested, &control_window](int signal_number) {
                         qCInfo(lcApp, "Signal %d received; shutting down", signal_number);
                         stop_requested = true;
                         if (control_window) {
                             control_window->close();
                         } else if (QWidget* modal = QApplication::activeModalWidget()) {
                             // Start-up goes on to its next step, which stops it.
                             modal->close();
                         }
                     });
    // A signal that came while start-up was busy is delivered here.
    const auto stop_pending = [&stop_requested] {
        QCoreApplication::processEvents();
        return stop_requested;
    };

    const bool first_run = Config::is_first_run();
    ConfigLoadReport config_report;
    Config config = Config::load_or_recover(config_report);
    configure(config.debug_logging);
    set_language(config.language);
    qCInfo(lcApp, "Soravel %s (build %s) starting%s", VERSION, BUILD,
           first_run ? " for the first time" : "");
    // Where this copy takes its own files from: an installed copy must never read a build tree's.
    const QString helper = default_traktor_nowplaying_path();
    qCInfo(lcApp, "Shipped data: %s",
           qUtf8Printable(QDir::toNativeSeparators(metadata::shipped_data_dir())));
    qCInfo(lcApp, "Recordings store: %s", qUtf8Printable(QDir::toNativeSeparators(config.db_path())));
    qCInfo(lcApp, "Broadcast helper: %s%s", qUtf8Printable(QDir::toNativeSeparators(helper)),
           QFileInfo::exists(helper) ? "" : " (missing)");
    // Read before the log ran; written now so that soravel.log has them.
    for (const QString& warning : std::as_const(config_report.warnings))
        qCWarning(lcConfig, "%s", qUtf8Printable(warning));
    if (!config_report.failure.isEmpty()) {
        qCWarning(lcConfig, "%s; starting from the defaults (%s)",
                  qUtf8Printable(config_report.failure),
                  config_report.kept_copy.isEmpty()
                      ? "no copy could be kept; the file is left untouched"
                      : qUtf8Printable(QStringLiteral("kept as ") +
                                       QDir::toNativeSeparators(config_report.kept_copy)));
        QMessageBox::warning(nullptr, QStringLiteral("Settings"),
                             describe_config_failure(config_report));
    }
    if (stop_pending())
        return 0;

    // Before any window: a cancelled first run leaves no file behind, so the next launch asks
    // again. Only the wizard writes the file here.
    if (first_run) {
        gui::SetupWizard wizard(config);
        if (wizard.exec() != QDialog::Accepted) {
            qCInfo(lcApp, "Setup wizard cancelled; nothing saved");
            return 0;
        }
        set_language(config.language);
    }

    AppBus bus;
    MetadataResolver resolver(config);
    load_resolver(resolver, config, stop_requested);
    if (stop_pending())
        return 0;
    TandaTracker tracker(bus, config);
    QObject::connect(&bus, &AppBus::track_changed, &app, [&bus, &resolver](const RawTrack& raw) {
        try {
            on_track_changed(bus, resolver, raw);
        } catch (const std::exception& e) {
            // Nothing may cross the event loop: a failing receiver only costs this event.
            qCCritical(lcApp, "Error while handling '%s': %s", qUtf8Printable(raw.title), e.what());
        }
    });

    // Connected after the tracker, so the recorder sees the tracker's position for the same event.
    // A session file that cannot be created must not keep the display from working.
    std::unique_ptr<SessionRecorder> recorder;
    try {
        recorder = std::make_unique<SessionRecorder>(bus, config, tracker,
                                                     new_session_db_path(config.session));
    } catch (const std::exception& e) {
        qCCritical(lcApp, "Session recording unavailable: %s", e.what());
        QMessageBox::warning(nullptr, QStringLiteral("Session"),
                             QStringLiteral("This evening cannot be recorded:\n") +
                                 QString::fromUtf8(e.what()));
    }

    gui::DisplayWindow display(bus, config);
    if (config.windows.find(QStringLiteral("display")) == config.windows.end()) {
        config.windows[QStringLiteral("display")] = {config.display.x, config.display.y,
                                                     config.display.width, config.display.height};
    }
    gui::persist_window(&display, QStringLiteral("display"), config, QSize(320, 180));
    display.show();

    gui::ControlWindow control(bus, config, &display, tracker, &resolver, recorder.get());
    control_window = &control;
    TraktorListener traktor(config.listeners.traktor);
    VirtualDJListener virtualdj(config.listeners.virtualdj);
    control.register_listener(QStringLiteral("traktor"), &traktor);
    control.register_listener(QStringLiteral("virtualdj"), &virtualdj);
    // A stop asked for while the windows were being built: the evening's file is closed now.
    if (stop_pending())
        control.shutdown();
    if (control.is_shut_down())
        return 0;
    control.show();
    control.raise();
    control.activateWindow();
    control.init_secondary_display();

    // Whatever ends the event loop, the evening's file is closed and renamed.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &control,
                     [&control] { control.shutdown(); });

    const QString key = auto_start_key(config);
    if (key == u"traktor" || key == u"virtualdj") {
        const BaseListener& listener = key == u"traktor" ? static_cast<BaseListener&>(traktor)
                                                         : static_cast<BaseListener&>(virtualdj);
        qCInfo(lcApp, "Active listener: %s", qUtf8Printable(key));
        if (listener.is_ready_to_start())
            Q_EMIT bus.listener_start_requested(key);
    }

    // Brings the program back when it is activated (a dock click) with both windows hidden.
    QObject::connect(&app, &QGuiApplication::applicationStateChanged, &control,
                     [&control, &display](Qt::ApplicationState state) {
                         if (state == Qt::ApplicationActive && !control.isVisible() &&
                             !display.isVisible() && !control.is_shut_down()) {
                             control.show();
                             control.raise();
                             control.activateWindow();
                         }
                     });

    if (control.is_shut_down())
        return 0;
    return QApplication::exec();
}

} // namespace soravel
