#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QRgb>
#include <QSet>

#include <optional>
#include <vector>

// Where a drag over the tanda tree lands: the zones of a row, the target they give and the times
// rows dropped at the top level receive. Pure arithmetic on what the tree measured, so the rules
// are tested without a window; the tree measures rows, calls these and paints.
namespace soravel::gui {

// The tree's own drag payloads: row ids in display order, decimal, joined by "," (ASCII).
inline constexpr char TRACKS_MIME_TYPE[] = "application/x-soravel-tracks";
inline constexpr char TANDAS_MIME_TYPE[] = "application/x-soravel-tandas";

// Upper part of a tanda row where dropped tracks go to the top level, before that tanda.
inline constexpr double TOPLEVEL_INSERT_FRACTION = 0.2;
// A tanda dropped on a tanda row: above the first limit before it, below the second after it,
// between them (both included) merged into it.
inline constexpr double TANDA_BEFORE_LIMIT = 0.25;
inline constexpr double TANDA_AFTER_LIMIT = 0.75;

inline constexpr int HOVER_EXPAND_DELAY_MS = 300;
inline constexpr int AUTOSCROLL_MARGIN = 28;
inline constexpr int AUTOSCROLL_INTERVAL_MS = 60;
inline constexpr int AUTOSCROLL_STEP = 24;
inline constexpr int DROP_LINE_WIDTH = 2;
inline constexpr QRgb DROP_LINE_COLOR = 0xffe8b765;
inline constexpr QRgb DROP_BLOCK_COLOR = 0xffc4913f;
// An insertion line inside a tanda block keeps this distance from both of the block's edges.
inline constexpr int DROP_LINE_INSET = 20;

QByteArray encode_row_ids(const QList<qint64>& ids);
// Empty pieces are skipped; so is a piece that is not a whole number.
QList<qint64> decode_row_ids(const QByteArray& payload);

// Where y lies within a row, 0 at its top pixel line and 1 at its bottom one; 0.5 for a row
// without height.
double zone_fraction(int y, int top, int bottom);

// -1 near the top edge, 1 near the bottom edge, 0 elsewhere.
int autoscroll_direction(int y, int viewport_height);

// A row of the tree by kind and id.
struct RowRef {
    enum class Kind { Tanda, Track };
    Kind kind = Kind::Track;
    qint64 id = 0;

    friend bool operator==(const RowRef&, const RowRef&) = default;
};

// Where a selected row sits in the tree, for putting a drag in display order.
struct RowPlace {
    qint64 id = 0;
    int top_index = 0;    // the top-level row's position (a child: its tanda's)
    int child_index = -1; // -1 for a top-level row
};

// The ids in display order: by top-level position, a tanda before its children, children by
// their position.
QList<qint64> in_display_order(std::vector<RowPlace> places);

// ---- tandas dragged onto tandas ----

// A top-level tanda row as painted (rows of tanda-less tracks are left out).
struct TandaRowSpan {
    qint64 tanda_id = 0;
    int top = 0;
    int bottom = 0;
};

struct TandaDrop {
    enum class Action { Before, Merge, End };
    Action action = Action::End;
    qint64 tanda_id = 0; // Before: the tanda to go before; Merge: the tanda to merge into

    friend bool operator==(const TandaDrop&, const TandaDrop&) = default;
};

// The dragged tandas are taken out of `rows` first, so a drop on their own place leaves them
// where they are and a tanda is never merged into itself.
TandaDrop tanda_drop_target(int y, const std::vector<TandaRowSpan>& rows,
                            const QSet<qint64>& dragged);

// ---- tracks dragged onto the tree ----

// The row under the pointer.
struct DropRow {
    enum class Kind { Tanda, LooseTrack, ChildTrack };
    Kind kind = Kind::Tanda;
    qint64 id = 0;                  // the tanda's or the track's
    std::optional<qint64> tanda_id; // ChildTrack: its tanda
    int top = 0;
    int bottom = 0;
};

struct TrackDrop {
    std::optional<qint64> tanda_id; // into this tanda; none: the top level
    std::optional<RowRef> before;   // the row to go before; none: the end

    friend bool operator==(const TrackDrop&, const TrackDrop&) = default;
};

// `siblings` are the rows of the level the row under the pointer belongs to, in display order:
// the top-level rows (tandas and tanda-less tracks) for a tanda-less track, the tanda's rows for a
// child; unused otherwise. `dragged` holds the dragged track ids.
//
// Nothing (no drop) when the pointer is on one of the dragged rows: dropping rows on themselves
// leaves them where they are. A "before" row that is itself dragged is passed over for the next
// one that stays, so the rows land where the indicator showed them.
std::optional<TrackDrop> track_drop_target(const std::optional<DropRow>& row, int y,
                                           const std::vector<RowRef>& siblings,
                                           const QSet<qint64>& dragged);

// Files dropped on a tanda row or one of its children go into that tanda; elsewhere they become
// tanda-less. The whole tanda row counts: an import has no top-level zone.
std::optional<qint64> import_target_tanda(const std::optional<DropRow>& row);

// ---- times of tracks dropped at the top level ----

// A top-level row with its time: a tanda's start, a tanda-less track's play time.
struct TimedRow {
    RowRef row;
    QDateTime time;
};

struct DropWindow {
    std::optional<QDateTime> lower;
    std::optional<QDateTime> upper;

    friend bool operator==(const DropWindow&, const DropWindow&) = default;
};

// The times between which a row inserted before `before` (none: at the end) of `order` is shown
// there. `order` is the top-level display order without the dragged rows, every tanda of the
// session included. The lower bound is the time of the track just above, else the start of the
// nearest tanda above; the upper bound the time of the track at the place, else the first tanda
// start after that tanda's (the earliest start when there is no tanda above).
DropWindow top_level_drop_window(const std::vector<TimedRow>& order,
                                 const std::optional<RowRef>& before);

// The times of `count` rows dropped together into the window, in their dragged order: from the
// middle of the window (one second inside a one-sided window, `now` without any), one millisecond
// apart since session files keep milliseconds, and drawn back to end before the upper bound
// when there is room.
std::vector<QDateTime> top_level_drop_times(const DropWindow& window, int count,
                                            const QDateTime& now);

} // namespace soravel::gui
