#include "app/app.h"

#include "soravel/app_bus.h"
#include "soravel/config.h"
#include "soravel/i18n.h"
#include "soravel/logging_setup.h"
#include "soravel/paths.h"
#include "soravel/tanda.h"
#include "soravel/version.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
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
    const QString dir =
        (packaged.isEmpty() ? source_root() : packaged) + QStringLiteral("/icons/");
    for (const auto& name : names) {
        if (QFileInfo::exists(dir + name)) {
            QIcon icon(dir + name);
            return icon;
        }
    }
    return {};
}

// Resolves each now-playing event on the GUI thread and publishes the outcome. Until the resolver
// service is part of the program, events are only logged.
void on_track_changed(const RawTrack& raw)
{
    qCDebug(lcApp, "Track changed: title='%s' artist='%s'", qUtf8Printable(raw.title),
            qUtf8Printable(raw.artist));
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
    TandaTracker tracker(bus, config);
    QObject::connect(&bus, &AppBus::track_changed, &app, [](const RawTrack& raw) {
        try {
            on_track_changed(raw);
        } catch (const std::exception& e) {
            qCCritical(lcApp, "Resolver error for '%s':\n%s", qUtf8Printable(raw.title), e.what());
        }
    });

    const QString key = auto_start_key(config);
    if (!key.isEmpty())
        qCInfo(lcApp, "Active listener: %s", qUtf8Printable(key));

    return QApplication::exec();
}

} // namespace soravel
