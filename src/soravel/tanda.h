#pragma once

#include "soravel/carousel.h"
#include "soravel/config.h"
#include "soravel/models.h"

#include <QObject>

#include <memory>

namespace soravel {

class AppBus;

// Follows the evening's tanda cycle from the stream of resolved tracks and cortinas, and publishes
// the carousel strip and the running count on the bus.
class TandaTracker : public QObject {
    Q_OBJECT
public:
    TandaTracker(AppBus& bus, const Config& config, QObject* parent = nullptr);
    ~TandaTracker() override;

    TandaState state() const;
    int position() const { return m_automaton->position(); }
    int song_count() const { return m_song_count; }

    // A new cycle (empty: the default one); emits once. The carousel keeps its place and the song
    // count while the edit leaves what was already danced this round as it was (keeps_place), and
    // otherwise starts over at the first tanda; returns whether it started over.
    bool set_cycle(const QStringList& cycle);

private:
    void on_cortina(const ResolvedTrack& track);
    void on_track(const ResolvedTrack& track);
    void emit_state();

    AppBus& m_bus;
    const TandaConfig& m_tanda;
    std::unique_ptr<CarouselAutomaton> m_automaton;
    int m_song_count = 0;
};

} // namespace soravel
