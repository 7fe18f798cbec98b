/*
 * Checks the arithmetic that turns a pointer position over a list of tandas and tracks into a
 * drop, working on plain ids, pixel spans and times without any widget. The tests follow a drop in
 * order: the id payload, the zones within a row, the target for tandas, tracks and files, then the
 * window of start times and the times given to the rows. Rows being dragged are passed over when a
 * neighbour is sought, as they are about to leave their places.
 */
#include "soravel/gui/milongas/drop_zones.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace soravel::gui;

namespace {

using Kind = DropRow::Kind;
using Action = TandaDrop::Action;

RowRef tanda(qint64 id)
{
    return {RowRef::Kind::Tanda, id};
}

RowRef track(qint64 id)
{
    return {RowRef::Kind::Track, id};
}

// Words a track drop for failure messages and keeps two results apart: an empty optional is "no
// drop", while a default TrackDrop is a valid drop, "top level at the end".
std::string describe(const std::optional<TrackDrop>& d)
{
    if (!d)
        return "no drop";
    std::string s = d->tanda_id ? "into " + std::to_string(*d->tanda_id) : "top level";
    if (d->before)
        s += std::string(" before ") +
             (d->before->kind == RowRef::Kind::Tanda ? "tanda " : "track ") +
             std::to_string(d->before->id);
    else
        s += " at the end";
    return s;
}

} // namespace

