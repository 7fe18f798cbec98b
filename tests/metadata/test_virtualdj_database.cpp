/*
 * Exercises VirtualDjLookup through its public calls: readers are built from a list of paths, from
 * bytes in memory or from the default places, then asked for songs by title and artist. The
 * helpers build small XML documents, which the tests write to temporary folders, cut short or fill
 * with hostile content. A lookup yields an optional map that is compared field by field, while
 * input that cannot be read must raise soravel::Error. The reload tests depend on order: a reader
 * is built first, the files change after it, and needs_reload is asked last.
 */
#include "metadata/virtualdj/database.h"

#include "metadata/error.h"

#include "printers.h"

#include "test_files.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <optional>

using soravel::metadata::default_database_paths;
using soravel::metadata::VirtualDjLookup;

namespace {

const QString FIXTURE = QStringLiteral(SORAVEL_TEST_DATA_DIR "/providers/database.xml");

// The prolog goes between the XML declaration and the root element, the place where XML allows a
// DOCTYPE with entity declarations.
QByteArray database(const QByteArray& songs, const QByteArray& prolog = {})
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + prolog +
           "<VirtualDJ_Database Version=\"8.5\">\n" + songs + "</VirtualDJ_Database>\n";
}

// The arguments go into the markup unescaped, so a test can pass an entity reference such as &x;
// as title, genre or comment. The Year tag is no number, so a year could only come from the
// comment.
QByteArray song(const QByteArray& title, const QByteArray& genre = "Tango",
                const QByteArray& comment = {})
{
    return " <Song FilePath=\"/m/" + title + ".mp3\"><Tags Author=\"Canaro, Francisco\" Title=\"" +
           title + "\" Genre=\"" + genre + "\" Year=\"s/d\" /><Comment>" + comment +
           "</Comment></Song>\n";
}

struct Expected {
    QString genre;
    std::optional<int> year;
    QString album;
    std::optional<int> duration_s;
    QString file_path;
};

void expect_answer(const std::optional<QVariantMap>& answer, const std::optional<Expected>& want)
{
    // ASSERT leaves only this helper, not the calling test, and keeps the lines below from
    // dereferencing an empty answer.
    ASSERT_EQ(answer.has_value(), want.has_value());
    if (!want)
        return;
    // QVariantMap keeps its keys sorted, so the expected list is alphabetical. Comparing the whole
    // list catches an extra key as well as a missing one.
    EXPECT_EQ(answer->keys(), QStringList({QStringLiteral("album"), QStringLiteral("duration_s"),
                                           QStringLiteral("file_path"), QStringLiteral("genre"),
                                           QStringLiteral("year")}));
    EXPECT_EQ(answer->value(QStringLiteral("genre")).toString(), want->genre);
    EXPECT_EQ(answer->value(QStringLiteral("album")).toString(), want->album);
    EXPECT_EQ(answer->value(QStringLiteral("file_path")).toString(), want->file_path);
    // Unknown numbers are written as null values, known ones as integers.
    for (const auto& [key, value] :
         {std::pair{"year", want->year}, std::pair{"duration_s", want->duration_s}}) {
        SCOPED_TRACE(key);
        // For a missing key value() returns an invalid QVariant, which also counts as null; the
        // key comparison above tells the two apart.
        const QVariant got = answer->value(QString::fromUtf8(key));
        EXPECT_EQ(got.isNull(), !value.has_value());
        if (value) {
            // toInt() would also convert a string such as "1935", so the stored type is checked
            // separately.
            EXPECT_EQ(got.typeId(), QMetaType::Int);
            EXPECT_EQ(got.toInt(), *value);
        }
    }
}

