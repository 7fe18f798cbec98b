#include "app/app.h"

#include "metadata/djlookup.h"
#include "soravel/app_bus.h"
#include "soravel/config.h"
#include "soravel/dj_db_loader.h"
#include "soravel/i18n.h"
#include "soravel/logging_setup.h"
#include "soravel/paths.h"
#include "soravel/resolver.h"
#include "soravel/session/database.h"
#include "soravel/session/recorder.h"
#include "soravel/tanda.h"
#include "soravel/version.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QIcon>
#include <QMessageBox>
#include <QTextStream>
#include <QTimer>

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
    SetCurrentProcessExplicitAppUserModelID(L"org.soravel.Soravel");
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

// Loads the recordings store before any window opens. A store that is missing or cannot be read
// does not stop the evening: the DJ is told, and every event is logged and dropped until the
// store is fixed and the matching settings are applied again.
void load_resolver(MetadataResolver& resolver, const Config& config)
{
    QElapsedTimer timer;
    timer.start();
    int count = 0;
    try {
        count = resolver.load();
    } catch (const std::exception& e) {
        qCCritical(lcApp, "Recordings store could not be loaded: %s", e.what());
        QMessageBox::warning(nullptr, QStringLiteral("Recordings store"),
                             QStringLiteral("The recordings store could not be loaded:\n") +
                                 QString::fromUtf8(e.what()));
        return;
    }
    qCInfo(lcApp, "Pipeline loaded: %d records in %.2fs", count,
           double(timer.nsecsElapsed()) / 1e9);
    if (count == 0) {
        QMessageBox::warning(
            nullptr, QStringLiteral("Database empty"),
            QStringLiteral("No recordings found in:\n") + config.db_path() +
                QStringLiteral("\n\nRun 'soravel-cli store build --source <discography folder> "
                               "--out <folder>' to build the database."));
    }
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
    if (QIcon icon = find_application_icon(); !icon.isNull())
        QApplication::setWindowIcon(icon);
    // Closing or hiding windows never ends the evening; only an explicit quit does.
    QApplication::setQuitOnLastWindowClosed(false);

    const bool first_run = Config::is_first_run();
    Config config = Config::load_or_recover();
    configure(config.debug_logging);
    set_language(config.language);
    qCInfo(lcApp, "Soravel %s (build %s) starting%s", VERSION, BUILD,
           first_run ? " for the first time" : "");

    AppBus bus;
    MetadataResolver resolver(config);
    load_resolver(resolver, config);
    TandaTracker tracker(bus, config);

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
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, [&recorder] {
        if (!recorder)
            return;
        try {
            recorder->finalize();
        } catch (const std::exception& e) {
            qCCritical(lcApp, "Session could not be finalised: %s", e.what());
        }
    });

    // The DJ application's own database enriches every lookup; it is parsed off the GUI thread and
    // rebuilt when its file changes. A failed build keeps the lookup that was working.
    DjDbLoader dj_loader;
    QObject::connect(&dj_loader, &DjDbLoader::loaded, &app,
                     [&resolver](const DjLookupPtr& lookup) { resolver.set_djdb(lookup); });
    QObject::connect(&dj_loader, &DjDbLoader::error, &app, [](const QString& message) {
        qCWarning(lcApp, "DJ-application lookup not rebuilt: %s", qUtf8Printable(message));
    });
    dj_loader.start(resolver.djdb_builder());
    QTimer staleness;
    QObject::connect(&staleness, &QTimer::timeout, &app, [&resolver, &dj_loader] {
        const DjLookupPtr lookup = resolver.djdb();
        if (lookup && lookup->can_reload() && lookup->needs_reload())
            dj_loader.start(resolver.djdb_builder());
    });
    staleness.start(30000);
    // Threads are joined before the objects they report to go away.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &dj_loader, &DjDbLoader::stop);
    QObject::connect(&bus, &AppBus::track_changed, &app, [&bus, &resolver](const RawTrack& raw) {
        try {
            on_track_changed(bus, resolver, raw);
        } catch (const std::exception& e) {
            // Nothing may cross the event loop: a failing receiver only costs this event.
            qCCritical(lcApp, "Error while handling '%s': %s", qUtf8Printable(raw.title), e.what());
        }
    });

    const QString key = auto_start_key(config);
    if (!key.isEmpty())
        qCInfo(lcApp, "Active listener: %s", qUtf8Printable(key));

    return QApplication::exec();
}

} // namespace soravel
