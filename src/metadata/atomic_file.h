#pragma once

#include <QByteArray>
#include <QSaveFile>
#include <QString>

#include <cerrno>
#include <cstring>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

// Writing a file the user would hate to lose. Header-only, so that the broadcast helper, which
// links nothing but Qt, shares it with the application and the tools.
namespace soravel {

// Replaces the file at `path` by `bytes`: written beside it and renamed into place only when every
// byte reached the disk, so a full disk or a lost device leaves the old file as it was. Returns
// an empty string on success, otherwise the reason.
inline QString write_file_atomically(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    // Small writes stay in QSaveFile's buffer, and a commit whose final flush fails can still
    // rename an empty file into place; so every write and the flush are checked first, and on an
    // error the new file is dropped (the destructor removes it) instead of committed.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        const QString error = file.errorString();
        file.cancelWriting();
        return error.isEmpty() ? QStringLiteral("write failed") : error;
    }
#ifndef Q_OS_WIN
    // QSaveFile syncs before renaming but ignores a failed sync. Where the file system allocates
    // at write-back, a full disk shows only there, and the rename would put an empty or cut file
    // in place of the old one. A file system that cannot sync at all is not an error.
    if (::fsync(file.handle()) != 0 && errno != EINVAL && errno != EROFS && errno != ENOTSUP) {
        const QString error = QString::fromLocal8Bit(std::strerror(errno));
        file.cancelWriting();
        return error;
    }
#endif
    if (!file.commit())
        return file.errorString();
    return {};
}

} // namespace soravel
