#include "tools/store_compiler.h"

#include "metadata/crypto.h"
#include "metadata/csv.h"
#include "metadata/error.h"
#include "metadata/store.h"

#include "printers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>

using namespace soravel::tools;
using soravel::metadata::Record;
using namespace Qt::StringLiterals;

namespace soravel::tools {
inline void PrintTo(const SourceIssue& i, std::ostream* os)
{
    *os << i.file.toStdString() << ':' << i.line << (i.skipped ? " skipped, " : " kept, ")
        << i.reason.toStdString() << " '" << i.value.toStdString() << "'";
}
} // namespace soravel::tools

namespace {

// Two small discographies that exercise every mapping rule: a day-first file with CRLF line ends,
// and a month-first file with a byte-order mark, swapped columns, placeholders, a quoted line
// break and broken rows.
const QString FIXTURE = QStringLiteral(SORAVEL_TEST_DATA_DIR "/discography");

const QStringList OUTPUTS = {
    QStringLiteral("recordings.db"),         QStringLiteral("source/title.csv"),
    QStringLiteral("source/orchestra.csv"),  QStringLiteral("source/singer.csv"),
    QStringLiteral("source/exceptions.csv"),
};

QByteArray bytes_of(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

void write_bytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// The names of a lexicon table, read the way the application reads them.
QStringList names_in(const QString& path, const QString& column)
{
    const auto table =
        soravel::metadata::parse_csv_table(soravel::metadata::read_asset_text(path), u';');
    const int index = table.column(column);
    QStringList names;
    for (const QStringList& row : table.rows)
        names.append(row.value(index));
    return names;
}

struct Built {
    QTemporaryDir dir;
    StoreBuildSummary summary;

    explicit Built(const StoreBuildOptions& options = {})
    {
        summary = build_store(FIXTURE, dir.path(), options);
    }
    QString path(const QString& name) const { return dir.filePath(name); }
};

TEST(StoreCompiler, MapsTheDiscographyRowsToRecordings)
{
    const Built built;
    const std::vector<Record> records =
        soravel::metadata::load_records(built.path(u"recordings.db"_s));

    struct Case {
        QString title;
        QString orchestra;
        QStringList singers;
        QString genre;
        QString sub_genre;
        QString date;
        std::optional<int> year;
        QString alt_title_norm;
    };
    // In file-name order, then row order; the ids follow it.
    const std::vector<Case> cases = {
        // Day-first file: "25/12/1950" proves the order, so "3/4/1951" is the 3rd of April.
        {u"Canción de Diciembre"_s,
         u"Lucía Prueba"_s,
         {},
         u"tango"_s,
         u"Tango"_s,
         u"1950-12-25"_s,
         1950,
         {}},
        {u"Noche de Prueba"_s,
         u"Lucía Prueba"_s,
         {u"Ana Solista"_s, u"Pedro Barítono"_s},
         u"tango"_s,
         u"Tango"_s,
         u"1951-04-03"_s,
         1951,
         {}},
        // The orchestra is the bandleader, whatever ensemble the record credits.
        {u"Noche de Prueba"_s,
         u"Ramón Ejemplo"_s,
         {},
         u"tango"_s,
         u"Tango"_s,
         u"1928-11-26"_s,
         1928,
         {}},
        // " y " splits singers; the first alternative title is kept.
        {u"Vals del Ensayo"_s,
         u"Ramón Ejemplo"_s,
         {u"Juan Tenor"_s, u"Pedro Barítono"_s},
         u"vals"_s,
         u"Vals"_s,
         u"1940"_s,
         1940,
         u"valsecito"_s},
        // ", " splits; surnames alone stand for the leader's singers of that name.
        {u"Milonga Sur"_s,
         u"Ramón Ejemplo"_s,
         {u"Pedro Barítono"_s, u"Juan Tenor"_s},
         u"milonga"_s,
         u"Milonga"_s,
         u"1941-05"_s,
         1941,
         {}},
        // " & " splits; the minority spelling takes the most frequent one; blank date; "Tbc"
        // is no alternative title.
        {u"Noche De Prueba"_s,
         u"Ramón Ejemplo"_s,
         {u"Pedro Barítono"_s, u"Juan Tenor"_s},
         u"tango"_s,
         u"Tango"_s,
         {},
         std::nullopt,
         {}},
        // The orchestra sits in the Singer column and the singer in the Orchestra column.
        {u"Tango Cambiado"_s,
         u"Ramón Ejemplo"_s,
         {u"Ana Solista"_s},
         u"tango"_s,
         u"Tango"_s,
         u"1955"_s,
         1955,
         {}},
        // An orchestra credited as singer is no singer.
        {u"Solo Orquesta"_s, u"Ramón Ejemplo"_s, {}, u"tango"_s, u"Tango"_s, u"1956"_s, 1956, {}},
        // The choir is no singer; a concert form is a sub-genre without a dance genre; an
        // unreadable date is dropped.
        {u"Preludio Uno"_s,
         u"Ramón Ejemplo"_s,
         {u"Ana Solista"_s},
         {},
         u"Preludio"_s,
         {},
         std::nullopt,
         {}},
        // "Ramón Ejemplo con cuerdas" leads Ramón Ejemplo's orchestra; a named spoken part is
        // its speaker; blank genre.
        {u"Ciudad de Prueba"_s,
         u"Ramón Ejemplo"_s,
         {u"Juan Tenor"_s, u"Lito Recitador"_s},
         {},
         {},
         u"1970-07-11"_s,
         1970,
         {}},
        {u"Título\nen dos líneas"_s,
         u"Ramón Ejemplo"_s,
         {},
         u"tango"_s,
         u"Tango"_s,
         u"1951"_s,
         1951,
         {}},
        // February has no 30th; a blank singer is instrumental.
        {u"Fecha Imposible"_s, u"Ramón Ejemplo"_s, {}, u"vals"_s, u"Vals"_s, {}, std::nullopt, {}},
    };

    ASSERT_EQ(records.size(), cases.size());
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        const Record& r = records[k];
        SCOPED_TRACE(c.title.toStdString());
        EXPECT_EQ(r.id, qint64(k + 1));
        EXPECT_EQ(r.title, c.title);
        EXPECT_EQ(r.orchestra, c.orchestra);
        EXPECT_EQ(r.singers, c.singers);
        EXPECT_EQ(r.genre, c.genre);
        EXPECT_EQ(r.sub_genre, c.sub_genre);
        EXPECT_EQ(r.date, c.date);
        EXPECT_EQ(r.year, c.year);
        EXPECT_EQ(r.alt_title_norm, c.alt_title_norm);
        EXPECT_FALSE(r.duration_s.has_value());
    }
}

TEST(StoreCompiler, ReportsRowsItCannotUseWithFileAndLine)
{
    const Built built;
    const QString file = u"Ramon Ejemplo.csv"_s;
    const std::vector<SourceIssue> expected = {
        {file, 8, true, u"placeholder title"_s, u"TBC"_s},
        {file, 9, false, u"unreadable date"_s, u"sometime 1950"_s},
        {file, 11, true, u"wrong number of fields"_s, u"5 instead of 8"_s},
        // The title of the row before spans lines 12 and 13.
        {file, 14, true, u"no bandleader"_s, {}},
        {file, 15, true, u"no title"_s, {}},
        {file, 16, false, u"unreadable date"_s, u"2/30/1953"_s},
    };
    EXPECT_EQ(built.summary.issues, expected);
    EXPECT_EQ(built.summary.files_read, 2);
    EXPECT_EQ(built.summary.rows_read, 16);
    EXPECT_EQ(built.summary.rows_written, 12);
}

TEST(StoreCompiler, WritesLexiconsMostFrequentNameAndSpellingFirst)
{
    const Built built;
    const QStringList titles = names_in(built.path(u"source/title.csv"_s), u"title"_s);
    // Three rows share the name; two spell it this way.
    ASSERT_GE(titles.size(), 2);
    EXPECT_EQ(titles.mid(0, 2), (QStringList{u"Noche de Prueba"_s, u"Noche De Prueba"_s}));
    EXPECT_TRUE(titles.contains(u"Valsecito"_s));
    EXPECT_TRUE(titles.contains(u"Vals Ensayado"_s));
    EXPECT_FALSE(titles.contains(u"TBC"_s));

    // Credited ensembles join the leaders; a person, a guest's credit or a bare "Cuarteto" do
    // not. Equal counts go by name.
    EXPECT_EQ(
        names_in(built.path(u"source/orchestra.csv"_s), u"orchestra"_s),
        (QStringList{u"Ramón Ejemplo"_s, u"Orquesta Típica Ramón Ejemplo"_s, u"Lucía Prueba"_s,
                     u"Lucía Prueba y su Orquesta Típica"_s, u"Quinteto Pirulo"_s}));
    EXPECT_EQ(
        names_in(built.path(u"source/singer.csv"_s), u"singer"_s),
        (QStringList{u"Juan Tenor"_s, u"Pedro Barítono"_s, u"Ana Solista"_s, u"Lito Recitador"_s}));
    EXPECT_EQ(bytes_of(built.path(u"source/exceptions.csv"_s)),
              QByteArray("title;artist;action;payload\n"));
    const QByteArray singer_file = bytes_of(built.path(u"source/singer.csv"_s));
    EXPECT_TRUE(singer_file.startsWith("singer\nJuan Tenor\n")) << singer_file.toStdString();
}

TEST(StoreCompiler, StoreHasTheWholeSchemaAndItsNameTables)
{
    const Built built;
    SQLite::Database db(built.path(u"recordings.db"_s).toStdString());

    std::set<std::string> objects;
    SQLite::Statement schema(db, "SELECT name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%'");
    while (schema.executeStep())
        objects.insert(schema.getColumn(0).getString());
    const std::set<std::string> expected = {
        "performances",           "ix_perf_title_norm",
        "ix_perf_orch_norm",      "ix_perf_search_key",
        "ix_perf_genre",          "ix_perf_year",
        "ix_perf_alt_title_norm", "orchestras",
        "ix_orch_name_norm",      "singers",
        "ix_singer_name_norm",
    };
    EXPECT_EQ(objects, expected);

    const auto names = [&](const char* sql) {
        QStringList rows;
        SQLite::Statement query(db, sql);
        while (query.executeStep())
            rows.append(QString::fromStdString(query.getColumn(0).getString() + "|" +
                                               query.getColumn(1).getString() + "|" +
                                               query.getColumn(2).getString()));
        return rows;
    };
    EXPECT_EQ(names("SELECT id, name, name_normalized FROM orchestras ORDER BY id"),
              (QStringList{u"1|Lucía Prueba|lucia prueba"_s, u"2|Ramón Ejemplo|ramon ejemplo"_s}));
    EXPECT_EQ(
        names("SELECT id, name, name_normalized FROM singers ORDER BY id"),
        (QStringList{u"1|Ana Solista|ana solista"_s, u"2|Juan Tenor|juan tenor"_s,
                     u"3|Lito Recitador|lito recitador"_s, u"4|Pedro Barítono|pedro baritono"_s}));

    SQLite::Statement row(db, "SELECT singers, singers_normalized, search_key, length, alt_title "
                              "FROM performances WHERE id = ?");
    row.bind(1, 4);
    ASSERT_TRUE(row.executeStep());
    EXPECT_EQ(row.getColumn(0).getString(), "[\"Juan Tenor\",\"Pedro Barítono\"]");
    EXPECT_EQ(row.getColumn(1).getString(), "juan tenor pedro baritono");
    EXPECT_EQ(row.getColumn(2).getString(),
              "vals del ensayo ramon ejemplo juan tenor pedro baritono 1940");
    EXPECT_TRUE(row.getColumn(3).isNull());
    EXPECT_EQ(row.getColumn(4).getString(), "Valsecito");
    row.reset();
    row.bind(1, 1); // instrumental: no singers at all
    ASSERT_TRUE(row.executeStep());
    EXPECT_TRUE(row.getColumn(0).isNull());
    EXPECT_TRUE(row.getColumn(1).isNull());
}

TEST(StoreCompiler, SameInputGivesByteIdenticalFiles)
{
    const Built first;
    const Built second;
    // A rebuild over earlier output replaces it with the same bytes.
    build_store(FIXTURE, first.dir.path());
    for (const QString& name : OUTPUTS) {
        SCOPED_TRACE(name.toStdString());
        const QByteArray bytes = bytes_of(first.path(name));
        EXPECT_FALSE(bytes.isEmpty());
        EXPECT_EQ(bytes, bytes_of(second.path(name)));
    }
}

TEST(StoreCompiler, EncryptedOutputReadsLikeThePlainOne)
{
    const Built plain;
    const Built sealed(StoreBuildOptions{true});
    for (const QString& name : OUTPUTS) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(soravel::metadata::is_encrypted(bytes_of(sealed.path(name))));
        EXPECT_EQ(soravel::metadata::read_asset_bytes(sealed.path(name)),
                  bytes_of(plain.path(name)));
    }
    const auto records = soravel::metadata::load_records(sealed.path(u"recordings.db"_s));
    ASSERT_EQ(records.size(), 12u);
    EXPECT_EQ(records.back().title, u"Fecha Imposible"_s);
}

