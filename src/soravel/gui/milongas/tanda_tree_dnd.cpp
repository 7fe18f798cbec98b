/*
 * Carries a drag in the tree from mouse press to drop: rows are moved within the session, and
 * local files from outside are handed to the importer. A press on a selected row is held back
 * until the pointer travels far enough to start a drag or the button is released, when it is
 * replayed as a click. Drag moves feed the hover expansion, the drop indicator and the autoscroll,
 * whose shared state end_drag clears on leave and on drop. dropEvent picks a handler by MIME
 * format, and the DropResult it gets back decides whether the event is accepted and whether the
 * tree is rebuilt.
 */
#include "soravel/gui/milongas/tanda_tree.h"

#include "soravel/i18n.h"
#include "soravel/session/editor.h"
#include "soravel/session/schema.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QLoggingCategory>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QUrl>

#include <exception>

namespace soravel::gui {

namespace {

Q_LOGGING_CATEGORY(lcDnd, "soravel.gui.milongas.dnd")

const QColor BADGE_FILL{0x3a, 0x2f, 0x1c};
// Total for both sides: the text is centred in the badge, so 20 leaves 10 pixels left and right of
// it.
constexpr int BADGE_EXTRA_WIDTH = 20;
constexpr int BADGE_EXTRA_HEIGHT = 10;
constexpr qreal BADGE_RADIUS = 6;
const QPoint BADGE_HOT_SPOT{10, 10};

bool has_payload(const QMimeData* mime)
{
    // One of the three formats is enough. URLs are not checked for being local files here;
    // local_paths sorts that out at the drop.
    return mime && (mime->hasUrls() || mime->hasFormat(QLatin1String(TRACKS_MIME_TYPE)) ||
                    mime->hasFormat(QLatin1String(TANDAS_MIME_TYPE)));
}

QStringList local_paths(const QMimeData* mime)
{
    QStringList paths;
    for (const QUrl& url : mime->urls()) {
        // URLs that are not local files, such as web links, are skipped without a message. The
        // list can therefore come back empty, which drop_files answers with Ignored.
        if (url.isLocalFile())
            paths << url.toLocalFile();
    }
    return paths;
}

// An empty key counts as "not a tanda", so callers can pass the result of key_of without testing
// it first.
bool is_tanda(const std::optional<RowKey>& key)
{
    return key && key->kind == RowKey::Kind::Tanda;
}

RowRef ref_of(const RowKey& key)
{
    return {key.kind == RowKey::Kind::Tanda ? RowRef::Kind::Tanda : RowRef::Kind::Track, key.id};
}

// `order` after the dragged rows are taken out and put back, in their dragged order, before
// `before` (or at the end): the same as `order` means the drop changes nothing.
template <typename T>
bool moves_anything(const QList<T>& order, const QList<T>& dragged, const std::optional<T>& before)
{
    // With order 1, 2, 3, 4 and 2 dragged before 3, `after` starts as 1, 3, 4 and becomes 1, 2, 3,
    // 4 again: nothing moves. Dragged before 1, it becomes 2, 1, 3, 4, which is a change.
    QList<T> after;
    for (const T& item : order) {
        if (!dragged.contains(item))
            after << item;
    }
    // A `before` that is itself among the dragged rows has been taken out above, so indexOf gives
    // -1 and the rows go to the end, just as with no `before`.
    const qsizetype at = before ? after.indexOf(*before) : -1;
    if (at < 0) {
        after << dragged;
    } else {
        // The growing index keeps the dragged order; inserting each at the same place would
        // reverse it.
        for (qsizetype i = 0; i < dragged.size(); ++i)
            after.insert(at + i, dragged.at(i));
    }
    return after != order;
}

QPixmap drag_badge(const QFont& font, const QString& text, qreal ratio)
{
    const QFontMetrics metrics(font);
    const QSize size(metrics.horizontalAdvance(text) + BADGE_EXTRA_WIDTH,
                     metrics.height() + BADGE_EXTRA_HEIGHT);
    // Allocated in device pixels and then given its ratio, so that the painting below can stay in
    // logical units. At ratio 2, a badge of 80 by 30 has a pixmap of 160 by 60.
    QPixmap badge(size * ratio);
    badge.setDevicePixelRatio(ratio);
    // A new pixmap has undefined contents, which would show in the corners outside the rounded
    // rectangle.
    badge.fill(Qt::transparent);
    QPainter painter(&badge);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(font);
    painter.setPen(QColor::fromRgb(DROP_LINE_COLOR));
    painter.setBrush(BADGE_FILL);
    // A one pixel pen lies centred on the edge. Starting at 0.5 and taking 1 off the size keeps it
    // whole: for a width of 80 the edge runs from 0.5 to 79.5 and the pen covers 0 to 80.
    painter.drawRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), BADGE_RADIUS,
                            BADGE_RADIUS);
    painter.drawText(QRect(QPoint(0, 0), size), Qt::AlignCenter, text);
    return badge;
}

