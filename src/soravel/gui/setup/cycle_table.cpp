/*
 * Shows the tanda cycle as a table whose rows hold a genre item and a stepper widget for the
 * maximum, and turns user edits into signals. The table itself is the only store: all_rows() reads
 * the cycle back from items and steppers, so there is no second list to keep in step. Stepper
 * clicks, keys, double clicks and drops end in report(), which sends the whole cycle rather than a
 * difference. Because cell widgets hide the table's own selection colour, code that changes rows
 * or selection also has to pass the selection on to the steppers.
 */
#include "soravel/gui/setup/cycle_table.h"

#include "soravel/gui/style.h"
#include "soravel/i18n.h"

#include <QDropEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include <algorithm>

namespace soravel::gui {

namespace {

const QColor STEPPER_BACKGROUND(0x24, 0x1d, 0x15);
const QColor STEPPER_SELECTED(0x4a, 0x3c, 0x22);
// The stepper takes 100 px; the cell padding of the table style comes on top.
constexpr int MAX_COLUMN_WIDTH = 100 + 2 * 8 + 1;
// Tall enough for the stepper's buttons at the theme's font size.
constexpr int ROW_HEIGHT = 30;

} // namespace

QString next_genre(const QString& genre)
{
    // The match is exact, so "Tango" gives "Vals", "Milonga" at index 2 wraps round to (2 + 1) % 3
    // = 0, "Tango", and "tango" is not found and gives "Tango" as well.
    const qsizetype i = GENRES.indexOf(genre);
    return i < 0 ? GENRES.first() : GENRES.at((i + 1) % GENRES.size());
}

std::optional<int> reorder_destination(int source, int target)
{
    // Dropping a row before itself or before its successor changes nothing: for source 1, targets
    // 1 and 2 both give nullopt. Target 3 gives 2, because the rows after the source move up by
    // one, and target 0 stays 0.
    if (source < 0 || target < 0 || target == source || target == source + 1)
        return std::nullopt;
    // The source row leaves a gap above a target lying after it.
    return target > source ? target - 1 : target;
}

// ---------------------------------------------------------------------------------------------
// MaxWidget

MaxWidget::MaxWidget(int value, QWidget* parent)
    : QWidget(parent), m_value(std::clamp(value, MINIMUM, MAXIMUM))
{
    // A click gives the stepper the focus, which the arrow keys need; the Tab key passes it by.
    setFocusPolicy(Qt::ClickFocus);
    m_minus = new QPushButton(QStringLiteral("−"), this);
    m_plus = new QPushButton(QStringLiteral("+"), this);
    m_label = new QLabel(QString::number(m_value), this);
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setMinimumWidth(28);
    const QString button_style =
        QStringLiteral("QPushButton { padding: 1px 4px; min-width: 18px; border-radius: 4px; }");
    for (QPushButton* button : {m_minus, m_plus}) {
        // The stepper keeps the focus, so the arrow keys go on stepping after a click.
        button->setFocusPolicy(Qt::NoFocus);
        button->setStyleSheet(button_style);
    }
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 1, 4, 1);
    row->setSpacing(4);
    row->addStretch();
    row->addWidget(m_minus);
    row->addWidget(m_label);
    row->addWidget(m_plus);
    row->addStretch();
    connect(m_minus, &QPushButton::clicked, this, &MaxWidget::decrement);
    connect(m_plus, &QPushButton::clicked, this, &MaxWidget::increment);
}

void MaxWidget::setValue(int value)
{
    // Clamping comes before the comparison, so a step past the end is silent: at 20 an increment
    // asks for 21, gets 20 and sends no signal. Listeners therefore hear only of real changes
    // within 1 to 20.
    const int clamped = std::clamp(value, MINIMUM, MAXIMUM);
    if (clamped == m_value)
        return;
    m_value = clamped;
    m_label->setText(QString::number(m_value));
    Q_EMIT value_changed(m_value);
}

void MaxWidget::set_selected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    update();
}

QColor MaxWidget::background() const
{
    return m_selected ? STEPPER_SELECTED : STEPPER_BACKGROUND;
}

