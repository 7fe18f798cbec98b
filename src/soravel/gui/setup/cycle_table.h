#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QTableWidget>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

namespace soravel::gui {

// The genres a tanda of the cycle may have, in the order a double click steps through them.
inline const QStringList GENRES{QStringLiteral("Tango"), QStringLiteral("Vals"),
                                QStringLiteral("Milonga")};

// The genre a double click gives after `genre`; anything not in GENRES becomes the first one.
QString next_genre(const QString& genre);

// Where a row dragged from `source` lands when dropped before row `target` (0 … row count), or
// nullopt when the drop would leave it where it is.
std::optional<int> reorder_destination(int source, int target);

// One tanda of the cycle as the table shows it.
struct CycleEntry {
    QString genre;
    int max_tracks = 3;

    friend bool operator==(const CycleEntry&, const CycleEntry&) = default;
};

// The compact − value + stepper of a tanda's maximum number of tracks.
class MaxWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int MINIMUM = 1;
    static constexpr int MAXIMUM = 20;

    explicit MaxWidget(int value = 3, QWidget* parent = nullptr);

    int value() const { return m_value; }
    void setValue(int value);
    void increment() { setValue(m_value + 1); }
    void decrement() { setValue(m_value - 1); }
    void set_selected(bool selected);
    bool is_selected() const { return m_selected; }
    QColor background() const;

    QPushButton* minus_button() const { return m_minus; }
    QPushButton* plus_button() const { return m_plus; }
    QLabel* value_label() const { return m_label; }

Q_SIGNALS:
    void value_changed(int value);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int m_value = 3;
    bool m_selected = false;
    QPushButton* m_minus = nullptr;
    QLabel* m_label = nullptr;
    QPushButton* m_plus = nullptr;
};

// The editable tanda cycle: one row per tanda with its genre and maximum. Rows are reordered by
// dragging, a genre steps through GENRES on a double click, a maximum through its stepper or the
// keys + and −. Used by the Setup tab and the first-run wizard.
class CycleTable : public QTableWidget {
    Q_OBJECT
public:
    explicit CycleTable(QWidget* parent = nullptr);

    // Fills the table without reporting anything (from the stored configuration).
    void set_rows(const QList<CycleEntry>& rows);
    void append_row(const QString& genre, int max_tracks);
    // Removes the current row; reports the remaining cycle unless the table is now empty.
    bool remove_current_row();
    QList<CycleEntry> all_rows() const;
    MaxWidget* max_widget(int row) const;

    // Moves a row as a drop before row `target` would (0 … row count); false when it stays.
    bool move_row(int source, int target);
    // The row index a drop at this viewport point lands before.
    int drop_target(const QPoint& viewport_point) const;

Q_SIGNALS:
    // Every edit by the user and every append_row.
    void changed();
    // The cycle after an edit, ready to store; never sent for an empty table, since an evening
    // needs a cycle to follow.
    void cycle_edited(const QStringList& cycle, const QList<int>& cycle_max);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void insert_entry(int row, const CycleEntry& entry);
    void cycle_genre(int row, int column);
    void update_selection_colours();
    void report();

    bool m_filling = false;
};

} // namespace soravel::gui