// Rows are moved; files are only read, and a file manager told they were moved would delete them.
void set_drop_action(QDropEvent* event)
{
    if (!event->mimeData()->hasUrls())
        event->setDropAction(Qt::MoveAction);
    else if (event->possibleActions() & Qt::CopyAction)
        event->setDropAction(Qt::CopyAction);
}

} // namespace

// Meant to run once per tree: a second call would connect the timers and the importer again, and
// each import result would then be reported twice.
void TandaTree::init_drag_and_drop()
{
    setDragEnabled(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    // The tree paints its own indicator, by the rules of tandas and tracks.
    setDropIndicatorShown(false);
    // Autoscroll steps and drop zones are measured in pixels.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);

    // One stay over a header opens one tanda. The timer does not repeat; hover() starts it again
    // when the pointer reaches another closed tanda.
    m_hover_timer.setSingleShot(true);
    m_hover_timer.setInterval(HOVER_EXPAND_DELAY_MS);
    connect(&m_hover_timer, &QTimer::timeout, this, &TandaTree::on_hover_timeout);
    m_autoscroll_timer.setInterval(AUTOSCROLL_INTERVAL_MS);
    connect(&m_autoscroll_timer, &QTimer::timeout, this, [this] {
        // The direction is read at each tick, so the pointer can cross from one edge to the other
        // without a restart of the timer. The scroll bar limits the value to its own range, so the
        // ends of the list need no test here.
        QScrollBar* bar = verticalScrollBar();
        bar->setValue(bar->value() + m_autoscroll_direction * AUTOSCROLL_STEP);
    });

    connect(&m_importer, &SessionImporter::started, this, &TandaTree::import_started);
    connect(&m_importer, &SessionImporter::progress, this, &TandaTree::import_progress);
    connect(&m_importer, &SessionImporter::complete, this, [this](int imported, int skipped) {
        refresh();
        Q_EMIT changed();
        Q_EMIT import_complete(imported, skipped);
    });
    connect(&m_importer, &SessionImporter::failed, this, [this](const QString& message) {
        // The rows written before the error stay in the file, so they are shown and counted.
        refresh();
        Q_EMIT changed();
        Q_EMIT import_failed(message);
    });
    // A refusal ends with the message alone; no rebuild and no `changed` follow, unlike a failure
    // halfway through.
    connect(&m_importer, &SessionImporter::refused, this, [this](const QString& message) {
        warn(soravel::tr(QStringLiteral("Import")), message);
    });
}

void TandaTree::cancel_import()
{
    m_importer.cancel();
}

void TandaTree::shut_down_import()
{
    m_importer.cancel_and_wait();
}

// ---- mouse gestures -----------------------------------------------------------------------------

void TandaTree::mousePressEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    // Remembered for begin_drag, which refuses a drag from the order column of a row that was not
    // selected at the press. -1 means the press hit no row.
    m_press_column = index.isValid() ? index.column() : -1;
    // Each press starts from a blank gesture. A leftover held press or used flag would make
    // mouseReleaseEvent replay or swallow the release of a different click.
    m_gesture_used = false;
    m_held_press.reset();
    m_held_index = QPersistentModelIndex();

    const Qt::KeyboardModifiers modifiers = event->modifiers();
    QTreeWidgetItem* item = itemFromIndex(index);
    // Left of the order cell lies the row's indentation with its expand arrow. A press there has
    // to reach the view at once, or the arrow would not react to it.
    const bool on_arrow =
        index.isValid() && pos.x() < visualRect(index.siblingAtColumn(COL_ORDER)).left();
    if (event->button() == Qt::LeftButton && item && item->isSelected() &&
        !(modifiers & (Qt::ShiftModifier | Qt::ControlModifier)) && !on_arrow) {
        // Held back: it may be the start of dragging the whole selection.
        m_held_press = pos;
        // Persistent, because a rebuild between press and release can remove the row. The index
        // then turns invalid, which the release handler tests.
        m_held_index = index;
        return;
    }
    QTreeWidget::mousePressEvent(event);
    if (event->button() == Qt::LeftButton && index.isValid() && m_press_column == COL_ORDER &&
        !(modifiers & (Qt::ShiftModifier | Qt::ControlModifier)))
        // "#" of a row not yet selected sweeps a selection rather than dragging the row.
        setState(QAbstractItemView::DragSelectingState);
    if ((modifiers & Qt::ShiftModifier) && item) {
        // A range holds one kind of row only, so that it can be dragged.
        const std::optional<RowKey> pressed = key_of(item);
        // The row just pressed decides the kind: after Shift on a track, the tandas caught in the
        // range are deselected. selectedItems() returns a list of its own, so deselecting inside
        // the loop does not disturb the iteration.
        for (QTreeWidgetItem* selected : selectedItems()) {
            const std::optional<RowKey> key = key_of(selected);
            if (pressed && key && key->kind != pressed->kind)
                selected->setSelected(false);
        }
    }
}

