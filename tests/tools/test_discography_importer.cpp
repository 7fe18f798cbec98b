/*
 * Checks the discography importer in layers: the text helpers, the parsing of work and recording
 * pages, the import of whole folders, and the database handle beneath it. Pages come from fixture
 * folders or are built in temporary ones, and results are compared as complete records, so an
 * extra or missing field shows up. Import runs a folder into a new database and captures the
 * progress text; rows_in then reads the file through a separate connection, which sees committed
 * rows alone. That makes commit, rollback and giving up after an error visible as rows present or
 * absent.
 */
#include "tools/discography_importer.h"

#include "metadata/error.h"

#include "printers.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

using namespace soravel::tools::discography;
using namespace Qt::StringLiterals;

namespace soravel::tools::discography {
// GoogleTest finds PrintTo through the namespace of its argument, so these overloads must stay in
// the namespace of the printed types.
inline void PrintTo(const DiscographyRecording& r, std::ostream* os)
{
    *os << '{' << r.title.toStdString() << " | " << r.orchestra.toStdString() << " | "
        << r.singers.join(u'/').toStdString() << " | " << r.genre.toStdString() << " | "
        << r.sub_genre.toStdString() << " | " << r.raw_date.toStdString() << " | "
        << (r.year ? std::to_string(*r.year) : "-") << '}';
}

// Adds the fields that to_string leaves out. A missing optional prints as "null", which keeps it
// apart from empty text in a failure message.
inline void PrintTo(const RecordingRow& r, std::ostream* os)
{
    *os << to_string(r).toStdString() << " {" << r.title_normalized.toStdString() << " | "
        << r.orchestra_normalized.toStdString() << " | " << r.singers.toStdString() << " | "
        << (r.year ? std::to_string(*r.year) : "null") << " | " << r.genre.toStdString() << " | "
        << (r.sub_genre ? r.sub_genre->toStdString() : "null") << " | "
        << (r.raw_date ? r.raw_date->toStdString() : "null") << " | " << r.search_key.toStdString()
        << '}';
}
} // namespace soravel::tools::discography

namespace {

// The macro must expand to a string literal, because it is joined to the next literal at compile
// time.
const QString DATA = QStringLiteral(SORAVEL_TEST_DATA_DIR "/discography_html");

QString fixture(const QString& relative)
{
    return DATA + u'/' + relative;
}

// A writable copy of a fixture folder, for adding a page that cannot be read.
void copy_tree(const QString& from, const QString& to)
{
    // Walks files at every depth and rebuilds their relative paths, so track/A.html lands in
    // track/A.html under the target. Folders without files are not recreated. A failed assertion
    // ends this helper but not the test that called it.
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = to + u'/' + QDir(from).relativeFilePath(path);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(target).absolutePath()));
        ASSERT_TRUE(QFile::copy(path, target)) << target.toStdString();
    }
}

// A folder named like a page: it cannot be read as one on any platform.
void add_unreadable_page(const QString& path)
{
    ASSERT_TRUE(QDir().mkpath(path));
}

// Opens the file read-only, SQLiteCpp's default, so a missing database throws instead of being
// created. Ordering by id gives the order of insertion.
std::vector<RecordingRow> rows_in(const QString& db_path)
{
    SQLite::Database db(QFile::encodeName(db_path).toStdString());
    SQLite::Statement query(db, "SELECT id, title, title_normalized, orchestra,"
                                " orchestra_normalized, singers, year, genre, sub_genre, raw_date,"
                                " search_key FROM recordings ORDER BY id");
    // Both helpers read the row the query currently stands on. Their indexes follow the SELECT
    // list, so a column added there shifts the numbers below.
    const auto text = [&](int i) { return QString::fromStdString(query.getColumn(i).getString()); };
    const auto optional_text = [&](int i) {
        return query.getColumn(i).isNull() ? std::nullopt : std::optional<QString>(text(i));
    };
    std::vector<RecordingRow> rows;
    while (query.executeStep()) {
        RecordingRow row;
        row.id = query.getColumn(0).getInt64();
        row.title = text(1);
        row.title_normalized = text(2);
        row.orchestra = text(3);
        row.orchestra_normalized = text(4);
        row.singers = text(5);
        // NULL has to stay an empty optional; getInt() would turn it into year 0.
        if (!query.getColumn(6).isNull())
            row.year = query.getColumn(6).getInt();
        row.genre = text(7);
        row.sub_genre = optional_text(8);
        row.raw_date = optional_text(9);
        row.search_key = text(10);
        rows.push_back(row);
    }
    return rows;
}