// Restores an environment variable when the test ends.
class EnvGuard {
public:
    // The name is kept as a pointer, not copied, so it must outlive the guard, as a string literal
    // does. Create the guard before changing the variable, since it saves the value found at that
    // moment.
    explicit EnvGuard(const char* name) : m_name(name), m_had(qEnvironmentVariableIsSet(name))
    {
        m_old = qgetenv(name);
    }
    ~EnvGuard()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    // qgetenv gives an empty array both for an unset variable and for one set to nothing, so this
    // flag decides between unsetting and restoring.
    bool m_had;
    QByteArray m_old;
};

} // namespace

TEST(VirtualDjDatabase, AnswersByTitleAndArtistThenTitleAlone)
{
    const VirtualDjLookup reader(QStringList{FIXTURE});
    EXPECT_FALSE(reader.needs_reload());
    // Songs without Tags or without a title are left out.
    EXPECT_EQ(reader.song_count(), 7);

    const Expected poema{QStringLiteral("Tango"), 1935, QStringLiteral("Poema (1935)"), 183,
                         QStringLiteral("/Users/dj/Music/Tango/Poema.mp3")};
    // Expected twice below: for its own artist, and for Osvaldo Pugliese, where no artist matches
    // and the title alone decides. Aníbal Troilo under the same title gets a different file, so a
    // matching artist is preferred to the title alone.
    const Expected ella_darienzo{QStringLiteral("Tango"), 1942,
                                 QStringLiteral("Juan D'Arienzo & su Orquesta"), std::nullopt,
                                 QStringLiteral("/Users/dj/Music/Tango/Ella es así.flac")};
    struct Case {
        const char* title;
        const char* artist;
        // No value means the lookup must find nothing.
        std::optional<Expected> want;
    };
    // Matching ignores letter case (POEMA), accents (Ella es asi) and the order of a
    // comma-separated name (Canaro, Francisco). An empty title has no answer, even with an artist.
    const Case cases[] = {
        // The first of two songs with the same title and artist answers.
        {"Poema", "Francisco Canaro", poema},
        {"POEMA", "Canaro, Francisco", poema},
        {"Poema", "Ángel D'Agostino", poema},
        {"Poema", "", poema},
        // Year "s/d": the year is taken from the comment's date.
        {"Ella es así", "Juan D'Arienzo", ella_darienzo},
        {"Ella es así", "Osvaldo Pugliese", ella_darienzo},
        // Neither 2031 nor the digits inside 11942 are years.
        {"Ella es asi", "Aníbal Troilo",
         Expected{QStringLiteral("Milonga"), std::nullopt, QString(), 182,
                  QStringLiteral("/Users/dj/Music/Tango/Ella es así (Troilo).flac")}},
        // "Surname, Given names" meets the display form; the Year tag wins over the comment.
        {"Milonga de prueba", "Juan Modelo",
         Expected{QStringLiteral("Milonga"), 1938, QString(), std::nullopt,
                  QStringLiteral("/Users/dj/Music/Tango/Milonga de prueba.mp3")}},
        {"Cortina sin autor", "",
         Expected{QStringLiteral("Cortina"), std::nullopt, QString(), std::nullopt,
                  QStringLiteral("/Users/dj/Music/Cortinas/Stream.mp3")}},
        {"Cortina sin autor", "Anyone",
         Expected{QStringLiteral("Cortina"), std::nullopt, QString(), std::nullopt,
                  QStringLiteral("/Users/dj/Music/Cortinas/Stream.mp3")}},
        {"Desde el alma", "Francisco Canaro",
         Expected{QStringLiteral("Vals"), 1936, QString(), std::nullopt,
                  QStringLiteral("C:\\Users\\dj\\Music\\Vals\\Desde el alma.mp3")}},
        {"Tango desconocido", "Francisco Canaro", std::nullopt},
        {"", "Blank Title", std::nullopt},
        {"", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.title) + " / " + c.artist);
        expect_answer(reader.lookup(QString::fromUtf8(c.title), QString::fromUtf8(c.artist)),
                      c.want);
    }
}

