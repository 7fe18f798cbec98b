#include "metadata/duration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace soravel::metadata {
namespace {

TEST(ParseDuration, Text)
{
    const struct {
        const char* text;
        std::optional<int> seconds;
    } cases[] = {
        {"2:43", 163},
        {" 2:43 ", 163},
        {"0:00", 0},
        {"100:00", 6000},
        {"999:59", 59999},
        {"1:02:03", 3723},
        {"00:00:00", 0},
        {"99:59:59", 359999},
        {"191.295", 191},
        {"190.5", 190},
        {"191.5", 192},
        {"2.50", 2},
        {"2.5000001", 3},
        {"0.49999", 0},
        {"007", 7},
        {"2147483647", std::numeric_limits<int>::max()},
        // Digits of other scripts count as digits.
        {"٢:٤٣", 163},
        // Out of range fields.
        {"2:60", std::nullopt},
        {"1:60:00", std::nullopt},
        {"1:00:60", std::nullopt},
        // Wrong field widths.
        {"1000:00", std::nullopt},
        {"2:3", std::nullopt},
        {"2:345", std::nullopt},
        {"123:00:00", std::nullopt},
        {"1:2:03", std::nullopt},
        {"1:02:03:04", std::nullopt},
        // Not a duration at all.
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"-3", std::nullopt},
        {"+3", std::nullopt},
        {"3,5", std::nullopt},
        {"3 s", std::nullopt},
        {"2: 43", std::nullopt},
        {"3'20", std::nullopt},
        {".5", std::nullopt},
        {"5.", std::nullopt},
        {"1.2.3", std::nullopt},
        {"1e3", std::nullopt},
        {"abc", std::nullopt},
        // Too large for the result: no value rather than a wrapped one.
        {"99999999999", std::nullopt},
        {"2147483647.5", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_duration(QString::fromUtf8(c.text)), c.seconds);
    }
}

// A number is read through its shortest decimal text: 191.295 is stored as 191.29499999... in
// binary but reads as "191.295", and the value just above 0.5 reads as 0.5000000000000001.
TEST(ParseDuration, Number)
{
    const struct {
        double value;
        std::optional<int> seconds;
    } cases[] = {
        {191.295, 191},
        {190.5, 190},
        {191.5, 192},
        {163.0, 163},
        {0.0, 0},
        {0.5, 0},
        {std::nextafter(0.5, 1.0), 1},
        {2.675, 3},
        {1e-5, 0},
        {-3.0, std::nullopt},
        {1e12, std::nullopt},
        {std::numeric_limits<double>::max(), std::nullopt},
        {std::numeric_limits<double>::infinity(), std::nullopt},
        {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(parse_duration(c.value), c.seconds);
    }
    EXPECT_EQ(parse_duration(200), 200);
}

TEST(ParseDuration, OptionalText)
{
    EXPECT_EQ(parse_duration(std::optional<QString>()), std::nullopt);
    EXPECT_EQ(parse_duration(std::optional<QString>(QStringLiteral("2:43"))), 163);
    EXPECT_EQ(parse_duration(std::optional<QString>(QString())), std::nullopt);
}

} // namespace
} // namespace soravel::metadata
