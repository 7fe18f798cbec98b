#pragma once

#include "soravel/session/database.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace soravel {

// The changes the DJ makes to a recorded session, past or live, from the Milongas tab.
//
// Every operation re-reads the rows it touches inside its own write transaction and commits before
// it returns, so it never writes back a stale copy of a row that the recorder changed meanwhile
// (the live tanda's end, its default name) and never runs inside another open transaction. The
// row objects passed in only name the rows; those taken by reference are refreshed with what the
// file holds afterwards. A row that no longer exists in the file makes the operation throw Error,
// except for the deletions, which then have nothing left to do.
//
// Sequence numbers the editor hands out (a new tanda's `sequence`, a new row's `session_sequence`,
// a song's `order_in_tanda`) are the file's highest plus one, read in the same transaction, so the
// recorder writing the same file never receives a number already in use.

// Fields of `update_track_fields`: a field left empty is not touched. `year` holding an empty
// optional clears the stored year.
struct TrackFieldsUpdate {
    std::optional<QString> title;
    std::optional<QString> orchestra;
    std::optional<QString> genre;
    std::optional<QStringList> singers;
    std::optional<std::optional<int>> year;
    std::optional<QString> date;
};

// A row added by the editor (an imported audio file).
struct NewTrack {
    QString title;
    std::optional<QString> orchestra;
    std::optional<QString> genre;
    QStringList singers;
    std::optional<int> year;
    std::optional<QString> date;
    std::optional<double> match_score;
    bool is_cortina = false;
    std::optional<int> duration_s;
    std::optional<qint64> record_id;
    QString file_path;
    QDateTime played_at;
};

// ---- tanda naming and state ----
void rename_tanda(SessionDb& db, Tanda& tanda, const QString& name);
// Gives the name back to the defaults (and the year too, unless the DJ set it).
void reset_tanda_name(SessionDb& db, Tanda& tanda);
// An empty `year` clears it; either way the DJ's choice sticks through later edits.
void set_tanda_date(SessionDb& db, Tanda& tanda, std::optional<int> year);
// Remembers whether the tanda is expanded in the tree; writes only on a change.
void set_tanda_open(SessionDb& db, Tanda& tanda, bool is_open);

// ---- moving and ordering ----
// Moves a row into the tanda `target_tanda_id`, or out of every tanda when it is empty. A song
// goes before the song `before_track_id` of the target when that one is there, else to the end,
// and the target's songs are renumbered; a cortina is never numbered. Out of every tanda,
// `played_at` (when given) re-times the row to where it was dropped. A tanda left without any row
// is deleted.
void move_track(SessionDb& db, Track& track, std::optional<qint64> target_tanda_id,
                std::optional<qint64> before_track_id = std::nullopt,
                const std::optional<QDateTime>& played_at = std::nullopt);
// Puts the tanda before `before_tanda_id` (or last) and renumbers every tanda 1, 2, 3, …
void reorder_tanda(SessionDb& db, Tanda& tanda,
                   std::optional<qint64> before_tanda_id = std::nullopt);

// ---- track changes ----
// A song that stops being a cortina goes to the end of its tanda's song order.
void set_track_cortina(SessionDb& db, Track& track, bool is_cortina);
void update_track_fields(SessionDb& db, Track& track, const TrackFieldsUpdate& fields);
// Adds a row to the tanda `tanda_id`, or tanda-less when it is empty; gives the stored row.
Track append_track(SessionDb& db, qint64 session_id, std::optional<qint64> tanda_id,
                   const NewTrack& track);

// ---- deletion, merging, creation ----
// A tanda left without any row goes with it.
void delete_track(SessionDb& db, const Track& track);
// Deletes the tanda and all of its rows, cortinas included; other tandas keep their numbers.
void delete_tanda(SessionDb& db, const Tanda& tanda);
// Appends the source's songs in their order, then its cortinas, to the target; the source is
// deleted. Each row's move is committed by itself.
void merge_tandas(SessionDb& db, const Tanda& source, const Tanda& target);
// A tanda placed last, closed at its start so it is never taken for the live one. A name that is
// not custom is only a placeholder for the defaults ("Empty tanda" while it has no songs).
Tanda create_tanda(SessionDb& db, qint64 session_id, const QString& genre, const QString& name,
                   const QDateTime& started_at, bool is_name_custom = true);

} // namespace soravel