RecordingRow row(qint64 id, const QString& title, const QString& title_normalized,
                 const QString& orchestra, const QString& orchestra_normalized,
                 const QString& singers, std::optional<int> year, const QString& genre,
                 std::optional<QString> sub_genre, std::optional<QString> raw_date)
{
    // The values follow the field order of RecordingRow. The search key is derived: "pensalo bien"
    // and "juan d arienzo" give "pensalo bien juan d arienzo", so each expected row checks that
    // rule too.
    return {id,
            title,
            title_normalized,
            orchestra,
            orchestra_normalized,
            singers,
            year,
            genre,
            sub_genre,
            raw_date,
            title_normalized + u' ' + orchestra_normalized};
}

// An import into a fresh database, with its progress captured.
struct Import {
    // Must be declared before db_path, whose initializer uses it. The folder and the database
    // vanish with this object.
    QTemporaryDir dir;
    // The "out" folder does not exist yet, so init_db has to create it.
    QString db_path = dir.filePath(QStringLiteral("out/recordings.db"));
    QString output;
    // Starts at -1 to tell an import that never returned from one that added nothing.
    int added = -1;

    void run(const QString& source, bool commit = true)
    {
        // The handle lives until the end of run(), so the database is closed before a test reads
        // it. Without the commit its rows are dropped at that point.
        RecordingsHandle handle = init_db(db_path).open();
        QTextStream out(&output);
        added = import_directory(source, handle, true, &out);
        if (commit)
            handle.commit();
    }
};

// ---------------------------------------------------------------------------------------------
// Text