void MaxWidget::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Plus:
    // Plus and equals share a key on many keyboards, so stepping up works there without Shift.
    case Qt::Key_Equal:
        increment();
        break;
    case Qt::Key_Down:
    case Qt::Key_Minus:
        decrement();
        break;
    default:
        // The base class ignores the key, which lets it travel on to the parent widget; the
        // handled keys are accepted below and stop here.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void MaxWidget::paintEvent(QPaintEvent* /*event*/)
{
    // A cell widget covers its cell, so it draws the row's selection colour itself.
    QPainter painter(this);
    painter.fillRect(rect(), background());
}

// ---------------------------------------------------------------------------------------------
// CycleTable

CycleTable::CycleTable(QWidget* parent) : QTableWidget(0, 2, parent)
{
    setHorizontalHeaderLabels(
        {soravel::tr(QStringLiteral("Genre")), soravel::tr(QStringLiteral("Max"))});
    horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    horizontalHeader()->setSectionResizeMode(1, QHeaderView::Fixed);
    setColumnWidth(1, MAX_COLUMN_WIDTH);
    verticalHeader()->setVisible(false);
    verticalHeader()->setDefaultSectionSize(ROW_HEIGHT);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setStyleSheet(TABLE_STYLE);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(true);
    setAcceptDrops(true);
    // Drag and drop events of an item view arrive at its viewport, and their positions are in
    // viewport coordinates.
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    // Drops go between rows instead of replacing the contents of one.
    setDragDropOverwriteMode(false);
    setDropIndicatorShown(true);

    connect(this, &QTableWidget::cellDoubleClicked, this, &CycleTable::cycle_genre);
    connect(this, &QTableWidget::itemSelectionChanged, this, &CycleTable::update_selection_colours);
}

// Builds a complete row but reports nothing, so each caller decides whether the insertion counts
// as an edit. The table takes ownership of both items and the stepper, and deletes them with the
// row.
void CycleTable::insert_entry(int row, const CycleEntry& entry)
{
    insertRow(row);
    auto* genre = new QTableWidgetItem(entry.genre);
    genre->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled);
    setItem(row, 0, genre);
    // An item under the stepper, so a click there selects the row like anywhere else.
    auto* under = new QTableWidgetItem;
    under->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled);
    setItem(row, 1, under);
    auto* stepper = new MaxWidget(entry.max_tracks);
    // The row number is deliberately not captured: it would go stale once rows are moved or
    // removed. report() reads the whole table instead.
    connect(stepper, &MaxWidget::value_changed, this, [this] { report(); });
    setCellWidget(row, 1, stepper);
}

void CycleTable::set_rows(const QList<CycleEntry>& rows)
{
    // While this is set report() returns at once, so loading a stored cycle cannot come back as a
    // user edit.
    m_filling = true;
    setRowCount(0);
    for (const CycleEntry& entry : rows)
        insert_entry(rowCount(), entry);
    m_filling = false;
    // New steppers start out unselected, whatever the selection model says about their rows.
    update_selection_colours();
}

void CycleTable::append_row(const QString& genre, int max_tracks)
{
    insert_entry(rowCount(), CycleEntry{genre, max_tracks});
    report();
}

bool CycleTable::remove_current_row()
{
    // The current row is -1 when there is none, for instance in an empty table.
    const int row = currentRow();
    if (row < 0)
        return false;
    removeRow(row);
    update_selection_colours();
    if (rowCount() > 0)
        report();
    return true;
}

QList<CycleEntry> CycleTable::all_rows() const
{
    QList<CycleEntry> rows;
    for (int row = 0; row < rowCount(); ++row) {
        const QTableWidgetItem* genre = item(row, 0);
        const MaxWidget* stepper = max_widget(row);
        // A row lacking its item or stepper still yields an entry, with an empty genre or the
        // default maximum of 3, so list indexes keep matching row numbers.
        rows.append(CycleEntry{genre ? genre->text() : QString(), stepper ? stepper->value() : 3});
    }
    return rows;
}

