#pragma once

#include "soravel/gui/milongas/column_filters.h"
#include "soravel/gui/milongas/tanda_tree_editing.h"
#include "soravel/gui/milongas/drop_zones.h"
#include "soravel/session/database.h"
#include "soravel/session/importer.h"

#include <QColor>
#include <QHash>
#include <QMap>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <optional>
#include <vector>

namespace soravel {
struct Config;
}

namespace soravel::gui {

class TandaTreeHeader;

// Columns of the Tandas tree.
constexpr int COL_ORDER = 0;
constexpr int COL_GENRE = 1;
constexpr int COL_DATE = 2;
constexpr int COL_NAME = 3;
constexpr int COL_ORCHESTRA = 4;
constexpr int COL_SINGERS = 5;
constexpr int TREE_COLUMN_COUNT = 6;

// The columns the DJ can filter on: all but "#".
inline const QSet<int> FILTERABLE_COLUMNS{COL_GENRE, COL_DATE, COL_NAME, COL_ORCHESTRA,
                                          COL_SINGERS};

// Which database row a tree row shows. The tree's state across a rebuild (selection, current
// row, the row a menu or an editor was opened on) is kept as these keys, never as items.
struct RowKey {
    enum class Kind { Tanda, Track };
    Kind kind = Kind::Track;
    qint64 id = 0;

    friend bool operator==(const RowKey&, const RowKey&) = default;
};

inline size_t qHash(const RowKey& key, size_t seed = 0)
{
    return ::qHash(std::make_pair(int(key.kind), key.id), seed);
}

// The fill colour of a genre in the charts and the tree: tango, vals and milonga each have their
// own, anything else (cortina, cumparsita, closing, nothing) the accent colour. Case-insensitive.
QColor genre_colour(const QString& genre);

// The six cells of a tanda row; `children` in display order.
QStringList tanda_row_texts(const Tanda& tanda, const std::vector<Track>& children);
// The six cells of a track row, inside a tanda or tanda-less.
QStringList track_row_texts(const Track& track);

// The widths a freshly loaded session gets: Date, Genre, Orchestra and Singers their content
// widths, Name what is left of the viewport after them and "#". Name never gets less than 120; the
// shortfall comes out of Singers, then Orchestra, Genre and Date, none below 40. Nothing when the
// viewport is too narrow to be laid out yet.
QMap<int, int> default_column_widths(int viewport_width, int order_width,
                                     const QMap<int, int>& content_widths);

// Questions and warnings of the tree's edits, replaceable so that tests never block on a box.
struct TandaTreeHooks {
    // Yes/No question; true for Yes.
    std::function<bool(QWidget* parent, const QString& title, const QString& text)> confirm;
    std::function<void(QWidget* parent, const QString& title, const QString& text)> warn;
};

// The editable two-level view of one session: tandas with their tracks, and the tracks that belong
// to no tanda interleaved by time. Every change it writes to the session file is followed by
// `changed`.
//
// A rebuild never happens under the DJ's hands: while a cell editor is open, a context menu is
// shown or a drag is under way, `load_session` and `refresh` are remembered and carried out when
// that gesture ends (the last request wins; a pending load includes any refresh). The panel can
// therefore call `refresh()` on every live track, whatever the DJ is doing in the tree.
class TandaTree : public QTreeWidget {
    Q_OBJECT
public:
    // Item data on column 0 of every row.
    static constexpr int KIND_ROLE = Qt::UserRole;   // "tanda" or "track"
    static constexpr int ID_ROLE = Qt::UserRole + 1; // id of the database row
    static constexpr int BACKGROUND_ROLE = Qt::UserRole + 2;

    // Keeps rebuilds waiting while it lives: a context menu or a drag holds one for its duration.
    class RefreshHold {
    public:
        RefreshHold() = default;
        explicit RefreshHold(TandaTree* tree);
        RefreshHold(RefreshHold&& other) noexcept;
        RefreshHold& operator=(RefreshHold&& other) noexcept;
        RefreshHold(const RefreshHold&) = delete;
        RefreshHold& operator=(const RefreshHold&) = delete;
        ~RefreshHold();

    private:
        void release();
        QPointer<TandaTree> m_tree;
    };

    explicit TandaTree(Config& config, QWidget* parent = nullptr);
    ~TandaTree() override;

