/*
 * Lays its child widgets out in a grid of equal columns, in one, two or three rows depending on
 * the width available. Adding a widget and resizing both end in the same layout step, which moves
 * widgets between cells only when the column count has changed.
 */
#include "soravel/gui/milongas/folding_row.h"

#include <QGridLayout>

#include <algorithm>

namespace soravel::gui {

FoldingRow::FoldingRow(int spacing, QWidget* parent) : QWidget(parent), m_spacing(spacing)
{
    m_grid = new QGridLayout(this);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setSpacing(spacing);
}

void FoldingRow::add(QWidget* widget)
{
    widget->setParent(this);
    m_items.push_back(widget);
    // Zero matches no computed column count, so the reflow below cannot return early and the new
    // widget gets its cell.
    m_columns = 0;
    reflow();
}

int FoldingRow::item_width() const
{
    int widest = 0;
    for (const QWidget* item : m_items)
        widest = std::max(widest, item->minimumSizeHint().width());
    return widest;
}

void FoldingRow::reflow()
{
    if (m_items.empty())
        return;
    const int width = item_width();
    const int count = static_cast<int>(m_items.size());
    // All in one row when they fit; otherwise half of them per row, then a third.
    int columns = count;
    // Seven items try 7, 4 and then 3 columns; the last is kept even when it does not fit.
    for (const int candidate : {count, (count + 1) / 2, (count + 2) / 3}) {
        columns = std::max(1, candidate);
        if (columns * width + (columns - 1) * m_spacing <= this->width())
            break;
    }
    // Set before the early return, since an item may have grown while the column count stayed.
    for (int c = 0; c < count; ++c)
        m_grid->setColumnMinimumWidth(c, c < columns ? width : 0);
    if (columns == m_columns)
        return;
    m_columns = columns;
    for (QWidget* item : m_items)
        m_grid->removeWidget(item);
    for (int c = 0; c < count; ++c)
        m_grid->setColumnStretch(c, c < columns ? 1 : 0);
    for (int i = 0; i < count; ++i)
        m_grid->addWidget(m_items[static_cast<size_t>(i)], i / columns, i % columns);
}

QSize FoldingRow::minimumSizeHint() const
{
    const int columns = std::max(1, (static_cast<int>(m_items.size()) + 2) / 3);
    return {columns * item_width() + (columns - 1) * m_spacing,
            QWidget::minimumSizeHint().height()};
}

void FoldingRow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    reflow();
}

} // namespace soravel::gui
