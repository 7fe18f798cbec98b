/*
 * Pins the JSON writer and reader against each other: most written values are parsed again and
 * must come back unchanged, down to the bits of a real. Separate tables fix the exact output
 * bytes, the inputs the reader must refuse, and the neutral answers of the accessors when a value
 * has the wrong kind. The last tests build on both halves, reading and writing the singer lists
 * kept as JSON text in a cell. A failed parse shows as an empty result, so the tests check for one
 * before they use the value.
 */
#include "metadata/json.h"

#include "printers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace soravel::metadata {
namespace {

// Passing a double here converts it to a JSON real, which is what keeps 71.0 from being written as
// the integer 71.
QByteArray one_line(const Json& v)
{
    return write_json(v);
}

TEST(JsonWrite, RealsAreShortestAndReadBackExactly)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Plain notation covers magnitudes from 1e-4 up to, but not including, 1e16; beyond that an
    // exponent of at least two digits is used. Whole reals keep a ".0" in plain notation so that
    // they are read back as reals.
    const struct Case {
        double value;
        const char* text;
    } cases[] = {
        {71.0, "71.0"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {0.812, "0.812"},
        {-2.5, "-2.5"},
        {0.1 + 0.2, "0.30000000000000004"},
        {123456789.125, "123456789.125"},
        {1e-4, "0.0001"},
        {1.5e-4, "0.00015"},
        {1e-5, "1e-05"},
        {1.5e-7, "1.5e-07"},
        {9999999999999998.0, "9999999999999998.0"},
        {1e16, "1e+16"},
        {1.25e100, "1.25e+100"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {nan, "null"},
        {inf, "null"},
        {-inf, "null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const QByteArray text = one_line(c.value);
        EXPECT_EQ(text, QByteArray(c.text));
        // NaN and the infinities have no JSON form and are written as null, so there is no number
        // to read back.
        if (!std::isfinite(c.value))
            continue;
        const auto back = parse_json(text);
        ASSERT_TRUE(back);
        ASSERT_TRUE(back->is_number_float());
        const double read = back->get<double>();
        // Compares bits because == holds 0.0 and -0.0 equal and would miss a lost sign.
        EXPECT_EQ(std::memcmp(&read, &c.value, sizeof read), 0) << read;
    }
}

TEST(JsonWrite, Strings)
{
    // A character above U+FFFF needs two escapes in ASCII-only output. For U+1D11E, subtracting
    // 0x10000 leaves 0xD11E; its upper bits 0x34 give d834 and its lower ten bits 0x11E give dd1e.
    const struct Case {
        const char* name;
        QString value;
        bool ascii_only;
        const char* text;
    } cases[] = {
        {"plain", QStringLiteral("Poema"), false, R"("Poema")"},
        {"quote and backslash", QStringLiteral(R"(a"b\c)"), false, R"("a\"b\\c")"},
        {"short escapes", QStringLiteral("\n\r\t\b\f"), false, R"("\n\r\t\b\f")"},
        {"other control characters", QString(QChar(1)) + QChar(0x1f), false, R"("\u0001\u001f")"},
        {"slash kept", QStringLiteral("1942/05"), false, R"("1942/05")"},
        {"non-ASCII as UTF-8", QStringLiteral("Canción →"), false,
         "\"Canci\xC3\xB3n \xE2\x86\x92\""},
        {"non-ASCII escaped", QStringLiteral("Canción"), true, R"("Canci\u00f3n")"},
        {"astral escaped as a pair", QStringLiteral("𝄞"), true, R"("\ud834\udd1e")"},
        {"DEL escaped only when ASCII-only", QString(QChar(0x7f)), true, R"("\u007f")"},
        {"DEL raw", QString(QChar(0x7f)), false, "\"\x7f\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JsonWriteOptions options;
        options.ascii_only = c.ascii_only;
        const QByteArray text = write_json(c.value, options);
        EXPECT_EQ(text, QByteArray(c.text));
        const auto back = parse_json(text);
        ASSERT_TRUE(back);
        // Escaped or raw, both forms must decode to the same text, so ascii_only changes the bytes
        // but not the meaning.
        EXPECT_EQ(json_text(*back), c.value);
    }
}

TEST(JsonWrite, Layouts)
{
    // The keys are deliberately out of alphabetical order to show that insertion order survives,
    // and the last number is the largest unsigned 64-bit value, which a signed integer could not
    // hold.
    const Json value = Json::object({
        {"b", Json::array({1, 2.5, nullptr, true})},
        {"a", Json::object()},
        {"c", Json::array()},
        {"d", Json::object({{"x", "y"}})},
        {"e", 18446744073709551615ULL},
    });
    EXPECT_EQ(
        write_json(value),
        QByteArray(
            R"({"b":[1,2.5,null,true],"a":{},"c":[],"d":{"x":"y"},"e":18446744073709551615})"));
    JsonWriteOptions spaced;
    spaced.spaced = true;
    EXPECT_EQ(write_json(value, spaced),
              QByteArray(R"({"b": [1, 2.5, null, true], "a": {}, "c": [], "d": {"x": "y"}, )"
                         R"("e": 18446744073709551615})"));
    // Indentation puts each element on its own line, but empty containers stay closed on one line,
    // and there is no newline after the final brace.
    JsonWriteOptions indented;
    indented.indent = 2;
    EXPECT_EQ(write_json(value, indented), QByteArray(R"({
  "b": [
    1,
    2.5,
    null,
    true
  ],
  "a": {},
  "c": [],
  "d": {
    "x": "y"
  },
  "e": 18446744073709551615
})"));
    EXPECT_EQ(parse_json(write_json(value, indented)), value);
}

TEST(JsonParse, Valid)
{
    // Integers stay exact up to the unsigned 64-bit maximum; one more, 18446744073709551616, no
    // longer fits and becomes a real. A leading UTF-8 byte order mark is skipped, and white space
    // around the value is allowed.
    const struct Case {
        const char* text;
        Json value;
    } cases[] = {
        {"null", Json()},
        {" true ", true},
        {"false", false},
        {"0", 0},
        {"-0", 0},
        {"42", 42},
        {"-9223372036854775808", std::numeric_limits<qint64>::min()},
        {"18446744073709551615", std::numeric_limits<quint64>::max()},
        {"18446744073709551616", 18446744073709551616.0},
        {"1.0", 1.0},
        {"1e2", 100.0},
        {"-1.5E-2", -0.015},
        {R"("a\/b\u00e9\ud834\udd1e")", QStringLiteral("a/bé𝄞")},
        {"\"\xC3\xA9\"", QStringLiteral("é")},
        {"\t[ 1 ,\n[] , {} ]\r\n", Json::array({1, Json::array(), Json::object()})},
        {"\xEF\xBB\xBF[]", Json::array()},
        // Key order is kept as written; a repeated key keeps its place and takes the last value.
        {R"({"z":1,"a":2,"z":3})", Json::object({{"z", 3}, {"a", 2}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = parse_json(QByteArray(c.text));
        ASSERT_TRUE(parsed);
        EXPECT_EQ(*parsed, c.value);
        // Equality alone is not enough, because the library compares numbers by value and holds 1
        // and 1.0 equal.
        EXPECT_EQ(parsed->is_number_float(), c.value.is_number_float());
    }
}

TEST(JsonParse, Invalid)
{
    // Near misses of valid JSON: trailing commas, leading zeros, comments, a second value after
    // the first. Some are well formed yet have no usable value: 1e400 exceeds the range of a
    // double, and half a surrogate pair names no character.
    const char* cases[] = {
        "",
        " ",
        "{",
        "[1,]",
        R"({"a":1,})",
        "[1 2]",
        R"({"a" 1})",
        "{a:1}",
        "'a'",
        "01",
        "1.",
        ".5",
        "+1",
        "-",
        "1e",
        "1e400",
        "NaN",
        "tru",
        "nul",
        "\"a",
        R"("\x")",
        R"("\u12")",
        "\"tab\there\"",
        "[1] 2",
        "\"\xFF\"",
        R"("\ud834")",
        R"("\udd1e\ud834")",
        "// note\n[]",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parse_json(QByteArray(text)));
    }
}

TEST(JsonParse, NestingIsBounded)
{
    // Builds balanced empty arrays, so depth 2 gives "[[]]" and the depth is the only thing that
    // can make the parse fail.
    const auto nested = [](int depth) -> QByteArray {
        return QByteArray(depth, '[') + QByteArray(depth, ']');
    };
    EXPECT_TRUE(parse_json(nested(512)));
    EXPECT_FALSE(parse_json(nested(513)));
    // Far past the limit and never closed: this must end as an ordinary failed parse and not use
    // up the stack through recursion.
    EXPECT_FALSE(parse_json(QByteArray(100000, '[')));
}

TEST(JsonAccess, WrongKindsAnswerNeutralValues)
{
    // 1ULL << 63 is 9223372036854775808, one more than the largest signed 64-bit integer.
    const Json object = Json::object({{"n", 3}, {"s", "x"}, {"r", 3.0}, {"big", 1ULL << 63}});
    // Asserted because the next line dereferences the pointer, and a missing member answers null.
    ASSERT_TRUE(json_member(object, "n"));
    EXPECT_EQ(json_integer(*json_member(object, "n")), 3);
    EXPECT_EQ(json_member(object, "missing"), nullptr);
    EXPECT_EQ(json_member(Json::array({1}), "n"), nullptr);
    EXPECT_EQ(json_text(*json_member(object, "s")), QStringLiteral("x"));
    // A number is not converted to text: the answer is empty and not "3".
    EXPECT_TRUE(json_text(*json_member(object, "n")).isEmpty());
    // A real is no integer even when whole, nor is a count beyond 64 signed bits.
    EXPECT_EQ(json_integer(*json_member(object, "r")), std::nullopt);
    EXPECT_EQ(json_integer(*json_member(object, "big")), std::nullopt);
    EXPECT_EQ(json_integer(*json_member(object, "s")), std::nullopt);
    // The integer 1 and the real 1.0 are written differently.
    EXPECT_EQ(write_json(Json::array({1, 1.0})), QByteArray("[1,1.0]"));
}

TEST(SingersJson, OneReaderForEveryCell)
{
    // Returns an optional that holds a list even for names({}), so "read, but no names" stays
    // distinct from none, which means the cell could not be read.
    const auto names = [](std::initializer_list<const char*> list) {
        QStringList out;
        for (const char* name : list)
            out.append(QString::fromUtf8(name));
        return std::optional<QStringList>(out);
    };
    const std::optional<QStringList> none;
    // The two readers differ only when a valid array holds something that is not a string. With
    // ["Roberto Maida", 1935, null] the first keeps the one name and the second rejects the whole
    // cell; for broken JSON or a value that is no array both give none.
    const struct Case {
        const char* what;
        QString cell;
        std::optional<QStringList> skipping; // session and learning-store readers
        std::optional<QStringList> refusing; // importers and the recordings store
    } cases[] = {
        {"blank", QString(), names({}), names({})},
        {"spaces", QStringLiteral("  \n"), names({}), names({})},
        {"empty array", QStringLiteral("[]"), names({}), names({})},
        {"compact", QStringLiteral(R"(["Roberto Maida","Ángel Vargas"])"),
         names({"Roberto Maida", "Ángel Vargas"}), names({"Roberto Maida", "Ángel Vargas"})},
        {"session form, escaped and spaced",
         QStringLiteral(R"(["\u00c1ngel Vargas", "Ra\u00fal \"Tito\" Ber\u00f3n"])"),
         names({"Ángel Vargas", "Raúl \"Tito\" Berón"}),
         names({"Ángel Vargas", "Raúl \"Tito\" Berón"})},
        {"empty name kept", QStringLiteral(R"([""])"), names({""}), names({""})},
        {"a number among names", QStringLiteral(R"(["Roberto Maida", 1935, null])"),
         names({"Roberto Maida"}), none},
        {"a nested list", QStringLiteral(R"([["Roberto Maida"]])"), names({}), none},
        {"not JSON", QStringLiteral("not json"), none, none},
        {"unfinished", QStringLiteral(R"(["Roberto Maida")"), none, none},
        {"a bare name", QStringLiteral(R"("Roberto Maida")"), none, none},
        {"an object", QStringLiteral(R"({"name":"Roberto Maida"})"), none, none},
        {"null", QStringLiteral("null"), none, none},
        {"trailing text", QStringLiteral(R"(["a"] x)"), none, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(parse_singers_json(c.cell), c.skipping);
        EXPECT_EQ(parse_singers_json(c.cell, NonNameItems::Refuse), c.refusing);
    }
}

TEST(SingersJson, WrittenFormsReadBack)
{
    // The second name packs in what a writer has to escape or could damage: a quote, a backslash,
    // a slash, a character beyond U+FFFF and a newline.
    const QStringList singers{QStringLiteral("Ángel Vargas"), QStringLiteral("a\"b\\c/𝄞\n")};
    JsonWriteOptions session;
    session.spaced = true;
    session.ascii_only = true;
    for (const JsonWriteOptions& options : {JsonWriteOptions{}, session}) {
        const QByteArray text = write_json(json_names(singers), options);
        SCOPED_TRACE(text.toStdString());
        // An unreadable cell would give an empty optional, which never equals a list, so this one
        // comparison also covers a failed parse.
        EXPECT_EQ(parse_singers_json(QString::fromUtf8(text)), singers);
    }
}

} // namespace
} // namespace soravel::metadata
