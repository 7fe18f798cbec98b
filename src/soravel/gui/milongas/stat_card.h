#pragma once

#include <QFrame>
#include <QString>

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

} // namespace soravel::gui