void TandaTree::mouseMoveEvent(QMouseEvent* event)
{
    if (m_held_press) {
        const QPoint pos = event->position().toPoint();
        // The distance is the sum of both axes. With a start distance of 10, a move of 6 across
        // and 4 down is already enough.
        if ((event->buttons() & Qt::LeftButton) &&
            (pos - *m_held_press).manhattanLength() >= QApplication::startDragDistance()) {
            // Settled before begin_drag, which does not return until the drag is over.
            // m_gesture_used then makes mouseReleaseEvent swallow a release that still arrives,
            // since the view never saw the press belonging to it.
            m_held_press.reset();
            m_gesture_used = true;
            begin_drag(true);
        }
        // While the press is held the view knows nothing of it, so the moves are kept from the
        // view as well.
        return;
    }
    QTreeWidget::mouseMoveEvent(event);
}

void TandaTree::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_held_press) {
        const QPoint pos = *std::exchange(m_held_press, std::nullopt);
        // The view gets the press now, so that it knows it as its own: a double click that
        // follows edits the cell as on any other row.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(pos),
                          QPointF(viewport()->mapToGlobal(pos)), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QTreeWidget::mousePressEvent(&press);
        QTreeWidget::mouseReleaseEvent(event);
        // A plain click on one row of a larger selection narrows the selection to that row. This
        // comes after the replay, so it has the last word on what is selected.
        if (m_held_index.isValid())
            selectionModel()->setCurrentIndex(m_held_index, QItemSelectionModel::ClearAndSelect |
                                                                QItemSelectionModel::Rows);
        m_held_index = QPersistentModelIndex();
        event->accept();
        return;
    }
    if (m_gesture_used) {
        m_gesture_used = false;
        event->accept();
        return;
    }
    QTreeWidget::mouseReleaseEvent(event);
}

// ---- starting a drag ----------------------------------------------------------------------------

void TandaTree::startDrag(Qt::DropActions supported_actions)
{
    // The base class calls this for presses that were passed on to it, such as one on a row not
    // yet selected or one with Ctrl; held presses reach begin_drag directly. The offered actions
    // are ignored because begin_drag allows nothing but a move.
    Q_UNUSED(supported_actions);
    begin_drag(false);
}

// Builds the payload from the selection and runs the drag to its end. An empty or mixed selection
// starts nothing, because a drop handler deals with either tandas or tracks.
void TandaTree::begin_drag(bool on_selected_row)
{
    std::vector<RowPlace> places;
    bool tandas = false;
    bool tracks = false;
    for (QTreeWidgetItem* item : selectedItems()) {
        const std::optional<RowKey> key = key_of(item);
        if (!key)
            continue;
        (key->kind == RowKey::Kind::Tanda ? tandas : tracks) = true;
        // A place is the index of the top-level row and the index within it, with -1 for a
        // top-level row itself. The second track of the first tanda is (0, 1), a loose track in
        // third place (2, -1). selectedItems() promises no display order, so the ids are ordered
        // by these places below.
        if (QTreeWidgetItem* parent = item->parent())
            places.push_back({key->id, indexOfTopLevelItem(parent), parent->indexOfChild(item)});
        else
            places.push_back({key->id, indexOfTopLevelItem(item), -1});
    }
    if (places.empty() || (tandas && tracks))
        return;
    if (!on_selected_row && m_press_column == COL_ORDER)
        return;

    const QList<qint64> ids = in_display_order(std::move(places));
    const int count = int(ids.size());
    QString text;
    if (tandas)
        text = count == 1
                   ? soravel::tr(QStringLiteral("1 tanda"))
                   : fill(soravel::tr(QStringLiteral("{0} tandas")), {QString::number(count)});
    else
        text = count == 1
                   ? soravel::tr(QStringLiteral("1 track"))
                   : fill(soravel::tr(QStringLiteral("{0} tracks")), {QString::number(count)});

    // The drag takes ownership of the MIME data, and Qt disposes of the drag object after exec, so
    // neither is deleted here.
    auto* mime = new QMimeData;
    // Exactly one of the two formats is set, and the receiving side tells tandas from tracks by
    // the format alone. Mixed selections were turned away above, so "not tandas" means tracks
    // here.
    mime->setData(QLatin1String(tandas ? TANDAS_MIME_TYPE : TRACKS_MIME_TYPE), encode_row_ids(ids));
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->setPixmap(drag_badge(font(), text, devicePixelRatioF()));
    drag->setHotSpot(BADGE_HOT_SPOT);
    m_drag_on_selected = on_selected_row;
    // The rows stay as they are under the pointer until the drop; rebuilds wait for its end.
    const RefreshHold hold = hold_refresh();
    // Runs its own event handling until the drop. If the rows land in this same tree, dropEvent
    // runs inside this call, and the refresh it asks for waits until `hold` ends with this method.
    drag->exec(Qt::MoveAction, Qt::MoveAction);
}

