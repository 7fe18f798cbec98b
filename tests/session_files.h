/*
 * Turns plain structs describing an evening into session, tanda and track rows. write_evening
 * inserts the session first, then each tanda followed by its tracks and cortina, because child
 * rows use the ids their parents have after insertion. One running clock supplies the timestamps,
 * and end times are filled in by updates once they are known. plain_evening builds ready-made
 * input for it, and set_modified changes a file's date.
 */
#pragma once

// Session files written row by row for the Milongas tab's tests: past evenings as a recorder
// would have left them.

#include "soravel/session/database.h"
#include "soravel/session/schema.h"

#include <QDateTime>
#include <QFile>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

struct PastTrack {
    const char* title;
    // Must not be null, because write_evening reads its first character; an empty string leaves
    // the orchestra out of the tanda's name.
    const char* orchestra;
    QStringList singers;
    std::optional<int> year;
};

struct PastTanda {
    const char* genre; // lower case
    std::vector<PastTrack> tracks;
    bool cortina_after = true;
};

struct PastEvening {
    QString started_at = QStringLiteral("2024-05-18 21:30:00.000000");
    QString dj_name;
    QString milonga_name;
    std::vector<PastTanda> tandas;
};

// Writes the evening into `file` (created) with plausible times: three minutes a track, a minute a
// cortina.
inline void write_evening(const QString& file, const PastEvening& evening)
{
    soravel::SessionDb db = soravel::get_session(file);
    db.write([&] {
        soravel::Session session;
        session.dj_name = evening.dj_name;
        session.milonga_name = evening.milonga_name;
        session.started_at = evening.started_at;
        const std::optional<QDateTime> start = soravel::parse_timestamp(evening.started_at);
        // A start that cannot be parsed still gives a usable clock, though started_at keeps the
        // text as given.
        QDateTime clock = start.value_or(QDateTime(QDate(2024, 5, 18), QTime(21, 30)));
        // Equals the start for now; the real end replaces it after the last tanda.
        session.ended_at = soravel::format_timestamp(clock);
        db.insert_session(session);
        for (const PastTanda& t : evening.tandas) {
            soravel::Tanda tanda;
            tanda.session_id = session.id;
            tanda.genre = QString::fromUtf8(t.genre);
            tanda.name = tanda.genre.left(1).toUpper() + tanda.genre.mid(1);
            // The first track names the tanda, for example "Tango — Francisco Canaro", and also
            // gives its year.
            if (!t.tracks.empty() && *t.tracks.front().orchestra)
                tanda.name += QStringLiteral(" — ") + QString::fromUtf8(t.tracks.front().orchestra);
            tanda.year = t.tracks.empty() ? std::nullopt : t.tracks.front().year;
            tanda.started_at = soravel::format_timestamp(clock);
            db.insert_tanda(tanda);
            int order = 0;
            for (const PastTrack& p : t.tracks) {
                soravel::Track track;
                track.session_id = session.id;
                track.tanda_id = tanda.id;
                track.order_in_tanda = ++order;
                track.title = QString::fromUtf8(p.title);
                track.orchestra = QString::fromUtf8(p.orchestra);
                track.genre = tanda.genre;
                track.singers = soravel::encode_string_list(p.singers);
                track.year = p.year;
                track.match_score = 92.0;
                track.played_at = soravel::format_timestamp(clock);
                db.insert_track(track);
                clock = clock.addSecs(180);
            }
            if (t.cortina_after) {
                // The cortina belongs to the tanda it follows and is given no order_in_tanda.
                soravel::Track cortina;
                cortina.session_id = session.id;
                cortina.tanda_id = tanda.id;
                cortina.title = QStringLiteral("Cortina");
                cortina.genre = QStringLiteral("cortina");
                cortina.is_cortina = true;
                cortina.match_score = 0.0;
                cortina.played_at = soravel::format_timestamp(clock);
                db.insert_track(cortina);
            }
            // Closed as the recorder closes it: when its cortina starts.
            tanda.ended_at = soravel::format_timestamp(clock);
            // Moved on only after the tanda's end is taken, so the cortina's minute falls between
            // tandas. Two plain tandas from 21:30 end at 21:39 and 21:49, the second starts at
            // 21:40, and the evening ends at 21:50.
            if (t.cortina_after)
                clock = clock.addSecs(60);
            db.update_tanda(tanda);
        }
        session.ended_at = soravel::format_timestamp(clock);
        db.update_session(session);
    });
}

// A plain evening of `tandas` tango tandas of three tracks each.
inline PastEvening plain_evening(const char* started_at, const char* dj, int tandas)
{
    PastEvening evening;
    evening.started_at = QString::fromUtf8(started_at);
    evening.dj_name = QString::fromUtf8(dj);
    // A count of zero gives an evening without tandas, which ends when it starts.
    for (int i = 0; i < tandas; ++i) {
        evening.tandas.push_back({"tango",
                                  {{"Poema", "Francisco Canaro", {}, 1935},
                                   {"Nada", "Carlos Di Sarli", {}, 1944},
                                   {"Flor", "Francisco Canaro", {}, 1936}}});
    }
    return evening;
}

inline bool set_modified(const QString& file, const QDateTime& when)
{
    QFile f(file);
    // ReadWrite keeps the contents, where WriteOnly would truncate them, but it creates a missing
    // file. setFileTime needs an open file, so a failed open returns false without trying it.
    return f.open(QIODevice::ReadWrite) && f.setFileTime(when, QFileDevice::FileModificationTime);
}
