/*
 * Shows one session as a tree of tandas with their tracks, and writes what the user changes back
 * to the session file through the editor functions. Rows are not patched in place: an edit or
 * reload goes through refresh or load_session to rebuild, which clears the tree and reads the file
 * again. While a cell is edited, a row dragged or a RefreshHold alive, such requests are only
 * noted, and run_pending carries them out from the event loop afterwards. Items die with each
 * rebuild, so whatever must survive one is held as a RowKey, and queued work compares
 * m_load_generation to drop itself once another load has come in.
 */
#include "soravel/gui/milongas/tanda_tree.h"

#include "soravel/config.h"
#include "soravel/gui/milongas/tanda_tree_header.h"
#include "soravel/gui/milongas/tree_order.h"
#include "soravel/gui/style.h"
#include "soravel/i18n.h"
#include "soravel/session/editor.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeWidgetItemIterator>

#include <exception>

namespace soravel::gui {

namespace {

Q_LOGGING_CATEGORY(lcTree, "soravel.gui.milongas.tree")

const QString KIND_TANDA = QStringLiteral("tanda");
// build_rows stores one of the two kinds under KIND_ROLE in the order column of each item, and
// key_of tells tandas from tracks by comparing with the same strings.
const QString KIND_TRACK = QStringLiteral("track");
const QString DASH = QStringLiteral("—");

const QColor TANDA_BACKGROUND{0x2a, 0x24, 0x20};
const QColor LIVE_BACKGROUND{0x3a, 0x2f, 0x1c};
const QColor EVEN_BACKGROUND{0x1b, 0x17, 0x12};
const QColor ODD_BACKGROUND{0x22, 0x1c, 0x15};
// Copied from TANDA_BACKGROUND during initialisation, which runs in the order of definition within
// a source file, so it has to stay below it.
const QColor CORTINA_BACKGROUND = TANDA_BACKGROUND;
const QColor GUIDE_COLOR{0xe8, 0xb7, 0x65};

// The order and date columns start at these widths; the order column keeps its width when the
// defaults are applied, while the date column is then sized by its content.
constexpr int ORDER_WIDTH = 72;
constexpr int DATE_WIDTH = 90;
constexpr int MIN_SECTION = 24;
// Room around a column's widest text: the cell padding and the header's.
constexpr int CONTENT_ROOM = 32;
// Below this the viewport is not laid out yet, and widths computed from it would be nonsense.
constexpr int MIN_LAYOUT_WIDTH = 200;
// When the default widths are worked out, Name gets at least this much, taken from the other
// columns if need be.
constexpr int MIN_NAME_WIDTH = 120;
// A column giving up room for Name is not narrowed past this width; one already narrower gives
// nothing.
constexpr int MIN_GIVING_WIDTH = 40;
// Name is only fitted to the room left when that still shows a useful part of a title.
constexpr int MIN_FITTED_NAME = 80;
// A cell editor reaches this far above and below its cell, so typed text is not cramped.
constexpr int EDITOR_OVERHANG = 6;
constexpr int GUIDE_WIDTH = 2;

// Raises the first letter and leaves the rest as it is: "tango" becomes "Tango", while "TANGO"
// stays unchanged.
QString capitalised(const QString& word)
{
    if (word.isEmpty())
        return word;
    return word.left(1).toUpper() + word.mid(1);
}

// Cell editors a little taller than the row, over the rows above and below.
class TallEditorDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override
    {
        // The base class sets the left and right edges first; only top and bottom are replaced
        // below. A 24 pixel cell at y 100 has its bottom at 123, so the editor runs from 94 to 129
        // and is 36 pixels tall.
        QStyledItemDelegate::updateEditorGeometry(editor, option, index);
        // Across from the style's text area, but measured up and down from the whole cell: the
        // cell padding would otherwise eat most of the extra height.
        QRect geometry = editor->geometry();
        geometry.setTop(option.rect.top() - EDITOR_OVERHANG);
        geometry.setBottom(option.rect.bottom() + EDITOR_OVERHANG);
        editor->setGeometry(geometry);
    }
};

// Closing the box without choosing Yes counts as a no, so a deletion goes ahead on an explicit Yes
// only.
bool default_confirm(QWidget* parent, const QString& title, const QString& text)
{
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

void default_warn(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox::warning(parent, title, text);
}

} // namespace

QColor genre_colour(const QString& genre)
{
    // Trimmed and lowered, so that " Vals " and "vals" get the same colour. The match is on the
    // whole word: a genre with anything added falls through to the last colour, as does an empty
    // one.
    const QString key = genre.trimmed().toLower();
    if (key == u"tango")
        return {0xc8, 0xa8, 0x70};
    if (key == u"vals")
        return {0x7f, 0xd8, 0xcc};
    if (key == u"milonga")
        return {0xe0, 0x70, 0x70};
    return {0xe8, 0xb7, 0x65};
}

// The orchestra and singers of a tanda are not read from the tanda itself but summed up from its
// tracks, so these two cells change when its children do. The caller passes the children already
// in display order.
QStringList tanda_row_texts(const Tanda& tanda, const std::vector<Track>& children)
{
    QStringList texts(TREE_COLUMN_COUNT);
    texts[COL_ORDER] = QString::number(tanda.sequence);
    texts[COL_GENRE] = capitalised(tanda.genre);
    texts[COL_DATE] = tanda.year ? QString::number(*tanda.year) : QString();
    texts[COL_NAME] = tanda.name;
    texts[COL_ORCHESTRA] = dominant_orchestra(children);
    texts[COL_SINGERS] = singers_summary(children);
    return texts;
}

QStringList track_row_texts(const Track& track)
{
    QStringList texts(TREE_COLUMN_COUNT);
    // A cortina shows a dash even if it has a position. A track with no position, such as one
    // outside a tanda, leaves the cell empty.
    if (track.is_cortina)
        texts[COL_ORDER] = DASH;
    else if (track.order_in_tanda)
        texts[COL_ORDER] = QString::number(*track.order_in_tanda);
    texts[COL_GENRE] = track.is_cortina ? soravel::tr(QStringLiteral("Cortina"))
                                        : capitalised(track.genre.value_or(QString()));
    // The date text wins over the year and is shown as stored; a blank one falls back to the year.
    // A year of 0 counts as unknown: no date and year 0 leave the cell empty, no date and 1941
    // show "1941".
    if (track.date && !track.date->trimmed().isEmpty())
        texts[COL_DATE] = *track.date;
    else if (track.year && *track.year != 0)
        texts[COL_DATE] = QString::number(*track.year);
    texts[COL_NAME] = track.is_cortina && track.title.isEmpty()
                          ? soravel::tr(QStringLiteral("Cortina"))
                          : track.title;
    texts[COL_ORCHESTRA] = track.orchestra.value_or(QString());
    texts[COL_SINGERS] = singer_list(track.singers).join(QStringLiteral("; "));
    return texts;
}

// ---- refresh holds ------------------------------------------------------------------------------

TandaTree::RefreshHold::RefreshHold(TandaTree* tree) : m_tree(tree)
{
    // Holds are counted, not flagged, so that overlapping ones work: the tree counts as free of
    // them only when the last has been released. A null tree gives a hold that does nothing.
    if (m_tree)
        ++m_tree->m_holds;
}

// The count stays as it is, since the one hold only changes hands; the source is emptied so that
// its destructor does not release it a second time.
TandaTree::RefreshHold::RefreshHold(RefreshHold&& other) noexcept : m_tree(other.m_tree)
{
    other.m_tree = nullptr;
}

TandaTree::RefreshHold& TandaTree::RefreshHold::operator=(RefreshHold&& other) noexcept
{
    if (this != &other) {
        // The hold being overwritten is given back first, or its count would never come down and
        // every later refresh would stay pending. The self-assignment test keeps a hold from
        // releasing itself here.
        release();
        m_tree = other.m_tree;
        other.m_tree = nullptr;
    }
    return *this;
}

TandaTree::RefreshHold::~RefreshHold()
{
    release();
}

void TandaTree::RefreshHold::release()
{
    if (!m_tree)
        return;
    TandaTree* tree = m_tree;
    // Cleared before anything else happens, so a second release, for instance by the destructor
    // after an explicit call, finds nothing to do.
    m_tree = nullptr;
    --tree->m_holds;
    // Called for every hold that ends, not just the last: run_pending checks for itself whether
    // another gesture still blocks the work.
    tree->end_gesture();
}

// ---- construction -------------------------------------------------------------------------------

TandaTree::TandaTree(Config& config, QWidget* parent)
    : QTreeWidget(parent), m_config(config), m_hooks{default_confirm, default_warn}
{
    // The header gets a function rather than a value for the pattern mode, so it reads the setting
    // at the time it asks.
    m_header = new TandaTreeHeader(
        FILTERABLE_COLUMNS, [this] { return m_config.filter_pattern_mode; }, this);
    setHeader(m_header);
    setColumnCount(TREE_COLUMN_COUNT);
    setHeaderLabels({soravel::tr(QStringLiteral("#")), soravel::tr(QStringLiteral("Genre")),
                     soravel::tr(QStringLiteral("Date")), soravel::tr(QStringLiteral("Name")),
                     soravel::tr(QStringLiteral("Orchestra")),
                     soravel::tr(QStringLiteral("Singers"))});

    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    // A double click edits the cell; tandas open by their arrow or the keyboard.
    setExpandsOnDoubleClick(false);
    setUniformRowHeights(true);
    setAlternatingRowColors(false);
    setItemDelegate(new TallEditorDelegate(this));
    setStyleSheet(table_style_for(u"QTreeWidget"));

    // Qt stretches no section here, the last one included. Name takes up the slack through
    // fit_name instead, which leaves the widths of the other columns to the user.
    m_header->setSectionResizeMode(QHeaderView::Interactive);
    m_header->setStretchLastSection(false);
    m_header->setMinimumSectionSize(MIN_SECTION);
    m_header->resizeSection(COL_ORDER, ORDER_WIDTH);
    m_header->resizeSection(COL_DATE, DATE_WIDTH);

    // A child of the tree and not of its viewport, so that the line can run across header and rows
    // alike. It lets mouse events through, or it could take them from the drag it is drawn for.
    m_guide = new QWidget(this);
    m_guide->setObjectName(QStringLiteral("resize_guide"));
    m_guide->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_guide->setAutoFillBackground(true);
    QPalette guide_palette = m_guide->palette();
    guide_palette.setColor(QPalette::Window, GUIDE_COLOR);
    m_guide->setPalette(guide_palette);
    m_guide->hide();

    connect(m_header, &FilterableHeaderView::filters_changed, this, &TandaTree::apply_filter);
    connect(m_header, &TandaTreeHeader::expand_all_clicked, this, &TandaTree::toggle_expand_all);
    connect(m_header, &TandaTreeHeader::fit_requested, this, &TandaTree::fit_column);
    connect(m_header, &TandaTreeHeader::resize_guide_moved, this, &TandaTree::show_guide);
    connect(m_header, &TandaTreeHeader::resize_guide_ended, m_guide, &QWidget::hide);
    // A change to any other column hands the difference to Name. Name itself is left out so that a
    // width dragged there stays, and m_fitting keeps the resizes made by the tree's own code from
    // coming back in here.
    connect(m_header, &QHeaderView::sectionResized, this, [this](int logical, int, int) {
        if (!m_fitting && logical != COL_NAME)
            fit_name();
    });
    connect(this, &QTreeWidget::itemExpanded, this,
            [this](QTreeWidgetItem* item) { on_expansion(item, true); });
    connect(this, &QTreeWidget::itemCollapsed, this,
            [this](QTreeWidgetItem* item) { on_expansion(item, false); });
    connect(this, &QTreeWidget::itemChanged, this, &TandaTree::on_item_changed);
    init_drag_and_drop();
}

TandaTree::~TandaTree() = default;

// Empty members are filled with the default dialogs before the hooks are stored, so the rest of
// the class can call them without a check; calling an empty std::function would throw.
void TandaTree::set_hooks(TandaTreeHooks hooks)
{
    if (!hooks.confirm)
        hooks.confirm = default_confirm;
    if (!hooks.warn)
        hooks.warn = default_warn;
    m_hooks = std::move(hooks);
}

// ---- loading and rebuilding ---------------------------------------------------------------------

void TandaTree::load_session(std::optional<SessionDb> handle, std::optional<qint64> session_id,
                             bool is_recording)
{
    PendingLoad load{std::move(handle), session_id, is_recording};
    if (gesture_active()) {
        // The gesture finishes on the rows it began on; the new session replaces them after.
        m_pending_load = std::move(load);
        // A refresh noted earlier was meant for the session now being replaced, and the load
        // rebuilds the tree anyway.
        m_refresh_pending = false;
        return;
    }
    m_pending_load.reset();
    m_refresh_pending = false;
    // An import writes into the session it was dropped on: it ends before another is shown, so
    // that nothing it did lands unseen or races the file being closed.
    const bool same_session = m_db && load.handle && m_db->path() == load.handle->path() &&
                              m_session_id == load.session_id;
    // The same path with another session id counts as a different session, and so does a load into
    // a tree that had none. It must run before m_db is replaced below.
    if (!same_session)
        shut_down_import();
    // From here on, queued cell edits, width changes and scroll corrections begun under the
    // earlier load see a different number and do nothing.
    ++m_load_generation;
    m_db = std::move(load.handle);
    m_session_id = load.session_id;
    m_recording = load.is_recording;
    // A load starts from a fresh view: selection, current row and scroll position are not carried
    // over, even when the same session is loaded again.
    rebuild(false);
    if (m_db && m_session_id) {
        // On the next turn, once the viewport has its size; never on a plain refresh, so the
        // widths the DJ set survive edits.
        // A tree loaded while its tab is hidden has no real width yet (a page never shown keeps
        // a child's default size): then the widths wait until it is shown.
        m_widths_pending = true;
        schedule_pending_widths();
    }
}

// Reads the session again, or notes the wish while a gesture is going on. Callers cannot count on
// new rows being there on return; add_empty_tanda looks its row up afterwards and copes with not
// finding it.
void TandaTree::refresh(bool preserve_view)
{
    if (gesture_active()) {
        if (!m_pending_load) {
            // Requests during one gesture merge into a single rebuild, which keeps the view only
            // if all of them asked for it: true then false gives false. The first takes its own
            // value, as m_pending_preserve may be left over from an earlier gesture. With a load
            // waiting, nothing is noted, since the load reads everything anyway.
            m_pending_preserve =
                m_refresh_pending ? (m_pending_preserve && preserve_view) : preserve_view;
            m_refresh_pending = true;
        }
        return;
    }
    if (m_pending_load) {
        // A load waiting for a gesture that has just ended: it is the newer request.
        run_pending();
        return;
    }
    rebuild(preserve_view);
}

void TandaTree::note_live_tanda(std::optional<qint64> tanda_id)
{
    // Only remembered here; the highlight moves when the rows are next built, so a refresh has to
    // follow for it to show.
    m_live_tanda = tanda_id;
}

bool TandaTree::gesture_active() const
{
    // Qt's own state covers an open editor and a drag in progress; the holds cover stretches of
    // code that need the rows to stay while the view is in neither state.
    return m_holds > 0 || state() == QAbstractItemView::EditingState ||
           state() == QAbstractItemView::DraggingState;
}

void TandaTree::end_gesture()
{
    // One queued call is enough for several gestures ending in the same turn, because run_pending
    // looks at the state as it is when it runs.
    if (!refresh_pending() || m_pending_scheduled)
        return;
    // Queued: the gesture's own code is still on the stack and may touch the rows it used.
    m_pending_scheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Reset before running: if a new gesture has begun meanwhile, run_pending leaves the
            // work waiting, and the end of that gesture must be able to queue another call.
            m_pending_scheduled = false;
            run_pending();
        },
        Qt::QueuedConnection);
}

