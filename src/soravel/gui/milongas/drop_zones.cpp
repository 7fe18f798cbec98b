/*
 * Turns what the tree measured during a drag into a drop target and, for rows landing at the top
 * level, into times. Dragged ids travel as a text payload built from display order and parsed
 * again on the drop. A pointer height becomes a fraction of the row under it, and that fraction
 * picks the target. For the top level, the chosen "before" row gives a time window, from which the
 * individual times are spread. The functions share no state, so results depend on the arguments
 * alone.
 */
#include "soravel/gui/milongas/drop_zones.h"

#include <algorithm>

namespace soravel::gui {

QByteArray encode_row_ids(const QList<qint64>& ids)
{
    QByteArray out;
    for (const qint64 id : ids) {
        // Each number adds at least one digit, so an empty buffer means the first id: {7, 12}
        // gives "7,12" and an empty list gives an empty payload.
        if (!out.isEmpty())
            out.append(',');
        out.append(QByteArray::number(id));
    }
    return out;
}

QList<qint64> decode_row_ids(const QByteArray& payload)
{
    QList<qint64> ids;
    for (const QByteArray& piece : payload.split(',')) {
        if (piece.isEmpty())
            continue;
        bool ok = false;
        const qint64 id = piece.toLongLong(&ok);
        if (ok)
            ids << id;
    }
    return ids;
}

double zone_fraction(int y, int top, int bottom)
{
    // Keeps the division from meeting a zero height. The result is not clamped: a y outside the
    // row gives a value below 0 or above 1.
    if (bottom <= top)
        return 0.5;
    return double(y - top) / double(bottom - top);
}

int autoscroll_direction(int y, int viewport_height)
{
    // With a height of 200, y up to 27 gives -1 and y from 173 gives 1. The top is tested first,
    // so it wins where the two margins overlap in a low viewport.
    if (y < AUTOSCROLL_MARGIN)
        return -1;
    if (y > viewport_height - AUTOSCROLL_MARGIN)
        return 1;
    return 0;
}

QList<qint64> in_display_order(std::vector<RowPlace> places)
{
    // The child index -1 puts a tanda ahead of its children, and the stable sort keeps equal
    // places in input order.
    std::stable_sort(places.begin(), places.end(), [](const RowPlace& a, const RowPlace& b) {
        if (a.top_index != b.top_index)
            return a.top_index < b.top_index;
        return a.child_index < b.child_index;
    });
    QList<qint64> ids;
    for (const RowPlace& p : places)
        ids << p.id;
    return ids;
}

TandaDrop tanda_drop_target(int y, const std::vector<TandaRowSpan>& rows,
                            const QSet<qint64>& dragged)
{
    std::vector<TandaRowSpan> rest;
    for (const TandaRowSpan& r : rows) {
        if (!dragged.contains(r.tanda_id))
            rest.push_back(r);
    }
    // Relies on rows running from top to bottom: the first row not wholly above y decides, and a y
    // in a gap, such as one left by a dragged tanda, goes before the row below it.
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const TandaRowSpan& r = rest[i];
        if (y < r.top)
            return {TandaDrop::Action::Before, r.tanda_id};
        if (y > r.bottom)
            continue;
        const double f = zone_fraction(y, r.top, r.bottom);
        // For a row from 100 to 140, y 109 goes before, 110 to 130 merge and 131 goes after, which
        // is expressed as before the next remaining row.
        if (f < TANDA_BEFORE_LIMIT)
            return {TandaDrop::Action::Before, r.tanda_id};
        if (f > TANDA_AFTER_LIMIT) {
            if (i + 1 < rest.size())
                return {TandaDrop::Action::Before, rest[i + 1].tanda_id};
            return {TandaDrop::Action::End, 0};
        }
        return {TandaDrop::Action::Merge, r.tanda_id};
    }
    return {TandaDrop::Action::End, 0};
}