// ---- rows under the pointer ---------------------------------------------------------------------

QTreeWidgetItem* TandaTree::item_at_y(int y) const
{
    // Any column will do for the row; Name is never narrow.
    const int x = columnViewportPosition(COL_NAME) + columnWidth(COL_NAME) / 2;
    return itemAt(QPoint(x, y));
}

std::optional<DropRow> TandaTree::drop_row_at(int y) const
{
    QTreeWidgetItem* item = item_at_y(y);
    const std::optional<RowKey> key = key_of(item);
    if (!key)
        return std::nullopt;
    // bottom() is the last pixel inside the row, not the first one below it: a row 20 pixels high
    // at top 40 has bottom 59.
    const QRect rect = visualItemRect(item);
    DropRow row;
    row.id = key->id;
    row.top = rect.top();
    row.bottom = rect.bottom();
    if (key->kind == RowKey::Kind::Tanda) {
        row.kind = DropRow::Kind::Tanda;
    } else if (const std::optional<RowKey> parent = key_of(item->parent())) {
        row.kind = DropRow::Kind::ChildTrack;
        row.tanda_id = parent->id;
    } else {
        row.kind = DropRow::Kind::LooseTrack;
    }
    return row;
}

// Lists the rows on the item's own level in display order, the item itself and hidden rows
// included. A null item gives an empty list, which drop_tracks relies on for a tanda without
// tracks.
std::vector<RowRef> TandaTree::siblings_of(const QTreeWidgetItem* item) const
{
    std::vector<RowRef> refs;
    if (!item)
        return refs;
    const QTreeWidgetItem* parent = item->parent();
    const int count = parent ? parent->childCount() : topLevelItemCount();
    for (int i = 0; i < count; ++i) {
        if (const std::optional<RowKey> key = key_of(parent ? parent->child(i) : topLevelItem(i)))
            refs.push_back(ref_of(*key));
    }
    return refs;
}

// Covers a tanda's row and its visible tracks over the full viewport width. With the tanda at 100
// to 119 and three tracks of 20 pixels, the last one hidden, the bottom is 159 and the height 60.
QRect TandaTree::block_rect(const QTreeWidgetItem* tanda_item) const
{
    const QRect row = visualItemRect(tanda_item);
    int bottom = row.bottom();
    if (tanda_item->isExpanded()) {
        // Searched from the end, because the last child that is not hidden gives the bottom edge.
        // A collapsed tanda, or one with only hidden tracks, keeps the height of its own row.
        for (int i = tanda_item->childCount() - 1; i >= 0; --i) {
            const QTreeWidgetItem* child = tanda_item->child(i);
            if (!child->isHidden()) {
                bottom = visualItemRect(child).bottom();
                break;
            }
        }
    }
    return QRect(0, row.top(), viewport()->width(), bottom - row.top() + 1);
}

// ---- hovering -----------------------------------------------------------------------------------

void TandaTree::quiet_expand(QTreeWidgetItem* item, bool expanded)
{
    // The expanded and collapsed signals are emitted during setExpanded, so the flag is up exactly
    // while their slots run. They can tell an opening by hover from one by the DJ.
    m_quiet_expansion = true;
    item->setExpanded(expanded);
    m_quiet_expansion = false;
}

void TandaTree::hover(int y)
{
    QTreeWidgetItem* item = item_at_y(y);
    const std::optional<RowKey> key = key_of(item);
    if (is_tanda(key)) {
        // Only entering another header restarts the wait. Moves within the same row leave the
        // timer alone, or a pointer that never rests would keep putting off the opening.
        if (m_hover_header != key->id) {
            m_hover_timer.stop();
            m_hover_header = key->id;
            if (!item->isExpanded())
                m_hover_timer.start();
        }
    } else if (m_hover_header) {
        // Passing over a tanda on the way elsewhere does not open it.
        m_hover_timer.stop();
        m_hover_header.reset();
    }

    // The block is the tanda under the pointer or the parent of the track there. Going from a
    // header down to its own tracks stays in one block, so a tanda opened by hovering does not
    // close on the way in.
    std::optional<qint64> block;
    if (is_tanda(key))
        block = key->id;
    else if (const std::optional<RowKey> parent = item ? key_of(item->parent()) : std::nullopt)
        block = parent->id;
    if (block != m_hover_block) {
        // remove() returns true only for a tanda that hovering opened, so the ones already open
        // before stay open when the pointer leaves.
        if (m_hover_block && m_hover_opened.remove(*m_hover_block)) {
            if (QTreeWidgetItem* left = item_for({RowKey::Kind::Tanda, *m_hover_block}))
                quiet_expand(left, false);
        }
        m_hover_block = block;
    }
}