void TandaTree::run_pending()
{
    if (gesture_active() || !refresh_pending())
        return;
    if (m_pending_load) {
        // Taken out of the member first, because load_session resets m_pending_load on its way. No
        // gesture is active at this point, so it loads at once instead of storing the request
        // again.
        PendingLoad load = std::move(*m_pending_load);
        m_pending_load.reset();
        load_session(std::move(load.handle), load.session_id, load.is_recording);
        return;
    }
    m_refresh_pending = false;
    rebuild(m_pending_preserve);
}

void TandaTree::rebuild(bool preserve_view)
{
    m_refresh_pending = false;
    // Must come before clear, since the selection and the current row are read from items that
    // clear deletes.
    const ViewState saved = preserve_view ? capture_view() : ViewState{};

    // Expanding rows and changing items emit the same signals as the user's actions. While this is
    // set, on_expansion and on_item_changed ignore them; otherwise building the tree could write
    // to the file it is reading.
    m_rebuilding = true;
    setUpdatesEnabled(false);
    clear();
    // The map holds bare pointers to the items just deleted, so the two are cleared together, here
    // and after a failure.
    m_items.clear();
    try {
        build_rows();
    } catch (const std::exception& e) {
        // A file gone or locked leaves an empty tree rather than half of one.
        qCWarning(lcTree) << "Could not read the session:" << e.what();
        clear();
        m_items.clear();
    }
    // New items start out visible, so the filter in force has to be applied again after each
    // rebuild, before painting is turned back on.
    apply_patterns();
    m_rebuilding = false;
    setUpdatesEnabled(true);

    if (preserve_view)
        restore_view(saved);
}

