/*
 * Pins down the CSV rules shared by parse_csv, csv_line and parse_csv_table, mostly with tables of
 * input and expected output. The reader cases settle what ends a row, where a quote has meaning
 * and which lines vanish. The writer cases compare the exact line and then pass it back through
 * parse_csv, so the two sides must agree. The last test works one level up, on a table whose first
 * row is the header and whose cells are found by column name.
 */
#include "metadata/csv.h"

#include <gtest/gtest.h>

using namespace soravel::metadata;
using namespace Qt::StringLiterals;

namespace {

// Gives the nested braces of the case tables a definite type. rows({}) is a table without rows,
// while rows({{u""_s}}) has one row with one empty field.
std::vector<QStringList> rows(std::initializer_list<QStringList> list)
{
    return std::vector<QStringList>(list);
}

// Square brackets enclose a row and angle brackets a field, so the row "a", "" prints as [<a><>]
// and a table without rows prints as nothing.
std::string show(const std::vector<QStringList>& table)
{
    std::string out;
    for (const QStringList& row : table) {
        out += "[";
        for (const QString& field : row)
            out += "<" + field.toStdString() + ">";
        out += "]";
    }
    return out;
}

} // namespace

TEST(Csv, ParsesQuotingLineEndsAndEmptyLines)
{
    // Expected value for the case whose text is four quotes: the outer two enclose the field and
    // the doubled pair inside stands for one.
    const QString q = QStringLiteral("\"");
    // A delimiter or a quote is enough to make a line a row: ";;" gives three empty fields and a
    // quoted empty field gives one, but a line with nothing on it gives no row.
    const struct Case {
        const char* what;
        QString text;
        QChar delimiter;
        std::vector<QStringList> expected;
    } cases[] = {
        {"plain rows", QStringLiteral("a;b;c\n1;2;3\n"), u';',
         rows({{u"a"_s, u"b"_s, u"c"_s}, {u"1"_s, u"2"_s, u"3"_s}})},
        {"no final line break", QStringLiteral("a;b\n1;2"), u';',
         rows({{u"a"_s, u"b"_s}, {u"1"_s, u"2"_s}})},
        {"CRLF", QStringLiteral("a;b\r\n1;2\r\n"), u';',
         rows({{u"a"_s, u"b"_s}, {u"1"_s, u"2"_s}})},
        {"lone CR", QStringLiteral("a\rb"), u';', rows({{u"a"_s}, {u"b"_s}})},
        {"delimiter inside quotes", QStringLiteral("\"a;b\";c"), u';', rows({{u"a;b"_s, u"c"_s}})},
        {"doubled quotes", QStringLiteral("\"say \"\"hi\"\"\";x"), u';',
         rows({{u"say \"hi\""_s, u"x"_s}})},
        {"only a quote", QStringLiteral("\"\"\"\""), u';', rows({{q}})},
        {"line breaks inside quotes kept as written", QStringLiteral("\"l1\r\nl2\nl3\";x\r\ny"),
         u';', rows({{u"l1\r\nl2\nl3"_s, u"x"_s}, {u"y"_s}})},
        {"byte-order mark dropped", QStringLiteral("\uFEFFtitle;n\nA;1\n"), u';',
         rows({{u"title"_s, u"n"_s}, {u"A"_s, u"1"_s}})},
        {"empty fields", QStringLiteral(";;\n"), u';', rows({{u""_s, u""_s, u""_s}})},
        {"trailing delimiter", QStringLiteral("a;"), u';', rows({{u"a"_s, u""_s}})},
        {"quoted empty field is a row", QStringLiteral("\"\"\n"), u';', rows({{u""_s}})},
        {"empty lines give no rows", QStringLiteral("a\n\nb\r\n\r\n\n"), u';',
         rows({{u"a"_s}, {u"b"_s}})},
        {"other delimiter", QStringLiteral("a,b;c,\"d,e\""), u',',
         rows({{u"a"_s, u"b;c"_s, u"d,e"_s}})},
        {"quote inside an unquoted field is text", QStringLiteral("ab\"c;d"), u';',
         rows({{u"ab\"c"_s, u"d"_s}})},
        {"text after a closing quote joins the field", QStringLiteral("\"a\"b;c"), u';',
         rows({{u"ab"_s, u"c"_s}})},
        {"unterminated quote runs to the end", QStringLiteral("\"abc;d\ne"), u';',
         rows({{u"abc;d\ne"_s}})},
        {"spaces are kept", QStringLiteral(" a ; b "), u';', rows({{u" a "_s, u" b "_s}})},
        {"empty text", QString(), u';', rows({})},
        {"only a byte-order mark", QStringLiteral("\uFEFF"), u';', rows({})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto parsed = parse_csv(c.text, c.delimiter);
        EXPECT_EQ(parsed, c.expected) << show(parsed);
    }
}

TEST(Csv, WrittenLinesReadBackUnchanged)
{
    // A field is quoted only if it holds the delimiter, a quote or a line break. The exception is
    // a row of one empty field: written bare it would be an empty line, which reads back as no
    // row. Two empty fields need no quotes, because the delimiter between them already makes the
    // row.
    const struct Case {
        QStringList fields;
        QString line;
    } cases[] = {
        {{u"a"_s, u"b"_s}, QStringLiteral("a;b")},
        {{u"a;b"_s, u"c\"d"_s, u"e"_s}, QStringLiteral("\"a;b\";\"c\"\"d\";e")},
        {{u"two\nlines"_s, u"cr\rlf"_s}, QStringLiteral("\"two\nlines\";\"cr\rlf\"")},
        {{u""_s, u""_s}, QStringLiteral(";")},
        {{u""_s}, QStringLiteral("\"\"")},
        {{u" padded "_s, u"Juan D’Arienzo"_s}, QStringLiteral(" padded ;Juan D’Arienzo")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        const QString line = csv_line(c.fields);
        EXPECT_EQ(line, c.line);
        // No delimiter is passed here, so the defaults of parse_csv and csv_line have to match.
        // The added CRLF must end the row without joining the last field.
        EXPECT_EQ(parse_csv(line + QStringLiteral("\r\n")), rows({c.fields}));
    }
    // The delimiter decides what needs quotes.
    EXPECT_EQ(csv_line({u"a;b"_s, u"c,d"_s}, u','), QStringLiteral("a;b,\"c,d\""));
}

TEST(Csv, TableLooksUpColumnsByHeader)
{
    const CsvTable table = parse_csv_table(
        QStringLiteral("\uFEFFcount;title;note\r\n12;Gallo ciego;x\r\n3\r\n;;\r\n"));
    EXPECT_EQ(table.header, QStringList({u"count"_s, u"title"_s, u"note"_s}));
    // Short rows and rows of bare delimiters are kept. The test stops here on a wrong count
    // because the rows are indexed below.
    ASSERT_EQ(table.rows.size(), 3u);
    const int title = table.column(QStringLiteral("title"));
    EXPECT_EQ(title, 1);
    EXPECT_EQ(table.column(QStringLiteral("singer")), -1);
    EXPECT_EQ(CsvTable::cell(table.rows[0], title), QStringLiteral("Gallo ciego"));
    EXPECT_EQ(CsvTable::cell(table.rows[1], title), std::nullopt); // short row
    // An optional without a value never equals QString(), so this separates an empty cell from an
    // absent one.
    EXPECT_EQ(CsvTable::cell(table.rows[2], title), QString());    // present but empty
    // The -1 that column() gives for an unknown header can go straight into cell().
    EXPECT_EQ(CsvTable::cell(table.rows[0], -1), std::nullopt);

    const CsvTable empty = parse_csv_table(QString());
    EXPECT_TRUE(empty.header.isEmpty());
    EXPECT_TRUE(empty.rows.empty());
}