void TandaTree::on_hover_timeout()
{
    if (!m_hover_header)
        return;
    // Looked up again by id, since the row may have gone while the timer ran. A tanda that is open
    // by now is not recorded either, and so is not closed at the end of the drag.
    QTreeWidgetItem* item = item_for({RowKey::Kind::Tanda, *m_hover_header});
    if (!item || item->isExpanded())
        return;
    quiet_expand(item, true);
    m_hover_opened.insert(*m_hover_header);
}

void TandaTree::collapse_hover_opened()
{
    for (const qint64 id : std::as_const(m_hover_opened)) {
        if (QTreeWidgetItem* item = item_for({RowKey::Kind::Tanda, id}))
            quiet_expand(item, false);
    }
    m_hover_opened.clear();
}

void TandaTree::pin_open(qint64 tanda_id)
{
    // Taken out of the hover set so that collapse_hover_opened leaves it alone. The drop handlers
    // call this before dropEvent reaches end_drag, which would otherwise close the tanda that has
    // just received the rows.
    m_hover_opened.remove(tanda_id);
    store_open(tanda_id, true);
}

// ---- autoscroll ---------------------------------------------------------------------------------

void TandaTree::update_autoscroll(int y)
{
    m_autoscroll_direction = autoscroll_direction(y, viewport()->height());
    // A running timer is not started again: start() would begin the interval anew, and frequent
    // drag moves could hold off the scrolling.
    if (m_autoscroll_direction == 0)
        m_autoscroll_timer.stop();
    else if (!m_autoscroll_timer.isActive())
        m_autoscroll_timer.start();
}

void TandaTree::stop_autoscroll()
{
    m_autoscroll_direction = 0;
    m_autoscroll_timer.stop();
}

void TandaTree::end_drag()
{
    // In dropEvent this has to come after the drop handlers. They measure rows at the drop point,
    // and closing the tandas opened by hovering shifts the rows below them.
    m_indicator = {};
    collapse_hover_opened();
    m_hover_timer.stop();
    m_hover_header.reset();
    m_hover_block.reset();
    m_dragged_tandas.clear();
    m_indicator_dragged_tracks.clear();
    stop_autoscroll();
    viewport()->update();
}

// ---- indicators ---------------------------------------------------------------------------------

void TandaTree::show_tanda_indicator(int y)
{
    // Built the same way as in drop_tandas and given to the same tanda_drop_target, so that the
    // place shown is the place used. A change to one has to be made in the other.
    std::vector<TandaRowSpan> spans;
    QTreeWidgetItem* last_row = nullptr;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = topLevelItem(i);
        if (item->isHidden())
            continue;
        last_row = item;
        const std::optional<RowKey> key = key_of(item);
        if (!is_tanda(key))
            continue;
        const QRect rect = visualItemRect(item);
        spans.push_back({key->id, rect.top(), rect.bottom()});
    }
    const TandaDrop drop = tanda_drop_target(y, spans, m_dragged_tandas);
    // Cleared before the choice, so that a target no longer found in the tree shows nothing
    // instead of the last position.
    m_indicator = {};
    switch (drop.action) {
    case TandaDrop::Action::Merge:
        if (QTreeWidgetItem* item = item_for({RowKey::Kind::Tanda, drop.tanda_id}))
            m_indicator.block = block_rect(item);
        break;
    case TandaDrop::Action::Before:
        if (QTreeWidgetItem* item = item_for({RowKey::Kind::Tanda, drop.tanda_id}))
            m_indicator.line_y = visualItemRect(item).top();
        break;
    // The +1 steps from the last pixel inside to the first one below: a block ending at 159 gets
    // its line at 160. With no visible row at all the line follows the pointer.
    case TandaDrop::Action::End:
        // Under the last block, not between a tanda and its own tracks.
        if (last_row)
            m_indicator.line_y = is_tanda(key_of(last_row)) ? block_rect(last_row).bottom() + 1
                                                            : visualItemRect(last_row).bottom() + 1;
        else
            m_indicator.line_y = y;
        break;
    }
}

