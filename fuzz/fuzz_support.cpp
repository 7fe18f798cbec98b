#include "fuzz_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {

QTemporaryDir& scratch()
{
    // Under /dev/shm where there is one: every input goes through a file for the path-only
    // parsers, and a disk would slow the campaign down to its speed.
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
                                 ? QStringLiteral("/dev/shm/soravel-fuzz-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/soravel-fuzz-XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "cannot create the scratch folder\n");
        std::abort();
    }
    return dir;
}

} // namespace

void fuzz_init()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // Nothing a target does may touch the real user folders.
    QStandardPaths::setTestModeEnabled(true);
    static int argc = 1;
    static char name[] = "soravel_fuzz";
    static char* argv[] = {name, nullptr};
    // Kept for the life of the process: Qt cannot tear the application object down from the
    // exit handlers, and the drivers never return to a point where it could go earlier.
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
    scratch();
}

QByteArray fuzz_bytes(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

QString fuzz_file(const QString& name, QByteArrayView bytes)
{
    const QString path = scratch().filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes.data(), bytes.size()) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qUtf8Printable(path));
        std::abort();
    }
    return path;
}

QString fuzz_fresh_dir(const QString& name)
{
    QDir dir(scratch().filePath(name));
    if (dir.exists())
        dir.removeRecursively();
    if (!QDir().mkpath(dir.path())) {
        std::fprintf(stderr, "cannot create %s\n", qUtf8Printable(dir.path()));
        std::abort();
    }
    return dir.path();
}