TEST(DropPayload, EncodesIdsAndDecodesWhatOthersMayHaveWritten)
{
    EXPECT_EQ(encode_row_ids({12, 15, 16}), QByteArray("12,15,16"));
    EXPECT_EQ(encode_row_ids({}), QByteArray());
    struct Case {
        const char* payload;
        QList<qint64> ids;
    };
    // Blank entries and text that is not a number are skipped and the rest keep their order. The
    // last id is 2^53 + 1, which a double cannot hold, so ids must be parsed as integers.
    const Case cases[] = {
        {"12,15,16", {12, 15, 16}},
        {",12,,15,", {12, 15}},
        {"", {}},
        {"7,x,8", {7, 8}},
        {"9007199254740993", {9007199254740993LL}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        EXPECT_EQ(decode_row_ids(QByteArray(c.payload)), c.ids);
    }
}

TEST(DropZones, FractionAndAutoscrollEdges)
{
    // The fraction runs from 0 at the top to 1 at the bottom: (15 - 10) / (30 - 10) = 0.25. Equal
    // edges would divide by zero, so they give the middle, 0.5.
    EXPECT_DOUBLE_EQ(zone_fraction(10, 10, 30), 0.0);
    EXPECT_DOUBLE_EQ(zone_fraction(30, 10, 30), 1.0);
    EXPECT_DOUBLE_EQ(zone_fraction(15, 10, 30), 0.25);
    EXPECT_DOUBLE_EQ(zone_fraction(99, 10, 10), 0.5); // a row without height

    struct Case {
        int y;
        int direction;
    };
    // In a view 300 high the outer 28 pixels scroll: 27 is inside the upper band and 28 is not;
    // 272 = 300 - 28 is still outside the lower one. Positions beyond the view keep scrolling.
    const Case cases[] = {{0, -1}, {27, -1}, {28, 0}, {272, 0}, {273, 1}, {400, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.y);
        EXPECT_EQ(autoscroll_direction(c.y, 300), c.direction);
    }
}

TEST(DropZones, DraggedRowsGoInDisplayOrder)
{
    // Selected in the order the DJ clicked them.
    const std::vector<RowPlace> places = {
        {31, 2, 1}, {30, 2, 0}, {20, 1, -1}, {10, 0, -1}, {11, 0, 0}};
    // A place is the id, the top-level position and the position inside the tanda. A row with -1
    // sorts ahead of the children at its position, so 10 at (0, -1) precedes 11 at (0, 0).
    EXPECT_EQ(in_display_order(places), (QList<qint64>{10, 11, 20, 30, 31}));
}

// Tandas 1, 2, 3 shown at y 0–19, 20–39, 40–59.
TEST(DropZones, TandaDroppedOnTandaRows)
{
    const std::vector<TandaRowSpan> rows = {{1, 0, 19}, {2, 20, 39}, {3, 40, 59}};
    struct Case {
        const char* name;
        int y;
        QSet<qint64> dragged;
        TandaDrop expected;
    };
    // Dragged rows are ignored first. With 2 dragged, y 30 is past row 1 and above row 3, so the
    // drop goes before 3. Inside a row the position decides: y 24 gives 4/19 = 0.21 and inserts
    // before it, y 38 gives 18/19 = 0.95 and inserts before the next row, or at the end if none is
    // left.
    const Case cases[] = {
        {"top quarter", 22, {1}, {Action::Before, 2}},
        {"just under the top quarter", 24, {1}, {Action::Before, 2}},
        {"quarter limit merges", 25, {1}, {Action::Merge, 2}}, // (25-20)/19 > 0.25
        {"middle", 30, {1}, {Action::Merge, 2}},
        {"bottom quarter: before the next", 38, {1}, {Action::Before, 3}},
        {"bottom quarter of the last: end", 58, {1}, {Action::End, 0}},
        {"below every row", 80, {1}, {Action::End, 0}},
        // Its own row is gone from the walk: the pointer lies above the next row.
        {"on its own row", 10, {1}, {Action::Before, 2}},
        {"own row, above the rest", 30, {2}, {Action::Before, 3}},
        {"after a dragged last row", 58, {3}, {Action::End, 0}},
        {"bottom of a row before a dragged one", 18, {2}, {Action::Before, 3}},
        {"two dragged, merge into the third", 50, {1, 2}, {Action::Merge, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tanda_drop_target(c.y, rows, c.dragged), c.expected);
    }
    EXPECT_EQ(tanda_drop_target(5, {}, {}), (TandaDrop{Action::End, 0})); // an empty tree
}

// Top level: tanda 1, loose tracks 100 and 101, tanda 2. Tanda 1 holds tracks 10, 11, 12.
TEST(DropZones, TracksDroppedOnRows)
{
    const std::vector<RowRef> top = {tanda(1), track(100), track(101), tanda(2)};
    const std::vector<RowRef> children = {track(10), track(11), track(12)};
    const DropRow tanda_row{Kind::Tanda, 1, std::nullopt, 0, 20};
    const DropRow loose_row{Kind::LooseTrack, 100, std::nullopt, 100, 120};
    const DropRow child_row{Kind::ChildTrack, 11, 1, 40, 60};
    struct Case {
        const char* name;
        std::optional<DropRow> row;
        int y;
        QSet<qint64> dragged;
        std::optional<TrackDrop> expected;
    };
    // A tanda row takes tracks from exactly 0.2 downwards: y 3 of 20 is 0.15 and inserts before
    // it, y 4 goes inside. Track rows split at the half, which counts as upper: y 110 is 0.5 and
    // means before the row, y 111 means before the next row that is not dragged.
    const Case cases[] = {
        {"empty space", std::nullopt, 500, {10}, TrackDrop{}},
        {"top 20 % of a tanda", tanda_row, 3, {100}, TrackDrop{std::nullopt, tanda(1)}},
        {"lower on a tanda", tanda_row, 4, {100}, TrackDrop{1, std::nullopt}},
        {"upper half of a loose row", loose_row, 110, {101}, TrackDrop{std::nullopt, track(100)}},
        {"lower half of a loose row: before the next top-level row",
         loose_row,
         111,
         {10},
         TrackDrop{std::nullopt, track(101)}},
        {"lower half, next is dragged: the one after",
         loose_row,
         111,
         {101},
         TrackDrop{std::nullopt, tanda(2)}},
        {"upper half of a child", child_row, 50, {100}, TrackDrop{1, track(11)}},
        {"lower half of a child", child_row, 51, {100}, TrackDrop{1, track(12)}},
        {"lower half, dragged rows after it: the end",
         child_row,
         51,
         {12},
         TrackDrop{1, std::nullopt}},
        {"on its own row", child_row, 45, {11}, std::nullopt},
        {"on one of the rows dragged together", child_row, 58, {10, 11}, std::nullopt},
        {"on its own loose row", loose_row, 119, {100, 12}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The list must match the level of the row, because the next row is sought in it: track 12
        // follows 11 among the children and does not occur at the top level.
        const std::vector<RowRef>& siblings =
            c.row && c.row->kind == Kind::ChildTrack ? children : top;
        const auto got = track_drop_target(c.row, c.y, siblings, c.dragged);
        EXPECT_EQ(got, c.expected) << describe(got) << " instead of " << describe(c.expected);
    }
}

TEST(DropZones, FilesGoIntoTheTandaUnderThePointer)
{
    struct Case {
        const char* name;
        std::optional<DropRow> row;
        std::optional<qint64> tanda;
    };
    // No y is passed, so the whole height of a tanda row means "into it", unlike a track drop. A
    // child answers with its parent's id, 4, not its own 40.
    const Case cases[] = {
        {"top of a tanda row too", DropRow{Kind::Tanda, 4, std::nullopt, 0, 20}, 4},
        {"a child", DropRow{Kind::ChildTrack, 40, 4, 20, 40}, 4},
        {"a loose row", DropRow{Kind::LooseTrack, 50, std::nullopt, 40, 60}, std::nullopt},
        {"empty space", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(import_target_tanda(c.row), c.tanda);
    }
}

// Tandas A (21:00) and B (21:30) shown in that order, loose track L (21:10) between them, and
// tanda C started at 20:00 but shown last (the DJ moved it there).
TEST(DropZones, TopLevelDropWindowFollowsTheTandaAbove)
{
    const QDate day(2024, 5, 18);
    const auto at = [&](int h, int m) { return QDateTime(day, QTime(h, m)); };
    const std::vector<TimedRow> order = {{tanda(1), at(21, 0)},
                                         {track(100), at(21, 10)},
                                         {tanda(2), at(21, 30)},
                                         {tanda(3), at(20, 0)}};
    struct Case {
        const char* name;
        std::vector<TimedRow> order;
        std::optional<RowRef> before;
        DropWindow expected;
    };
    // The lower bound is the start of the row shown above, loose tracks included; the upper is the
    // next later start in time, wherever that row is shown. Under C the window is therefore 20:00
    // to A's 21:00. Before A nothing lies above, so the upper bound is the earliest start, C's
    // 20:00.
    const Case cases[] = {
        {"before the loose track", order, track(100), {at(21, 0), at(21, 10)}},
        {"after the loose track", order, tanda(2), {at(21, 10), at(21, 30)}},
        {"after B: up to the next start in time", order, tanda(3), {at(21, 30), std::nullopt}},
        {"at the end, under C", order, std::nullopt, {at(20, 0), at(21, 0)}},
        {"before everything: the earliest start", order, tanda(1), {std::nullopt, at(20, 0)}},
        {"empty session", {}, std::nullopt, {}},
        {"only loose tracks", {{track(100), at(21, 10)}}, track(100), {std::nullopt, at(21, 10)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(top_level_drop_window(c.order, c.before), c.expected);
    }
}

TEST(DropZones, RowsDroppedTogetherGetDistinctTimesInTheirOrder)
{
    const QDateTime t0(QDate(2024, 5, 18), QTime(21, 0));
    const QDateTime now(QDate(2024, 5, 18), QTime(23, 59));
    struct Case {
        const char* name;
        DropWindow window;
        int count;
        QDateTime first;
    };
    // Times begin at the middle of the window and step by 1 ms. Three rows in 4 ms would get 2, 3,
    // 4 and touch the upper bound, so they are drawn back to 1, 2, 3. In 2 ms they cannot fit;
    // they still get 1, 2, 3, and the upper bound gives way.
    const Case cases[] = {
        {"middle of the window", {t0, t0.addSecs(60)}, 3, t0.addSecs(30)},
        {"below only: a second later", {t0, std::nullopt}, 2, t0.addSecs(1)},
        {"above only: a second earlier", {std::nullopt, t0}, 2, t0.addSecs(-1)},
        {"no window: now", {}, 1, now},
        {"narrow window: drawn back before the upper bound",
         {t0, t0.addMSecs(4)},
         3,
         t0.addMSecs(1)},
        {"too narrow: after the lower bound, order kept", {t0, t0.addMSecs(2)}, 3, t0.addMSecs(1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<QDateTime> times = top_level_drop_times(c.window, c.count, now);
        ASSERT_EQ(int(times.size()), c.count);
        EXPECT_EQ(times.front(), c.first);
        for (std::size_t i = 1; i < times.size(); ++i) {
            EXPECT_EQ(times[i - 1].msecsTo(times[i]), 1);
        }
        // The upper bound is checked where the rows fit strictly inside: 4 ms > 3 rows is checked,
        // 2 ms > 3 is not.
        if (c.window.lower && c.window.upper &&
            c.window.lower->msecsTo(*c.window.upper) > c.count) {
            EXPECT_LT(times.back(), *c.window.upper);
        }
    }
    EXPECT_TRUE(top_level_drop_times({}, 0, now).empty());
}
