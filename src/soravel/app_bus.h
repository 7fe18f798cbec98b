#pragma once

#include "soravel/models.h"

#include <QObject>

#include <optional>

namespace soravel {

// The central signal object every component talks through. It also caches what the display shows
// right now, so a display built in the middle of a run starts from the live state.
class AppBus : public QObject {
    Q_OBJECT
public:
    explicit AppBus(QObject* parent = nullptr);

    const std::optional<ResolvedTrack>& last_track() const { return m_last_track; }
    bool last_track_is_cortina() const { return m_last_track_is_cortina; }
    const std::optional<TandaState>& last_tanda() const { return m_last_tanda; }

Q_SIGNALS:
    void track_changed(const soravel::RawTrack& track);
    void track_resolved(const soravel::ResolvedTrack& track);
    void cortina_detected(const soravel::ResolvedTrack& track);
    // `lookup` names the lookup whose play is corrected; without it, the newest recorded track.
    void track_corrected(const soravel::ResolvedTrack& track,
                         const soravel::TracePtr& lookup = soravel::TracePtr());
    void tanda_changed(const soravel::TandaState& state);
    void listener_start_requested(const QString& key);
    void listener_stop_requested(const QString& key);
    void listener_started(const QString& key);
    void listener_stopped(const QString& key);
    void listener_error(const QString& key, const QString& message);
    void dj_name_changed(const QString& name);
    void closing_message_changed(const QString& text);
    void display_blackout(bool on);
    void display_message(const QString& text, int seconds);
    void display_cleared();
    void display_welcome(const QString& text);
    void display_show_current();
    void last_tanda_changed(bool on);
    void debug_trace(const soravel::TracePtr& trace);

private:
    std::optional<ResolvedTrack> m_last_track;
    bool m_last_track_is_cortina = false;
    std::optional<TandaState> m_last_tanda;
};

} // namespace soravel
