/*
 * Runs the collection reader, the path builder and the folder discovery over generated documents,
 * a bundled sample and real collections. Most tests write a document made by nml and entry, build
 * a TraktorCollectionLookup on its path and compare what lookup answers. A reader takes in the
 * file once, when it is built; later changes on disk show only through needs_reload and
 * is_available, so each new content needs a new reader. The tests share no mutable state: those
 * that write do so in a temporary folder of their own.
 */
#include "metadata/traktor/collection.h"

#include "printers.h"

#include "test_files.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

using soravel::metadata::collection_file_path;
using soravel::metadata::discover_collection;
using soravel::metadata::TraktorCollectionLookup;

namespace {

// The macro has to expand to a string literal, because QStringLiteral builds its data at compile
// time and cannot take a runtime value.
const QString DATA = QStringLiteral(SORAVEL_TEST_DATA_DIR);

// Wraps entry markup in a complete document. Both arguments go in unescaped, so a caller passes
// well-formed XML or breaks it on purpose. The prolog lands between the XML declaration and the
// root element, which is where a DOCTYPE has to stand.
QByteArray nml(const QByteArray& entries, const QByteArray& prolog = {})
{
    // The encoding cases further down rewrite the text UTF-8 in this declaration with replace, so
    // its spelling must stay as it is or those cases would silently test plain UTF-8.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n" + prolog +
           "<NML VERSION=\"19\"><HEAD COMPANY=\"www.native-instruments.com\" "
           "PROGRAM=\"Traktor\"></HEAD><COLLECTION>" +
           entries + "</COLLECTION></NML>\n";
}

// Builds one entry with a fixed artist and a length of 180 seconds. The genre sits in the INFO
// child, so a fault put there is met only after the ENTRY tag that carries the title.
QByteArray entry(const QByteArray& title, const QByteArray& genre = "Tango")
{
    return "<ENTRY TITLE=\"" + title + "\" ARTIST=\"Francisco Canaro\"><INFO GENRE=\"" + genre +
           "\" PLAYTIME=\"180\"></INFO></ENTRY>\n";
}

// What a lookup should answer: the three keys always there, the length only when known.
struct Expected {
    // Empty text here still requires the key to be present in the answer, holding an empty value.
    QString genre;
    QString release_date;
    // Nullopt demands that the answer has no duration_s key at all; a zero would not do.
    std::optional<int> duration_s;
    QString file_path;
};

// Compares one answer with its expectation. ASSERT_EQ needs a void function and leaves only this
// helper, so the calling test carries on with its next case; the caller's SCOPED_TRACE tells which
// case failed.
void expect_answer(const std::optional<QVariantMap>& answer, const std::optional<Expected>& want)
{
    // The check has to stop on a mismatch, because everything below dereferences both optionals.
    // Past it, a set want guarantees a set answer.
    ASSERT_EQ(answer.has_value(), want.has_value());
    if (!want)
        return;
    QStringList keys = {QStringLiteral("file_path"), QStringLiteral("genre"),
                        QStringLiteral("release_date")};
    if (want->duration_s)
        keys.append(QStringLiteral("duration_s"));
    // QVariantMap returns its keys in ascending order, so the expected list must be sorted too.
    // Without this, an appended duration_s would stand last although it sorts before file_path.
    keys.sort();
    // Comparing the whole list also catches keys that should not be there, which the value checks
    // below would miss.
    EXPECT_EQ(answer->keys(), keys);
    EXPECT_EQ(answer->value(QStringLiteral("genre")).toString(), want->genre);
    EXPECT_EQ(answer->value(QStringLiteral("release_date")).toString(), want->release_date);
    EXPECT_EQ(answer->value(QStringLiteral("file_path")).toString(), want->file_path);
    if (want->duration_s) {
        // toInt would also convert the text 182 or a floating-point value, so the stored type is
        // checked on its own.
        EXPECT_EQ(answer->value(QStringLiteral("duration_s")).typeId(), QMetaType::Int);
        EXPECT_EQ(answer->value(QStringLiteral("duration_s")).toInt(), *want->duration_s);
    }
}

} // namespace

