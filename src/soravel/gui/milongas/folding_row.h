#pragma once

#include <QWidget>

#include <vector>

class QGridLayout;

namespace soravel::gui {

// Widgets side by side in columns of equal width that fold into two or three rows when they would
// not fit at their minimum width, so that nothing is ever cut or squeezed.
class FoldingRow : public QWidget {
    Q_OBJECT
public:
    explicit FoldingRow(int spacing, QWidget* parent = nullptr);

    void add(QWidget* widget);
    // Lays the widgets out again for the current width and their current minimum sizes.
    void reflow();
    int columns() const { return m_columns; }
    int spacing() const { return m_spacing; }

    // Narrow enough for the most folded layout, so that folding can happen at all.
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int item_width() const;

    int m_spacing;
    std::vector<QWidget*> m_items;
    QGridLayout* m_grid = nullptr;
    int m_columns = 0;
};

} // namespace soravel::gui
