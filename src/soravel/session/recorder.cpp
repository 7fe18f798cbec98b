/*
 * Turns live signals into rows of a session file. Each track, cortina or correction is stamped on
 * arrival, queued in m_backlog and written by flush in its own transaction, where apply decides
 * whether a tanda opens or closes around it. The open tanda, its boundary and the last track are
 * cached in memory, re-read from the file before each event and put back when a write fails. A
 * failure keeps the queue as it is and starts a timer that calls flush again. finalize must come
 * last: it makes a final flush, closes tanda and session, lets go of the file and renames it.
 */
#include "soravel/session/recorder.h"

#include "metadata/normalize.h"
#include "soravel/app_bus.h"
#include "soravel/i18n.h"
#include "soravel/session/naming.h"
#include "soravel/session/recovery.h"
#include "soravel/session/schema.h"
#include "soravel/tanda.h"
#include "soravel/version.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QLoggingCategory>

#include <algorithm>
#include <exception>

namespace soravel {

namespace {

Q_LOGGING_CATEGORY(lcRecorder, "soravel.session.recorder")

QString now_text()
{
    return format_timestamp(QDateTime::currentDateTime());
}

// Overwrites only what describes the recording. Id, session, tanda, order, cortina flag and play
// time stay as they are, so the same copy serves a new row and a correction of an old one.
void copy_resolved(Track& row, const ResolvedTrack& track)
{
    row.title = track.title;
    row.orchestra = track.orchestra;
    row.genre = track.genre;
    row.sub_genre = track.sub_genre;
    row.singers = encode_string_list(track.singers);
    row.year = track.year;
    row.date = track.date;
    row.match_score = track.match_score;
    row.duration_s = track.duration_s;
    row.record_id = track.record_id;
    row.margin = track.margin;
    row.file_path = track.file_path;
}

} // namespace

// config and tracker are kept as references and read at every event, so both must outlive the
// recorder. A failure to open the file or to insert the session is not caught here and leaves the
// constructor as an exception.
SessionRecorder::SessionRecorder(AppBus& bus, const Config& config, const TandaTracker& tracker,
                                 const QString& db_path, QObject* parent)
    : QObject(parent), m_config(config), m_tracker(tracker), m_db_path(db_path)
{
    // What an earlier run could not close (a crash, a kill, a failed shutdown) is closed and
    // named now, before this evening starts beside it.
    recover_interrupted_sessions(QFileInfo(db_path).absolutePath(), db_path);
    // Held until the end of finalize: recovery in another instance skips a file whose lock it
    // cannot take. Without the lock the recording still goes on.
    m_lock = lock_session_file(db_path);
    if (!m_lock)
        qCWarning(lcRecorder, "Session file %s is locked by another instance",
                  qUtf8Printable(db_path));
    // The file new_session_db_path has just named for this evening: the one file that is trusted.
    m_factory = init_db(db_path, SessionOrigin::live_recording);
    m_db.emplace(m_factory->handle());
    m_session.app_version = QString::fromLatin1(VERSION);
    m_session.dj_name = config.dj_name;
    m_session.venue = config.venue;
    m_session.milonga_name = config.milonga_name;
    m_session.tanda_cycle = encode_string_list(config.tanda.cycle);
    m_session.started_at = now_text();
    // The session row goes in before any signal is connected, because every tanda and track row
    // refers to m_session.id.
    m_db->write([this] { m_db->insert_session(m_session); });

    // Only the interval is set here; the timer runs from a failed flush until the backlog is empty
    // again.
    m_retry.setInterval(RETRY_MS);
    connect(&m_retry, &QTimer::timeout, this, &SessionRecorder::flush);

    connect(&bus, &AppBus::debug_trace, this, &SessionRecorder::on_lookup);
    connect(&bus, &AppBus::track_resolved, this, &SessionRecorder::on_track);
    connect(&bus, &AppBus::cortina_detected, this, &SessionRecorder::on_cortina);
    connect(&bus, &AppBus::track_corrected, this, &SessionRecorder::on_correction);
}

SessionRecorder::~SessionRecorder() = default;

// Reads the cached tanda and last track again by id, since their rows may have been edited or
// deleted through another handle. If the tanda is gone its boundary goes too, so the next track
// opens a new one.
void SessionRecorder::reconcile()
{
    if (m_tanda) {
        m_tanda = m_db->tanda(m_tanda->id);
        if (!m_tanda)
            m_boundary.reset();
    }
    if (m_last_track)
        m_last_track = m_db->track(m_last_track->id);
}

// Covers exactly the members apply changes in memory. flush takes this copy before each event,
// because a rollback undoes the file but not these.
SessionRecorder::State SessionRecorder::state() const
{
    return State{m_tanda, m_boundary, m_last_track};
}

void SessionRecorder::restore(const State& state)
{
    m_tanda = state.tanda;
    m_boundary = state.boundary;
    m_last_track = state.last_track;
}

void SessionRecorder::on_lookup(const TracePtr& trace)
{
    // The lookup is published just before its track or cortina; it names that play later on.
    m_next_lookup = trace;
}

void SessionRecorder::on_track(const ResolvedTrack& track)
{
    Event event;
    event.kind = Kind::Track;
    event.track = track;
    receive(std::move(event));
}

void SessionRecorder::on_cortina(const ResolvedTrack& track)
{
    Event event;
    event.kind = Kind::Cortina;
    event.track = track;
    receive(std::move(event));
}

// A correction brings its own lookup, so m_next_lookup stays untouched for the play it was
// announced for.
void SessionRecorder::on_correction(const ResolvedTrack& track, const TracePtr& lookup)
{
    Event event;
    event.kind = Kind::Correction;
    event.track = track;
    event.lookup = lookup;
    receive(std::move(event));
}

void SessionRecorder::receive(Event event)
{
    // After finalize m_db is empty, so an event let through here would have nothing to be written
    // with.
    if (m_finalized)
        return;
    // Time, tracker position and separator setting are taken now, not when writing. A track that
    // arrives at 22:10 and reaches the file at 22:15 is still stored as played at 22:10, in the
    // tanda of that moment.
    event.time = now_text();
    event.key = BoundaryKey{m_tracker.position(), m_tracker.state().current_genre()};
    event.separators = m_config.traditional.cortinas_as_separators;
    // The pending lookup is used up by one play; otherwise a later play without a lookup would be
    // tied to the wrong trace.
    if (event.kind != Kind::Correction) {
        event.lookup = std::move(m_next_lookup);
        m_next_lookup.reset();
    }
    m_backlog.push_back(std::move(event));
    // While the file refuses writes, new events wait for the retry instead of stalling the GUI
    // on every arrival.
    if (m_failing)
        show_backlog();
    else
        flush();
}

void SessionRecorder::show_backlog()
{
    // Corrections are not plays: two tracks and one correction waiting are shown as 2, while
    // backlog() gives 3.
    const auto plays = std::count_if(m_backlog.begin(), m_backlog.end(),
                                     [](const Event& e) { return e.kind != Kind::Correction; });
    set_warning(
        soravel::fill(soravel::tr(QStringLiteral(
                          "⚠ Session file not writable: {0} track(s) waiting, retrying (see log)")),
                      {QString::number(plays)}));
}

// Errors are only logged, because flush calls this from inside its own catch block, where another
// exception would escape.
void SessionRecorder::set_lock_wait(int ms)
{
    try {
        m_factory->set_busy_timeout(ms);
    } catch (const std::exception& e) {
        qCWarning(lcRecorder, "Cannot change the lock wait: %s", e.what());
    }
}

// The front event leaves the queue only after its transaction has committed, so a failure at any
// point keeps it for the next attempt. Called by receive, by the retry timer and once by finalize.
void SessionRecorder::flush()
{
    while (!m_backlog.empty()) {
        const Event& event = m_backlog.front();
        const State before = state();
        std::optional<qint64> row;
        try {
            // Inside the try, so a file that cannot be recreated is handled just like a failed
            // write.
            ensure_file();
            m_db->write([&] { row = apply(event); });
        } catch (const std::exception& e) {
            // The transaction was rolled back; so is what the recorder believed it had written.
            restore(before);
            const QString error = QString::fromUtf8(e.what());
            // With a retry every 10 s the log would fill up, so a line is written only for the
            // first failure and whenever the error text changes.
            if (!m_failing || error != m_failure) {
                qCWarning(lcRecorder,
                          "Cannot write to the session file %s: %s; %d event(s) kept in memory, "
                          "retrying every %d s",
                          qUtf8Printable(m_db_path), e.what(), backlog(), RETRY_MS / 1000);
            }
            if (!m_failing)
                set_lock_wait(RETRY_LOCK_WAIT_MS);
            m_failing = true;
            m_failure = error;
            show_backlog();
            if (!m_retry.isActive() && !m_finalized)
                m_retry.start();
            // Later events must not overtake the failed one: tandas are built from the order of
            // arrival.
            return;
        }
        // Done after the commit, so the map never points to a rolled back row. Only tracks return
        // a row; a cortina's lookup is therefore never found by a correction.
        if (row && event.lookup) {
            // Lookups the Live tab has dropped can no longer be corrected.
            std::erase_if(m_rows_by_lookup,
                          [](const auto& entry) { return entry.first.expired(); });
            m_rows_by_lookup[event.lookup] = *row;
        }
        m_backlog.pop_front();
    }
    // Reached only with an empty backlog, so the failing state lasts until the last waiting event
    // is in the file, not just the first.
    if (m_failing) {
        qCInfo(lcRecorder, "Session file %s takes writes again; every waiting event is written",
               qUtf8Printable(m_db_path));
        m_failing = false;
        m_failure.clear();
        m_retry.stop();
        set_lock_wait(LOCK_WAIT_MS);
    }
    // Clears the backlog warning, or falls back to the notice that the file was recreated, which
    // then stays until finalize.
    set_warning(m_recreated);
}

void SessionRecorder::ensure_file()
{
    if (!m_factory->is_missing())
        return;
    if (!m_failing)
        qCWarning(lcRecorder,
                  "Session file %s has disappeared from its folder (moved or deleted by another "
                  "program); recreating it there with every row",
                  qUtf8Printable(m_db_path));
    m_factory->recreate();
    // Set again after recreating, so that a retry keeps the short lock wait.
    if (m_failing)
        set_lock_wait(RETRY_LOCK_WAIT_MS);
    // The folder went with the lock file: it is taken again in the new folder.
    if (m_lock)
        m_lock->tryLock(0);
    else
        m_lock = lock_session_file(m_db_path);
    qCWarning(lcRecorder, "Session file %s recreated with every row recorded so far",
              qUtf8Printable(m_db_path));
    m_recreated =
        soravel::fill(soravel::tr(QStringLiteral(
                          "⚠ Session file had disappeared and was recreated at {0} (see log)")),
                      {QDateTime::currentDateTime().toString(QStringLiteral("HH:mm"))});
}

void SessionRecorder::set_warning(const QString& text)
{
    // Retries that change nothing emit no signal.
    if (text == m_warning)
        return;
    m_warning = text;
    Q_EMIT warning_changed(m_warning);
}

// Runs inside the transaction opened by flush; an exception from here rolls back the whole event,
// including a tanda it closed or opened.
std::optional<qint64> SessionRecorder::apply(const Event& event)
{
    reconcile();
    switch (event.kind) {
    case Kind::Track:
        // Position and genre must both match for a track to join the open tanda. After (2,
        // "Tango"), a track at (3, "Vals") closes that tanda and opens another; a second one at
        // (3, "Vals") joins it.
        if (!m_tanda || !m_boundary || *m_boundary != event.key) {
            close_tanda(event.time);
            open_tanda(event.key, event.time);
        }
        insert_row(event.track, event.time, false);
        return m_last_track->id;
    case Kind::Cortina:
        // The order decides where the cortina belongs. As a separator it is inserted after the
        // close and gets no tanda; otherwise it is inserted first and carries the id of the tanda
        // that then closes.
        if (event.separators) {
            close_tanda(event.time);
            insert_row(event.track, event.time, true);
        } else {
            insert_row(event.track, event.time, true);
            close_tanda(event.time);
        }
        // close_tanda leaves the boundary alone, so it is cleared here to stay in step with
        // m_tanda. The next track opens a new tanda even at the same position and genre.
        m_boundary.reset();
        return std::nullopt;
    case Kind::Correction:
        apply_correction(event);
        return std::nullopt;
    }
    return std::nullopt;
}

void SessionRecorder::apply_correction(const Event& event)
{
    std::optional<Track> row;
    if (event.lookup) {
        const auto it = m_rows_by_lookup.find(event.lookup);
        if (it == m_rows_by_lookup.end()) {
            qCInfo(lcRecorder, "Correction '%s' names a lookup without a recorded track; ignored",
                   qUtf8Printable(event.track.title));
            return;
        }
        row = m_db->track(it->second);
    } else {
        // A correction without a lookup means the latest recorded track.
        row = m_last_track;
    }
    // The DJ may have deleted the row meanwhile.
    if (!row)
        return;
    // The correction names the recording; the audio file is still the one that was played.
    const std::optional<QString> played_file = row->file_path;
    copy_resolved(*row, event.track);
    // copy_resolved has just overwritten the path. The correction's own path stays only when the
    // play had none.
    if (played_file && !played_file->isEmpty())
        row->file_path = played_file;
    m_db->update_track(*row);
    if (m_last_track && m_last_track->id == row->id)
        m_last_track = row;
    if (!row->tanda_id)
        return;
    // The tanda's name and year were taken from the wrong recording; an older tanda, already
    // closed, is named again just as the open one is.
    std::optional<Tanda> tanda = m_db->tanda(*row->tanda_id);
    if (!tanda)
        return;
    const bool current = m_tanda && m_tanda->id == tanda->id;
    if (!current && !tanda->ended_at)
        return; // a tanda another writer keeps open is named when it closes
    apply_defaults(*tanda);
    m_db->update_tanda(*tanda);
    if (current)
        m_tanda = tanda;
}

// The name is provisional, just the capitalized genre, until apply_defaults can use the tracks.
// The genre is stored in lower case, but m_boundary keeps the key unchanged, as later events are
// compared with it. The copy to m_tanda follows the insert because insert_row needs the id.
void SessionRecorder::open_tanda(const BoundaryKey& key, const QString& time)
{
    Tanda tanda;
    tanda.session_id = m_session.id;
    tanda.automaton_position = key.first;
    tanda.genre = key.second.toLower();
    tanda.name = metadata::capitalized(key.second);
    tanda.started_at = time;
    m_db->insert_tanda(tanda);
    m_tanda = tanda;
    m_boundary = key;
}

void SessionRecorder::close_tanda(const QString& time)
{
    if (!m_tanda)
        return;
    // Read again so that a name or year edited in the file survives the update. A tanda deleted
    // meanwhile is simply forgotten.
    std::optional<Tanda> tanda = m_db->tanda(m_tanda->id);
    m_tanda.reset();
    if (!tanda)
        return;
    apply_defaults(*tanda);
    tanda->ended_at = time;
    m_db->update_tanda(*tanda);
}

void SessionRecorder::apply_defaults(Tanda& tanda)
{
    // The rows in the file, not what arrived live: the DJ may have moved, deleted or reordered
    // tracks of the open tanda in the meantime.
    std::vector<NamingTrack> tracks;
    for (const Track& row : m_db->tanda_tracks(tanda.id))
        tracks.push_back(NamingTrack::from(row));
    // With no tracks left there is nothing to derive from, so the present name and year stay.
    if (tracks.empty())
        return;
    if (!tanda.is_name_custom)
        tanda.name = default_tanda_name(tanda.genre, tracks);
    if (!tanda.is_date_custom)
        tanda.year = default_tanda_year(tracks);
}

void SessionRecorder::insert_row(const ResolvedTrack& track, const QString& time, bool cortina)
{
    Track row;
    row.session_id = m_session.id;
    if (m_tanda)
        row.tanda_id = m_tanda->id;
    // A cortina takes no number, so the tracks around it are counted without a gap for it.
    if (m_tanda && !cortina)
        row.order_in_tanda = m_db->next_order_in_tanda(m_tanda->id);
    copy_resolved(row, track);
    row.is_cortina = cortina;
    row.played_at = time;
    m_db->insert_track(row);
    // A cortina does not replace the last track, so a correction without a lookup that arrives
    // during it still reaches the track before.
    if (!cortina)
        m_last_track = row;
}

void SessionRecorder::finalize()
{
    if (m_finalized)
        return;
    // One last attempt for what is still waiting; there is no retry after this one.
    flush();
    // The flush above starts the timer when it fails, since m_finalized is not set yet.
    m_retry.stop();
    std::optional<QDateTime> started_at;
    QString milonga_name;
    int tanda_count = 0;
    bool closed = false;
    if (m_backlog.empty()) {
        try {
            const QString now = now_text();
            ensure_file();
            m_db->write([&] {
                reconcile();
                close_tanda(now);
                // Takes over edits made to the session row during the evening, such as the milonga
                // name; writing the old copy would undo them, and the file name is built from it.
                if (auto row = m_db->first_session(); row && row->id == m_session.id)
                    m_session = *row;
                m_session.ended_at = now;
                m_db->update_session(m_session);
            });
            started_at = parse_timestamp(m_session.started_at);
            milonga_name = m_session.milonga_name.value_or(QString());
            tanda_count = m_db->tanda_count(m_session.id);
            // Set last, so an exception anywhere above, even while counting tandas, leaves the
            // file under its default name for recovery.
            closed = true;
        } catch (const std::exception& e) {
            qCWarning(lcRecorder) << "Cannot close the session:" << e.what();
        }
    } else {
        // Nothing is dropped without a word: what never reached the file is at least in the log.
        for (const Event& event : m_backlog) {
            if (event.kind == Kind::Correction)
                continue;
            qCCritical(lcRecorder, "Not written to the session file: %s at %s: %s / %s",
                       event.kind == Kind::Cortina ? "cortina" : "track",
                       qUtf8Printable(event.time), qUtf8Printable(event.track.title),
                       qUtf8Printable(event.track.orchestra));
        }
    }
    // No handle may stay open on the file, or the rename below would fail on Windows.
    m_db.reset();
    m_factory->close();
    m_finalized = true;

    if (!closed) {
        // Under its default name the file is closed and named at the next start.
        m_final_problem = soravel::fill(
            soravel::tr(QStringLiteral("This evening could not be closed in its session file; "
                                       "{0} track(s) could not be written and are listed in the "
                                       "log. The file keeps its name:\n{1}")),
            {QString::number(backlog()), QDir::toNativeSeparators(m_db_path)});
        qCCritical(lcRecorder, "Session file %s left open under its default name",
                   qUtf8Printable(m_db_path));
    } else {
        give_readable_name(started_at, milonga_name, tanda_count);
    }
    // Released only after the rename, so another instance cannot start recovering the file in
    // between.
    m_lock.reset();
    set_warning(m_final_problem);
}

void SessionRecorder::give_readable_name(const std::optional<QDateTime>& started_at,
                                         const QString& milonga_name, int tanda_count)
{
    // Only a default name is replaced; a file called anything else keeps its name.
    if (!is_default_session_name(QFileInfo(m_db_path).completeBaseName()))
        return;
    const QString target = final_session_path(m_db_path, started_at, milonga_name, tanda_count);
    if (target == m_db_path)
        return;
    if (rename_session_file(m_db_path, target)) {
        qCInfo(lcRecorder, "Session saved as %s", qUtf8Printable(target));
        // Changed only once the rename has succeeded, so db_path() keeps naming the file that
        // exists.
        m_db_path = target;
        return;
    }
    qCWarning(lcRecorder, "Cannot rename the session file %s to %s; it keeps its name",
              qUtf8Printable(m_db_path), qUtf8Printable(target));
    m_final_problem = soravel::fill(
        soravel::tr(QStringLiteral("The session file could not be renamed to {0}; it keeps "
                                   "its name:\n{1}")),
        {QFileInfo(target).fileName(), QDir::toNativeSeparators(m_db_path)});
}

} // namespace soravel