std::optional<TrackDrop> track_drop_target(const std::optional<DropRow>& row, int y,
                                           const std::vector<RowRef>& siblings,
                                           const QSet<qint64>& dragged)
{
    if (!row)
        return TrackDrop{};
    if (row->kind == DropRow::Kind::Tanda) {
        if (zone_fraction(y, row->top, row->bottom) < TOPLEVEL_INSERT_FRACTION)
            return TrackDrop{std::nullopt, RowRef{RowRef::Kind::Tanda, row->id}};
        return TrackDrop{row->id, std::nullopt};
    }
    // Tested after the tanda branch because the set holds track ids; a tanda with the same number
    // must not be refused.
    if (dragged.contains(row->id))
        return std::nullopt;

    TrackDrop drop;
    if (row->kind == DropRow::Kind::ChildTrack)
        drop.tanda_id = row->tanda_id;
    const bool upper_half = zone_fraction(y, row->top, row->bottom) <= 0.5;
    const RowRef self{RowRef::Kind::Track, row->id};
    const auto at = std::find(siblings.begin(), siblings.end(), self);
    if (at == siblings.end()) {
        if (upper_half)
            drop.before = self;
        return drop;
    }
    // The lower half starts one row further down. With A, B, C and B dragged, the lower half of A
    // skips B and yields C; running off the end leaves "before" empty, meaning the end of the
    // level.
    for (auto it = upper_half ? at : at + 1; it != siblings.end(); ++it) {
        if (it->kind == RowRef::Kind::Track && dragged.contains(it->id))
            continue;
        drop.before = *it;
        break;
    }
    return drop;
}

std::optional<qint64> import_target_tanda(const std::optional<DropRow>& row)
{
    if (!row)
        return std::nullopt;
    switch (row->kind) {
    case DropRow::Kind::Tanda:
        return row->id;
    case DropRow::Kind::ChildTrack:
        return row->tanda_id;
    case DropRow::Kind::LooseTrack:
        break;
    }
    return std::nullopt;
}

DropWindow top_level_drop_window(const std::vector<TimedRow>& order,
                                 const std::optional<RowRef>& before)
{
    // A "before" row that is not in the order also ends up at this index, the end.
    std::size_t index = order.size();
    if (before) {
        const auto at = std::find_if(order.begin(), order.end(),
                                     [&](const TimedRow& r) { return r.row == *before; });
        index = std::size_t(at - order.begin());
    }
    const auto is_tanda = [](const TimedRow& r) { return r.row.kind == RowRef::Kind::Tanda; };

    std::optional<QDateTime> anchor;
    for (std::size_t i = index; i > 0; --i) {
        if (is_tanda(order[i - 1])) {
            anchor = order[i - 1].time;
            break;
        }
    }

    DropWindow window;
    if (index > 0 && !is_tanda(order[index - 1]))
        window.lower = order[index - 1].time;
    else
        window.lower = anchor;

    if (index < order.size() && !is_tanda(order[index])) {
        window.upper = order[index].time;
    } else {
        // The tanda that follows the anchor in time, which need not be the next one shown.
        std::vector<QDateTime> starts;
        // If tandas are shown as 20:00, 22:00, 21:00 and the drop is after the first, the upper
        // bound is 21:00. The strict comparison below passes over tandas starting together with
        // the anchor.
        for (const TimedRow& r : order) {
            if (is_tanda(r))
                starts.push_back(r.time);
        }
        std::sort(starts.begin(), starts.end());
        for (const QDateTime& start : starts) {
            if (!anchor || start > *anchor) {
                window.upper = start;
                break;
            }
        }
    }
    return window;
}

std::vector<QDateTime> top_level_drop_times(const DropWindow& window, int count,
                                            const QDateTime& now)
{
    std::vector<QDateTime> times;
    if (count <= 0)
        return times;
    QDateTime base;
    if (window.lower && window.upper)
        base = window.lower->addMSecs(window.lower->msecsTo(*window.upper) / 2);
    else if (window.lower)
        base = window.lower->addSecs(1);
    else if (window.upper)
        base = window.upper->addSecs(-1);
    else
        base = now;
    // Eight rows between .000 and .010 would start at .005 and end at .012, so the base moves to
    // .002 and the last row gets .009. The lower bound is checked afterwards and therefore
    // prevails.
    if (window.upper && base.addMSecs(count - 1) >= *window.upper)
        base = window.upper->addMSecs(-count);
    // A window narrower than the rows keeps their order, not the bound.
    if (window.lower && base <= *window.lower)
        base = window.lower->addMSecs(1);
    times.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i)
        times.push_back(base.addMSecs(i));
    return times;
}

} // namespace soravel::gui