void TandaTree::build_rows()
{
    if (!m_db || !m_session_id)
        return;
    const std::vector<Tanda> tandas = m_db->tandas(*m_session_id);
    std::vector<Track> rows = m_db->tracks(*m_session_id);

    QHash<qint64, std::vector<Track>> by_tanda;
    // Each tanda gets an entry up front, empty ones too, so a failed lookup below means that the
    // tanda of the track does not exist.
    for (const Tanda& tanda : tandas)
        by_tanda.insert(tanda.id, {});
    std::vector<Track> loose;
    for (Track& row : rows) {
        // A row whose tanda is gone is shown tanda-less rather than not at all.
        auto it = row.tanda_id ? by_tanda.find(*row.tanda_id) : by_tanda.end();
        if (it != by_tanda.end())
            it->push_back(std::move(row));
        else
            loose.push_back(std::move(row));
    }
    loose = loose_rows_order(std::move(loose));
    m_items.reserve(qsizetype(tandas.size() + rows.size()));

    QStringList starts;
    starts.reserve(qsizetype(tandas.size()));
    for (const Tanda& tanda : tandas)
        starts << tanda.started_at;
    QStringList times;
    times.reserve(qsizetype(loose.size()));
    for (const Track& row : loose)
        times << row.played_at;

    QFont bold = font();
    bold.setBold(true);
    QFont italic = font();
    italic.setItalic(true);
    const Qt::ItemFlags common =
        Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDragEnabled;

    // The alternation number picks the stripe from its parity. Cortinas are counted though they
    // use their own colour, so track, cortina, track gives even, cortina, even.
    const auto make_track = [&](const Track& track, int alternation) {
        auto* item = new QTreeWidgetItem;
        const QStringList texts = track_row_texts(track);
        for (int column = 0; column < TREE_COLUMN_COUNT; ++column) {
            item->setText(column, texts.at(column));
            if (track.is_cortina)
                item->setFont(column, italic);
        }
        item->setData(COL_ORDER, KIND_ROLE, KIND_TRACK);
        item->setData(COL_ORDER, ID_ROLE, track.id);
        const QColor background = track.is_cortina  ? CORTINA_BACKGROUND
                                  : alternation % 2 ? ODD_BACKGROUND
                                                    : EVEN_BACKGROUND;
        item->setData(COL_ORDER, BACKGROUND_ROLE, background);
        if (!track.is_cortina)
            item->setForeground(COL_GENRE, genre_colour(track.genre.value_or(QString())));
        // Tracks take no drops onto themselves, as they lack the drop flag that tandas get, and
        // are declared childless so the view need not look for children under them.
        item->setFlags(common | Qt::ItemNeverHasChildren);
        m_items.insert({RowKey::Kind::Track, track.id}, item);
        return item;
    };

    QList<QTreeWidgetItem*> top;
    std::vector<QTreeWidgetItem*> open;
    int loose_count = 0;
    for (const TopLevelEntry& entry : top_level_order(starts, times)) {
        if (!entry.is_tanda) {
            // Tandaless tracks are counted among themselves, so tandas standing between them do
            // not disturb their stripes.
            top << make_track(loose.at(size_t(entry.index)), loose_count++);
            continue;
        }
        const Tanda& tanda = tandas.at(size_t(entry.index));
        const std::vector<Track> children = tanda_children_order(by_tanda.take(tanda.id));
        auto* item = new QTreeWidgetItem;
        const QStringList texts = tanda_row_texts(tanda, children);
        for (int column = 0; column < TREE_COLUMN_COUNT; ++column) {
            item->setText(column, texts.at(column));
            item->setFont(column, bold);
        }
        item->setData(COL_ORDER, KIND_ROLE, KIND_TANDA);
        item->setData(COL_ORDER, ID_ROLE, tanda.id);
        // An empty m_live_tanda equals no id, and a session that is not being recorded highlights
        // nothing even if an id is still remembered.
        const bool live = m_recording && m_live_tanda == tanda.id;
        item->setData(COL_ORDER, BACKGROUND_ROLE, live ? LIVE_BACKGROUND : TANDA_BACKGROUND);
        item->setForeground(COL_GENRE, genre_colour(tanda.genre));
        item->setFlags(common | Qt::ItemIsDropEnabled);
        m_items.insert({RowKey::Kind::Tanda, tanda.id}, item);

        QList<QTreeWidgetItem*> child_items;
        child_items.reserve(qsizetype(children.size()));
        for (size_t i = 0; i < children.size(); ++i)
            child_items << make_track(children[i], int(i));
        // Children are attached while the tanda is still outside the tree, and the tandas are then
        // added in one go, which spares the view an insertion for each row.
        item->addChildren(child_items);
        top << item;
        if (tanda.is_open)
            open.push_back(item);
    }
    addTopLevelItems(top);
    // An item can be expanded only once it belongs to a tree, hence the list of open tandas kept
    // until now.
    for (QTreeWidgetItem* item : open)
        item->setExpanded(true);
}