TEST(StoreCompiler, RefusesSourcesItCannotCompile)
{
    const QByteArray header = "Bandleader,Orchestra,Date,Title,AltTitle,Genre,Singer\n";
    struct Case {
        const char* name;
        QByteArray content; // empty: the folder holds no discography at all
        std::string message;
    };
    const std::vector<Case> cases = {
        {"no discography", {}, "no discography"},
        {"missing column", "Bandleader,Orchestra,Date,Title,AltTitle,Genre\nA,B,1940,T,,Tango\n",
         "Leader.csv has no column Singer"},
        {"not UTF-8", header + "A,B,1940,Caf\xe9,,Tango,\n", "Leader.csv is not valid UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir source;
        QTemporaryDir out;
        if (!c.content.isEmpty())
            write_bytes(source.filePath(u"Leader.csv"_s), c.content);
        try {
            build_store(source.path(), out.path());
            ADD_FAILURE() << "no error";
        } catch (const soravel::Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        EXPECT_FALSE(QFile::exists(out.filePath(u"recordings.db"_s)));
    }
}

TEST(StoreCompiler, SourcesWithoutAUsableRowLeaveThePreviousStore)
{
    const QByteArray header = "Bandleader,Orchestra,Date,Title,AltTitle,Genre,Singer\n";
    struct Case {
        const char* name;
        QByteArray content;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"a header only", header, "0 rows read"},
        {"only rows it skips", header + "A,B,1940,TBC,,Tango,\n,B,1941,Noche,,Tango,\n",
         "2 rows read, none usable; the first problem: Leader.csv:2 placeholder title"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // What an earlier build left, and the application is using.
        Built previous;
        std::map<QString, QByteArray> before;
        for (const QString& name : OUTPUTS)
            before[name] = bytes_of(previous.path(name));
        QTemporaryDir source;
        write_bytes(source.filePath(u"Leader.csv"_s), c.content);
        try {
            build_store(source.path(), previous.dir.path());
            ADD_FAILURE() << "an empty store was written";
        } catch (const soravel::Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        for (const QString& name : OUTPUTS)
            EXPECT_EQ(bytes_of(previous.path(name)), before[name]) << name.toStdString();
    }
}

TEST(SourceDate, ReadsEveryDateFormOfTheDiscographies)
{
    struct Case {
        const char* cell;
        SlashDateOrder order;
        std::optional<SourceDate> expected;
    };
    const auto date = [](const char* text, int year) {
        return std::optional<SourceDate>(SourceDate{QString::fromUtf8(text), year});
    };
    constexpr auto M = SlashDateOrder::MonthFirst;
    constexpr auto D = SlashDateOrder::DayFirst;
    const std::vector<Case> cases = {
        {"11/26/1928", M, date("1928-11-26", 1928)},
        {"3/4/1951", M, date("1951-03-04", 1951)},
        {"3/4/1951", D, date("1951-04-03", 1951)},
        {"2/29/1940", M, date("1940-02-29", 1940)},
        {"2/29/1941", M, std::nullopt},
        {"26/11/1928", M, std::nullopt},
        {"1935", M, date("1935", 1935)},
        {"1935-07", M, date("1935-07", 1935)},
        {"1935-13", M, std::nullopt},
        {"1935-07-19", M, date("1935-07-19", 1935)},
        {"22-23/11/1974", M, date("1974-11", 1974)},
        {"23-22/11/1974", M, std::nullopt},
        {"septiembre 1956", M, date("1956-09", 1956)},
        {"Setiembre 1956", M, date("1956-09", 1956)},
        {"september 1956", M, std::nullopt},
        {"  ", M, SourceDate{}},
        {"c. 1940", M, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cell);
        const std::optional<SourceDate> got = parse_source_date(QString::fromUtf8(c.cell), c.order);
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_EQ(got->date, c.expected->date);
            EXPECT_EQ(got->year, c.expected->year);
        }
    }
}

TEST(SourceDate, ReadsAFileDayFirstOnlyWhenItsDatesProveIt)
{
    struct Case {
        const char* name;
        QStringList cells;
        SlashDateOrder expected;
    };
    const std::vector<Case> cases = {
        {"day above 12", {u"1926"_s, u"3/2/1927"_s, u"17/2/1927"_s}, SlashDateOrder::DayFirst},
        {"day above 12 in second place",
         {u"3/2/1927"_s, u"2/17/1927"_s},
         SlashDateOrder::MonthFirst},
        {"nothing proves it", {u"3/2/1927"_s, u"1930"_s, {}}, SlashDateOrder::MonthFirst},
        // Evidence both ways: the file's own order cannot be told, so the usual one stays and
        // the impossible dates are reported.
        {"mixed", {u"17/2/1927"_s, u"2/17/1927"_s}, SlashDateOrder::MonthFirst},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(slash_date_order(c.cells), c.expected);
    }
}

} // namespace