    void set_hooks(TandaTreeHooks hooks);

    // Shows the session (no handle or no session id shows an empty tree), without keeping the
    // previous view; the default column widths follow on the next turn of the event loop.
    void load_session(std::optional<SessionDb> handle, std::optional<qint64> session_id,
                      bool is_recording);
    // Rebuilds every row from the file, by default keeping selection, current row and scroll
    // position; deferred while a gesture is under way (see the class comment).
    void refresh(bool preserve_view = true);
    // Remembers the tanda being recorded; shown at the next rebuild.
    void note_live_tanda(std::optional<qint64> tanda_id);
    // The header's column filters; kept across loads and re-applied after every rebuild.
    void apply_filter(const ColumnPatterns& patterns);

    // The "+" button: an empty tanda of `genre` ("tango", "vals", "milonga") just before the
    // topmost selected tanda (or last), then `changed`.
    void add_empty_tanda(const QString& genre);
    // The "−" button: deletes the selected tandas with their rows, after asking when any of them
    // still holds rows; then `changed`.
    void remove_selected_tandas();
    void cancel_import();

    // A load or refresh is waiting for the end of a gesture.
    bool refresh_pending() const { return m_pending_load.has_value() || m_refresh_pending; }
    // The tree is in the middle of a gesture that a rebuild would break.
    bool gesture_active() const;
    [[nodiscard]] RefreshHold hold_refresh() { return RefreshHold(this); }
    // Counts the loads, so that an action begun on one session is never applied to the next.
    quint64 load_generation() const { return m_load_generation; }

    const std::optional<SessionDb>& session_db() const { return m_db; }
    std::optional<qint64> session_id() const { return m_session_id; }
    bool is_recording() const { return m_recording; }

    // Lookups valid until the next rebuild.
    QTreeWidgetItem* item_for(const RowKey& key) const { return m_items.value(key); }
    static std::optional<RowKey> key_of(const QTreeWidgetItem* item);
    std::vector<RowKey> selected_keys() const;

    TandaTreeHeader* tree_header() const { return m_header; }
    bool expand_all_state() const { return m_expand_all; }
    // The strip in the "#" header: opens every tanda, or closes every one, and stores it.
    void toggle_expand_all();

    // Widest header or cell text of the column, every row counted, in bold, plus room.
    int content_width(int column) const;
    void apply_default_widths();
    // The default widths of the last load, once the tree has a usable width.
    void apply_pending_widths();
    void schedule_pending_widths();
    void fit_column(int column);

    // Editing
    void set_edit_hooks(TandaTreeEditHooks hooks);
    // A committed cell, acted on by the row's kind and the column: written, refused with a
    // warning, or dropped; the typed text never outlives the next rebuild.
    void edit_cell(const RowKey& key, int column, const QString& text);
    // The menu of the row under `pos` (viewport coordinates), or of the empty space there.
    void show_context_menu(const QPoint& pos);
    // "Edit Track" for one row.
    void edit_track(qint64 track_id);
    // A tanda holding the selected tracks, placed by the height `y` (viewport) the DJ asked at.
    void new_tanda_from_selection(int y);
    // Drag and drop and import
    // Stops a running import and waits for it; the window calls this when it closes, before the
    // live session file is finalised. Loading another session does the same by itself.
    void shut_down_import();
    bool import_running() const { return m_importer.is_running(); }
    // For tests: the folder of the lexicons, and seams on the import thread.
    SessionImporter& importer() { return m_importer; }
    // The indicator painted over the rows while something is dragged over them.
    struct DropIndicator {
        std::optional<int> line_y;
        int line_left = 0;
        int line_right = 0; // exclusive; 0: the viewport's width
        std::optional<QRect> block;

        bool empty() const { return !line_y && !block; }
    };
    const DropIndicator& drop_indicator() const { return m_indicator; }
    // Tandas opened by hovering during the drag under way, not stored.
    const QSet<qint64>& hover_opened() const { return m_hover_opened; }

Q_SIGNALS:
    void changed();
    void import_started(int total);
    void import_progress(int done, int total);
    void import_complete(int imported, int skipped);
    void import_failed(const QString& message);

protected:
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    void startDrag(Qt::DropActions supported_actions) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // Drag and drop and import
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct ViewState {
        std::vector<RowKey> selected;
        std::optional<RowKey> current;
        int scroll = 0;
    };
    struct PendingLoad {
        std::optional<SessionDb> handle;
        std::optional<qint64> session_id;
        bool is_recording = false;
    };