TandaTree::ViewState TandaTree::capture_view() const
{
    ViewState state;
    const QList<QTreeWidgetItem*> selected = selectedItems();
    state.selected.reserve(size_t(selected.size()));
    for (const QTreeWidgetItem* item : selected) {
        if (auto key = key_of(item))
            state.selected.push_back(*key);
    }
    state.current = key_of(currentItem());
    state.scroll = verticalScrollBar()->value();
    return state;
}

void TandaTree::restore_view(const ViewState& state)
{
    // Gathered into one selection and applied in one step, so listeners see one change instead of
    // one for each row. Rows that no longer exist are skipped; if none is left, the selection is
    // not touched.
    QItemSelection selection;
    for (const RowKey& key : state.selected) {
        if (QTreeWidgetItem* item = item_for(key)) {
            const QModelIndex index = indexFromItem(item);
            selection.select(index, index);
        }
    }
    if (!selection.isEmpty())
        selectionModel()->select(selection,
                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (state.current) {
        // NoUpdate moves the current row without altering the selection just restored. This comes
        // before the scroll position is set, because a change of current row can itself scroll the
        // view.
        if (QTreeWidgetItem* item = item_for(*state.current))
            selectionModel()->setCurrentIndex(indexFromItem(item), QItemSelectionModel::NoUpdate);
    }
    // Laying the rows out now gives the scroll bar its range at once.
    executeDelayedItemsLayout();
    verticalScrollBar()->setValue(state.scroll);
    // A scroll bar clamps to its range, so a different value means the range is still too short,
    // or that there are fewer rows now. One more try follows on the next turn, unless another load
    // has come in.
    if (verticalScrollBar()->value() != state.scroll) {
        const quint64 generation = m_load_generation;
        const int scroll = state.scroll;
        QTimer::singleShot(0, this, [this, generation, scroll] {
            if (generation == m_load_generation)
                verticalScrollBar()->setValue(scroll);
        });
    }
}

std::optional<RowKey> TandaTree::key_of(const QTreeWidgetItem* item)
{
    if (!item)
        return std::nullopt;
    // Both parts sit in the order column, whatever cell was clicked or edited. A null item, or one
    // without a known kind, yields no key.
    const QString kind = item->data(COL_ORDER, KIND_ROLE).toString();
    const qint64 id = item->data(COL_ORDER, ID_ROLE).toLongLong();
    if (kind == KIND_TANDA)
        return RowKey{RowKey::Kind::Tanda, id};
    if (kind == KIND_TRACK)
        return RowKey{RowKey::Kind::Track, id};
    return std::nullopt;
}

// Walks the tree from top to bottom, so the keys come in row order, each tanda ahead of its own
// tracks, and not in the order they were selected. The iterator needs a non-const tree, though
// nothing is changed.
std::vector<RowKey> TandaTree::selected_keys() const
{
    std::vector<RowKey> keys;
    for (QTreeWidgetItemIterator it(const_cast<TandaTree*>(this),
                                    QTreeWidgetItemIterator::Selected);
         *it; ++it) {
        if (auto key = key_of(*it))
            keys.push_back(*key);
    }
    return keys;
}

// ---- filtering ----------------------------------------------------------------------------------

void TandaTree::apply_filter(const ColumnPatterns& patterns)
{
    m_patterns = patterns;
    apply_patterns();
}

bool TandaTree::matches(const QTreeWidgetItem* item) const
{
    return matches_patterns([item](int column) { return item->text(column); }, m_patterns);
}

void TandaTree::apply_patterns()
{
    // With every pattern empty all rows are shown, and no row is matched at all.
    bool filtering = false;
    for (const QRegularExpression& pattern : std::as_const(m_patterns))
        filtering = filtering || !pattern.pattern().isEmpty();

    const auto show = [](QTreeWidgetItem* item, bool shown) {
        // The two values are opposites when the row is already right, so equality means it has to
        // change; rows that are right are left alone to spare the view the work.
        if (item->isHidden() == shown)
            item->setHidden(!shown);
    };
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem* top = topLevelItem(i);
        bool any_child = false;
        for (int c = 0; c < top->childCount(); ++c) {
            QTreeWidgetItem* child = top->child(c);
            const bool shown = !filtering || matches(child);
            show(child, shown);
            any_child = any_child || shown;
        }
        // A tanda stays in view for any of its tracks that matches, with the others hidden.
        show(top, !filtering || any_child || matches(top));
    }
}