TEST(DiscographyNormalize, KeyForm)
{
    struct Case {
        QString text;
        QString key;
    };
    // Punctuation and white space separate words, runs of them become one space and none stays at
    // the ends: "¿Qué?!" gives "que", and a text of dashes gives nothing. The underscore and
    // letters of other scripts are kept.
    const Case cases[] = {
        // Apostrophes split words here, unlike the resolution library's key.
        {u"Juan D'Arienzo"_s, u"juan d arienzo"_s},
        {u"JUAN D’ARIÉNZO"_s, u"juan d arienzo"_s},
        {u"  Bahía \t Blanca\n"_s, u"bahia blanca"_s},
        {u"¿Qué?!"_s, u"que"_s},
        {u"A\u0301rbol"_s, u"arbol"_s}, // an accent already decomposed stays inside its word
        {u"Ñandú 1920"_s, u"nandu 1920"_s},
        {u"Straße"_s, u"straße"_s}, // lower case only, no full case folding
        {u"El_Choclo"_s, u"el_choclo"_s},
        {u"Ангел Варгас"_s, u"ангел варгас"_s},
        {u"— · —"_s, QString()},
        {QString(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // A null and an empty QString compare equal, so either is accepted where the key is empty.
        EXPECT_EQ(normalize(c.text), c.key);
    }
}

TEST(DiscographyExtractYear, FirstWholeYearOfTheTwoCenturies)
{
    struct Case {
        QString text;
        std::optional<int> year;
    };
    // The four digits must stand alone: a digit or letter touching them rules the year out, as in
    // "19355" and "a1935". In "1800, 1940 y 1950" the 1800 is out of range, so the search goes on
    // and stops at 1940. Empty braces mean no year.
    const Case cases[] = {
        {u"1938-07-05"_s, 1938}, {u"c. 1916"_s, 1916},
        {u"12/3/1942"_s, 1942},  {u"2024"_s, 2024},
        {u"1899"_s, {}},         {u"2101"_s, {}},
        {u"19355"_s, {}},        {u"a1935"_s, {}},
        {u"1935b"_s, {}},        {u"1800, 1940 y 1950"_s, 1940},
        {QString(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(extract_year(c.text), c.year);
    }
}

// ---------------------------------------------------------------------------------------------
// Pages

TEST(DiscographyYearLookup, LaterPagesWinAndIncompleteRowsAreLeftOut)
{
    // The dates stay as raw text, such as "c. 1916"; the year is extracted later, when a recording
    // is built.
    const WorkDates expected = {
        {u"W100"_s, u"1938-07-05"_s}, // 1.html says 1937
        {u"W300"_s, u"c. 1916"_s},
        {u"W500"_s, u"1957-10-04"_s},
        {u"W600"_s, u"1924"_s},
    };
    EXPECT_EQ(build_year_lookup(fixture(u"structured/work"_s)), expected);
    // A missing work folder counts as no dates known, not as an error.
    EXPECT_TRUE(build_year_lookup(fixture(u"structured/missing"_s)).isEmpty());
}

TEST(DiscographyRecordingPage, RowsOfTheFirstTableBecomeRecordings)
{
    // The recordings carry work codes and the dates come from the work pages, so the lookup has to
    // be built first.
    const WorkDates dates = build_year_lookup(fixture(u"structured/work"_s));
    // Listed in page order, which the comparison checks as well. The sub-genre depends on genre
    // and singers together: "Pensalo bien" is a tango with a singer and gets one, while "La
    // cumparsita" has no singer and gets none. The last two fields are the raw date and the year
    // taken from it, so "c. 1916" gives 1916.
    const std::vector<DiscographyRecording> expected = {
        // "TANGO" with a singer: a sung tango, dated by its composition. Row 2 repeats its work
        // code with the orchestra spelled in capitals with an accent and is dropped.
        {u"Pensalo bien"_s,
         u"Juan D'Arienzo"_s,
         {u"Alberto Echagüe"_s},
         u"Tango"_s,
         u"Tango chanté"_s,
         u"1938-07-05"_s,
         1938},
        // "-" for no vocalist; a work code the work pages do not know gives no date.
        {u"Nada"_s, u"Osvaldo Pugliese"_s, {}, u"Vals"_s, {}, {}, {}},
        {u"La cumparsita"_s, u"Osvaldo Pugliese"_s, {}, u"Tango"_s, {}, u"c. 1916"_s, 1916},
        // Rows 5-8 lack a cell, a title, a genre or an orchestra. Placeholders inside the list
        // of singers go; a sung milonga has no sub-genre; the date row had no date.
        {u"Milonga sentimental"_s,
         u"Francisco Canaro"_s,
         {u"Ernesto Famá"_s, u"Francisco Amor"_s},
         u"Milonga"_s,
         {},
         {},
         {}},
        // The same work by another orchestra is another recording.
        {u"Nada"_s, u"Carlos Di Sarli"_s, {u"Roberto Rufino"_s}, u"Vals"_s, {}, {}, {}},
        {u"Bahía Blanca"_s, u"Carlos Di Sarli"_s, {}, u"Tango"_s, {}, u"1957-10-04"_s, 1957},
    };
    EXPECT_EQ(parse_recording_page(fixture(u"structured/track/A.html"_s), dates), expected);
}

TEST(DiscographyRecordingPage, BytesAreReadAsUtf8WhateverThePageDeclares)
{
    // The title expects U+FFFD, which a UTF-8 decoder puts in place of bytes it cannot decode; the
    // row is kept all the same. No dates are passed in, so the date and year stay empty.
    const std::vector<DiscographyRecording> expected = {
        {u"Café \uFFFD Domínguez"_s,
         u"Ángel D'Agostino"_s,
         {u"Ángel Vargas"_s},
         u"Tango"_s,
         u"Tango chanté"_s,
         {},
         {}},
    };
    EXPECT_EQ(parse_recording_page(fixture(u"pages/encoding.html"_s)), expected);
}

TEST(DiscographyRecordingPage, EmptyOrTablelessPagesHaveNoRecordings)
{
    // A page without recordings is a normal result and must not throw, unlike the unreadable pages
    // of the next test.
    for (const QString& page : {u"flat/0.html"_s, u"flat/3.html"_s}) {
        SCOPED_TRACE(page.toStdString());
        EXPECT_TRUE(parse_recording_page(fixture(page)).empty());
    }
}

TEST(DiscographyRecordingPage, UnreadablePageThrows)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(u"folder.html"_s);
    add_unreadable_page(folder);
    // A FIFO blocked the import forever, /dev/zero read until the memory ran out, and a row
    // with 200,000 attributes kept libxml2 busy for minutes.
    const QString fifo = dir.filePath(u"fifo.html"_s);
    // Nobody writes to this FIFO, so opening it for reading in the ordinary way would block. The
    // file type has to be checked before that.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Builds a page whose single data row has the attributes a0 to a199999, far beyond the 256
    // named in the expected message.
    QByteArray crowded = "<html><body><table><tr><th>N</th></tr><tr";
    for (int i = 0; i < 200'000; ++i)
        crowded += " a" + QByteArray::number(i);
    crowded += "><td>1</td><td>Poema</td></tr></table></body></html>";
    const QString crowded_page = dir.filePath(u"crowded.html"_s);
    {
        // The block closes the file, so all bytes are on disk before the page is parsed.
        QFile file(crowded_page);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(crowded);
    }
    struct Case {
        QString page;
        const char* reason;
    };
    const Case cases[] = {
        {folder, "folder"},
        {dir.filePath(u"missing.html"_s), "does not exist"},
        {fifo, "not a regular file"},
        {u"/dev/zero"_s, "not a regular file"},
        {crowded_page, "more than 256 attributes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page.toStdString());
        // The message is checked as well as the type, so EXPECT_THROW is not enough. An exception
        // of another type leaves the test body, and GoogleTest reports it as a failure.
        try {
            parse_recording_page(c.page);
            ADD_FAILURE() << "the page was read";
        } catch (const soravel::Error& e) {
            // Looks for the reason inside the message, leaving the rest of its wording free.
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
}

TEST(DiscographyRowText, QuotedLikeAPythonLiteral)
{
    struct Case {
        RecordingRow row;
        QString text;
    };
    // Fills in the three fields that the text shows and leaves the others at their defaults.
    const auto make = [](std::optional<qint64> id, const QString& title, const QString& orchestra) {
        RecordingRow r;
        r.id = id;
        r.title = title;
        r.orchestra = orchestra;
        return r;
    };
    // Single quotes are the default. Text with an apostrophe but no double quote, like "Juan
    // D'Arienzo", switches to double quotes; with both kinds present the single quotes stay and
    // the apostrophe is escaped. Backslashes, line breaks and the no-break space are escaped,
    // accented letters are not, and a missing id reads None.
    const Case cases[] = {
        {make(12, u"Pensalo bien"_s, u"Juan D'Arienzo"_s),
         u"<Recording id=12 title='Pensalo bien' orchestra=\"Juan D'Arienzo\">"_s},
        {make({}, u"Say \"hi\", it's"_s, u"A\\B"_s),
         u"<Recording id=None title='Say \"hi\", it\\'s' orchestra='A\\\\B'>"_s},
        {make(1, u"Línea\n2"_s, u"Orq\u00a0Típica"_s),
         u"<Recording id=1 title='Línea\\n2' orchestra='Orq\\xa0Típica'>"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(to_string(c.row), c.text);
    }
}

// ---------------------------------------------------------------------------------------------
// Import

TEST(DiscographyImport, StructuredFormAddsEachRecordingOnce)
{
    Import import;
    import.run(fixture(u"structured"_s));

    // B.html repeats Pensalo bien by D'Arienzo under another work code: one row. C.htm is not a
    // page of the structured form.
    const std::vector<RecordingRow> expected = {
        row(1, u"Pensalo bien"_s, u"pensalo bien"_s, u"Juan D'Arienzo"_s, u"juan d arienzo"_s,
            u"Alberto Echagüe"_s, 1938, u"Tango"_s, u"Tango chanté"_s, u"1938-07-05"_s),
        row(2, u"Nada"_s, u"nada"_s, u"Osvaldo Pugliese"_s, u"osvaldo pugliese"_s, {}, {},
            u"Vals"_s, {}, {}),
        row(3, u"La cumparsita"_s, u"la cumparsita"_s, u"Osvaldo Pugliese"_s, u"osvaldo pugliese"_s,
            {}, 1916, u"Tango"_s, {}, u"c. 1916"_s),
        row(4, u"Milonga sentimental"_s, u"milonga sentimental"_s, u"Francisco Canaro"_s,
            u"francisco canaro"_s, u"Ernesto Famá, Francisco Amor"_s, {}, u"Milonga"_s, {}, {}),
        row(5, u"Nada"_s, u"nada"_s, u"Carlos Di Sarli"_s, u"carlos di sarli"_s,
            u"Roberto Rufino"_s, {}, u"Vals"_s, {}, {}),
        row(6, u"Bahía Blanca"_s, u"bahia blanca"_s, u"Carlos Di Sarli"_s, u"carlos di sarli"_s, {},
            1957, u"Tango"_s, {}, u"1957-10-04"_s),
        row(7, u"Recuerdo"_s, u"recuerdo"_s, u"Osvaldo Pugliese"_s, u"osvaldo pugliese"_s, {}, 1924,
            u"Tango"_s, {}, u"1924"_s),
    };
    // Rows 1 to 6 come from A.html and row 7 from B.html, so the total is the sum of the counts in
    // the progress text.
    EXPECT_EQ(import.added, 7);
    EXPECT_EQ(rows_in(import.db_path), expected);
    EXPECT_EQ(import.output, u"  Building year lookup from work/ …\n"
                             "  4 work dates loaded.\n"
                             "  A.html … 6 added\n"
                             "  B.html … 1 added\n"_s);
}

TEST(DiscographyImport, RowsAreLostWithoutCommit)
{
    Import import;
    import.run(fixture(u"structured"_s), false);
    // The count covers rows added to the handle, whether or not they are committed. That rows_in
    // can still query the table shows that init_db made it permanent on its own.
    EXPECT_EQ(import.added, 7);
    EXPECT_TRUE(rows_in(import.db_path).empty());
}

TEST(DiscographyImport, StructuredFormStopsAtAnUnreadablePage)
{
    QTemporaryDir source;
    copy_tree(fixture(u"structured"_s), source.path());
    // Z.html sorts after A.html and B.html, so rows of both have already been added when the
    // import fails.
    add_unreadable_page(source.filePath(u"track/Z.html"_s));

    Import import;
    {
        RecordingsHandle handle = init_db(import.db_path).open();
        QTextStream out(&import.output);
        EXPECT_THROW(import_directory(source.path(), handle, true, &out), soravel::Error);
    } // the caller gives up without committing
    // The page name is printed before the page is read, so the output breaks off after "Z.html …"
    // with no count and no line end.
    EXPECT_TRUE(import.output.endsWith(u"  B.html … 1 added\n  Z.html …"_s))
        << import.output.toStdString();
    // The rows of the pages that did parse are gone too: a structured import is kept whole or not
    // at all, as long as the caller commits only on success.
    EXPECT_TRUE(rows_in(import.db_path).empty());
}

TEST(DiscographyImport, FlatFormSkipsAnUnreadablePageWithOneWarning)
{
    QTemporaryDir source;
    copy_tree(fixture(u"flat"_s), source.path());
    // Placed among good pages to show that the flat form goes on after it, while the structured
    // form stops.
    add_unreadable_page(source.filePath(u"broken.html"_s));

    Import import;
    import.run(source.path());

    // .html pages come before .htm pages, so the tango of 1.html wins over 2.htm's milonga.
    const std::vector<RecordingRow> expected = {
        row(1, u"Gallo ciego"_s, u"gallo ciego"_s, u"Osvaldo Pugliese"_s, u"osvaldo pugliese"_s, {},
            {}, u"Tango"_s, {}, {}),
        row(2, u"Desde el alma"_s, u"desde el alma"_s, u"Osvaldo Pugliese"_s, u"osvaldo pugliese"_s,
            u"Roberto Chanel"_s, {}, u"Vals"_s, {}, {}),
        row(3, u"Milonga de mis amores"_s, u"milonga de mis amores"_s, u"Pedro Laurenz"_s,
            u"pedro laurenz"_s, {}, {}, u"Milonga"_s, {}, {}),
    };
    EXPECT_EQ(import.added, 3);
    EXPECT_EQ(rows_in(import.db_path), expected);

    const QStringList lines = import.output.split(u'\n', Qt::SkipEmptyParts);
    // Names are sorted within each extension, so broken.html follows 3.html and 2.htm comes last.
    // The broken page is announced like the others before it is skipped.
    const QStringList parsed = {u"  Parsing 0.html …"_s, u"  Parsing 1.html …"_s,
                                u"  Parsing 3.html …"_s, u"  Parsing broken.html …"_s,
                                u"  Parsing 2.htm …"_s};
    EXPECT_EQ(lines.filter(u"  Parsing "_s), parsed);
    const QStringList warnings = lines.filter(u"WARNING"_s);
    ASSERT_EQ(warnings.size(), 1);
    // Compares the start alone, because the reason for the failure follows the name.
    EXPECT_TRUE(warnings.first().startsWith(u"  WARNING: skipped broken.html: "_s))
        << warnings.first().toStdString();
}

TEST(DiscographyImport, WarningsPrintWithoutVerboseProgress)
{
    QTemporaryDir source;
    add_unreadable_page(source.filePath(u"broken.html"_s));
    QTemporaryDir dir;
    RecordingsHandle handle = init_db(dir.filePath(u"r.db"_s)).open();
    QString output;
    QTextStream out(&output);
    // With verbose off the skipped page still counts as no failure of the import: nothing is added
    // and 0 is returned.
    EXPECT_EQ(import_directory(source.path(), handle, false, &out), 0);
    EXPECT_TRUE(output.startsWith(u"  WARNING: skipped broken.html: "_s)) << output.toStdString();
    // A single line end means that the warning is the whole output, without any progress lines.
    EXPECT_EQ(output.count(u'\n'), 1);
}

TEST(DiscographyImport, WorkDateCountHasThousandsSeparators)
{
    QTemporaryDir source;
    // The track and work folders make this a source of the structured form. The track folder stays
    // empty, since the test needs the work dates alone.
    ASSERT_TRUE(QDir(source.path()).mkpath(u"track"_s));
    ASSERT_TRUE(QDir(source.path()).mkpath(u"work"_s));
    // Below the header row, the sixth cell holds the date and the seventh the work code. The codes
    // W0 to W1233 all differ, because the lookup is keyed by code and repeated ones would lower
    // the count.
    QString page = u"<table><tr><th>h</th></tr>\n"_s;
    for (int i = 0; i < 1234; ++i)
        page +=
            u"<tr><td></td><td></td><td></td><td></td><td></td><td>1940</td><td>W%1</td></tr>\n"_s
                .arg(i);
    QFile file(source.filePath(u"work/all.html"_s));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(page.toUtf8());
    // Closing writes out the buffered bytes before the import opens the page.
    file.close();

    Import import;
    import.run(source.path());
    EXPECT_TRUE(import.output.contains(u"\n  1,234 work dates loaded.\n"_s))
        << import.output.toStdString();
}

// ---------------------------------------------------------------------------------------------
// Database

TEST(DiscographyDatabase, InitCreatesFoldersTableAndIndexesAndKeepsRows)
{
    QTemporaryDir dir;
    // Neither a nor a/b exists yet, so both folders have to be created.
    const QString path = dir.filePath(u"a/b/recordings.db"_s);
    {
        RecordingsHandle handle = init_db(path).open();
        RecordingRow r = row(0, u"T"_s, u"t"_s, u"O"_s, u"o"_s, {}, {}, u"Tango"_s, {}, {});
        // Without an id the database assigns one, so the same row can be added twice below.
        r.id.reset();
        handle.add(r);
        handle.commit();
        handle.add(r); // the handle stays usable after a commit
        handle.commit();
    }
    init_db(path); // a second run keeps what is there

    SQLite::Database db(QFile::encodeName(path).toStdString());
    SQLite::Statement indexes(db, "SELECT name FROM sqlite_master WHERE type = 'index'"
                                  " AND tbl_name = 'recordings' ORDER BY name");
    std::vector<std::string> names;
    while (indexes.executeStep())
        names.push_back(indexes.getColumn(0).getString());
    // The list must match exactly, so any further index on the table fails the test.
    EXPECT_EQ(names, (std::vector<std::string>{"ix_recordings_orchestra_normalized",
                                               "ix_recordings_title_normalized"}));
    // Both equal rows are kept: the table itself does not refuse duplicates, which are filtered
    // during import.
    EXPECT_EQ(rows_in(path).size(), 2U);
}

TEST(DiscographyDatabase, RollbackForgetsPendingAndWrittenRows)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"r.db"_s);
    RecordingsHandle handle = init_db(path).open();
    RecordingRow r = row(0, u"T"_s, u"t"_s, u"O"_s, u"o"_s, {}, {}, u"Tango"_s, {}, {});
    r.id.reset();
    handle.add(r);
    // Writes the first row inside the open transaction, while the second is added afterwards and
    // not flushed. The rollback must drop both kinds.
    handle.flush();
    handle.add(r);
    handle.rollback();
    // Committing after the rollback shows that no forgotten row is still waiting to be written.
    handle.commit();
    EXPECT_TRUE(rows_in(path).empty());
}

} // namespace
