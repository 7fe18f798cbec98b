/*
 * Draws a breakdown as rows of label, proportional bar and count. The list finds the largest count
 * and hands it to each row it builds, and a row works out its rectangles from its current size on
 * every paint, so resizing needs no stored layout. New items replace the old rows altogether,
 * which makes row pointers obtained earlier invalid.
 */
#include "soravel/gui/milongas/bar_list.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace soravel::gui {

const QHash<QString, QColor> FILL_COLORS{
    {QStringLiteral("tango"), QColor(0xc8, 0xa8, 0x70)},
    {QStringLiteral("vals"), QColor(0x7f, 0xd8, 0xcc)},
    {QStringLiteral("milonga"), QColor(0xe0, 0x70, 0x70)},
    {QStringLiteral("decade"), QColor(0x80, 0x80, 0xb8)},
};
const QColor FILL_DEFAULT(0xe8, 0xb7, 0x65);

namespace {

const QColor LABEL_COLOUR(0xc8, 0xa8, 0x70);
const QColor TRACK_COLOUR(0x2a, 0x22, 0x18);
const QColor COUNT_COLOUR(0x79, 0x6f, 0x5e);
constexpr int BAR_LEFT = 140;
constexpr int BAR_HEIGHT = 14;
constexpr int COUNT_GAP = 8;
constexpr int COUNT_WIDTH = 34;
constexpr double RADIUS = 3.0;

} // namespace

QColor fill_color(const QString& colour_key)
{
    return FILL_COLORS.value(colour_key, FILL_DEFAULT);
}

// The 184 pixels taken from the width are the bar's left edge (140), the gap (8), the count (34)
// and a margin of 2. For a 300x22 row with count 5 of 20, the bar is 116 wide at (140, 4), the
// fill is 29 wide and the count starts at 264.
BarRowGeometry bar_row_geometry(QSize size, int count, int max_count)
{
    BarRowGeometry g;
    const int height = size.height();
    g.label = QRect(0, 0, BarRow::LABEL_WIDTH, height);
    const int bar_width = std::max(10, size.width() - 184);
    g.bar = QRectF(BAR_LEFT, (height - BAR_HEIGHT) / 2.0, bar_width, BAR_HEIGHT);
    // A largest count of 0 would divide by zero and a negative count would give a negative width;
    // both end as share 0.
    const double share = max_count > 0 ? static_cast<double>(std::max(count, 0)) / max_count : 0.0;
    g.fill = QRectF(g.bar.left(), g.bar.top(), std::max(2.0, bar_width * share), BAR_HEIGHT);
    g.count = QRect(BAR_LEFT + bar_width + COUNT_GAP, 0, COUNT_WIDTH, height);
    return g;
}

BarRow::BarRow(BarItem item, int max_count, QWidget* parent)
    : QWidget(parent), m_item(std::move(item)), m_max(max_count)
{
    setMinimumHeight(22);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The label comes from the session (an orchestra's name); the full text is one hover away.
    setToolTip(m_item.label);
}

QSize BarRow::sizeHint() const
{
    return {260, 22};
}

QSize BarRow::minimumSizeHint() const
{
    return {184 + MIN_BAR_WIDTH, 22};
}

void BarRow::paintEvent(QPaintEvent*)
{
    const BarRowGeometry g = bar_row_geometry(size(), m_item.count, m_max);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);

    p.setPen(LABEL_COLOUR);
    p.drawText(g.label, Qt::AlignRight | Qt::AlignVCenter,
               fontMetrics().elidedText(m_item.label, Qt::ElideRight, g.label.width()));

    p.setPen(Qt::NoPen);
    p.setBrush(TRACK_COLOUR);
    p.drawRoundedRect(g.bar, RADIUS, RADIUS);
    p.setBrush(fill_color(m_item.colour_key));
    // Drawn after the track, which it partly covers.
    p.drawRoundedRect(g.fill, RADIUS, RADIUS);

    p.setPen(COUNT_COLOUR);
    p.drawText(g.count, Qt::AlignLeft | Qt::AlignVCenter, QString::number(m_item.count));
}

BarList::BarList(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    // Needs the layout made above; it puts the dash in place until items arrive.
    set_items({});
}

void BarList::set_items(const std::vector<BarItem>& items)
{
    QLayout* stack = layout();
    // Deleting a layout item doesn't delete its widget, so both are deleted here.
    while (QLayoutItem* old = stack->takeAt(0)) {
        delete old->widget();
        delete old;
    }
    if (items.empty()) {
        auto* none = new QLabel(QStringLiteral("—"), this);
        none->setStyleSheet(QStringLiteral("color: #796f5e;"));
        stack->addWidget(none);
        return;
    }
    // max_element() returns the end iterator for an empty list, so the dereference relies on the
    // early return above.
    const int largest =
        std::max_element(items.begin(), items.end(), [](const BarItem& a, const BarItem& b) {
            return a.count < b.count;
        })->count;
    for (const BarItem& item : items)
        stack->addWidget(new BarRow(item, largest, this));
}

std::vector<BarRow*> BarList::rows() const
{
    std::vector<BarRow*> out;
    for (int i = 0; i < layout()->count(); ++i) {
        // The dash is a QLabel and fails the cast, so an empty breakdown yields no rows.
        if (auto* row = qobject_cast<BarRow*>(layout()->itemAt(i)->widget()))
            out.push_back(row);
    }
    return out;
}

} // namespace soravel::gui