// ---- expanded state -----------------------------------------------------------------------------

void TandaTree::on_expansion(QTreeWidgetItem* item, bool expanded)
{
    // Only a single tanda opened or closed outside a rebuild is stored here. Rebuilds show what
    // the file says already, and toggle_expand_all does its own storing.
    if (m_rebuilding || m_quiet_expansion)
        return;
    const std::optional<RowKey> key = key_of(item);
    if (key && key->kind == RowKey::Kind::Tanda)
        store_open(key->id, expanded);
}

void TandaTree::store_open(qint64 tanda_id, bool open)
{
    if (!m_db)
        return;
    try {
        Tanda tanda;
        tanda.id = tanda_id;
        set_tanda_open(*m_db, tanda, open);
    } catch (const std::exception& e) {
        // Only the view's memory: the row stays as the DJ left it until the next rebuild.
        qCWarning(lcTree) << "Could not store the open state of tanda" << tanda_id << ":"
                          << e.what();
    }
}

void TandaTree::toggle_expand_all()
{
    m_expand_all = !m_expand_all;
    m_header->set_expand_all(m_expand_all);
    // Keeps signals from the mass change out of on_expansion, which would otherwise store tandas
    // that the loop below stores as well.
    m_quiet_expansion = true;
    if (m_expand_all)
        expandAll();
    else
        collapseAll();
    m_quiet_expansion = false;
    // Every tanda, whatever its row showed before: a row opened by a drag was never stored.
    for (int i = 0; i < topLevelItemCount(); ++i) {
        const std::optional<RowKey> key = key_of(topLevelItem(i));
        if (key && key->kind == RowKey::Kind::Tanda)
            store_open(key->id, m_expand_all);
    }
}

