/*
 * Checks read_regular_file against real files in a temporary folder: which status it gives, which
 * bytes it returns and when it sets an error text. A table runs one call per kind of path under a
 * byte limit, and a second test covers a file with no content. Each test makes its own folder,
 * which QTemporaryDir removes at the end.
 */
#include "metadata/bounded_read.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

using soravel::metadata::read_regular_file;
using soravel::metadata::ReadStatus;

namespace {

void write(const QString& path, const QByteArray& bytes)
{
    // The QFile destructor flushes and closes the file, so the caller can read the bytes back as
    // soon as this returns. A failed ASSERT leaves this helper but not the calling test.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

TEST(ReadRegularFile, ReadsOnlyRegularFilesWithinTheLimit)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString small = dir.filePath(QStringLiteral("np.txt"));
    write(small, "Poema\n");
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    // Opening a FIFO with no writer for reading would hang a naive reader for ever.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    struct Case {
        const char* name;
        QString path;
        qint64 limit;
        ReadStatus status;
        QByteArray bytes;
    };
    // "Poema\n" is 6 bytes, so limit 6 still passes and limit 5 is one too few. TooLarge comes
    // with no bytes at all, not with the first five.
    const Case cases[] = {
        {"regular", small, 100, ReadStatus::Ok, "Poema\n"},
        {"exactly the limit", small, 6, ReadStatus::Ok, "Poema\n"},
        {"one byte over", small, 5, ReadStatus::TooLarge, {}},
        {"missing", dir.filePath(QStringLiteral("nope.txt")), 100, ReadStatus::Missing, {}},
        {"folder", dir.path(), 100, ReadStatus::NotRegular, {}},
        {"fifo", fifo, 100, ReadStatus::NotRegular, {}},
        {"endless device", QStringLiteral("/dev/zero"), 100, ReadStatus::NotRegular, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = read_regular_file(c.path, c.limit);
        EXPECT_EQ(read.status, c.status);
        EXPECT_EQ(read.bytes, c.bytes);
        // The error text is empty exactly when the status is Ok, so a caller may test either one.
        EXPECT_EQ(read.error.isEmpty(), c.status == ReadStatus::Ok) << read.error.toStdString();
        if (!read.ok()) {
            EXPECT_TRUE(read.error.contains(c.path)) << read.error.toStdString();
        }
    }
}

TEST(ReadRegularFile, EmptyFileIsReadAsEmpty)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("empty"));
    write(path, {});
    const auto read = read_regular_file(path, 10);
    EXPECT_TRUE(read.ok());
    EXPECT_TRUE(read.bytes.isEmpty());
}
