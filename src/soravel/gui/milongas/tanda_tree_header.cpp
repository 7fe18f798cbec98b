/*
 * Adds to the filterable header a clickable strip in the first column, separators between columns,
 * and signals for resizing and fitting. Mouse handlers test the pointer with boundary_at and
 * on_strip, then either consume the event and emit a signal or pass it to the base class. Nothing
 * here opens rows or resizes columns itself: the receiver of the signals does the expanding and
 * fitting, and reports the strip's state back through set_expand_all. A drag is remembered in
 * m_resizing from press to release, so the guide's end is announced only after a press near a
 * boundary.
 */
#include "soravel/gui/milongas/tanda_tree_header.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>

#include <cstdlib>

namespace soravel::gui {

namespace {

const QColor MARK_COLOR{0xa0, 0x86, 0x53};
constexpr int TRIANGLE_HALF = 4;
// The column separators stop short of the header's top and bottom by this much.
constexpr int SEPARATOR_INSET = 3;

} // namespace

TandaTreeHeader::TandaTreeHeader(QSet<int> filterable_columns,
                                 std::function<QString()> pattern_mode, QWidget* parent)
    : FilterableHeaderView(Qt::Horizontal, std::move(filterable_columns), std::move(pattern_mode),
                           parent)
{
    setMouseTracking(true);
}

// Changes only the triangle and emits nothing, so a receiver of expand_all_clicked can call it
// without a loop. A click does not flip the state by itself.
void TandaTreeHeader::set_expand_all(bool expanded)
{
    if (m_expand_all == expanded)
        return;
    m_expand_all = expanded;
    viewport()->update();
}

QRect TandaTreeHeader::strip_rect() const
{
    // The empty rectangle contains no point, so on_strip is false without a visible first column.
    if (count() == 0 || isSectionHidden(0))
        return {};
    return QRect(sectionViewportPosition(0), 0, std::min(STRIP_WIDTH, sectionSize(0)),
                 viewport()->height());
}

int TandaTreeHeader::boundary_at(int x) const
{
    int nearest = -1;
    // Starting one past the margin lets a distance of 4 win and 5 lose. The strict comparison
    // below keeps the visually earlier column on a tie: with edges at 100 and 106, x = 103 gives
    // the column ending at 100.
    int nearest_distance = BOUNDARY_MARGIN + 1;
    for (int visual = 0; visual < count(); ++visual) {
        const int logical = logicalIndex(visual);
        if (isSectionHidden(logical))
            continue;
        const int edge = sectionViewportPosition(logical) + sectionSize(logical);
        const int distance = std::abs(x - edge);
        if (distance < nearest_distance) {
            nearest = logical;
            nearest_distance = distance;
        }
    }
    return nearest;
}

// The boundary wins where both overlap. With a first column 20 pixels wide at position 0, x = 16
// to 19 lies in the strip but counts as the edge at 20.
bool TandaTreeHeader::on_strip(const QPoint& pos) const
{
    return strip_rect().contains(pos) && boundary_at(pos.x()) < 0;
}

void TandaTreeHeader::paintSection(QPainter* painter, const QRect& rect, int logical_index) const
{
    if (logical_index != 0) {
        FilterableHeaderView::paintSection(painter, rect, logical_index);
        return;
    }
    // The label goes right of the strip, with the header's own padding from there.
    const int strip = std::min(STRIP_WIDTH, rect.width());
    FilterableHeaderView::paintSection(painter, rect.adjusted(strip, 0, 0, 0), logical_index);

    painter->save();
    const QRect area(rect.left(), rect.top(), strip, rect.height());
    // The base class was given only the shifted rectangle, so the strip needs its own background
    // and bottom line.
    painter->fillRect(area, HEADER_BACKGROUND);
    painter->fillRect(QRect(area.left(), rect.bottom(), area.width(), 1), HEADER_LINE);
    const QPoint c = area.center();
    const int h = TRIANGLE_HALF;
    QPolygon triangle;
    if (m_expand_all)
        triangle << QPoint(c.x() - h, c.y() - h / 2) << QPoint(c.x() + h, c.y() - h / 2)
                 << QPoint(c.x(), c.y() + h / 2 + 1);
    else
        triangle << QPoint(c.x() - h / 2, c.y() - h) << QPoint(c.x() - h / 2, c.y() + h)
                 << QPoint(c.x() + h / 2 + 1, c.y());
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(MARK_COLOR);
    painter->drawPolygon(triangle);
    painter->restore();
}

void TandaTreeHeader::paintEvent(QPaintEvent* event)
{
    FilterableHeaderView::paintEvent(event);
    QPainter painter(viewport());
    // The last visible column in visual order gets no separator; -1 means every column is hidden.
    int last = -1;
    for (int visual = count() - 1; visual >= 0 && last < 0; --visual) {
        if (!isSectionHidden(logicalIndex(visual)))
            last = logicalIndex(visual);
    }
    const int top = SEPARATOR_INSET;
    const int height = viewport()->height() - 2 * SEPARATOR_INSET;
    for (int visual = 0; visual < count(); ++visual) {
        const int logical = logicalIndex(visual);
        if (logical == last || isSectionHidden(logical))
            continue;
        // The section's last pixel column: position 0 and size 50 give 49.
        const int right = sectionViewportPosition(logical) + sectionSize(logical) - 1;
        painter.fillRect(QRect(right, top, 1, height), MARK_COLOR);
    }
}

void TandaTreeHeader::mousePressEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::LeftButton && on_strip(pos)) {
        event->accept();
        Q_EMIT expand_all_clicked();
        return;
    }
    // Qt's own handle starts the resize; the guide only follows it.
    m_resizing = event->button() == Qt::LeftButton && boundary_at(pos.x()) >= 0;
    FilterableHeaderView::mousePressEvent(event);
    if (m_resizing)
        Q_EMIT resize_guide_moved(pos.x());
}

void TandaTreeHeader::mouseMoveEvent(QMouseEvent* event)
{
    FilterableHeaderView::mouseMoveEvent(event);
    // Mouse tracking also delivers moves with no button held, hence the button test.
    if (m_resizing && (event->buttons() & Qt::LeftButton))
        Q_EMIT resize_guide_moved(event->position().toPoint().x());
}

void TandaTreeHeader::mouseReleaseEvent(QMouseEvent* event)
{
    FilterableHeaderView::mouseReleaseEvent(event);
    if (m_resizing) {
        m_resizing = false;
        Q_EMIT resize_guide_ended();
    }
}

void TandaTreeHeader::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        // The boundary is tested first, and the base class never sees a double click handled here.
        const int boundary = boundary_at(pos.x());
        if (boundary >= 0) {
            event->accept();
            Q_EMIT fit_requested(boundary);
            return;
        }
        // The second press of a quick double click on the strip is a click of its own.
        if (on_strip(pos)) {
            event->accept();
            Q_EMIT expand_all_clicked();
            return;
        }
    }
    FilterableHeaderView::mouseDoubleClickEvent(event);
}

} // namespace soravel::gui