void TandaTree::show_track_indicator(int y)
{
    m_indicator = {};
    QTreeWidgetItem* item = item_at_y(y);
    const std::optional<DropRow> row = drop_row_at(y);
    if (!row) {
        m_indicator.line_y = y;
        return;
    }
    if (row->kind == DropRow::Kind::Tanda) {
        // The upper TOPLEVEL_INSERT_FRACTION of a tanda's row shows a line above it, for a place
        // on the top level. The rest of the row shows a frame around the whole block, for a drop
        // into the tanda.
        if (zone_fraction(y, row->top, row->bottom) < TOPLEVEL_INSERT_FRACTION)
            m_indicator.line_y = row->top;
        else
            m_indicator.block = block_rect(item);
        return;
    }
    // Over one of the dragged rows a drop does nothing, and nothing is shown.
    if (m_indicator_dragged_tracks.contains(row->id))
        return;
    // The upper half, exact middle included, puts the line above the row, the lower half below it.
    m_indicator.line_y =
        zone_fraction(y, row->top, row->bottom) <= 0.5 ? row->top : row->bottom + 1;
    if (row->kind == DropRow::Kind::ChildTrack) {
        const QRect block = block_rect(item->parent());
        m_indicator.block = block;
        // The line is kept inside the frame of its tanda to set it apart from a top-level line.
        // The right end is exclusive: in a viewport 400 wide, right() is 399 and the line ends at
        // 400 less the inset.
        m_indicator.line_left = block.left() + DROP_LINE_INSET;
        m_indicator.line_right = block.right() + 1 - DROP_LINE_INSET;
    }
}

void TandaTree::paintEvent(QPaintEvent* event)
{
    // The rows are painted first, so that the frame and the line lie on top of them.
    QTreeWidget::paintEvent(event);
    if (m_indicator.empty())
        return;
    QPainter painter(viewport());
    if (m_indicator.block) {
        painter.setPen(QPen(QColor::fromRgb(DROP_BLOCK_COLOR), DROP_LINE_WIDTH));
        painter.setBrush(Qt::NoBrush);
        // Pulled in because the pen is centred on the edge and would be partly cut off at the
        // sides of the viewport. A block of 400 by 60 is drawn as 397 by 57.
        painter.drawRect(m_indicator.block->adjusted(1, 1, -2, -2));
    }
    if (m_indicator.line_y) {
        // A line_right of 0 means that no limits were set, and the line then spans the viewport.
        // Only the indicator for a track inside a tanda sets them.
        const int left = m_indicator.line_right ? m_indicator.line_left : 0;
        const int right = m_indicator.line_right ? m_indicator.line_right : viewport()->width();
        // Half the thickness is taken off the top, which centres the bar on the border between two
        // rows.
        painter.fillRect(
            QRect(left, *m_indicator.line_y - DROP_LINE_WIDTH / 2, right - left, DROP_LINE_WIDTH),
            QColor::fromRgb(DROP_LINE_COLOR));
    }
}

// ---- drag events --------------------------------------------------------------------------------

void TandaTree::dragEnterEvent(QDragEnterEvent* event)
{
    const QMimeData* mime = event->mimeData();
    if (!has_payload(mime)) {
        event->ignore();
        return;
    }
    // Rebuilds wait until the drag has left or dropped, whoever started it.
    setState(QAbstractItemView::DraggingState);
    // The action is set before plain accept(), which keeps it; acceptProposedAction() would put
    // the proposed one back.
    set_drop_action(event);
    event->accept();
}

void TandaTree::dragMoveEvent(QDragMoveEvent* event)
{
    const QMimeData* mime = event->mimeData();
    if (!has_payload(mime)) {
        event->ignore();
        return;
    }
    const QPoint pos = event->position().toPoint();
    // Goes before the indicator, since it can close a tanda the pointer has left. That moves the
    // rows below, and the line has to be measured on the new layout.
    hover(pos.y());
    if (mime->hasFormat(QLatin1String(TANDAS_MIME_TYPE))) {
        const QList<qint64> ids = decode_row_ids(mime->data(QLatin1String(TANDAS_MIME_TYPE)));
        m_dragged_tandas = QSet<qint64>(ids.cbegin(), ids.cend());
        show_tanda_indicator(pos.y());
    } else if (mime->hasFormat(QLatin1String(TRACKS_MIME_TYPE))) {
        const QList<qint64> ids = decode_row_ids(mime->data(QLatin1String(TRACKS_MIME_TYPE)));
        m_indicator_dragged_tracks = QSet<qint64>(ids.cbegin(), ids.cend());
        show_track_indicator(pos.y());
    } else {
        // Files get neither line nor frame, but hovering and autoscroll work for them as for rows.
        m_indicator = {};
    }
    update_autoscroll(pos.y());
    viewport()->update();
    set_drop_action(event);
    event->accept();
}

void TandaTree::dragLeaveEvent(QDragLeaveEvent* event)
{
    end_drag();
    setState(QAbstractItemView::NoState);
    event->accept();
    end_gesture();
}

