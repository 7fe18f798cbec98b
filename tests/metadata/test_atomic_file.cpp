/*
 * Checks write_file_atomically by its returned string, empty on success, and by what is on disk
 * afterwards. Failed writes must leave the first contents in place, and a later good write must
 * still replace them.
 */
#include "metadata/atomic_file.h"

#include "full_disk.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QByteArray contents(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty, which never equals the non-empty contents
    // expected below.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(WriteFileAtomically, ReplacesTheFileOrLeavesItAsItWas)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("cache.bin"));
    ASSERT_EQ(soravel::write_file_atomically(path, "first\n"), QString());
    EXPECT_EQ(contents(path), QByteArray("first\n"));

    // Sizes below and above the save file's buffer fail in different places.
    for (const qsizetype size : {qsizetype(10), qsizetype(1) << 20}) {
        SCOPED_TRACE(size);
        const QByteArray bytes(size, 'x');
        EXPECT_EQ(
            run_on_full_disk([&] { return soravel::write_file_atomically(path, bytes).isEmpty(); }),
            0);
        EXPECT_EQ(contents(path), QByteArray("first\n"));
        // Any second entry would be a file left behind by the failed write.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files),
                  QStringList{QStringLiteral("cache.bin")});
    }

    // The parent directory does not exist, so an error text must come back.
    EXPECT_FALSE(
        soravel::write_file_atomically(dir.filePath(QStringLiteral("no/such/x")), "y").isEmpty());
    ASSERT_EQ(soravel::write_file_atomically(path, "second\n"), QString());
    EXPECT_EQ(contents(path), QByteArray("second\n"));
}