// One reader serves all the cases, which vary letter case, accents, spacing and the order of an
// artist's names to show what counts as the same title or artist.
TEST(TraktorCollection, AnswersByTitleAndArtistThenTitleAlone)
{
    const TraktorCollectionLookup reader(DATA + QStringLiteral("/providers/collection.nml"));
    ASSERT_TRUE(reader.is_available());
    EXPECT_FALSE(reader.needs_reload());
    // Entries without a usable title are not read; playlist entries carry no title at all.
    EXPECT_EQ(reader.entry_count(), 10);

    // The release date is compared as text without zero padding: 1935/6/20, not 1935/06/20.
    const Expected poema{QStringLiteral("Tango"), QStringLiteral("1935/6/20"), 182,
                         QStringLiteral("/Users/dj/Music/Tango/Poema.mp3")};
    // Two cases share this answer: an artist unknown to the collection falls back to it, and its
    // own artist finds it directly. It therefore has to stay the first entry of its title in the
    // sample.
    const Expected ella_darienzo{QStringLiteral("Tango"), QString(), std::nullopt,
                                 QStringLiteral("/Music/Tango/Ella es así.flac")};
    struct Case {
        const char* title;
        const char* artist;
        // Nullopt means no answer at all, whereas Expected{} means an entry was found whose three
        // text values are empty and whose length is unknown.
        std::optional<Expected> want;
    };
    const Case cases[] = {
        // The first of two identical entries answers.
        {"Poema", "Francisco Canaro", poema},
        {"POEMA", "francisco  canaro", poema},
        // An artist the collection does not know falls back to the first entry of the title.
        {"Poema", "Ángel D'Agostino", poema},
        {"Poema", "", poema},
        {"Ella es así", "Carlos Di Sarli", ella_darienzo},
        // ...but a known artist picks its own entry, even when it is not the first.
        {"Ella es asi", "Aníbal Troilo",
         Expected{QStringLiteral("Milonga"), QStringLiteral("1944"), std::nullopt, QString()}},
        {"Ella es así", "Juan D'Arienzo", ella_darienzo},
        // "Surname, Given names" in the collection meets the display form, and back.
        {"Milonga de prueba", "Juan Modelo",
         Expected{QStringLiteral("Milonga"), QStringLiteral("1938/3/4"), 151, QString()}},
        {"Milonga de Prueba", "Modelo, Juan",
         Expected{QStringLiteral("Milonga"), QStringLiteral("1938/3/4"), 151, QString()}},
        // No folder: no path; an unreadable length is left out.
        {"Sin ubicación", "Osvaldo Pugliese", Expected{}},
        // A streaming track has only a web address.
        {"Stream", "Cortina Band", Expected{QStringLiteral("Cortina"), {}, std::nullopt, {}}},
        // No INFO at all; a folder that is the volume's root.
        {"Sin info", "Carlos Di Sarli",
         Expected{{}, {}, std::nullopt, QStringLiteral("/raíz.mp3")}},
        {"No Diggity [12\" Version] & more", "Blackstreet",
         Expected{QStringLiteral("R&B"), {}, 308, {}}},
        // A length no clock can hold is not a length.
        {"Largo", "Miguel Caló", Expected{}},
        {"Tango desconocido", "Francisco Canaro", std::nullopt},
        {"", "Blank Title", std::nullopt},
        {"", "No Title", std::nullopt},
        {"", "", std::nullopt},
    };
    for (const Case& c : cases) {
        // The std::string around the title is needed because two plain character pointers cannot
        // be added.
        SCOPED_TRACE(std::string(c.title) + " / " + c.artist);
        expect_answer(reader.lookup(QString::fromUtf8(c.title), QString::fromUtf8(c.artist)),
                      c.want);
    }
}

