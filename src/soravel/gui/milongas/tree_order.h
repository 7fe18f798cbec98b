#pragma once

#include "soravel/session/database.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// What the tandas tree shows of a session and in which order, apart from any widget: the top
// level (tandas in the DJ's order with the tanda-less rows placed among them by time) and the
// summary cells of a tanda row.
namespace soravel::gui {

// One top-level row: a tanda or a tanda-less row, as an index into the lists it was placed from.
struct TopLevelEntry {
    bool is_tanda = false;
    int index = 0;

    friend bool operator==(const TopLevelEntry&, const TopLevelEntry&) = default;
};

// A timestamp as text that sorts in time order: "YYYY-MM-DD HH:MM:SS.ffffff". Absent for text
// that is no time. Stored rows already have this form and are taken as they are, so a rebuild
// costs no date parsing.
std::optional<QString> time_key(const QString& stored);

// The top level of the tree. `tanda_starts` are the tandas' `started_at`, in ascending
// `sequence`; `row_times` the tanda-less rows' `played_at`, in loading order. Tandas keep their
// order. Each row follows the tanda with the latest start at or before its time (the later one in
// sequence on a tie), so it moves with that tanda wherever the DJ puts it; rows older than every
// tanda, or without a readable time, come first. Rows of one group are in time order, equal times
// in loading order. A tanda without a readable start anchors nothing.
std::vector<TopLevelEntry> top_level_order(const QStringList& tanda_starts,
                                           const QStringList& row_times);

// A tanda's rows in the order the tree lists them: songs by `order_in_tanda` (unnumbered ones
// after, by `session_sequence`), then cortinas by `session_sequence`.
std::vector<Track> tanda_children_order(std::vector<Track> rows);

// Tanda-less rows in loading order: non-cortinas first, then by `session_sequence`.
std::vector<Track> loose_rows_order(std::vector<Track> rows);

// The singers of a row; text that is not a JSON list of names gives none.
QStringList singer_list(const std::optional<QString>& singers_json);

// Singers as the DJ types them in a cell: split on ";", each trimmed, empty pieces dropped.
QStringList split_singers(const QString& typed);

// The orchestra met most often among the songs (cortinas do not count), the first met on a tie;
// empty when no song names one. `children` in display order.
QString dominant_orchestra(const std::vector<Track>& children);

// Every singer of the songs once, in order of first appearance, joined by "; ".
QString singers_summary(const std::vector<Track>& children);

} // namespace soravel::gui
