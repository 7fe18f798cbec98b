#pragma once

#include <algorithm>

namespace soravel::gui {

// The smallest width and height of a pane, as a fraction of the display's width and height.
inline constexpr double MIN_PANE_FRACTION = 0.05;

// The smallest side of the clock's square on a display of this size (any unit): the clock stays
// round, so its minimum follows the shorter side alone, in the layout editor as on the display.
inline double min_clock_side(double width, double height)
{
    return MIN_PANE_FRACTION * std::min(width, height);
}

} // namespace soravel::gui