// ---- edits --------------------------------------------------------------------------------------

void TandaTree::on_item_changed(QTreeWidgetItem* item, int column)
{
    if (m_rebuilding)
        return;
    const std::optional<RowKey> key = key_of(item);
    if (!key)
        return;
    // Acted on once the editor has closed: the item is still inside the editor's commit, and a
    // warning box must not open under it.
    const QString text = item->text(column);
    const quint64 generation = m_load_generation;
    QMetaObject::invokeMethod(
        this,
        [this, key = *key, column, text, generation] {
            if (!session_changed_since(generation))
                edit_cell(key, column, text);
        },
        Qt::QueuedConnection);
}

void TandaTree::add_empty_tanda(const QString& genre)
{
    if (!m_db || !m_session_id)
        return;
    // The topmost tanda the selection touches, through a selected track of it too.
    std::optional<qint64> before;
    // Tracks outside any tanda are passed over, so selecting only those puts no tanda in `before`
    // and the new one is not moved.
    for (int i = 0; i < topLevelItemCount() && !before; ++i) {
        QTreeWidgetItem* top = topLevelItem(i);
        const std::optional<RowKey> key = key_of(top);
        if (!key || key->kind != RowKey::Kind::Tanda)
            continue;
        bool touched = top->isSelected();
        for (int c = 0; c < top->childCount() && !touched; ++c)
            touched = top->child(c)->isSelected();
        if (touched)
            before = key->id;
    }

    std::optional<qint64> created;
    try {
        Tanda tanda =
            create_tanda(*m_db, *m_session_id, genre, soravel::tr(QStringLiteral("Empty tanda")),
                         QDateTime::currentDateTime(), false);
        // Noted before the move: if reorder_tanda fails, the tanda exists all the same, and the
        // warning is followed by a refresh and changed() as after a success.
        created = tanda.id;
        if (before)
            reorder_tanda(*m_db, tanda, before);
    } catch (const std::exception& e) {
        warn(soravel::tr(QStringLiteral("Edit Failed")), QString::fromUtf8(e.what()));
    }
    refresh();
    if (!created)
        return;
    Q_EMIT changed();
    // Looked up by key, since the refresh has replaced the items. If a gesture held the refresh
    // back, the row is not there yet and nothing scrolls.
    if (QTreeWidgetItem* item = item_for({RowKey::Kind::Tanda, *created}))
        scrollToItem(item);
}