TEST(TraktorCollection, PlaytimeIsCutToWholePositiveSeconds)
{
    struct Case {
        QByteArray playtime;
        std::optional<int> want;
    };
    // The text is read as a floating-point number and cut, not rounded: 211.999 gives 211 and 1e3
    // gives 1000. 0.9 is cut to 0, which is not positive, so no length is reported. The clock form
    // 3:02 is not a number, and inf fits no integer.
    const Case cases[] = {
        {"212", 212},          {"211.999", 211},     {"1.0", 1},         {"0.9", std::nullopt},
        {"0", std::nullopt},   {"-4", std::nullopt}, {"", std::nullopt}, {"3:02", std::nullopt},
        {"inf", std::nullopt}, {"1e3", 1000},
    };
    // The folder and file name serve all rounds; each round overwrites the file and builds a fresh
    // reader on it.
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.playtime.toStdString());
        const QString path = dir.filePath(QStringLiteral("collection.nml"));
        write_file(path, nml("<ENTRY TITLE=\"Uno\"><INFO PLAYTIME=\"" + c.playtime +
                             "\"></INFO></ENTRY>"));
        const TraktorCollectionLookup reader(path);
        const auto answer = reader.lookup(QStringLiteral("Uno"), QString());
        // A bad length costs only the duration_s key. The entry itself must still be found, and
        // the lines below rely on that.
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->contains(QStringLiteral("duration_s")), c.want.has_value());
        if (c.want) {
            EXPECT_EQ(answer->value(QStringLiteral("duration_s")).toInt(), *c.want);
        }
    }
}

// The path builder takes the volume, the folder with its "/:" separators, the file name and a
// root. The root stands in for the top of the file system, so the test can lay out a disk and a
// mounted volume inside a temporary folder.
TEST(TraktorCollection, FilePathPrefersTheDiskThenTheMountedVolume)
{
    QTemporaryDir dir;
    // The closing slash matters, since both the files written here and the expected paths are made
    // by plain concatenation with the root.
    const QString root = dir.path() + u'/';
    const QString music = QStringLiteral("Users/dj/Music/");
    // This name exists on the disk and on the volume, which is what makes its case prove the order
    // of preference. away.mp3 exists only on the volume, and gone.mp3 nowhere.
    write_file(root + music + QStringLiteral("both.mp3"), "x");
    write_file(root + QStringLiteral("Volumes/Macintosh HD/") + music + QStringLiteral("both.mp3"),
               "x");
    write_file(root + QStringLiteral("Volumes/Macintosh HD/") + music + QStringLiteral("away.mp3"),
               "x");

    struct Case {
        const char* volume;
        const char* dir;
        const char* file;
        // This is the path the function must return, which is not always a file that exists.
        QString want; // relative to the root
    };
    // With the folder "/:Users/:dj/:Music/:", both.mp3 becomes Users/dj/Music/both.mp3. For
    // away.mp3 that path does not exist, so the one under Volumes/Macintosh HD is returned; with
    // an empty volume name there is no second place to try and the plain path comes back. Empty
    // pieces between separators are dropped, and a folder of just "/:" puts the file directly
    // under the root.
    const Case cases[] = {
        {"Macintosh HD", "/:Users/:dj/:Music/:", "both.mp3", music + QStringLiteral("both.mp3")},
        {"Macintosh HD", "/:Users/:dj/:Music/:", "away.mp3",
         QStringLiteral("Volumes/Macintosh HD/") + music + QStringLiteral("away.mp3")},
        // Nowhere to be found: the plain path all the same.
        {"Macintosh HD", "/:Users/:dj/:Music/:", "gone.mp3", music + QStringLiteral("gone.mp3")},
        {"", "/:Users/:dj/:Music/:", "away.mp3", music + QStringLiteral("away.mp3")},
        // Separators written loosely by other tools.
        {"", ":/:/:Users:/:dj::/:/:Music/:", "both.mp3", music + QStringLiteral("both.mp3")},
        {"", "/:Users/:dj/:Music", "both.mp3", music + QStringLiteral("both.mp3")},
        {"G:", "/:", "top.mp3", QStringLiteral("top.mp3")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dir) + " " + c.file);
        EXPECT_EQ(collection_file_path(QString::fromUtf8(c.volume), QString::fromUtf8(c.dir),
                                       QString::fromUtf8(c.file), root),
                  root + c.want);
    }
}

