/*
 * Builds a framed tile with two centred labels, the value above its caption. The labels themselves
 * hold the texts, so the getters return what is on screen and there is no second copy to keep in
 * step.
 */
#include "soravel/gui/milongas/stat_card.h"

#include <QLabel>
#include <QVBoxLayout>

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
    // A longer text needs a wider tile; a FoldingRow holding it does not learn of that from here,
    // so the caller has to call reflow.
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

} // namespace soravel::gui
