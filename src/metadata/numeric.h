#pragma once

#include <cmath>
#include <limits>

// Small numeric rules shared by every layer, kept exact and independent of the floating-point
// environment so that a result never depends on the machine or on a library that changed the
// rounding mode.
namespace soravel::metadata {

// Nearest whole number, an exact half going to the even neighbour (12.5 -> 12, 13.5 -> 14,
// -2.5 -> -2). std::round and std::trunc ignore the rounding mode and x - trunc(x) is exact, so
// the answer is the same whatever fesetround was last given. Non-finite values pass through.
inline double round_half_even(double x)
{
    const double away = std::round(x);
    if (std::fabs(x - std::trunc(x)) != 0.5)
        return away;
    return 2.0 * std::round(x / 2.0);
}

// round_half_even as an int, clamped to the int range; NaN gives 0.
inline int round_half_even_int(double x)
{
    const double r = round_half_even(x);
    if (std::isnan(r))
        return 0;
    if (r >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (r <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(r);
}

// Integer division rounding toward minus infinity (-7 / 2 -> -4), so that centring something
// larger than its frame moves it by the same amount whatever the sign. b must not be 0.
constexpr int floor_div(int a, int b)
{
    const int q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

} // namespace soravel::metadata
