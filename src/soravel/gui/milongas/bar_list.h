#pragma once

#include "soravel/session/stats.h"

#include <QColor>
#include <QHash>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <vector>

namespace soravel::gui {

// Fill colour of a bar by its colour key; any other key, the empty one included, gets FILL_DEFAULT.
extern const QHash<QString, QColor> FILL_COLORS;
extern const QColor FILL_DEFAULT;
QColor fill_color(const QString& colour_key);

// Where the parts of one bar row go in a row of `size`.
struct BarRowGeometry {
    QRect label;
    QRectF bar;  // the whole track
    QRectF fill; // the counted part, from the bar's left
    QRect count;
};

// The fill is the count's share of the list's largest count, never narrower than 2 pixels so
// that a zero still shows.
BarRowGeometry bar_row_geometry(QSize size, int count, int max_count);

// One bar of a breakdown: label, proportional bar and count.
class BarRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int LABEL_WIDTH = 130;
    static constexpr int MIN_BAR_WIDTH = 40;

    BarRow(BarItem item, int max_count, QWidget* parent = nullptr);

    const BarItem& item() const { return m_item; }
    int max_count() const { return m_max; }
    QSize sizeHint() const override;
    // Wide enough for a bar that still tells counts apart.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    BarItem m_item;
    int m_max;
};

// A breakdown as a stack of bar rows, the largest count being the full bar; "—" when empty.
class BarList : public QWidget {
    Q_OBJECT
public:
    explicit BarList(QWidget* parent = nullptr);

    void set_items(const std::vector<BarItem>& items);
    std::vector<BarRow*> rows() const;
};

} // namespace soravel::gui
