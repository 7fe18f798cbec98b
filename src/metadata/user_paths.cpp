/*
 * Finds the folders for per-user and shipped data anew on each call, from the environment, the
 * program's place on disk and a path compiled in; nothing is cached or created. An installed
 * folder wins over the build tree, and the source folder hangs below whichever was chosen.
 */
#include "metadata/user_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace soravel::metadata {

QString user_data_dir()
{
    const QString overridden = qEnvironmentVariable("SORAVEL_DATA_DIR");
    if (!overridden.isEmpty())
        return QDir::cleanPath(overridden);
    return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                           QStringLiteral("/soravel"));
}

QString installed_resource_dir()
{
    // Without an application object the program's folder is unknown, and an empty prefix would
    // turn the candidates into paths at the file system's root.
    if (!QCoreApplication::instance())
        return {};
    const QString app = QCoreApplication::applicationDirPath();
    // Linux and other Unix installs share/soravel beside bin; macOS bundles keep Resources beside
    // MacOS; Windows keeps the data next to the executable.
    const QString candidates[] = {app + QStringLiteral("/../share/soravel"),
                                  app + QStringLiteral("/../Resources"), app};
    for (const auto& dir : candidates) {
        if (QFileInfo::exists(dir + QStringLiteral("/recordings.db")))
            return QDir::cleanPath(dir);
    }
    return {};
}

QString shipped_data_dir()
{
    const QString installed = installed_resource_dir();
    return installed.isEmpty() ? QStringLiteral(SORAVEL_BUILD_DATA_DIR) : installed;
}

QString shipped_source_dir()
{
    return shipped_data_dir() + QStringLiteral("/source");
}

} // namespace soravel::metadata
