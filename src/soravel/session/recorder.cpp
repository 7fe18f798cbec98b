#include "soravel/session/recorder.h"

#include "metadata/normalize.h"
#include "soravel/app_bus.h"
#include "soravel/session/naming.h"
#include "soravel/session/schema.h"
#include "soravel/tanda.h"
#include "soravel/version.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

#include <exception>

namespace soravel {

namespace {

Q_LOGGING_CATEGORY(lcRecorder, "soravel.session.recorder")

QString now_text()
{
    return format_timestamp(QDateTime::currentDateTime());
}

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

SessionRecorder::SessionRecorder(AppBus& bus, const Config& config, const TandaTracker& tracker,
                                 const QString& db_path, QObject* parent)
    : QObject(parent), m_config(config), m_tracker(tracker), m_db_path(db_path),
      m_factory(init_db(db_path))
{
    m_db.emplace(m_factory->handle());
    m_session.app_version = QString::fromLatin1(VERSION);
    m_session.dj_name = config.dj_name;
    m_session.venue = config.venue;
    m_session.milonga_name = config.milonga_name;
    m_session.tanda_cycle = encode_string_list(config.tanda.cycle);
    m_session.started_at = now_text();
    m_db->write([this] { m_db->insert_session(m_session); });

    connect(&bus, &AppBus::track_resolved, this, &SessionRecorder::on_track);
    connect(&bus, &AppBus::cortina_detected, this, &SessionRecorder::on_cortina);
    connect(&bus, &AppBus::track_corrected, this, &SessionRecorder::on_correction);
}

SessionRecorder::~SessionRecorder() = default;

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

void SessionRecorder::on_track(const ResolvedTrack& track)
{
    if (m_finalized)
        return;
    const State before = state();
    try {
        const QString now = now_text();
        m_db->write([&] {
            reconcile();
            const BoundaryKey key{m_tracker.position(), m_tracker.state().current_genre()};
            if (!m_tanda || !m_boundary || *m_boundary != key) {
                close_tanda(now);
                open_tanda(key, now);
            }
            insert_row(track, now, false);
        });
    } catch (const std::exception& e) {
        // The transaction was rolled back; so is what the recorder believed it had written.
        restore(before);
        qCWarning(lcRecorder) << "Cannot record track" << track.title << ':' << e.what();
    }
}

void SessionRecorder::on_cortina(const ResolvedTrack& track)
{
    if (m_finalized)
        return;
    const State before = state();
    try {
        const QString now = now_text();
        m_db->write([&] {
            reconcile();
            if (m_config.traditional.cortinas_as_separators) {
                close_tanda(now);
                insert_row(track, now, true);
            } else {
                insert_row(track, now, true);
                close_tanda(now);
            }
            m_boundary.reset();
        });
    } catch (const std::exception& e) {
        restore(before);
        qCWarning(lcRecorder) << "Cannot record cortina" << track.title << ':' << e.what();
    }
}

void SessionRecorder::on_correction(const ResolvedTrack& track)
{
    if (m_finalized)
        return;
    const State before = state();
    try {
        m_db->write([&] {
            reconcile();
            if (!m_last_track)
                return;
            copy_resolved(*m_last_track, track);
            m_db->update_track(*m_last_track);
            if (m_tanda && m_last_track->tanda_id == m_tanda->id) {
                apply_defaults(*m_tanda);
                m_db->update_tanda(*m_tanda);
            }
        });
    } catch (const std::exception& e) {
        restore(before);
        qCWarning(lcRecorder) << "Cannot apply correction" << track.title << ':' << e.what();
    }
}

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
    if (m_tanda && !cortina)
        row.order_in_tanda = m_db->next_order_in_tanda(m_tanda->id);
    copy_resolved(row, track);
    row.is_cortina = cortina;
    row.played_at = time;
    m_db->insert_track(row);
    if (!cortina)
        m_last_track = row;
}

void SessionRecorder::finalize()
{
    if (m_finalized)
        return;
    std::optional<QDateTime> started_at;
    QString milonga_name;
    int tanda_count = 0;
    try {
        const QString now = now_text();
        m_db->write([&] {
            reconcile();
            close_tanda(now);
            if (auto row = m_db->first_session(); row && row->id == m_session.id)
                m_session = *row;
            m_session.ended_at = now;
            m_db->update_session(m_session);
        });
        started_at = parse_timestamp(m_session.started_at);
        milonga_name = m_session.milonga_name.value_or(QString());
        tanda_count = m_db->tanda_count(m_session.id);
    } catch (const std::exception& e) {
        qCWarning(lcRecorder) << "Cannot close the session:" << e.what();
    }
    // No handle may stay open on the file, or the rename below would fail on Windows.
    m_db.reset();
    m_factory->close();
    m_finalized = true;

    const QFileInfo info(m_db_path);
    if (!is_default_session_name(info.completeBaseName()))
        return;
    const QString stem = final_session_stem(started_at, milonga_name, tanda_count);
    const QDir dir = info.dir();
    QString target = dir.filePath(stem + QLatin1String(".db"));
    for (int n = 2; QFileInfo::exists(target) && QFileInfo(target) != info; ++n)
        target = dir.filePath(stem + QStringLiteral(" (%1).db").arg(n));
    if (QFileInfo(target) == info)
        return;
    if (rename_session_file(m_db_path, target))
        m_db_path = target;
}

} // namespace soravel
