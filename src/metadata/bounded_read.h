#pragma once

#include <QByteArray>
#include <QString>

// Files written by other programs (DJ software, the DJ's own edits, copied drives) are read only
// when they are regular files of a sane size: a FIFO where a now-playing file is expected blocks a
// reader forever, /dev/zero never ends, and a runaway export would fill the memory.
namespace soravel::metadata {

enum class ReadStatus {
    Ok,
    Missing,    // no such file (a caller that polls treats this as "not there yet")
    NotRegular, // a directory, FIFO, socket or device
    TooLarge,   // over the caller's limit, or grew past it while being read
    Failed,     // permission, I/O error
};

// An open, read-only descriptor on a regular file, checked on the descriptor itself so that a
// file swapped between the check and the read cannot slip through. Closes on destruction.
class RegularFile {
public:
    static RegularFile open(const QString& path, qint64 max_bytes);

    RegularFile(RegularFile&& other) noexcept;
    RegularFile& operator=(RegularFile&& other) noexcept;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;
    ~RegularFile();

    ReadStatus status() const { return status_; }
    bool ok() const { return status_ == ReadStatus::Ok; }
    // For the user or the log: names the file and what was wrong with it.
    const QString& error() const { return error_; }
    qint64 size() const { return size_; }
    // The descriptor, for readers that take one (libxml2's xmlReaderForFd). Stays owned here.
    int fd() const { return fd_; }

    // Reads the whole file, failing with TooLarge if it grew past the limit since it was opened.
    QByteArray read_all();

private:
    RegularFile() = default;
    void fail(ReadStatus status, QString error);

    int fd_ = -1;
    qint64 size_ = 0;
    qint64 max_bytes_ = 0;
    ReadStatus status_ = ReadStatus::Missing;
    QString error_;
    QString path_;
};

struct BoundedRead {
    ReadStatus status = ReadStatus::Missing;
    QByteArray bytes;
    QString error;
    bool ok() const { return status == ReadStatus::Ok; }
};

// The whole of a regular file of at most max_bytes.
BoundedRead read_regular_file(const QString& path, qint64 max_bytes);

// Limits used where a file from outside is read whole. Generous for real files, far below what
// would hurt the machine.
inline constexpr qint64 MAX_TEXT_FILE_BYTES = 16LL * 1024 * 1024;       // now-playing, config, CSV
inline constexpr qint64 MAX_DOCUMENT_BYTES = 512LL * 1024 * 1024;       // collections, HTML exports

} // namespace soravel::metadata