void TandaTree::remove_selected_tandas()
{
    if (!m_db || !m_session_id)
        return;
    std::vector<qint64> selected;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem* top = topLevelItem(i);
        const std::optional<RowKey> key = key_of(top);
        // Unlike in add_empty_tanda, a selected track does not count for its tanda: the tanda row
        // itself must be selected, or nothing is deleted.
        if (key && key->kind == RowKey::Kind::Tanda && top->isSelected())
            selected.push_back(key->id);
    }
    if (selected.empty())
        return;

    bool deleted = false;
    try {
        // Asked from the file, not from the rows shown: the recorder may have added one since.
        QHash<qint64, int> row_counts;
        for (const Track& row : m_db->tracks(*m_session_id)) {
            if (row.tanda_id)
                ++row_counts[*row.tanda_id];
        }
        QStringList holding;
        for (const qint64 id : selected) {
            if (row_counts.value(id) == 0)
                continue;
            if (const std::optional<Tanda> tanda = m_db->tanda(id))
                holding << tanda->name;
        }
        // The question comes up once for all tandas that hold tracks, and before the first
        // deletion, so a No leaves the empty ones in place too. With only empty tandas selected,
        // nothing is asked.
        if (!holding.isEmpty() &&
            !m_hooks.confirm(this, soravel::tr(QStringLiteral("Delete Tanda")),
                             fill(soravel::tr(QStringLiteral(
                                      "The following tanda(s) still contain tracks. Delete "
                                      "them anyway?\n\n{0}")),
                                  {holding.join(QStringLiteral(", "))})))
            return;
        for (const qint64 id : selected) {
            Tanda tanda;
            tanda.id = id;
            delete_tanda(*m_db, tanda);
            // Set after each deletion, so if a later one fails, those already done are still
            // announced through changed().
            deleted = true;
        }
    } catch (const std::exception& e) {
        warn(soravel::tr(QStringLiteral("Edit Failed")), QString::fromUtf8(e.what()));
    }
    refresh();
    if (deleted)
        Q_EMIT changed();
}

void TandaTree::warn(const QString& title, const QString& text)
{
    m_hooks.warn(this, title, text);
}

// ---- column widths ------------------------------------------------------------------------------

int TandaTree::content_width(int column) const
{
    // Measured in bold because tanda rows are drawn that way; plain and italic rows are measured
    // the same. Collapsed and filtered rows count as well, so the result does not depend on what
    // is in view.
    QFont bold = font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    int widest = metrics.horizontalAdvance(headerItem()->text(column));
    for (QTreeWidgetItemIterator it(const_cast<TandaTree*>(this)); *it; ++it)
        widest = std::max(widest, metrics.horizontalAdvance((*it)->text(column)));
    return widest + CONTENT_ROOM;
}

