/*
 * Converts between a pane's stored layout, held as fractions of the display, and rectangles in the
 * layout editor's scene, and works out what a press and a drag do to such a rectangle. The size
 * from scene_size_for is the shared yardstick: rect_from_pane multiplies by it and pane_from_rect
 * divides by it. drag_mode_at turns the press point into a mode, which dragged_rect then applies
 * to the rectangle as it was at the press. The functions keep no state, so the caller holds the
 * mode and the start rectangle during a drag.
 */
#include "soravel/gui/setup/layout_geometry.h"

#include "soravel/gui/display/pane_geometry.h"

#include <algorithm>

namespace soravel::gui {

namespace {

// Bounded above first, then below: the lower bound wins when the range is empty.
double clamp_low_wins(double value, double low, double high)
{
    return std::max(low, std::min(value, high));
}

} // namespace

QSizeF scene_size_for(double display_width, double display_height)
{
    if (display_width <= 0 || display_height <= 0)
        return {SCENE_WIDTH, SCENE_WIDTH * 9.0 / 16.0};
    // The width is fixed and the height follows the display: 1920 by 1200 gives 480 by 300.
    return {SCENE_WIDTH, SCENE_WIDTH * display_height / display_width};
}

QRectF rect_from_pane(const PaneLayout& pane, const QSizeF& scene, bool square)
{
    QRectF rect(pane.x * scene.width(), pane.y * scene.height(), pane.w * scene.width(),
                pane.h * scene.height());
    if (square) {
        // The shorter extent sets the side, so a 120 by 60 pane gives a side of 60, unless the
        // smallest clock side is larger.
        const double side = std::max(min_clock_side(scene.width(), scene.height()),
                                     std::min(rect.width(), rect.height()));
        rect.setSize({side, side});
    }
    return rect;
}

PaneLayout pane_from_rect(const QRectF& rect, const QSizeF& scene, bool square, bool visible)
{
    // The smallest clock side is a single length in scene units, so it becomes a different
    // fraction along each axis when the scene is not square.
    const double min_w =
        square ? min_clock_side(scene.width(), scene.height()) / scene.width() : MIN_PANE_FRACTION;
    const double min_h =
        square ? min_clock_side(scene.width(), scene.height()) / scene.height() : MIN_PANE_FRACTION;
    PaneLayout pane;
    // The divisions need a scene with a non-zero width and height.
    pane.x = std::clamp(rect.left() / scene.width(), 0.0, 1.0);
    pane.y = std::clamp(rect.top() / scene.height(), 0.0, 1.0);
    pane.w = std::clamp(rect.width() / scene.width(), min_w, 1.0);
    pane.h = std::clamp(rect.height() / scene.height(), min_h, 1.0);
    pane.visible = visible;
    return pane;
}

PaneDragMode drag_mode_at(const QRectF& rect, const QPointF& point)
{
    const QSizeF corner(CORNER_SIZE, CORNER_SIZE);
    // On a small pane the hit squares overlap, and the order of this array then decides which
    // corner is taken.
    const std::pair<PaneDragMode, QRectF> corners[] = {
        {PaneDragMode::TopLeft, QRectF(rect.topLeft(), corner)},
        {PaneDragMode::TopRight,
         QRectF(rect.right() - CORNER_SIZE, rect.top(), CORNER_SIZE, CORNER_SIZE)},
        {PaneDragMode::BottomLeft,
         QRectF(rect.left(), rect.bottom() - CORNER_SIZE, CORNER_SIZE, CORNER_SIZE)},
        {PaneDragMode::BottomRight,
         QRectF(rect.bottomRight() - QPointF(CORNER_SIZE, CORNER_SIZE), corner)},
    };
    for (const auto& [mode, hit] : corners)
        if (hit.contains(point))
            return mode;
    return rect.contains(point) ? PaneDragMode::Move : PaneDragMode::None;
}

QRectF dragged_rect(PaneDragMode mode, const QRectF& start, const QPointF& delta,
                    const QSizeF& scene, bool square)
{
    const double sw = scene.width();
    const double sh = scene.height();
    const double min_w = MIN_PANE_FRACTION * sw;
    const double min_h = MIN_PANE_FRACTION * sh;
    const double dx = delta.x();
    const double dy = delta.y();
    QRectF r = start;
    switch (mode) {
    case PaneDragMode::None:
        return start;
    case PaneDragMode::Move:
        // The limit keeps the far edge inside: in a scene 480 wide, a pane 120 wide at 300 dragged
        // by 100 stops at 360, not 400. A pane larger than the scene has a negative limit and is
        // pinned at 0.
        r.moveTo(clamp_low_wins(start.left() + dx, 0, sw - start.width()),
                 clamp_low_wins(start.top() + dy, 0, sh - start.height()));
        return r;
    case PaneDragMode::TopLeft:
        // setLeft and setTop leave the opposite edge in place and change the size, so the limit is
        // that edge less the smallest extent.
        r.setLeft(clamp_low_wins(start.left() + dx, 0, start.right() - min_w));
        r.setTop(clamp_low_wins(start.top() + dy, 0, start.bottom() - min_h));
        break;
    case PaneDragMode::TopRight:
        // setWidth and setHeight keep the left or top edge, so here the size is limited by the
        // room up to the scene's far edge.
        r.setWidth(clamp_low_wins(start.width() + dx, min_w, sw - start.left()));
        r.setTop(clamp_low_wins(start.top() + dy, 0, start.bottom() - min_h));
        break;
    case PaneDragMode::BottomLeft:
        r.setLeft(clamp_low_wins(start.left() + dx, 0, start.right() - min_w));
        r.setHeight(clamp_low_wins(start.height() + dy, min_h, sh - start.top()));
        break;
    case PaneDragMode::BottomRight:
        r.setWidth(clamp_low_wins(start.width() + dx, min_w, sw - start.left()));
        r.setHeight(clamp_low_wins(start.height() + dy, min_h, sh - start.top()));
        break;
    }
    if (!square)
        return r;

    // The corner opposite the dragged one stays put; the side never leaves the scene from there.
    const bool left_moves = mode == PaneDragMode::TopLeft || mode == PaneDragMode::BottomLeft;
    const bool top_moves = mode == PaneDragMode::TopLeft || mode == PaneDragMode::TopRight;
    // The room is measured from the pinned corner towards the dragged one: with the right edge at
    // 200 and the bottom at 150, a drag of the top-left corner allows a side of at most 150.
    const double room_x = left_moves ? start.right() : sw - start.left();
    const double room_y = top_moves ? start.bottom() : sh - start.top();
    // Both axes must grow for the square to grow: a side of 60 dragged by 30 and 10 from the
    // bottom-right corner gives 90 by 70, hence 70.
    double side = std::max(min_clock_side(sw, sh), std::min(r.width(), r.height()));
    // This limit comes last, so close to the scene's edge it wins over the smallest clock side.
    side = std::min({side, room_x, room_y});
    const double left = left_moves ? start.right() - side : start.left();
    const double top = top_moves ? start.bottom() - side : start.top();
    return {left, top, side, side};
}

} // namespace soravel::gui
