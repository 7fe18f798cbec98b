#pragma once

#include <QFrame>
#include <QString>

#include <vector>

class QGridLayout;
class QLabel;

namespace soravel::gui {

// One figure of the Statistics sub-tab: a large value over its caption on a rounded tile.
class StatCard : public QFrame {
    Q_OBJECT
public:
    StatCard(const QString& caption, const QString& value, QWidget* parent = nullptr);

    void set_value(const QString& value);
    QString value() const;
    QString caption() const;

private:
    QLabel* m_value = nullptr;
    QLabel* m_caption = nullptr;
};

// A row of cards of equal width that folds into two or three rows when the cards would not fit
// side by side, so that no figure is ever cut.
class StatCardRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int SPACING = 6;

    explicit StatCardRow(QWidget* parent = nullptr);

    void add_card(StatCard* card);
    // Lays the cards out again for the current width and their current values.
    void reflow();
    int columns() const { return m_columns; }

    // Narrow enough for the most folded layout, so that folding can happen at all.
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int card_width() const;

    std::vector<StatCard*> m_cards;
    QGridLayout* m_grid = nullptr;
    int m_columns = 0;
};

} // namespace soravel::gui