void TandaTree::dropEvent(QDropEvent* event)
{
    const QMimeData* mime = event->mimeData();
    const int y = event->position().toPoint().y();
    // Ignored refuses the event, Accepted takes it without a rebuild here, and Changed takes it,
    // rebuilds and emits `changed`.
    DropResult result = DropResult::Ignored;
    // URLs are tested first, so a payload that also holds row ids is treated as files.
    // set_drop_action makes the same choice.
    if (mime && mime->hasUrls())
        result = drop_files(local_paths(mime), y);
    else if (mime && mime->hasFormat(QLatin1String(TANDAS_MIME_TYPE)))
        result = drop_tandas(decode_row_ids(mime->data(QLatin1String(TANDAS_MIME_TYPE))), y);
    else if (mime && mime->hasFormat(QLatin1String(TRACKS_MIME_TYPE)))
        result = drop_tracks(decode_row_ids(mime->data(QLatin1String(TRACKS_MIME_TYPE))), y);

    end_drag();
    setState(QAbstractItemView::NoState);
    if (result == DropResult::Ignored) {
        event->ignore();
    } else {
        set_drop_action(event);
        event->accept();
    }
    if (result == DropResult::Changed) {
        // Waits for the end of a drag started here, whose rows are still under the pointer.
        refresh();
        Q_EMIT changed();
    }
    end_gesture();
}

// ---- drops --------------------------------------------------------------------------------------

TandaTree::DropResult TandaTree::drop_tandas(const QList<qint64>& ids, int y)
{
    if (!m_db || !m_session_id)
        return DropResult::Ignored;
    std::vector<TandaRowSpan> spans;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = topLevelItem(i);
        const std::optional<RowKey> key = key_of(item);
        if (item->isHidden() || !is_tanda(key))
            continue;
        const QRect rect = visualItemRect(item);
        spans.push_back({key->id, rect.top(), rect.bottom()});
    }
    const QSet<qint64> dragged(ids.cbegin(), ids.cend());
    const TandaDrop drop = tanda_drop_target(y, spans, dragged);

    try {
        std::vector<Tanda> tandas;
        QList<qint64> present;
        for (const qint64 id : ids) {
            // Ids without a row in the database drop out here. `present` keeps the remaining ones
            // in dragged order, so that the comparison below covers only tandas that can be moved.
            if (std::optional<Tanda> tanda = m_db->tanda(id)) {
                tandas.push_back(std::move(*tanda));
                present << id;
            }
        }
        if (tandas.empty())
            return DropResult::Ignored;

        if (drop.action == TandaDrop::Action::Merge) {
            const std::optional<Tanda> target = m_db->tanda(drop.tanda_id);
            if (!target)
                return DropResult::Ignored;
            QStringList names;
            for (const Tanda& tanda : tandas)
                names << tanda.name;
            // Asked before the first write, so a refusal leaves the session untouched and counts
            // as Ignored.
            if (!m_hooks.confirm(
                    this, soravel::tr(QStringLiteral("Merge Tandas")),
                    fill(soravel::tr(QStringLiteral("Move every track of {0} into {1}? The emptied "
                                                    "tanda(s) are deleted.")),
                         {names.join(QStringLiteral(", ")), target->name})))
                return DropResult::Ignored;
            for (const Tanda& source : tandas) {
                // Re-read: each merge changes the target's rows and numbering.
                const std::optional<Tanda> current = m_db->tanda(drop.tanda_id);
                if (!current)
                    break;
                merge_tandas(*m_db, source, *current);
            }
            pin_open(drop.tanda_id);
            return DropResult::Changed;
        }

        const std::optional<qint64> before = drop.action == TandaDrop::Action::Before
                                                 ? std::optional<qint64>(drop.tanda_id)
                                                 : std::nullopt;
        QList<qint64> order;
        for (const Tanda& tanda : m_db->tandas(*m_session_id))
            order << tanda.id;
        // Compared with the order in the database: a tanda dropped back into its own place causes
        // no write, no rebuild and no `changed`.
        if (!moves_anything(order, present, before))
            return DropResult::Ignored;
        // Each one is placed before the same neighbour, which keeps the dragged order: A and then
        // B before X gives A, B, X.
        for (Tanda& tanda : tandas)
            reorder_tanda(*m_db, tanda, before);
    } catch (const std::exception& e) {
        qCWarning(lcDnd) << "Tanda drop failed:" << e.what();
        warn(soravel::tr(QStringLiteral("Edit Failed")), QString::fromUtf8(e.what()));
    }
    // Reached after an exception too. Tandas handled before the error may already be written, so
    // the tree has to be read again either way.
    return DropResult::Changed;
}