TEST(VirtualDjDatabase, FirstFileWinsAndChangesAreNoticed)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("A/VirtualDJ/database.xml"));
    const QString second = dir.filePath(QStringLiteral("B/VirtualDJ/database.xml"));
    // The genre given to Poema here differs from the one expected below, so the answer tells which
    // file it came from.
    write_file(second, database(song("Poema", "From the second file") + song("Solo aquí")));
    // Dated an hour back so that setting the time to now further down is a clear change, even
    // where file timestamps are coarse.
    set_modified(second, QDateTime::currentDateTime().addSecs(-3600));

    // The first path does not exist, which must neither raise an error nor count as a change.
    const VirtualDjLookup reader({missing, FIXTURE, second});
    EXPECT_FALSE(reader.needs_reload());
    EXPECT_EQ(reader.lookup(QStringLiteral("Poema"), QStringLiteral("Francisco Canaro"))
                  ->value(QStringLiteral("genre"))
                  .toString(),
              QStringLiteral("Tango"));
    // A song from the last file is still found, so the files are merged. The question has no
    // accent although the song was written with one.
    EXPECT_EQ(reader.lookup(QStringLiteral("Solo aqui"), QString())
                  ->value(QStringLiteral("genre"))
                  .toString(),
              QStringLiteral("Tango"));

    set_modified(second, QDateTime::currentDateTime());
    // The contents are untouched, so a newer modification time alone is enough to ask for a
    // reload.
    EXPECT_TRUE(reader.needs_reload());

    const VirtualDjLookup fresh({missing, second});
    EXPECT_FALSE(fresh.needs_reload());
    // A database that appears after loading counts as a change.
    write_file(missing, database({}));
    EXPECT_TRUE(fresh.needs_reload());
}

TEST(VirtualDjDatabase, NoDatabaseGivesAnEmptyReader)
{
    QTemporaryDir dir;
    // The path stays absent between loading and asking, so nothing has changed and no reload is
    // due.
    const VirtualDjLookup none(QStringList{dir.filePath(QStringLiteral("database.xml"))});
    EXPECT_FALSE(none.needs_reload());
    EXPECT_FALSE(none.lookup(QStringLiteral("Poema"), QString()));

    // An explicit empty list means no files at all, unlike the default constructor, which looks in
    // the default places.
    const VirtualDjLookup empty(QStringList{});
    EXPECT_FALSE(empty.needs_reload());
    EXPECT_FALSE(empty.lookup(QString(), QString()));
}

TEST(VirtualDjDatabase, DamagedFileRaisesNamingIt)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("database.xml"));
    // Dropping the last 10 bytes cuts the closing tag off after "VirtualDJ_", so the root element
    // never ends although the song is complete.
    write_file(path, database(song("Poema")).chopped(10));
    try {
        // The intact file comes first, so the message has to name the path that failed, not simply
        // the first in the list.
        const VirtualDjLookup reader({FIXTURE, path});
        FAIL() << "a damaged database was accepted";
    } catch (const soravel::Error& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QDir::toNativeSeparators(path)))
            << e.what();
    }
}

