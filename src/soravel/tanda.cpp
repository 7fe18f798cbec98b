/*
 * Steps an automaton through the genre cycle as cortinas and tracks are announced on the bus, and
 * publishes the resulting state after each step. The two signals connected in the constructor
 * drive it: a cortina feeds the automaton and zeroes the song count, a track feeds it and adds
 * one. A new cycle means a new automaton, which takes over position and state from the old one
 * when keeps_place allows it.
 */
#include "soravel/tanda.h"

#include "metadata/normalize.h"
#include "soravel/app_bus.h"
#include "soravel/logging_setup.h"

#include <QLoggingCategory>

namespace soravel {

namespace {


std::unique_ptr<CarouselAutomaton> make_automaton(const QStringList& cycle)
{
    if (cycle.isEmpty())
        return std::make_unique<CarouselAutomaton>(DEFAULT_CYCLE);
    try {
        return std::make_unique<CarouselAutomaton>(cycle);
    } catch (const Error& e) {
        // Only a hand-edited file can hold such a cycle; the evening must still run.
        qCWarning(lcTanda, "tanda cycle %s refused (%s); using the default cycle",
                  qUtf8Printable(cycle.join(QStringLiteral(", "))), e.what());
        return std::make_unique<CarouselAutomaton>(DEFAULT_CYCLE);
    }
}

// A word that names no genre counts as tango, so each resolved track still moves the automaton.
Genre genre_of(const QString& word)
{
    return genre_from_name(metadata::capitalized(word)).value_or(Genre::Tango);
}

} // namespace

// m_tanda refers into `config` instead of copying it, so the config must outlive the tracker.
TandaTracker::TandaTracker(AppBus& bus, const Config& config, QObject* parent)
    : QObject(parent), m_bus(bus), m_tanda(config.tanda),
      m_automaton(make_automaton(config.tanda.cycle))
{
    connect(&bus, &AppBus::cortina_detected, this, &TandaTracker::on_cortina);
    connect(&bus, &AppBus::track_resolved, this, &TandaTracker::on_track);
}

TandaTracker::~TandaTracker() = default;

TandaState TandaTracker::state() const
{
    return TandaState{m_automaton->output(), m_song_count,
                      m_tanda.max_for(m_automaton->position())};
}

bool TandaTracker::set_cycle(const QStringList& cycle)
{
    auto next = make_automaton(cycle);
    // Needs the old automaton, so it runs before the move below replaces it.
    const bool kept = keeps_place(m_automaton->loop(), next->loop(), m_automaton->position(),
                                  m_automaton->state());
    if (kept)
        next->resume(m_automaton->position(), m_automaton->state());
    else
        m_song_count = 0;
    m_automaton = std::move(next);
    emit_state();
    return !kept;
}

void TandaTracker::on_cortina(const ResolvedTrack&)
{
    m_automaton->transition(Genre::Cortina);
    m_song_count = 0;
    emit_state();
}

void TandaTracker::on_track(const ResolvedTrack& track)
{
    m_automaton->transition(genre_of(track.genre));
    ++m_song_count;
    emit_state();
}

void TandaTracker::emit_state()
{
    // max_tracks is read now, so during a cortina it is the length of the coming tanda.
    Q_EMIT m_bus.tanda_changed(state());
}

} // namespace soravel
