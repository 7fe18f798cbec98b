#include "soravel/paths.h"

#include "metadata/user_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace soravel {

namespace {

QString env_dir(const char* name)
{
    const QString v = qEnvironmentVariable(name);
    return v.isEmpty() ? QString() : QDir::cleanPath(v);
}

} // namespace

QString config_dir()
{
    if (auto d = env_dir("SORAVEL_CONFIG_DIR"); !d.isEmpty())
        return d;
    return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                           QStringLiteral("/soravel"));
}

QString data_dir()
{
    // One rule for the whole program: the resolution library stores its learning files there too.
    return metadata::user_data_dir();
}

QString source_root()
{
    return QStringLiteral(SORAVEL_SOURCE_DIR);
}

QString packaged_resource_dir()
{
    return metadata::installed_resource_dir();
}

} // namespace soravel