QMap<int, int> default_column_widths(int viewport_width, int order_width,
                                     const QMap<int, int>& content_widths)
{
    QMap<int, int> widths;
    // An empty map tells apply_default_widths to leave the columns alone.
    if (viewport_width < MIN_LAYOUT_WIDTH)
        return widths;
    int taken = order_width;
    for (const int column : {COL_DATE, COL_GENRE, COL_ORCHESTRA, COL_SINGERS}) {
        widths[column] = content_widths.value(column);
        taken += widths[column];
    }
    int name = viewport_width - taken;
    if (name < MIN_NAME_WIDTH) {
        // Singers give way first, then orchestra, genre and date. Take a viewport of 600, order
        // 72, date 90, genre 80, orchestra 200 and singers 180: Name would get -22, so 142 are
        // missing. Singers give 140 and stop at 40, orchestra gives 2 and ends at 198, and Name
        // gets 120, which adds up to 600 again. If all four reach their floor first, the columns
        // stay wider than the viewport.
        int shortfall = MIN_NAME_WIDTH - name;
        name = MIN_NAME_WIDTH;
        for (const int column : {COL_SINGERS, COL_ORCHESTRA, COL_GENRE, COL_DATE}) {
            const int giving = std::clamp(widths[column] - MIN_GIVING_WIDTH, 0, shortfall);
            widths[column] -= giving;
            shortfall -= giving;
        }
    }
    widths[COL_NAME] = name;
    return widths;
}

void TandaTree::schedule_pending_widths()
{
    // On the next turn, once the layout has settled on the tree's size.
    const quint64 generation = m_load_generation;
    QTimer::singleShot(0, this, [this, generation] {
        if (generation == m_load_generation)
            apply_pending_widths();
    });
}

void TandaTree::apply_pending_widths()
{
    // On either early return the flag stays set, so the next showEvent tries again.
    if (!m_widths_pending || viewport()->width() < MIN_LAYOUT_WIDTH)
        return;
    // Hidden in a window on screen (a tab not yet opened), its size is not the one it will get;
    // a window never shown (rendered off screen) takes the size it has.
    if (!isVisible() && window()->isVisible())
        return;
    m_widths_pending = false;
    apply_default_widths();
}

void TandaTree::apply_default_widths()
{
    QMap<int, int> content;
    for (const int column : {COL_DATE, COL_GENRE, COL_ORCHESTRA, COL_SINGERS})
        content[column] = content_width(column);
    const QMap<int, int> widths =
        default_column_widths(viewport()->width(), m_header->sectionSize(COL_ORDER), content);
    // Without this, each resize below would make fit_name recompute Name from a mix of old and new
    // widths.
    m_fitting = true;
    for (auto it = widths.cbegin(); it != widths.cend(); ++it)
        m_header->resizeSection(it.key(), it.value());
    m_fitting = false;
}

void TandaTree::fit_column(int column)
{
    // m_fitting is not set here on purpose of the fit: resizing any column but Name lets the
    // header's signal adjust Name to the room left.
    m_header->resizeSection(column, content_width(column));
}

void TandaTree::fit_name()
{
    if (m_fitting)
        return;
    int others = 0;
    for (int column = 0; column < TREE_COLUMN_COUNT; ++column) {
        if (column != COL_NAME && !m_header->isSectionHidden(column))
            others += m_header->sectionSize(column);
    }
    // With a viewport of 700 and 560 taken by the others, Name becomes 140. With 620 taken, only
    // 80 would be left, so Name keeps its width and the row may run past the edge.
    const int name = viewport()->width() - others;
    if (name <= MIN_FITTED_NAME)
        return;
    m_fitting = true;
    m_header->resizeSection(COL_NAME, name);
    m_fitting = false;
}

void TandaTree::showEvent(QShowEvent* event)
{
    QTreeWidget::showEvent(event);
    if (m_widths_pending)
        schedule_pending_widths();
}

void TandaTree::resizeEvent(QResizeEvent* event)
{
    QTreeWidget::resizeEvent(event);
    fit_name();
}

void TandaTree::show_guide(int header_x)
{
    // The position arrives in the header viewport's coordinates and is mapped to the tree's, where
    // the guide lives. Half its width is taken off to centre the line on it.
    const int x = m_header->viewport()->mapTo(this, QPoint(header_x, 0)).x();
    m_guide->setGeometry(x - GUIDE_WIDTH / 2, 0, GUIDE_WIDTH, height());
    m_guide->raise();
    m_guide->show();
}

// ---- painting and gestures ----------------------------------------------------------------------

void TandaTree::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const
{
    // The row's own background under the whole row, the branch area included; the style sheet
    // keeps cells transparent and lays selection and hover over it.
    const QVariant background = index.siblingAtColumn(COL_ORDER).data(BACKGROUND_ROLE);
    if (background.isValid())
        painter->fillRect(QRect(0, option.rect.y(), viewport()->width(), option.rect.height()),
                          background.value<QColor>());
    // Drawn after the fill, since the base class paints the text, selection and branch arrows that
    // the fill would otherwise cover.
    QTreeWidget::drawRow(painter, option, index);
}

void TandaTree::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    QTreeWidget::closeEditor(editor, hint);
    // The base call may open the next editor straight away, as when tabbing from cell to cell. The
    // queued run_pending then finds a gesture still active, and the refresh waits until that
    // editor closes.
    end_gesture();
}

} // namespace soravel::gui
