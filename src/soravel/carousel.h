#pragma once

#include "metadata/error.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace soravel {

// Genres the carousel knows; the values are also the names shown on the display.
enum class Genre { Tango, Vals, Milonga, Cortina, Cumparsita, Closing };

QString genre_name(Genre g);
// The Genre with exactly this display name.
std::optional<Genre> genre_from_name(const QString& name);
bool is_loop_genre(Genre g);

// The state machine over the tanda cycle: where the evening stands and what the strip shows.
class CarouselAutomaton {
public:
    explicit CarouselAutomaton(const QList<Genre>& loop);
    // Throws Error for an empty cycle or a name that is not a loop genre.
    explicit CarouselAutomaton(const QStringList& loop);

    Genre state() const { return m_state; }
    int position() const { return m_position; }
    const QList<Genre>& loop() const { return m_loop; }
    // Seven names with the current slot at index 3, or a single "Cumparsita" / "Closing".
    QStringList output() const;

    QStringList transition(Genre input);
    // Throws Error for a name that is not a Genre.
    QStringList transition(const QString& input);

    // Carries on from where an automaton over an edited cycle stood (see keeps_place); a position
    // outside this cycle starts it over instead.
    void resume(int position, Genre state);

private:
    void snap(Genre g);
    QString at(int offset) const;

    QList<Genre> m_loop;
    int m_position = 0;
    Genre m_state = Genre::Tango;
};

// Whether a carousel standing at `position` in `state` keeps its place when its cycle `current`
// is replaced by `next`: every tanda of this round already danced, and the one playing now, keeps
// its genre at its place. Between tandas (state Cortina) the announced tanda may still change.
// Raising a maximum or adding a tanda at the end thus never throws the dancers back to the start.
bool keeps_place(const QList<Genre>& current, const QList<Genre>& next, int position, Genre state);

} // namespace soravel
