#pragma once

#include "soravel/gui/milongas/column_filters.h"

#include <QRect>

namespace soravel::gui {

// The Tandas tree's header: the column filters, plus a strip at the left of the first column
// that opens or closes every tanda, a line between columns, a guide line while a column
// boundary is dragged and fit-to-content on a double click at a boundary.
class TandaTreeHeader : public FilterableHeaderView {
    Q_OBJECT
public:
    static constexpr int STRIP_WIDTH = 20;
    // How close to a column's right edge a press or double click counts as aimed at the boundary.
    static constexpr int BOUNDARY_MARGIN = 4;

    TandaTreeHeader(QSet<int> filterable_columns, std::function<QString()> pattern_mode,
                    QWidget* parent = nullptr);

    // The triangle points down while every tanda was last opened by the strip.
    void set_expand_all(bool expanded);
    bool expand_all() const { return m_expand_all; }

    // The strip in viewport coordinates; narrower than STRIP_WIDTH when the column is.
    QRect strip_rect() const;

    // The column whose right edge lies within BOUNDARY_MARGIN of `x` (viewport coordinates), or
    // -1.
    int boundary_at(int x) const;

Q_SIGNALS:
    void expand_all_clicked();
    void fit_requested(int column);
    // While the DJ drags a column boundary: the pointer's x in viewport coordinates; then the end.
    void resize_guide_moved(int x);
    void resize_guide_ended();

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logical_index) const override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    bool on_strip(const QPoint& pos) const;

    bool m_expand_all = false;
    bool m_resizing = false;
};

} // namespace soravel::gui
