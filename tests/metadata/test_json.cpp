#include "metadata/json.h"

#include "printers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace soravel::metadata {
namespace {

QByteArray one_line(const JsonValue& v)
{
    return write_json(v);
}

TEST(JsonWrite, RealsAreShortestAndReadBackExactly)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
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
        if (!std::isfinite(c.value))
            continue;
        const auto back = parse_json(text);
        ASSERT_TRUE(back);
        ASSERT_EQ(back->kind(), JsonValue::Kind::Real);
        const double read = back->to_double();
        EXPECT_EQ(std::memcmp(&read, &c.value, sizeof read), 0) << read;
    }
}

TEST(JsonWrite, Strings)
{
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
        EXPECT_EQ(back->to_string(), c.value);
    }
}

TEST(JsonWrite, Layouts)
{
    const JsonValue value = JsonValue::Object{
        {QStringLiteral("b"), JsonValue::Array{1, 2.5, JsonValue(), true}},
        {QStringLiteral("a"), JsonValue::Object{}},
        {QStringLiteral("c"), JsonValue::Array{}},
        {QStringLiteral("d"), JsonValue::Object{{QStringLiteral("x"), QStringLiteral("y")}}},
    };
    EXPECT_EQ(write_json(value),
              QByteArray(R"({"b":[1,2.5,null,true],"a":{},"c":[],"d":{"x":"y"}})"));
    JsonWriteOptions spaced;
    spaced.spaced = true;
    EXPECT_EQ(write_json(value, spaced),
              QByteArray(R"({"b": [1, 2.5, null, true], "a": {}, "c": [], "d": {"x": "y"}})"));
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
  }
})"));
    EXPECT_EQ(parse_json(write_json(value, indented)), value);
}

TEST(JsonParse, Valid)
{
    const struct Case {
        const char* text;
        JsonValue value;
    } cases[] = {
        {"null", JsonValue()},
        {" true ", true},
        {"false", false},
        {"0", 0},
        {"-0", 0},
        {"42", 42},
        {"-9223372036854775808", std::numeric_limits<qint64>::min()},
        {"9223372036854775808", 9223372036854775808.0},
        {"1.0", 1.0},
        {"1e2", 100.0},
        {"-1.5E-2", -0.015},
        {R"("a\/b\u00e9\ud834\udd1e")", QStringLiteral("a/bé𝄞")},
        {"\"\xC3\xA9\"", QStringLiteral("é")},
        {"\t[ 1 ,\n[] , {} ]\r\n", JsonValue::Array{1, JsonValue::Array{}, JsonValue::Object{}}},
        // Key order and repeated keys are kept as written.
        {R"({"z":1,"a":2,"z":3})", JsonValue::Object{{QStringLiteral("z"), 1},
                                                     {QStringLiteral("a"), 2},
                                                     {QStringLiteral("z"), 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = parse_json(QByteArray(c.text));
        ASSERT_TRUE(parsed);
        EXPECT_EQ(*parsed, c.value);
    }
}

TEST(JsonParse, Invalid)
{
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
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parse_json(QByteArray(text)));
    }
}

TEST(JsonParse, NestingIsBounded)
{
    const auto nested = [](int depth) -> QByteArray {
        return QByteArray(depth, '[') + QByteArray(depth, ']');
    };
    EXPECT_TRUE(parse_json(nested(512)));
    EXPECT_FALSE(parse_json(nested(513)));
    EXPECT_FALSE(parse_json(QByteArray(100000, '[')));
}

TEST(JsonValue, AccessorsAndBuilding)
{
    JsonValue object;
    object.insert(QStringLiteral("n"), 3);
    object.insert(QStringLiteral("s"), QStringLiteral("x"));
    ASSERT_TRUE(object.is_object());
    ASSERT_TRUE(object.find(QLatin1String("n")));
    EXPECT_EQ(object.find(QLatin1String("n"))->to_integer(), 3);
    EXPECT_EQ(object.find(QStringLiteral("n"))->to_double(), 3.0);
    EXPECT_EQ(object.find(u"missing"), nullptr);
    // Wrong-kind access answers neutral values instead of failing.
    EXPECT_EQ(object.find(u"s")->to_integer(), 0);
    EXPECT_TRUE(object.find(u"n")->to_string().isEmpty());
    EXPECT_TRUE(object.to_array().empty());

    JsonValue array;
    array.append(1);
    array.append(JsonValue());
    EXPECT_EQ(array, (JsonValue::Array{1, JsonValue()}));
    EXPECT_EQ(array.find(u"n"), nullptr);
    // The integer 1 and the real 1.0 are different values.
    EXPECT_NE(JsonValue(1), JsonValue(1.0));
}

} // namespace
} // namespace soravel::metadata