    void rebuild(bool preserve_view);
    void build_rows();
    ViewState capture_view() const;
    void restore_view(const ViewState& state);
    void apply_patterns();
    bool matches(const QTreeWidgetItem* item) const;
    void on_expansion(QTreeWidgetItem* item, bool expanded);
    void store_open(qint64 tanda_id, bool open);
    void on_item_changed(QTreeWidgetItem* item, int column);
    void fit_name();
    void show_guide(int header_x);
    void end_gesture();
    void run_pending();
    void warn(const QString& title, const QString& text);

    // Drag and drop and import
    void init_drag_and_drop();
    void begin_drag(bool on_selected_row);
    std::optional<DropRow> drop_row_at(int y) const;
    std::vector<RowRef> siblings_of(const QTreeWidgetItem* item) const;
    QRect block_rect(const QTreeWidgetItem* tanda_item) const;
    void hover(int y);
    void on_hover_timeout();
    void collapse_hover_opened();
    void update_autoscroll(int y);
    void stop_autoscroll();
    void end_drag();
    void show_tanda_indicator(int y);
    void show_track_indicator(int y);
    enum class DropResult { Ignored, Accepted, Changed };
    DropResult drop_tandas(const QList<qint64>& ids, int y);
    DropResult drop_tracks(const QList<qint64>& ids, int y);
    DropResult drop_files(const QStringList& paths, int y);
    QTreeWidgetItem* item_at_y(int y) const;
    void pin_open(qint64 tanda_id);
    void quiet_expand(QTreeWidgetItem* item, bool expanded);

    Config& m_config;
    TandaTreeHooks m_hooks;
    TandaTreeHeader* m_header = nullptr;
    QWidget* m_guide = nullptr;

    std::optional<SessionDb> m_db;
    std::optional<qint64> m_session_id;
    bool m_recording = false;
    std::optional<qint64> m_live_tanda;
    ColumnPatterns m_patterns;
    bool m_expand_all = false;
    QHash<RowKey, QTreeWidgetItem*> m_items;
    quint64 m_load_generation = 0;

    // No row change is written back, and no expansion stored, while rows are being built.
    bool m_rebuilding = false;
    // Expansions made by the tree itself rather than by the DJ.
    bool m_quiet_expansion = false;
    // Column widths set by the width rules themselves, which must not set off one another.
    bool m_fitting = false;
    // The default widths of the last load are still to be applied.
    bool m_widths_pending = false;

    int m_holds = 0;
    std::optional<PendingLoad> m_pending_load;
    bool m_refresh_pending = false;
    bool m_pending_preserve = true;
    bool m_pending_scheduled = false;

    // Editing
    void contextMenuEvent(QContextMenuEvent* event) override;
    // Runs one write through the session editor; a failure is shown, and gives false.
    bool write(const std::function<void(SessionDb&)>& work);
    void finish_edit(bool wrote, std::optional<RowKey> scroll_to = std::nullopt);
    // A load came in since `generation`, or waits for the gesture to end.
    bool session_changed_since(quint64 generation) const;
    void track_menu_action(QAction* chosen, const Track& track);
    void tanda_menu_action(QAction* chosen, const Tanda& tanda);
    std::optional<qint64> neighbour_tanda(qint64 tanda_id, int step) const;
    void merge(qint64 source_id, qint64 target_id);

    TandaTreeEditHooks m_edit_hooks = default_edit_hooks();
    // Drag and drop and import
    int m_press_column = -1;
    // A press on a row already selected waits: it may start a drag of the whole selection.
    std::optional<QPoint> m_held_press;
    QPersistentModelIndex m_held_index;
    bool m_gesture_used = false;
    bool m_drag_on_selected = false;
    QSet<qint64> m_dragged_tandas;
    QSet<qint64> m_indicator_dragged_tracks;
    QSet<qint64> m_hover_opened;
    std::optional<qint64> m_hover_block;
    std::optional<qint64> m_hover_header;
    QTimer m_hover_timer;
    int m_autoscroll_direction = 0;
    QTimer m_autoscroll_timer;
    DropIndicator m_indicator;
    SessionImporter m_importer{m_config, this};
};

} // namespace soravel::gui
