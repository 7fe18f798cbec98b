#include "soravel/gui/milongas/stat_card.h"

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace soravel::gui {

StatCard::StatCard(const QString& caption, const QString& value, QWidget* parent) : QFrame(parent)
{
    // Scoped to the tile by name: a bare declaration would frame the two labels as well.
    setObjectName(QStringLiteral("statCard"));
    setStyleSheet(QStringLiteral("QFrame#statCard { background-color: #241d15; border: 1px solid "
                                 "#3a2e22; border-radius: 6px; }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 10, 16, 10);
    layout->setSpacing(2);
    m_value = new QLabel(value, this);
    m_value->setAlignment(Qt::AlignCenter);
    m_value->setStyleSheet(QStringLiteral(
        "color: #e8b765; font-size: 20px; font-weight: bold; background: transparent;"));
    m_caption = new QLabel(caption, this);
    m_caption->setAlignment(Qt::AlignCenter);
    m_caption->setStyleSheet(
        QStringLiteral("color: #796f5e; font-size: 10px; background: transparent;"));
    layout->addWidget(m_value);
    layout->addWidget(m_caption);
}

void StatCard::set_value(const QString& value)
{
    m_value->setText(value);
}

QString StatCard::value() const
{
    return m_value->text();
}

QString StatCard::caption() const
{
    return m_caption->text();
}

StatCardRow::StatCardRow(QWidget* parent) : QWidget(parent)
{
    m_grid = new QGridLayout(this);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setSpacing(SPACING);
}

void StatCardRow::add_card(StatCard* card)
{
    card->setParent(this);
    m_cards.push_back(card);
    m_columns = 0;
    reflow();
}

void StatCardRow::reflow()
{
    if (m_cards.empty())
        return;
    const int card_width = this->card_width();
    const int count = static_cast<int>(m_cards.size());
    // All in one row when they fit; otherwise half of them per row, then a third.
    int columns = count;
    for (const int candidate : {count, (count + 1) / 2, (count + 2) / 3}) {
        columns = std::max(1, candidate);
        if (columns * card_width + (columns - 1) * SPACING <= width())
            break;
    }
    for (int c = 0; c < count; ++c)
        m_grid->setColumnMinimumWidth(c, c < columns ? card_width : 0);
    if (columns == m_columns)
        return;
    m_columns = columns;
    for (StatCard* card : m_cards)
        m_grid->removeWidget(card);
    for (int c = 0; c < count; ++c)
        m_grid->setColumnStretch(c, c < columns ? 1 : 0);
    for (int i = 0; i < count; ++i)
        m_grid->addWidget(m_cards[static_cast<size_t>(i)], i / columns, i % columns);
}

int StatCardRow::card_width() const
{
    int widest = 0;
    for (const StatCard* card : m_cards)
        widest = std::max(widest, card->minimumSizeHint().width());
    return widest;
}

QSize StatCardRow::minimumSizeHint() const
{
    const int columns = std::max(1, (static_cast<int>(m_cards.size()) + 2) / 3);
    return {columns * card_width() + (columns - 1) * SPACING, QWidget::minimumSizeHint().height()};
}

void StatCardRow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    reflow();
}

} // namespace soravel::gui
