/*
 * Applies the edits of a session's tandas and tracks to its file. The public functions share one
 * shape: inside `db.write` they load the stored row by the id of the object passed in, change and
 * save it, and afterwards hand the saved row back to the caller. Edits that change a tanda's songs
 * end in `recompute`, which derives the default name and year from the rows in the file, so the
 * track rows have to be saved first. A tanda that lost a row goes through `after_row_left`. The
 * helpers in the unnamed namespace open no transaction and rely on the caller's.
 */
#include "soravel/session/editor.h"

#include "metadata/error.h"
#include "metadata/normalize.h"
#include "soravel/session/naming.h"
#include "soravel/session/schema.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <string>
#include <vector>

namespace soravel {

using metadata::utf8;

namespace {

std::string where(SessionDb& db)
{
    return " in session file " + utf8(db.path());
}

// The row as the file holds it now; the caller's copy may be older than a recorder write.
Tanda stored_tanda(SessionDb& db, qint64 id)
{
    std::optional<Tanda> tanda = db.tanda(id);
    if (!tanda)
        throw Error("Tanda " + std::to_string(id) + " no longer exists" + where(db));
    return *tanda;
}

Track stored_track(SessionDb& db, qint64 id)
{
    std::optional<Track> track = db.track(id);
    if (!track)
        throw Error("Track " + std::to_string(id) + " no longer exists" + where(db));
    return *track;
}

// Rows of the tanda, cortinas included.
int row_count(SessionDb& db, qint64 tanda_id)
{
    SQLite::Statement st(db.database(), "SELECT COUNT(*) FROM tracks WHERE tanda_id = ?");
    st.bind(1, static_cast<int64_t>(tanda_id));
    // COUNT(*) gives one row even when nothing matches, so the result of the step needs no check.
    st.executeStep();
    return st.getColumn(0).getInt();
}

// Default name and year from the tanda's songs, each unless the DJ set it.
void recompute(SessionDb& db, Tanda& tanda)
{
    std::vector<NamingTrack> songs;
    // `tanda_tracks` leaves cortinas out, so a tanda that holds nothing but cortinas counts as
    // empty below.
    for (const Track& row : db.tanda_tracks(tanda.id))
        songs.push_back(NamingTrack::from(row));
    // Without songs there is nothing to derive a year from, so the year keeps its stored value.
    if (songs.empty()) {
        if (!tanda.is_name_custom)
            tanda.name = QStringLiteral("Empty tanda");
    } else {
        if (!tanda.is_name_custom)
            tanda.name = default_tanda_name(tanda.genre, songs);
        if (!tanda.is_date_custom)
            tanda.year = default_tanda_year(songs);
    }
    // Saves the row even when both name and year are custom. `reset_tanda_name` depends on this:
    // its cleared flag reaches the file through this update.
    db.update_tanda(tanda);
}

// Tolerates a track without a tanda and a tanda that is gone, so that an edit of the track itself
// does not fail over them.
void recompute_if_present(SessionDb& db, std::optional<qint64> tanda_id)
{
    if (!tanda_id)
        return;
    if (std::optional<Tanda> tanda = db.tanda(*tanda_id))
        recompute(db, *tanda);
}

// A tanda that lost a row: gone with its last row, else named anew. The numbers of the rows that
// stay are left as they are.
void after_row_left(SessionDb& db, qint64 tanda_id)
{
    std::optional<Tanda> tanda = db.tanda(tanda_id);
    if (!tanda)
        return;
    // Counts cortinas too: a tanda left with one cortina stays, and is called "Empty tanda" unless
    // its name is custom.
    if (row_count(db, tanda_id) == 0)
        db.delete_tanda(tanda_id);
    else
        recompute(db, *tanda);
}

// The body of `move_track`; the caller holds the write transaction.
Track move_row(SessionDb& db, qint64 track_id, std::optional<qint64> target_id,
               std::optional<qint64> before_track_id, const std::optional<QDateTime>& played_at)
{
    Track row = stored_track(db, track_id);
    const std::optional<qint64> old_tanda = row.tanda_id;
    // A move within one tanda takes no row away from it, so the clean-up at the end is skipped.
    // Two empty ids compare equal as well.
    const bool same_tanda = old_tanda == target_id;

    if (!target_id) {
        row.tanda_id.reset();
        row.order_in_tanda.reset();
        if (played_at)
            row.played_at = format_timestamp(*played_at);
        db.update_track(row);
    } else {
        // Throws before anything is written when the target is gone.
        Tanda target = stored_tanda(db, *target_id);
        row.tanda_id = target.id;
        if (row.is_cortina) {
            row.order_in_tanda.reset();
            db.update_track(row);
        } else {
            std::vector<Track> songs = db.tanda_tracks(target.id);
            // In a move within the tanda the row is already listed; without this it would be in
            // the list twice and take two numbers.
            std::erase_if(songs, [&](const Track& t) { return t.id == row.id; });
            auto at = songs.end();
            // The search ends at `end()`, and the song goes last, when the id is not among these
            // songs. That covers a cortina's id and the moved row's own id, which was just taken
            // out.
            if (before_track_id) {
                at = std::find_if(songs.begin(), songs.end(),
                                  [&](const Track& t) { return t.id == *before_track_id; });
            }
            songs.insert(at, row);
            // Numbers follow the place in the list, from 1. With A=1 and B=2, a song X dropped
            // before B gives A, X, B: A keeps 1 and is not written, X gets 2 and B goes from 2 to
            // 3.
            for (size_t i = 0; i < songs.size(); ++i) {
                Track& song = songs[i];
                const int number = static_cast<int>(i) + 1;
                // The moved row is written even when its number happens to be the same, because
                // its tanda may have changed. It is also copied back to `row`, which is what the
                // caller receives.
                if (song.id == row.id) {
                    song.order_in_tanda = number;
                    row = song;
                    db.update_track(row);
                } else if (song.order_in_tanda != number) {
                    song.order_in_tanda = number;
                    db.update_track(song);
                }
            }
        }
        // Has to follow the updates above, since it reads the target's songs back from the file.
        recompute(db, target);
    }

    // Runs after the row was saved with its new tanda; earlier, the row count would still include
    // it and an emptied tanda would survive.
    if (old_tanda && !same_tanda)
        after_row_left(db, *old_tanda);
    return row;
}

} // namespace

// ---- tanda naming and state ---------------------------------------------------------------------

void rename_tanda(SessionDb& db, Tanda& tanda, const QString& name)
{
    // Kept outside the transaction and copied to the caller's object after `write` returns, so a
    // failed edit leaves that object as it was.
    Tanda stored;
    db.write([&] {
        stored = stored_tanda(db, tanda.id);
        stored.name = name;
        stored.is_name_custom = true;
        db.update_tanda(stored);
    });
    tanda = stored;
}

void reset_tanda_name(SessionDb& db, Tanda& tanda)
{
    Tanda stored;
    db.write([&] {
        stored = stored_tanda(db, tanda.id);
        // The flag has to be cleared first, because `recompute` leaves a custom name alone.
        stored.is_name_custom = false;
        recompute(db, stored);
    });
    tanda = stored;
}

void set_tanda_date(SessionDb& db, Tanda& tanda, std::optional<int> year)
{
    Tanda stored;
    db.write([&] {
        stored = stored_tanda(db, tanda.id);
        stored.year = year;
        // With the flag set, `recompute` no longer replaces the year, not even an empty one.
        stored.is_date_custom = true;
        db.update_tanda(stored);
    });
    tanda = stored;
}

void set_tanda_open(SessionDb& db, Tanda& tanda, bool is_open)
{
    Tanda stored;
    db.write([&] {
        stored = stored_tanda(db, tanda.id);
        // Leaves the lambda, not the function: the caller's object is still refreshed below.
        if (stored.is_open == is_open)
            return;
        stored.is_open = is_open;
        db.update_tanda(stored);
    });
    tanda = stored;
}

// ---- moving and ordering ------------------------------------------------------------------------

void move_track(SessionDb& db, Track& track, std::optional<qint64> target_tanda_id,
                std::optional<qint64> before_track_id, const std::optional<QDateTime>& played_at)
{
    Track moved;
    db.write([&] { moved = move_row(db, track.id, target_tanda_id, before_track_id, played_at); });
    track = moved;
}

void reorder_tanda(SessionDb& db, Tanda& tanda, std::optional<qint64> before_tanda_id)
{
    Tanda stored;
    db.write([&] {
        stored = stored_tanda(db, tanda.id);
        std::vector<Tanda> order = db.tandas(stored.session_id);
        // Taken out before the place is looked up, so the tanda is not listed twice. An unknown
        // id, or the tanda's own, then puts it last.
        std::erase_if(order, [&](const Tanda& t) { return t.id == stored.id; });
        auto at = order.end();
        if (before_tanda_id) {
            at = std::find_if(order.begin(), order.end(),
                              [&](const Tanda& t) { return t.id == *before_tanda_id; });
        }
        order.insert(at, stored);
        // Closes gaps as well. With A=1, B=2 and C=4, moving B to the end gives A, C, B: A stays 1
        // and is not written, C goes from 4 to 2 and B from 2 to 3.
        for (size_t i = 0; i < order.size(); ++i) {
            Tanda& t = order[i];
            const int number = static_cast<int>(i) + 1;
            // `t` is the copy that gets written; `stored` is the one handed back to the caller, so
            // it needs the new number too.
            if (t.id == stored.id)
                stored.sequence = number;
            if (t.sequence != number) {
                t.sequence = number;
                db.update_tanda(t);
            }
        }
    });
    tanda = stored;
}

// ---- track changes ------------------------------------------------------------------------------

void set_track_cortina(SessionDb& db, Track& track, bool is_cortina)
{
    Track stored;
    db.write([&] {
        stored = stored_track(db, track.id);
        if (stored.is_cortina == is_cortina)
            return;
        stored.is_cortina = is_cortina;
        // The highest number in the tanda plus one, not a count: after a move out the count can
        // equal a number still in use.
        if (is_cortina || !stored.tanda_id)
            stored.order_in_tanda.reset();
        else
            stored.order_in_tanda = db.next_order_in_tanda(*stored.tanda_id);
        db.update_track(stored);
        // The flag decides whether the row counts as a song, so the default name and year may
        // change. When the last song turns into a cortina, the tanda becomes an empty one.
        recompute_if_present(db, stored.tanda_id);
    });
    track = stored;
}

void update_track_fields(SessionDb& db, Track& track, const TrackFieldsUpdate& fields)
{
    Track stored;
    db.write([&] {
        stored = stored_track(db, track.id);
        if (fields.title)
            stored.title = *fields.title;
        if (fields.orchestra)
            stored.orchestra = *fields.orchestra;
        if (fields.genre)
            stored.genre = *fields.genre;
        // The singers are one text column in the file, so the list is encoded before it is stored.
        if (fields.singers)
            stored.singers = encode_string_list(*fields.singers);
        if (fields.year)
            stored.year = *fields.year;
        if (fields.date)
            stored.date = *fields.date;
        // Saved before the tanda is recomputed, so that the new values are the ones its defaults
        // are derived from.
        db.update_track(stored);
        recompute_if_present(db, stored.tanda_id);
    });
    track = stored;
}

Track append_track(SessionDb& db, qint64 session_id, std::optional<qint64> tanda_id,
                   const NewTrack& track)
{
    Track row;
    db.write([&] {
        // Looked up before the insert: an id that no longer exists throws here, and no row is
        // added.
        std::optional<Tanda> tanda;
        if (tanda_id)
            tanda = stored_tanda(db, *tanda_id);
        row = Track{};
        row.session_id = session_id;
        if (tanda) {
            row.tanda_id = tanda->id;
            // A cortina keeps an empty number. For a song, a tanda whose songs hold 2 and 3 gives
            // 4, although it has just two songs.
            if (!track.is_cortina)
                row.order_in_tanda = db.next_order_in_tanda(tanda->id);
        }
        row.title = track.title;
        row.orchestra = track.orchestra;
        row.genre = track.genre;
        row.singers = encode_string_list(track.singers);
        row.year = track.year;
        row.date = track.date;
        row.match_score = track.match_score;
        row.is_cortina = track.is_cortina;
        row.duration_s = track.duration_s;
        row.record_id = track.record_id;
        row.margin = 0.0;
        row.file_path = track.file_path;
        row.played_at = format_timestamp(track.played_at);
        // Takes the file's highest session_sequence plus one, inside this transaction.
        db.insert_track(row);
        // After the insert, so that the new song already counts for the default name and year.
        if (tanda)
            recompute(db, *tanda);
    });
    return row;
}

// ---- deletion, merging, creation ----------------------------------------------------------------

void delete_track(SessionDb& db, const Track& track)
{
    db.write([&] {
        const std::optional<Track> stored = db.track(track.id);
        if (!stored)
            return;
        // The row has to be gone before `after_row_left` counts what remains. The tanda comes from
        // the stored row, as the caller's copy may name a former one.
        db.delete_track(stored->id);
        if (stored->tanda_id)
            after_row_left(db, *stored->tanda_id);
    });
}

void delete_tanda(SessionDb& db, const Tanda& tanda)
{
    db.write([&] {
        // Matches by tanda id alone, so songs and cortinas go together. A DELETE that matches no
        // row is not an error.
        SQLite::Statement rows(db.database(), "DELETE FROM tracks WHERE tanda_id = ?");
        rows.bind(1, static_cast<int64_t>(tanda.id));
        rows.exec();
        db.delete_tanda(tanda.id);
    });
}

void merge_tandas(SessionDb& db, const Tanda& source, const Tanda& target)
{
    if (source.id == target.id)
        return;
    // Checked up front so that a vanished target cannot leave the source half moved.
    std::vector<qint64> rows;
    db.write([&] {
        // Called for the exception they throw when a tanda is gone; the rows they return are not
        // needed.
        stored_tanda(db, source.id);
        stored_tanda(db, target.id);
        // Songs are listed in order and later appended one by one, which keeps that order: a
        // target with songs 1 and 2 gives the source's two songs 3 and 4.
        for (const Track& song : db.tanda_tracks(source.id))
            rows.push_back(song.id);
        SQLite::Statement cortinas(db.database(),
                                   "SELECT id FROM tracks WHERE tanda_id = ? AND is_cortina <> 0 "
                                   "ORDER BY session_sequence, id");
        cortinas.bind(1, static_cast<int64_t>(source.id));
        while (cortinas.executeStep())
            rows.push_back(cortinas.getColumn(0).getInt64());
    });
    // `move_row` gets no song to go before, so a song lands at the end. The source is deleted
    // along with the move of its last row.
    for (const qint64 id : rows) {
        db.write([&] {
            // A row the recorder or another edit took away meanwhile is no longer the source's.
            const std::optional<Track> row = db.track(id);
            if (row && row->tanda_id == source.id)
                move_row(db, id, target.id, std::nullopt, std::nullopt);
        });
    }
    // Covers a source that had no rows to move, or whose rows were taken elsewhere meanwhile. A
    // row added to the source since the list was made keeps it alive.
    db.write([&] {
        if (db.tanda(source.id) && row_count(db, source.id) == 0)
            db.delete_tanda(source.id);
    });
}

Tanda create_tanda(SessionDb& db, qint64 session_id, const QString& genre, const QString& name,
                   const QDateTime& started_at, bool is_name_custom)
{
    Tanda tanda;
    tanda.session_id = session_id;
    tanda.genre = genre;
    tanda.name = name;
    tanda.is_name_custom = is_name_custom;
    tanda.started_at = format_timestamp(started_at);
    tanda.ended_at = tanda.started_at;
    db.write([&] {
        // Takes the file's highest sequence plus one, inside this transaction.
        db.insert_tanda(tanda);
        // Needs the id that the insert has just set. A new tanda has no songs, so a name that is
        // not custom is replaced at once.
        if (!is_name_custom)
            recompute(db, tanda);
    });
    return tanda;
}

} // namespace soravel
