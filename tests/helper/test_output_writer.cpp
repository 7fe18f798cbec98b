#include "helper/output_writer.h"

#include "full_disk.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace soravel::helper;

TEST(RenderTemplate, FillsThePlaceholdersAndDropsTheJoinOfAnEmptyField)
{
    struct Case {
        const char* name;
        QString format;
        TrackInfo track;
        QString expected;
    };
    const QString standard = QStringLiteral("{{artist}} - {{title}}");
    const Case cases[] = {
        {"both",
         standard,
         {QStringLiteral("Osvaldo Pugliese"), QStringLiteral("La yumba")},
         QStringLiteral("Osvaldo Pugliese - La yumba")},
        {"title only",
         standard,
         {QString(), QStringLiteral("La yumba")},
         QStringLiteral("La yumba")},
        {"artist only",
         standard,
         {QStringLiteral("Osvaldo Pugliese"), QString()},
         QStringLiteral("Osvaldo Pugliese")},
        {"reversed",
         QStringLiteral("{{title}} / {{artist}}"),
         {QStringLiteral("Osvaldo Pugliese"), QStringLiteral("La yumba")},
         QStringLiteral("La yumba / Osvaldo Pugliese")},
        {"prefix and suffix stay",
         QStringLiteral("Now: {{artist}} - {{title}}!"),
         {QString(), QStringLiteral("La yumba")},
         QStringLiteral("Now: La yumba!")},
        {"blanks inside the braces",
         QStringLiteral("{{ artist }}|{{title }}"),
         {QStringLiteral("A"), QStringLiteral("B")},
         QStringLiteral("A|B")},
        {"unknown placeholders are text",
         QStringLiteral("{{album}}: {{title}}"),
         {QStringLiteral("A"), QStringLiteral("B")},
         QStringLiteral("{{album}}: B")},
        {"braces in a value are not expanded",
         standard,
         {QStringLiteral("{{title}}"), QStringLiteral("B")},
         QStringLiteral("{{title}} - B")},
        {"no placeholders",
         QStringLiteral("on air"),
         {QStringLiteral("A"), QStringLiteral("B")},
         QStringLiteral("on air")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(render_template(c.format, c.track), c.expected);
    }
}

TEST(OutputWriter, ReplacesTheFileWholeOnlyWhenTheTrackChanges)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("nowplaying.txt"));
    auto content = [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    OutputWriter writer(path, QStringLiteral("{{artist}} - {{title}}"));

    const TrackInfo first{QStringLiteral("Rodolfo Biagi"), QStringLiteral("Quejas de bandoneón")};
    EXPECT_EQ(writer.write(first), OutputWriter::Result::Written);
    EXPECT_EQ(content(), QStringLiteral("Rodolfo Biagi - Quejas de bandoneón\n"));
    EXPECT_EQ(writer.write(first), OutputWriter::Result::Unchanged);

    const TrackInfo second{QStringLiteral("Rodolfo Biagi"), QStringLiteral("Lágrimas")};
    EXPECT_EQ(writer.write(second), OutputWriter::Result::Written);
    EXPECT_EQ(content(), QStringLiteral("Rodolfo Biagi - Lágrimas\n"));
    // Nothing but the file itself is left in the folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files),
              QStringList{QStringLiteral("nowplaying.txt")});

    OutputWriter nowhere(dir.filePath(QStringLiteral("missing/nowplaying.txt")),
                         QStringLiteral("{{title}}"));
    EXPECT_EQ(nowhere.write(first), OutputWriter::Result::Failed);
    EXPECT_FALSE(nowhere.error_string().isEmpty());
    // A failed track is tried again on the next write rather than taken for written.
    EXPECT_EQ(nowhere.write(first), OutputWriter::Result::Failed);
}

TEST(OutputWriter, AFullDiskKeepsThePreviousLine)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("nowplaying.txt"));
    OutputWriter writer(path, QStringLiteral("{{artist}} - {{title}}"));
    ASSERT_EQ(writer.write({QStringLiteral("Rodolfo Biagi"), QStringLiteral("Lágrimas")}),
              OutputWriter::Result::Written);

    // The reader must see the previous track rather than an empty file.
    EXPECT_EQ(run_on_full_disk([&writer] {
                  const auto result = writer.write(
                      {QStringLiteral("Osvaldo Pugliese"), QStringLiteral("La yumba")});
                  // Reported as a failure with its reason: the child answers "not written".
                  return result != OutputWriter::Result::Failed || writer.error_string().isEmpty();
              }),
              0);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), QStringLiteral("Rodolfo Biagi - Lágrimas\n"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files),
              QStringList{QStringLiteral("nowplaying.txt")});
}
