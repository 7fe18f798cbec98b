#include "metadata/user_paths.h"

#include <QDir>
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

QString shipped_source_dir()
{
    return QStringLiteral(SORAVEL_SOURCE_DIR "/data/source");
}

} // namespace soravel::metadata
