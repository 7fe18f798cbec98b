#pragma once

#include "soravel/config.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace soravel::gui {

// The layout editor's model of the display: 480 units wide, as high as the display's aspect asks.
inline constexpr double SCENE_WIDTH = 480.0;
// The hit square of a corner handle, inside the pane's corner.
inline constexpr double CORNER_SIZE = 8.0;

// What a press on a pane starts.
enum class PaneDragMode { None, Move, TopLeft, TopRight, BottomLeft, BottomRight };

// The editor's scene for a display of this size (16:9 when the size is unknown).
QSizeF scene_size_for(double display_width, double display_height);

// A pane's rectangle in scene units; the clock is a square at the pane's top-left corner.
QRectF rect_from_pane(const PaneLayout& pane, const QSizeF& scene, bool square);
// The pane a rectangle stands for: positions clamped to 0..1, sizes to the smallest pane
// (for the clock: the smallest clock square) … 1.
PaneLayout pane_from_rect(const QRectF& rect, const QSizeF& scene, bool square, bool visible);

// The corner whose hit square holds the point (top-left first), else Move inside, else None.
PaneDragMode drag_mode_at(const QRectF& rect, const QPointF& point);

// The rectangle after dragging by `delta` from the press, clamped to the scene and the smallest
// pane; a square stays square, pinned at the corner opposite the dragged one.
QRectF dragged_rect(PaneDragMode mode, const QRectF& start, const QPointF& delta,
                    const QSizeF& scene, bool square);

} // namespace soravel::gui
