#pragma once

#include "soravel/config.h"
#include "soravel/models.h"
#include "soravel/session/database.h"

#include <QObject>
#include <QString>

#include <optional>
#include <utility>

namespace soravel {

class AppBus;
class TandaTracker;

// Writes every resolved track and cortina of this run into the live session file and groups them
// into tandas at the boundaries the tanda tracker has already found for the same event.
class SessionRecorder : public QObject {
    Q_OBJECT
public:
    SessionRecorder(AppBus& bus, const Config& config, const TandaTracker& tracker,
                    const QString& db_path, QObject* parent = nullptr);
    ~SessionRecorder() override;

    const QString& db_path() const { return m_db_path; }
    const SessionFactoryPtr& session_factory() const { return m_factory; }
    bool is_finalized() const { return m_finalized; }

    // Closes the last tanda, stamps the end, releases the file and gives it its readable name.
    // Runs once; events arriving afterwards are ignored.
    void finalize();

private:
    using BoundaryKey = std::pair<int, QString>;
    struct State {
        std::optional<Tanda> tanda;
        std::optional<BoundaryKey> boundary;
        std::optional<Track> last_track;
    };
    State state() const;
    void restore(const State& state);

    void on_track(const ResolvedTrack& track);
    void on_cortina(const ResolvedTrack& track);
    void on_correction(const ResolvedTrack& track);

    void reconcile();
    void open_tanda(const BoundaryKey& key, const QString& time);
    void close_tanda(const QString& time);
    void insert_row(const ResolvedTrack& track, const QString& time, bool cortina);
    // Default name and year from the tanda's rows in the file, custom values left alone.
    void apply_defaults(Tanda& tanda);

    const Config& m_config;
    const TandaTracker& m_tracker;
    QString m_db_path;
    SessionFactoryPtr m_factory;
    std::optional<SessionDb> m_db;
    Session m_session;
    std::optional<Tanda> m_tanda;
    std::optional<BoundaryKey> m_boundary;
    std::optional<Track> m_last_track;
    bool m_finalized = false;
};

} // namespace soravel