// Where a database is expected, a FIFO would block the read forever and /dev/zero would fill
// the memory; a tag with 200,000 attributes took libxml2 minutes. Each is refused at once,
// naming the file and the reason.
TEST(VirtualDjDatabase, HostileFilesAreRefusedNamingThem)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("fifo.xml"));
    // mkfifo returns 0 on success. Without the FIFO its case below would fail for another reason,
    // so the test stops here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QByteArray crowded = " <Song FilePath=\"/m/x.mp3\"";
    // The names run from A0 to A199999 because XML forbids repeating an attribute, and a duplicate
    // would be an error of a different kind.
    for (int i = 0; i < 200'000; ++i)
        crowded += " A" + QByteArray::number(i) + "=\"\"";
    crowded += "><Tags Title=\"Crowded\"/></Song>\n";
    const QString crowded_path = dir.filePath(QStringLiteral("crowded.xml"));
    // A good song stands before the crowded one: one bad element refuses the whole file, not just
    // that song.
    write_file(crowded_path, database(song("Poema") + crowded));

    struct Case {
        QString path;
        const char* reason;
    };
    const Case cases[] = {
        {fifo, "not a regular file"},
        {QStringLiteral("/dev/zero"), "not a regular file"},
        {crowded_path, "more than 256 attributes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        try {
            const VirtualDjLookup reader(QStringList{c.path});
            // ADD_FAILURE records the failure and goes on, so the remaining paths are still tried,
            // where FAIL would return from the test.
            ADD_FAILURE() << "the file was accepted";
        } catch (const soravel::Error& e) {
            const QString message = QString::fromUtf8(e.what());
            EXPECT_TRUE(message.contains(QDir::toNativeSeparators(c.path))) << e.what();
            EXPECT_TRUE(message.contains(QString::fromUtf8(c.reason))) << e.what();
        }
    }
    try {
        // The attribute limit holds for documents in memory too. There is no path here, so only
        // the reason is checked.
        VirtualDjLookup::from_bytes(database(song("Poema") + crowded));
        ADD_FAILURE() << "the document was accepted";
    } catch (const soravel::Error& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("more than 256")));
    }
}

