/*
 * Checks round_half_even, its int form and floor_div against tables of worked values. The table of
 * halves is run once under each entry of ROUNDING_MODES, so a result that depended on the current
 * floating-point mode would fail there.
 */
#include "metadata/numeric.h"

#include "rounding_mode.h"

#include <gtest/gtest.h>

#include <limits>

using namespace soravel::metadata;

namespace {

TEST(RoundHalfEven, HalvesGoToTheEvenNeighbourInEveryRoundingMode)
{
    struct Case {
        double value;
        double expected;
    };
    const Case cases[] = {
        {0.0, 0.0},
        {0.5, 0.0},
        {1.5, 2.0},
        {2.5, 2.0},
        {12.5, 12.0},
        {13.5, 14.0},
        {-0.5, 0.0},
        {-1.5, -2.0},
        {-2.5, -2.0},
        {2.4999999999999996, 2.0}, // just below a half: not a tie
        {0.49999999999999994, 0.0},
        {2.5000000000000004, 3.0},
        {-0.49999999999999994, 0.0},
        {59.4, 59.0},
        {59.6, 60.0},
        {1940.5, 1940.0},
        {4503599627370495.5, 4503599627370496.0}, // the last doubles with a fraction
        {9007199254740993.0, 9007199254740992.0}, // already whole (rounded when written)
    };
    for (const NamedRoundingMode& mode : ROUNDING_MODES) {
        SCOPED_TRACE(mode.name);
        // Lives until the end of this pass, so the whole inner loop runs while it exists.
        const RoundingMode rounding(mode.mode);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.value);
            // volatile keeps the compiler from folding the call in the default mode.
            const volatile double value = c.value;
            // EXPECT_EQ compares with ==, under which -0.0 equals 0.0, so the -0.5 row accepts a
            // zero of either sign.
            EXPECT_EQ(round_half_even(value), c.expected);
            // Rows beyond 1e9 expect the int form to stop at the largest int: 4503599627370496.0
            // does not fit. The large rows are positive, so a large negative one would need the
            // smallest int here.
            EXPECT_EQ(round_half_even_int(value), std::abs(c.expected) < 1e9
                                                      ? static_cast<int>(c.expected)
                                                      : std::numeric_limits<int>::max());
        }
    }
}

TEST(RoundHalfEven, IntFormStaysInRange)
{
    constexpr int MAX = std::numeric_limits<int>::max();
    constexpr int MIN = std::numeric_limits<int>::min();
    EXPECT_EQ(round_half_even_int(1e300), MAX);
    EXPECT_EQ(round_half_even_int(-1e300), MIN);
    EXPECT_EQ(round_half_even_int(std::numeric_limits<double>::infinity()), MAX);
    EXPECT_EQ(round_half_even_int(-std::numeric_limits<double>::infinity()), MIN);
    EXPECT_EQ(round_half_even_int(std::numeric_limits<double>::quiet_NaN()), 0);
    // In range, so the tie rule decides and not the limit: of 2147483646 and 2147483647 the first
    // is even.
    EXPECT_EQ(round_half_even_int(2147483646.5), 2147483646);
    EXPECT_EQ(round_half_even_int(-2147483648.0), MIN);
}

TEST(FloorDiv, RoundsTowardMinusInfinity)
{
    struct Case {
        int a;
        int b;
        int expected;
    };
    // Rows with one negative operand and a remainder differ from the built-in division: -7 / 2
    // truncates to -3, while the floor is -4.
    const Case cases[] = {
        {7, 2, 3},
        {-7, 2, -4},
        {7, -2, -4},
        {-7, -2, 3},
        {6, 2, 3},
        {-6, 2, -3},
        {0, 2, 0},
        {-1, 2, -1},
        {1, 2, 0},
        {-1, -2, 0},
        {-5, 5, -1},
        {4, 5, 0},
        {std::numeric_limits<int>::min(), 2, std::numeric_limits<int>::min() / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " / " << c.b);
        EXPECT_EQ(floor_div(c.a, c.b), c.expected);
    }
    // Fails the build, not the run, if floor_div stops being usable in constant expressions.
    static_assert(floor_div(-3, 2) == -2);
}

} // namespace
