#pragma once

#include <QDir>
#include <QString>

// Where the rendering tests put their images: SORAVEL_SCREENSHOT_DIR (scripts/screenshots.sh), or
// screenshots/ in the folder the tests run from.
inline QDir screenshot_dir()
{
    const QString env = qEnvironmentVariable("SORAVEL_SCREENSHOT_DIR");
    QDir dir(env.isEmpty() ? QDir::current().filePath(QStringLiteral("screenshots")) : env);
    dir.mkpath(QStringLiteral("."));
    return dir;
}
