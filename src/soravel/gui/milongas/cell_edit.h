#pragma once

#include "soravel/session/database.h"
#include "soravel/session/editor.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace soravel::gui {

// What a track's genre may be set to, in the order the DJ is offered them.
const QStringList& track_genres();
// The genres a new tanda can have; offered capitalised and translated, mapped back by position.
const QStringList& tanda_genres();

// Four ASCII digits, 1850 to 2100: older or later is a typing slip, not a recording.
std::optional<int> parse_year(const QString& text);
// A real calendar date written yyyy-m-d (month and day of one or two digits).
std::optional<QDate> parse_date(const QString& text);

// A warning the DJ gets instead of a write.
struct EditRefusal {
    QString title;
    QString text;
};

// What a committed cell of the tree does to the session file. Nothing to write and no refusal
// means the typed text is simply dropped by the next rebuild.
struct CellEdit {
    std::optional<EditRefusal> refusal;
    // Tanda rows.
    std::optional<QString> rename;          // empty: back to the default name
    std::optional<std::optional<int>> year; // the tanda's year; empty clears it
    // Track rows.
    std::optional<TrackFieldsUpdate> fields;
    std::optional<bool> cortina;

    bool writes() const { return rename || year || fields || cortina; }
};

CellEdit tanda_cell_edit(int column, const QString& typed);
CellEdit track_cell_edit(const Track& track, int column, const QString& typed);

// The values of the Edit Track form as the DJ left them.
struct TrackForm {
    QString title;
    QString orchestra;
    int genre_index = 0; // into track_genres()
    QString singers;
    QString year;
    QString date;
    bool clear_date = false;
};

// The form a track opens with; `genre_index` points at its genre (a cortina at "cortina").
TrackForm track_form(const Track& track);

// The writes of an accepted form, against the form it was opened with: the genre only when the
// DJ picked another one, since a genre outside the list would otherwise turn into the first
// entry; a year under the same rule as the cells; a date that is a real date, or cleared on
// request.
struct TrackFormEdit {
    std::optional<EditRefusal> refusal;
    TrackFieldsUpdate fields;
    std::optional<bool> cortina;
};
TrackFormEdit track_form_edit(const TrackForm& opened, const TrackForm& accepted);

// Where a tanda made from the context menu goes: the index (among `tanda_rows`, the top and
// height of each tanda row in display order) of the tanda it is put before, or none for the end.
// A row's top quarter still counts as above it.
struct RowSpan {
    int top = 0;
    int height = 0;
};
std::optional<size_t> new_tanda_slot(const std::vector<RowSpan>& tanda_rows, int y);

// The most frequent non-empty genre of the songs (cortinas left out), in `played_at` order;
// a tie goes to the genre met first.
std::optional<QString> dominant_genre(const std::vector<Track>& rows);

} // namespace soravel::gui