// Takes the same path rules through a whole lookup. No root is passed to the reader, so the stored
// folder has to spell out the real absolute path of the temporary file.
TEST(TraktorCollection, LookupResolvesAnExistingFile)
{
    QTemporaryDir dir;
    const QString audio = dir.filePath(QStringLiteral("Music/a.mp3"));
    write_file(audio, "x");
    QByteArray folder = "/:";
    // An absolute path starts with a slash, so splitting it yields an empty first piece. Skipping
    // it turns /tmp/x/Music into "/:tmp/:x/:Music/:" rather than starting with a doubled
    // separator.
    const QStringList segments = QFileInfo(audio).absolutePath().split(u'/', Qt::SkipEmptyParts);
    for (const QString& segment : segments)
        folder += segment.toUtf8() + "/:";
    const QString path = dir.filePath(QStringLiteral("collection.nml"));
    write_file(path, nml("<ENTRY TITLE=\"Aquí\"><LOCATION DIR=\"" + folder +
                         "\" FILE=\"a.mp3\" VOLUME=\"Nowhere\"></LOCATION></ENTRY>"));

    // The title is stored with an accent and asked for without one. The volume name plays no part
    // in the result, because the plain path exists and is preferred.
    const auto answer = TraktorCollectionLookup(path).lookup(QStringLiteral("Aqui"), QString());
    ASSERT_TRUE(answer);
    // Equality with the path of the written file shows that the separators were turned back
    // without loss.
    EXPECT_EQ(answer->value(QStringLiteral("file_path")).toString(), audio);
}

// Follows one reader through a touched, a rewritten and a deleted file, to show which of its
// answers come from memory and which from the disk.
TEST(TraktorCollection, ReloadFollowsTheModificationTime)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("collection.nml"));
    write_file(path, nml(entry("Poema")));
    // Setting the time an hour back makes the later change to the present unmistakable, even on a
    // file system that stores coarse times.
    set_modified(path, QDateTime::currentDateTime().addSecs(-3600));

    const TraktorCollectionLookup reader(path);
    EXPECT_TRUE(reader.is_available());
    EXPECT_FALSE(reader.needs_reload());
    set_modified(path, QDateTime::currentDateTime());
    EXPECT_TRUE(reader.needs_reload());
    // A reader never re-reads: the new content waits for a new reader.
    write_file(path, nml(entry("Otra")));
    EXPECT_FALSE(reader.lookup(QStringLiteral("Otra"), QString()));
    // A second reader on the same path sees the new title, so the failed lookup above is due to
    // the old reader's index and not to the file.
    EXPECT_TRUE(TraktorCollectionLookup(path).lookup(QStringLiteral("Otra"), QString()));

    // Once the file is gone, needs_reload goes back to false, although it was true a moment
    // before. A caller has to ask is_available to tell a deleted file from an unchanged one.
    QFile::remove(path);
    EXPECT_FALSE(reader.needs_reload());
    EXPECT_FALSE(reader.is_available());
}

TEST(TraktorCollection, MissingFileGivesAnEmptyReader)
{
    QTemporaryDir dir;
    // Three ways of having no collection: an empty path, a name that was not created and a folder.
    // None of them asks for a reload, whereas a regular file of zero bytes does, as the damaged
    // files show.
    for (const QString& path :
         {QString(), dir.filePath(QStringLiteral("collection.nml")), dir.path()}) {
        SCOPED_TRACE(path.toStdString());
        const TraktorCollectionLookup reader(path);
        EXPECT_FALSE(reader.is_available());
        EXPECT_FALSE(reader.needs_reload());
        EXPECT_FALSE(reader.lookup(QStringLiteral("Poema"), QString()));
    }
}