// Documents held in memory: whatever they contain, reading either succeeds without expanding
// entities or loading outside files, or raises soravel::Error; it never crashes.
TEST(VirtualDjDatabase, FromBytesCopesWithAnyDocument)
{
    QTemporaryDir dir;
    const QString secret = dir.filePath(QStringLiteral("secret.txt"));
    write_file(secret, "SECRET 1999");
    const QByteArray external = "<!DOCTYPE VirtualDJ_Database [<!ENTITY x SYSTEM \"file://" +
                                QFile::encodeName(secret) + "\">]>";
    // Each entity from l1 to l10 holds ten references to the one before, so &l10; would expand to
    // 10 to the power of 10 copies of "ha", about 20 GB, from less than a kilobyte of
    // declarations.
    QByteArray laughs = "<!DOCTYPE VirtualDJ_Database [<!ENTITY l0 \"ha\">";
    for (int i = 1; i <= 10; ++i) {
        laughs += "<!ENTITY l" + QByteArray::number(i) + " \"";
        for (int j = 0; j < 10; ++j)
            laughs += "&l" + QByteArray::number(i - 1) + ";";
        laughs += "\">";
    }
    laughs += "]>";
    // Byte F3 is ó in windows-1252 but invalid in UTF-8 when an n follows. The escape ends before
    // the n, which is no hex digit.
    QByteArray cp1252 = database(song("Canci\xf3n"));
    cp1252.replace("UTF-8", "windows-1252");
    const QByteArray whole = database(song("Poema") + song("Segundo"));

    struct Case {
        const char* name;
        QByteArray bytes;
        // When set, reading must fail, and the two lists below are not looked at.
        bool raises;
        QStringList found;
        QStringList absent;
    };
    // The cut at the first Segundo falls inside a FilePath value, after a complete song, and must
    // still raise: there is no partial result. An internal entity left unexpanded gives the title
    // Uno, not Uno Boom. An external one is tolerated in a comment, but XML forbids it in an
    // attribute value, so that document is refused. The older format is read without error, but it
    // has no Tags element and its title is not found.
    const Case cases[] = {
        {"whole", whole, false, {QStringLiteral("Poema"), QStringLiteral("Segundo")}, {}},
        {"no songs", database({}), false, {}, {QStringLiteral("Poema"), QString()}},
        {"older database format",
         "<?xml version=\"1.0\"?><VirtualDJ_Database Version=\"746\"><Song FilePath=\"/m/a.mp3\">"
         "<Display Author=\"Canaro, Francisco\" Title=\"Poema\" /><Infos SongLength=\"8064000\" />"
         "</Song></VirtualDJ_Database>",
         false,
         {},
         {QStringLiteral("Poema")}},
        {"cut short", whole.left(whole.indexOf("Segundo")), true, {}, {}},
        {"empty", {}, true, {}, {}},
        {"invalid UTF-8", database(song("Canci\xf3n")), true, {}, {}},
        {"declared windows-1252", cp1252, false, {QStringLiteral("Canción")}, {}},
        {"internal entity",
         database(song("Uno &x;"), "<!DOCTYPE VirtualDJ_Database [<!ENTITY x \"Boom\">]>"),
         false,
         {QStringLiteral("Uno")},
         {QStringLiteral("Uno Boom")}},
        {"external entity in the comment",
         database(song("Poema", "Tango", "&x;"), external),
         false,
         {QStringLiteral("Poema")},
         {}},
        {"external entity in an attribute", database(song("Poema", "&x;"), external), true, {}, {}},
        {"exponential entities", database(song("Poema", "Tango", "&l10;"), laughs), true, {}, {}},
        {"huge attribute", database(song("Poema", QByteArray(11'000'000, 'a'))), true, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<VirtualDjLookup> reader;
        try {
            reader = VirtualDjLookup::from_bytes(c.bytes);
        } catch (const soravel::Error& e) {
            EXPECT_TRUE(c.raises) << e.what();
            continue;
        }
        // Reached only when reading succeeded, so a case that should have raised ends the test
        // here.
        ASSERT_FALSE(c.raises);
        EXPECT_FALSE(reader->needs_reload());
        for (const QString& title : c.found) {
            SCOPED_TRACE(title.toStdString());
            const auto answer = reader->lookup(title, QString());
            ASSERT_TRUE(answer);
            // The songs carry no usable year, so one here could only come from the 1999 in the
            // secret file, pulled into the comment by the external entity.
            EXPECT_TRUE(answer->value(QStringLiteral("year")).isNull());
            EXPECT_FALSE(answer->value(QStringLiteral("genre"))
                             .toString()
                             .contains(QStringLiteral("SECRET")));
        }
        for (const QString& title : c.absent)
            EXPECT_FALSE(reader->lookup(title, QString())) << title.toStdString();
    }
}

#ifdef Q_OS_LINUX
TEST(VirtualDjDatabase, DefaultPathsListOnlyExistingDatabases)
{
    // Declared before the temporary folder and so destroyed after it; the variable is restored
    // even when an ASSERT returns early.
    const EnvGuard guard("XDG_DATA_HOME");
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    const QString expected = data.filePath(QStringLiteral("VirtualDJ/database.xml"));
    EXPECT_FALSE(default_database_paths().contains(expected));

    write_file(expected, database({}));
    const QStringList paths = default_database_paths();
    ASSERT_FALSE(paths.isEmpty());
    EXPECT_EQ(paths.first(), expected);
    // Other default places on the machine may hold databases too, so the rest of the list is only
    // checked for being existing files.
    for (const QString& path : paths)
        EXPECT_TRUE(QFileInfo(path).isFile()) << path.toStdString();
}
#endif

#ifdef Q_OS_LINUX
TEST(VirtualDjDatabase, DefaultDatabaseThatAppearsLaterIsPickedUp)
{
    const EnvGuard guard("XDG_DATA_HOME");
    QTemporaryDir data;
    // Has to be set before the default constructor below runs, or the temporary folder would not
    // be among the places it considers.
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    const QString path = data.filePath(QStringLiteral("VirtualDJ/database.xml"));

    // Started before the drive holding the database was plugged in.
    const VirtualDjLookup before;
    EXPECT_FALSE(before.lookup(QStringLiteral("Poema"), QString()));
    EXPECT_FALSE(before.needs_reload());

    write_file(path, database(song("Poema")));
    // default_database_paths lists only existing files, so this path was not in its list when the
    // reader was built, yet its appearance must count as a change.
    EXPECT_TRUE(before.needs_reload());
    const VirtualDjLookup after;
    EXPECT_TRUE(after.lookup(QStringLiteral("Poema"), QString()));
    EXPECT_FALSE(after.needs_reload());
}
#endif
