/*
 * Opens a file, refuses it unless it is regular and within a size limit, and reads it whole.
 * RegularFile::open does the checks and records the outcome as a status; read_all needs that
 * status to be Ok and can still turn it into a failure. On Unix the checks and the read share one
 * descriptor, while on Windows fd_ stays -1 and read_all opens the path again. read_regular_file
 * runs both steps for callers that only want the bytes.
 */
#include "metadata/bounded_read.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <utility>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace soravel::metadata {

#ifdef Q_OS_WIN
namespace {

QString describe_kind(const QFileInfo& info)
{
    if (info.isDir())
        return QStringLiteral("a folder");
    return QStringLiteral("not a regular file");
}

} // namespace
#endif

namespace {

// Built only when a file is refused: the now-playing file is opened every second.
QString too_large_message(const QString& path, qint64 max_bytes)
{
    // Whole units, rounded down: a limit of 16777216 bytes is shown as 16 MB.
    return QStringLiteral("%1 is larger than %2 MB; it is not read")
        .arg(path)
        .arg(max_bytes / (1024 * 1024));
}

} // namespace

// The descriptor changes hands and the source keeps -1, so only one destructor closes it. The
// source's status is merely copied, so ok() on a moved-from object says nothing.
RegularFile::RegularFile(RegularFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_), max_bytes_(other.max_bytes_),
      status_(other.status_), error_(std::move(other.error_)), path_(std::move(other.path_))
{
}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept
{
    // Moving an object onto itself would otherwise close the descriptor it is about to keep.
    if (this != &other) {
#ifndef Q_OS_WIN
        if (fd_ >= 0)
            ::close(fd_);
#endif
        fd_ = std::exchange(other.fd_, -1);
        size_ = other.size_;
        max_bytes_ = other.max_bytes_;
        status_ = other.status_;
        error_ = std::move(other.error_);
        path_ = std::move(other.path_);
    }
    return *this;
}

RegularFile::~RegularFile()
{
#ifndef Q_OS_WIN
    if (fd_ >= 0)
        ::close(fd_);
#endif
}

// Closes at once instead of waiting for the destructor, so a refused file holds no descriptor and
// fd() gives -1.
void RegularFile::fail(ReadStatus status, QString error)
{
#ifndef Q_OS_WIN
    if (fd_ >= 0)
        ::close(fd_);
#endif
    fd_ = -1;
    status_ = status;
    error_ = std::move(error);
}

RegularFile RegularFile::open(const QString& path, qint64 max_bytes)
{
    RegularFile file;
    file.path_ = path;
    file.max_bytes_ = max_bytes;
#ifndef Q_OS_WIN
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Saved first, because building the message can change errno.
        const int err = errno;
        // ENOTDIR means that a parent in the path is not a folder, so nothing can exist there; it
        // counts as missing too.
        if (err == ENOENT || err == ENOTDIR)
            file.fail(ReadStatus::Missing, QStringLiteral("%1 does not exist").arg(path));
        else
            file.fail(ReadStatus::Failed,
                      QStringLiteral("cannot open %1: %2")
                          .arg(path, QString::fromLocal8Bit(std::strerror(err))));
        return file;
    }
    file.fd_ = fd;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        file.fail(ReadStatus::Failed, QStringLiteral("cannot read %1: %2")
                                          .arg(path, QString::fromLocal8Bit(std::strerror(err))));
        return file;
    }
    // open follows symbolic links, so a link to a regular file passes here.
    if (!S_ISREG(st.st_mode)) {
        file.fail(ReadStatus::NotRegular,
                  QStringLiteral("%1 is %2; it is not read")
                      .arg(path, S_ISDIR(st.st_mode) ? QStringLiteral("a folder")
                                                     : QStringLiteral("not a regular file")));
        return file;
    }
    if (st.st_size > max_bytes) {
        file.fail(ReadStatus::TooLarge, too_large_message(path, max_bytes));
        return file;
    }
    // Regular files never block; later reads should not see EAGAIN semantics.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    file.size_ = qint64(st.st_size);
    file.status_ = ReadStatus::Ok;
#else
    const QFileInfo info(path);
    if (!info.exists()) {
        file.fail(ReadStatus::Missing, QStringLiteral("%1 does not exist").arg(path));
        return file;
    }
    if (!info.isFile()) {
        file.fail(ReadStatus::NotRegular,
                  QStringLiteral("%1 is %2; it is not read").arg(path, describe_kind(info)));
        return file;
    }
    if (info.size() > max_bytes) {
        file.fail(ReadStatus::TooLarge, too_large_message(path, max_bytes));
        return file;
    }
    file.size_ = info.size();
    file.status_ = ReadStatus::Ok;
#endif
    return file;
}

QByteArray RegularFile::read_all()
{
    // On Unix reading starts at the descriptor's current position, so this is meant to be called
    // once, and not after another reader has used fd().
    if (!ok())
        return {};
#ifndef Q_OS_WIN
    QByteArray bytes;
    // One byte past the limit tells a file that grew after the check from one that is exactly full.
    const qint64 cap = max_bytes_ + 1;
    // The spare byte lets an unchanged file end without growing the buffer: with size 100 and
    // limit 1000 the buffer is 101, the first read gives 100 bytes and the next gives 0.
    bytes.resize(qsizetype(std::min<qint64>(size_ + 1, cap)));
    qint64 filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (bytes.size() >= cap)
                break;
            // The added 4096 matters for files that report size 0, as those under /proc do: the
            // buffer goes from 1 to 4098 bytes rather than to 2.
            bytes.resize(qsizetype(std::min<qint64>(cap, qint64(bytes.size()) * 2 + 4096)));
        }
        const ssize_t n = ::read(fd_, bytes.data() + filled, size_t(bytes.size() - filled));
        if (n < 0) {
            // A signal interrupted the call before any byte arrived; nothing is lost by trying
            // again.
            if (errno == EINTR)
                continue;
            const int err = errno;
            fail(ReadStatus::Failed, QStringLiteral("cannot read %1: %2")
                                         .arg(path_, QString::fromLocal8Bit(std::strerror(err))));
            return {};
        }
        if (n == 0)
            break;
        // A read may return less than was asked for, so only a result of 0 counts as the end.
        filled += n;
    }
    if (filled > max_bytes_) {
        fail(ReadStatus::TooLarge, too_large_message(path_, max_bytes_));
        return {};
    }
    bytes.truncate(qsizetype(filled));
    return bytes;
#else
    QFile f(path_);
    if (!f.open(QIODevice::ReadOnly)) {
        fail(ReadStatus::Failed, QStringLiteral("cannot open %1: %2").arg(path_, f.errorString()));
        return {};
    }
    QByteArray bytes = f.read(max_bytes_ + 1);
    if (bytes.size() > max_bytes_) {
        fail(ReadStatus::TooLarge, too_large_message(path_, max_bytes_));
        return {};
    }
    return bytes;
#endif
}

BoundedRead read_regular_file(const QString& path, qint64 max_bytes)
{
    RegularFile file = RegularFile::open(path, max_bytes);
    BoundedRead result;
    if (file.ok())
        result.bytes = file.read_all();
    // Taken after the read, which can turn Ok into Failed or TooLarge.
    result.status = file.status();
    result.error = file.error();
    if (!result.ok())
        result.bytes.clear();
    return result;
}

} // namespace soravel::metadata