MaxWidget* CycleTable::max_widget(int row) const
{
    // Gives null for a row that does not exist, including -1, so callers test the result instead
    // of the row.
    return qobject_cast<MaxWidget*>(cellWidget(row, 1));
}

void CycleTable::cycle_genre(int row, int column)
{
    if (column != 0)
        return;
    QTableWidgetItem* genre = item(row, 0);
    if (!genre)
        return;
    genre->setText(next_genre(genre->text()));
    report();
}

void CycleTable::update_selection_colours()
{
    for (int row = 0; row < rowCount(); ++row)
        if (MaxWidget* stepper = max_widget(row))
            stepper->set_selected(selectionModel()->isRowSelected(row, QModelIndex()));
}

void CycleTable::report()
{
    if (m_filling)
        return;
    // Sent before the check for an empty table, so listeners to this signal may find no rows,
    // while cycle_edited has at least one.
    Q_EMIT changed();
    const QList<CycleEntry> rows = all_rows();
    if (rows.isEmpty())
        return;
    // The two lists run in parallel: rows Tango/4 and Vals/3 become {Tango, Vals} and {4, 3}.
    QStringList cycle;
    QList<int> cycle_max;
    for (const CycleEntry& entry : rows) {
        cycle.append(entry.genre);
        cycle_max.append(entry.max_tracks);
    }
    Q_EMIT cycle_edited(cycle, cycle_max);
}

void CycleTable::keyPressEvent(QKeyEvent* event)
{
    // These keys work while the table itself has the focus. The up and down arrows are left to the
    // base class, which uses them to move between rows.
    MaxWidget* stepper = max_widget(currentRow());
    if (stepper && (event->key() == Qt::Key_Plus || event->key() == Qt::Key_Equal)) {
        stepper->increment();
        event->accept();
        return;
    }
    if (stepper && event->key() == Qt::Key_Minus) {
        stepper->decrement();
        event->accept();
        return;
    }
    QTableWidget::keyPressEvent(event);
}

int CycleTable::drop_target(const QPoint& viewport_point) const
{
    const int row = rowAt(viewport_point.y());
    // A point below the last row means an append, hence the row count as the target.
    if (row < 0)
        return rowCount();
    const QRect cell = visualRect(model()->index(row, 0));
    // The cell's middle decides: the upper half of row 2 gives 2, the lower half gives 3.
    return viewport_point.y() > cell.center().y() ? row + 1 : row;
}

bool CycleTable::move_row(int source, int target)
{
    if (source < 0 || source >= rowCount())
        return false;
    const std::optional<int> destination = reorder_destination(source, target);
    if (!destination)
        return false;
    // The entry is copied out first, because removeRow deletes the item and the stepper holding
    // it. The row is then rebuilt with a new stepper, so a pointer from max_widget() does not
    // survive a move.
    const CycleEntry entry = all_rows().at(source);
    removeRow(source);
    insert_entry(*destination, entry);
    selectRow(*destination);
    update_selection_colours();
    report();
    return true;
}

void CycleTable::dragEnterEvent(QDragEnterEvent* event)
{
    // Only this table's own drags are taken; a drag from another widget has a different source,
    // and one from another application has none.
    if (event->source() != this) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
}

void CycleTable::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->source() != this) {
        event->ignore();
        return;
    }
    // The base class draws the drop indicator; the acceptance is ours, since the genre items
    // are deliberately no drop targets.
    QTableWidget::dragMoveEvent(event);
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void CycleTable::dropEvent(QDropEvent* event)
{
    if (event->source() != this) {
        event->ignore();
        return;
    }
    // The dragged row is identified by being the current one, not by the data carried in the drag.
    const bool moved = move_row(currentRow(), drop_target(event->position().toPoint()));
    // The base class would end the drag state here; the drop itself is handled above.
    stopAutoScroll();
    setState(NoState);
    viewport()->update();
    if (!moved) {
        event->ignore();
        return;
    }
    // The row has already been moved here; a Move answer would make the drag source remove the
    // selected (moved) row a second time.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

} // namespace soravel::gui