// Whatever the file holds, the reader keeps what it could read, never expands entities or loads
// outside files, and keeps asking to be rebuilt while the file is not whole.
TEST(TraktorCollection, DamagedFilesGivePartialIndexes)
{
    QTemporaryDir dir;
    // The marker in this file must not turn up in an answer; if it did, an external entity would
    // have been loaded.
    const QString secret = dir.filePath(QStringLiteral("secret.txt"));
    write_file(secret, "SECRET-MARKER");
    const QByteArray secret_url = "file://" + QFile::encodeName(secret);

    // The reader delivers nothing from the stretch of input in which it meets the fault, so the
    // entries expected to survive are followed by a few kilobytes of others.
    QByteArray first = entry("Primero");
    // An entry of this kind takes about 103 bytes, so sixty of them put some 6 KB between the
    // first title and the fault.
    for (int i = 0; i < 60; ++i)
        first += entry("Relleno " + QByteArray::number(i));
    const QByteArray doc = nml(first + entry("Segundo"));
    // The hex escape ends before the n, which is no hex digit, so a single byte F3 is stored: ó in
    // Latin-1. The declaration is changed to match in the next step.
    QByteArray latin1_doc = nml(entry("Canci\xf3n"));
    latin1_doc.replace("UTF-8", "ISO-8859-1");
    // These two bytes are the little-endian byte order mark. QString keeps its text in the byte
    // order of the machine, so the mark fits the data on little-endian hosts.
    QByteArray utf16_doc = "\xff\xfe";
    {
        const QString text = QString::fromUtf8(nml(entry("Canción")))
                                 .replace(QStringLiteral("UTF-8"), QStringLiteral("UTF-16"));
        // The size counts 16-bit units, so it is doubled to get bytes.
        utf16_doc.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    }
    // Every entity refers ten times to the one before it, starting from the two letters of l0.
    // Fully expanded, l10 would be ten billion copies, or 20 GB, from a declaration of a few
    // hundred bytes.
    QByteArray laughs = "<!DOCTYPE NML [<!ENTITY l0 \"ha\">";
    for (int i = 1; i <= 10; ++i) {
        laughs += "<!ENTITY l" + QByteArray::number(i) + " \"";
        for (int j = 0; j < 10; ++j)
            laughs += "&l" + QByteArray::number(i - 1) + ";";
        laughs += "\">";
    }
    laughs += "]>";
    // Opens 5000 elements inside one another and closes none, so the document is also not
    // well-formed at its end.
    QByteArray deep;
    for (int i = 0; i < 5000; ++i)
        deep += "<X>";

    struct Case {
        const char* name;
        QByteArray bytes;
        QStringList found;
        // A title may be in neither list. Where the fault comes right after an entry, as in the
        // cut after the last one, the test does not settle whether that entry is still delivered.
        QStringList absent;
        // Must be the opposite of needs_reload: after a partial read the reader asks to be rebuilt
        // although the file's time has not changed.
        bool complete;
    };
    const QStringList both = {QStringLiteral("Primero"), QStringLiteral("Segundo")};
    // Cutting three letters into Segundo leaves an unfinished tag. An internal entity reference
    // adds nothing to a title, so "Uno &x;" is found as Uno and a title of only "&x;" gives no
    // entry, yet the document counts as whole. XML forbids external entities in attribute values,
    // so that case ends the read, while in text the reference is passed over. A genre of 1,000,000
    // bytes is accepted and one of 11,000,000 is not.
    const Case cases[] = {
        {"whole", doc, both, {}, true},
        {"cut inside an entry",
         doc.left(doc.indexOf("Segundo") + 3),
         {QStringLiteral("Primero")},
         {QStringLiteral("Segundo")},
         false},
        {"cut after the last entry",
         doc.left(doc.indexOf("</COLLECTION>")),
         {QStringLiteral("Primero")},
         {},
         false},
        {"empty file", {}, {}, both, false},
        {"not XML", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR", {}, both, false},
        {"invalid UTF-8 after the first entry",
         nml(first + entry("Segundo \xc3\x28")),
         {QStringLiteral("Primero")},
         {},
         false},
        {"declared Latin-1", latin1_doc, {QStringLiteral("Canción")}, {}, true},
        {"UTF-16 with a byte order mark", utf16_doc, {QStringLiteral("Canción")}, {}, true},
        {"unknown encoding", QByteArray(doc).replace("UTF-8", "X-NO-SUCH-CODEC"), {}, both, false},
        {"internal entity",
         nml(entry("Uno &x;") + entry("&x;"), "<!DOCTYPE NML [<!ENTITY x \"Boom\">]>"),
         {QStringLiteral("Uno")},
         {QStringLiteral("Uno Boom"), QStringLiteral("Boom")},
         true},
        {"external entity in an attribute",
         nml(first + entry("Segundo", "&x;"),
             "<!DOCTYPE NML [<!ENTITY x SYSTEM \"" + secret_url + "\">]>"),
         {QStringLiteral("Primero")},
         {},
         false},
        {"external entity in text",
         nml(first + "<ENTRY TITLE=\"Segundo\"><INFO GENRE=\"Tango\">&x;</INFO></ENTRY>",
             "<!DOCTYPE NML [<!ENTITY x SYSTEM \"" + secret_url + "\">]>"),
         both,
         {},
         true},
        {"exponential entities",
         nml(first + entry("Segundo", "&l10;"), laughs),
         {QStringLiteral("Primero")},
         {},
         false},
        {"huge attribute",
         nml(first + entry("Segundo", QByteArray(11'000'000, 'a'))),
         {QStringLiteral("Primero")},
         {QStringLiteral("Segundo")},
         false},
        {"large attribute",
         nml(first + entry("Segundo", QByteArray(1'000'000, 'a'))),
         both,
         {},
         true},
        {"absurd nesting", nml(first + deep), {QStringLiteral("Primero")}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("collection.nml"));
        write_file(path, c.bytes);
        const TraktorCollectionLookup reader(path);
        EXPECT_EQ(reader.needs_reload(), !c.complete);
        for (const QString& title : c.found) {
            SCOPED_TRACE(title.toStdString());
            // An empty artist asks by title alone, so these checks depend only on which titles
            // were indexed.
            const auto answer = reader.lookup(title, QString());
            ASSERT_TRUE(answer);
            // Looping over a QMap visits its values, so the marker is looked for in every field
            // and not just in the genre, where the reference stands.
            for (const QVariant& value : *answer)
                EXPECT_FALSE(value.toString().contains(QStringLiteral("SECRET")));
        }
        for (const QString& title : c.absent)
            EXPECT_FALSE(reader.lookup(title, QString())) << title.toStdString();
    }
}

// libxml2 checks each attribute of a tag against all the others: 200,000 of them took minutes.
// Such a file, or one that is no regular file at all, ends the read at once with the reason.
TEST(TraktorCollection, HostileFilesEndTheReadWithTheReason)
{
    QTemporaryDir dir;
    // The same padding as in the damaged files: without it, Primero could lie in the stretch of
    // input that is lost together with the fault.
    QByteArray first = entry("Primero");
    for (int i = 0; i < 60; ++i)
        first += entry("Relleno " + QByteArray::number(i));
    // The attribute names are numbered because a repeated name is an error of its own in XML and
    // would end the read for another reason.
    QByteArray crowded = "<ENTRY TITLE=\"Segundo\"";
    for (int i = 0; i < 200'000; ++i)
        crowded += " A" + QByteArray::number(i) + "=\"\"";
    crowded += "></ENTRY>";

    struct Case {
        const char* name;
        QByteArray bytes;
        // Only a part of the message is compared, so the rest of its wording may change freely.
        const char* reason;
    };
    // The second case fixes the size limit from above. A 1,000,000-byte genre passes in the
    // damaged files test, so the limit lies somewhere between that and these 2,000,000 bytes.
    const Case cases[] = {
        {"200,000 attributes", nml(first + crowded + entry("Tercero")), "more than 256 attributes"},
        {"a 2 MB tag", nml(first + entry("Segundo", QByteArray(2'000'000, 'a'))), "larger than"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("collection.nml"));
        write_file(path, c.bytes);
        const TraktorCollectionLookup reader(path);
        EXPECT_TRUE(reader.load_error().contains(QString::fromUtf8(c.reason)))
            << reader.load_error().toStdString();
        EXPECT_TRUE(reader.needs_reload());
        // What was indexed before the refused tag stays available.
        EXPECT_TRUE(reader.lookup(QStringLiteral("Primero"), QString()));
        EXPECT_FALSE(reader.lookup(QStringLiteral("Segundo"), QString()));
        // In the first case Tercero follows the crowded tag, so its absence shows that the read
        // stops there instead of skipping the tag and going on.
        EXPECT_FALSE(reader.lookup(QStringLiteral("Tercero"), QString()));
    }
}

// Samples one or two tracks from each real collection. The expected paths carry no volume prefix,
// which holds as long as the files do not exist on a mounted volume of the machine running the
// test.
TEST(TraktorCollection, ReadsRealCollections)
{
    struct Case {
        const char* file;
        // The total is compared as well, so a change that loses or adds entries is noticed even
        // when the sampled track still answers.
        qsizetype entries;
        const char* title;
        const char* artist;
        Expected want;
    };
    // Ampersands have to be escaped in XML, so the plain ones expected here show that titles,
    // genres and paths come out decoded.
    const Case cases[] = {
        {"albouy_playlist_traktorpro4_v20_reformatted.nml", 6, "Reine de la Nuit", "Régine",
         Expected{QStringLiteral("Variété"),
                  {},
                  212,
                  QStringLiteral("/Users/DJ/Régine - Reine de la Nuit.mp3")}},
        {"dhakimzadeh_test1_v15.nml", 3, "Misdemeanour [A Skillz Remix]", "The Cbs",
         Expected{QStringLiteral("BarTrack"), QStringLiteral("2009/1/1"), 243,
                  QStringLiteral("/Users/testuser/TaskTraktor/TraktorMusic/BarTrack/Cbs,_The/"
                                 "Cbs,_The_-_Misdemeanour_[A_Skillz_Remix].mp3")}},
        {"dhakimzadeh_test1_v15.nml", 3, "No Diggity [12\" Version]", "Blackstreet Feat. Dr Dre",
         Expected{QStringLiteral("BarTrack"),
                  {},
                  308,
                  QStringLiteral("/Users/testuser/TaskTraktor/TraktorMusic/BarTrack/"
                                 "Blackstreet_Feat._Dr_Dre/"
                                 "Blackstreet_Feat._Dr_Dre_-_No_Diggity_[12\"_Version].mp3")}},
        {"djdataconverter_collection_v19_reformatted.nml", 2,
         "Get Down On It (Rocco Raimundo Edit)", "Kool & The Gang",
         Expected{QStringLiteral("Funk"), QStringLiteral("2012/1/1"), 466,
                  QStringLiteral("/Music/Collections/Performance/Lossy/Downloads/Kool & The Gang/"
                                 "Get Down On It (Rocco Raimundo Edit)/"
                                 "Get Down On It (Rocco Raimundo Edit) - Kool & The Gang.mp3")}},
        {"polamjag_demo_v18.nml", 3, "もしも星屑が泣いたとして", "Calla Soiled",
         Expected{
             {},
             QStringLiteral("2010/1/1"),
             362,
             QStringLiteral("/Music/Calla Soiled/Dirty Nucleus/07 もしも星屑が泣いたとして.mp3")}},
        {"polamjag_osx_v16.nml", 34, "Magic Night", "DJ Shimamura",
         Expected{QStringLiteral("Dance & House"),
                  {},
                  349,
                  QStringLiteral("/Users/hogeuser/Music/iTunes/iTunes Music/Compilations/Alkanet/"
                                 "01 Magic Night.m4a")}},
        {"polamjag_win_in_folder_v18.nml", 43, "Maths (Botnek Remix)", "Deadmau5",
         Expected{QStringLiteral("Electro House"), QStringLiteral("2014/1/1"), 264,
                  QStringLiteral("/tracks/5978989_Maths_Botnek Remix.mp3")}},
        {"polamjag_win_v18.nml", 40, "Crank (Charlie Darker Remix)", "Seek N Destroy, Kayzo",
         Expected{QStringLiteral("Electro House"), QStringLiteral("2014/1/1"), 240,
                  QStringLiteral("/tracks/5925783_Crank_Charlie_Darker_Remix.mp3")}},
        {"whatsnowplaying_traktor3_collection.nml", 395, "In the Warehouse", "Native Instruments",
         Expected{{},
                  {},
                  132,
                  QStringLiteral("/Library/Application Support/Native Instruments/Traktor Pro 3/"
                                 "Factory Sounds/Carbon Decay - In The Warehouse.mp3")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + ": " + c.title);
        const TraktorCollectionLookup reader(DATA + QStringLiteral("/real/traktor-collection/") +
                                             QString::fromUtf8(c.file));
        EXPECT_FALSE(reader.needs_reload());
        EXPECT_EQ(reader.entry_count(), c.entries);
        expect_answer(reader.lookup(QString::fromUtf8(c.title), QString::fromUtf8(c.artist)),
                      c.want);
    }
}

// Discovery looks only at names and places below the given home folder, so the test builds small
// folder trees and compares the chosen path.
TEST(TraktorCollection, DiscoveryPicksTheFolderThatSortsLast)
{
    struct Case {
        const char* name;
        QStringList collections; // relative to the home folder
        // Files that must not be picked: either the name is not that of a collection or the folder
        // is not one that discovery accepts.
        QStringList other_files;
        QString want;
    };
    const QString ni = QStringLiteral("Documents/Native Instruments/");
    const QString file = QStringLiteral("/collection.nml");
    // Folder names are ordered as text, not as version numbers. Traktor 3.5.0 wins over Traktor
    // 3.11.0 because 5 sorts after 1, and Traktor Pro 3 wins over both because letters sort after
    // digits. On Linux the second location counts only when the documents folder offers nothing:
    // 2.11.3 there beats Pro 4 in .local/share.
    const Case cases[] = {
        {"none", {}, {}, QString()},
        {"one",
         {ni + QStringLiteral("Traktor 3.5.0") + file},
         {},
         ni + QStringLiteral("Traktor 3.5.0") + file},
        {"several",
         {ni + QStringLiteral("Traktor 2.11.3") + file, ni + QStringLiteral("Traktor 3.5.0") + file,
          ni + QStringLiteral("Traktor 3.11.0") + file},
         // A newer folder without a collection, and a collection outside a Traktor folder.
         {ni + QStringLiteral("Traktor Pro 4/settings.tsi"), ni + QStringLiteral("Other") + file},
         ni + QStringLiteral("Traktor 3.5.0") + file},
        {"words after digits",
         {ni + QStringLiteral("Traktor 3.5.0") + file, ni + QStringLiteral("Traktor Pro 3") + file},
         {},
         ni + QStringLiteral("Traktor Pro 3") + file},
#ifdef Q_OS_LINUX
        {"compatibility layer",
         {QStringLiteral(".local/share/NativeInstruments/Traktor Pro 3") + file},
         {},
         QStringLiteral(".local/share/NativeInstruments/Traktor Pro 3") + file},
        {"documents first",
         {QStringLiteral(".local/share/NativeInstruments/Traktor Pro 4") + file,
          ni + QStringLiteral("Traktor 2.11.3") + file},
         {},
         ni + QStringLiteral("Traktor 2.11.3") + file},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new home for each case keeps the folders of one case from being found in the next.
        QTemporaryDir home;
        for (const QString& path : c.collections + c.other_files)
            write_file(home.filePath(path), nml({}));
        // An empty relative path would name the home folder itself, so the case without a result
        // is compared with an empty string instead.
        EXPECT_EQ(discover_collection(home.path()),
                  c.want.isEmpty() ? QString() : home.filePath(c.want));
    }
}