TandaTree::DropResult TandaTree::drop_tracks(const QList<qint64>& ids, int y)
{
    if (!m_db || !m_session_id)
        return DropResult::Ignored;
    const std::optional<DropRow> row = drop_row_at(y);
    const QSet<qint64> dragged(ids.cbegin(), ids.cend());
    const std::optional<TrackDrop> target =
        track_drop_target(row, y, siblings_of(row ? item_at_y(y) : nullptr), dragged);
    if (!target)
        return DropResult::Ignored;

    try {
        std::vector<Track> tracks;
        QList<RowRef> present;
        for (const qint64 id : ids) {
            if (std::optional<Track> track = m_db->track(id)) {
                tracks.push_back(std::move(*track));
                present << RowRef{RowRef::Kind::Track, id};
            }
        }
        if (tracks.empty())
            return DropResult::Ignored;

        if (target->tanda_id) {
            const qint64 tanda_id = *target->tanda_id;
            // The tree may still show a tanda that is gone from the database; the drop is then
            // ignored before any track is touched.
            if (!m_db->tanda(tanda_id))
                return DropResult::Ignored;
            bool all_inside = true;
            for (const Track& track : tracks)
                all_inside = all_inside && track.tanda_id == tanda_id;
            // Only when all the tracks are already in this tanda can the drop turn out to change
            // nothing. A single track from elsewhere makes it a real move.
            if (all_inside) {
                QList<RowRef> order;
                // The first child stands for the whole level. A tanda without children gives a
                // null child and so an empty order, and the comparison below is skipped.
                if (QTreeWidgetItem* item = item_for({RowKey::Kind::Tanda, tanda_id})) {
                    for (const RowRef& ref : siblings_of(item->child(0)))
                        order << ref;
                }
                if (!order.isEmpty() && !moves_anything(order, present, target->before))
                    return DropResult::Ignored;
            }
            // Only a track can be the neighbour inside a tanda; with any other reference the move
            // gets no `before`.
            const std::optional<qint64> before =
                target->before && target->before->kind == RowRef::Kind::Track
                    ? std::optional<qint64>(target->before->id)
                    : std::nullopt;
            for (Track& track : tracks)
                move_track(*m_db, track, tanda_id, before);
            pin_open(tanda_id);
            return DropResult::Changed;
        }

        // To the top level: times that put the rows where they were dropped, in their order.
        QHash<qint64, QString> starts;
        for (const Tanda& tanda : m_db->tandas(*m_session_id))
            starts.insert(tanda.id, tanda.started_at);
        QHash<qint64, QString> played;
        for (const Track& track : m_db->tracks(*m_session_id))
            played.insert(track.id, track.played_at);
        // Two views of the top level: `shown` has every row with a key and serves to detect a drop
        // in place, while `order` leaves out the dragged tracks and supplies the times around the
        // gap.
        std::vector<TimedRow> order;
        QList<RowRef> shown;
        for (int i = 0; i < topLevelItemCount(); ++i) {
            const std::optional<RowKey> key = key_of(topLevelItem(i));
            if (!key)
                continue;
            const RowRef ref = ref_of(*key);
            shown << ref;
            if (ref.kind == RowRef::Kind::Track && dragged.contains(ref.id))
                continue;
            // A row whose timestamp cannot be parsed gives no bound for the gap, so it is missing
            // from `order` but still counts in `shown`.
            const std::optional<QDateTime> time = parse_timestamp(
                ref.kind == RowRef::Kind::Tanda ? starts.value(ref.id) : played.value(ref.id));
            if (time)
                order.push_back({ref, *time});
        }
        bool all_top_level = true;
        // A track whose tanda is not among the session's tandas counts as top-level as well.
        for (const Track& track : tracks)
            all_top_level = all_top_level && !(track.tanda_id && starts.contains(*track.tanda_id));
        if (all_top_level && !moves_anything(shown, present, target->before))
            return DropResult::Ignored;

        const DropWindow window = top_level_drop_window(order, target->before);
        // All times are worked out before the first write, one for each track in dragged order.
        // Should there be too few, at() throws into the handler below.
        const std::vector<QDateTime> times =
            top_level_drop_times(window, int(tracks.size()), QDateTime::currentDateTime());
        for (size_t i = 0; i < tracks.size(); ++i)
            move_track(*m_db, tracks[i], std::nullopt, std::nullopt, times.at(i));
    } catch (const std::exception& e) {
        qCWarning(lcDnd) << "Track drop failed:" << e.what();
        warn(soravel::tr(QStringLiteral("Edit Failed")), QString::fromUtf8(e.what()));
    }
    return DropResult::Changed;
}

TandaTree::DropResult TandaTree::drop_files(const QStringList& paths, int y)
{
    if (!m_db || !m_session_id || paths.isEmpty())
        return DropResult::Ignored;
    const std::optional<qint64> tanda_id = import_target_tanda(drop_row_at(y));
    // A start that is turned down leaves the tanda unpinned and the event ignored.
    if (!m_importer.start({m_db->path(), *m_session_id, tanda_id, paths}))
        return DropResult::Ignored;
    if (tanda_id)
        pin_open(*tanda_id);
    // Not Changed: the rebuild and `changed` follow from the importer's own signals, once it
    // reports its end.
    return DropResult::Accepted;
}

} // namespace soravel::gui
