/*
 * Keeps the tanda strip in step with the evening: genre inputs move a state machine over a
 * repeating cycle, and each transition returns the names to show. Two values carry everything, an
 * index into the cycle and the genre playing now, and they may differ during a cortina or when a
 * genre is foreign to the cycle. Text enters through the exact display names and is turned into
 * genres before any state changes. When the cycle is edited, keeps_place judges whether the old
 * index still holds, and resume puts an automaton there.
 */
#include "soravel/carousel.h"

namespace soravel {

namespace {

const Genre ALL_GENRES[] = {Genre::Tango,   Genre::Vals,       Genre::Milonga,
                            Genre::Cortina, Genre::Cumparsita, Genre::Closing};

QList<Genre> parse_loop(const QStringList& names)
{
    QList<Genre> loop;
    for (const auto& name : names) {
        auto g = genre_from_name(name);
        if (!g)
            throw Error("'" + name.toStdString() + "' is not a valid Genre");
        loop << *g;
    }
    return loop;
}

} // namespace

QString genre_name(Genre g)
{
    switch (g) {
    case Genre::Tango:
        return QStringLiteral("Tango");
    case Genre::Vals:
        return QStringLiteral("Vals");
    case Genre::Milonga:
        return QStringLiteral("Milonga");
    case Genre::Cortina:
        return QStringLiteral("Cortina");
    case Genre::Cumparsita:
        return QStringLiteral("Cumparsita");
    case Genre::Closing:
        return QStringLiteral("Closing");
    }
    return {};
}

std::optional<Genre> genre_from_name(const QString& name)
{
    for (Genre g : ALL_GENRES)
        if (genre_name(g) == name)
            return g;
    return std::nullopt;
}

bool is_loop_genre(Genre g)
{
    return g == Genre::Tango || g == Genre::Vals || g == Genre::Milonga;
}

CarouselAutomaton::CarouselAutomaton(const QList<Genre>& loop) : m_loop(loop)
{
    if (m_loop.isEmpty())
        throw Error("loop must have at least one element");
    for (Genre g : m_loop)
        if (!is_loop_genre(g))
            throw Error("loop may only contain Tango, Vals, Milonga; got " +
                        genre_name(g).toStdString());
    m_state = m_loop.first();
}

CarouselAutomaton::CarouselAutomaton(const QStringList& loop) : CarouselAutomaton(parse_loop(loop))
{
}

QString CarouselAutomaton::at(int offset) const
{
    const int n = int(m_loop.size());
    // The remainder of a negative number is negative in C++, hence the second round: with four
    // slots, position 0 and offset -3 give -3, then 1. The constructor refuses an empty cycle, so
    // n is never zero.
    const int i = ((m_position + offset) % n + n) % n;
    return genre_name(m_loop.at(i));
}

QStringList CarouselAutomaton::output() const
{
    if (m_state == Genre::Cumparsita || m_state == Genre::Closing)
        return {genre_name(m_state)};
    if (m_state == Genre::Cortina)
        return {at(-3), at(-2), at(-1), genre_name(Genre::Cortina), at(0), at(1), at(2)};
    // The centre comes from the cycle, not the state: a genre foreign to the cycle leaves the
    // strip where it was.
    return {at(-3), at(-2), at(-1), at(0), at(1), at(2), at(3)};
}

// Searches forward from the current slot, which is tried first, and wraps round. In Tango, Tango,
// Vals at position 1, a Milonga finds no match and leaves the position alone.
void CarouselAutomaton::snap(Genre g)
{
    const int n = int(m_loop.size());
    for (int k = 0; k < n; ++k) {
        const int p = (m_position + k) % n;
        if (m_loop.at(p) == g) {
            m_position = p;
            return;
        }
    }
}

QStringList CarouselAutomaton::transition(Genre g)
{
    if (g == m_state)
        return output();
    if (m_state == Genre::Closing) {
        // A cortina after the closing changes nothing; other genres restart the cycle and then go
        // through the rules below.
        if (g == Genre::Cortina)
            return output();
        // The evening goes on after its closing: start the cycle again.
        m_position = 0;
        m_state = m_loop.first();
        if (g == m_state)
            return output();
    }
    // Tested before the plain cortina case, which would advance the cycle instead of closing the
    // evening.
    if (m_state == Genre::Cumparsita && g == Genre::Cortina) {
        m_state = Genre::Closing;
    } else if (g == Genre::Cumparsita) {
        m_state = Genre::Cumparsita;
    } else if (g == Genre::Cortina) {
        // A cortina announces the next tanda of the cycle.
        m_position = (m_position + 1) % int(m_loop.size());
        m_state = Genre::Cortina;
    } else {
        snap(g);
        m_state = g;
    }
    return output();
}

QStringList CarouselAutomaton::transition(const QString& input)
{
    auto g = genre_from_name(input);
    if (!g)
        throw Error("'" + input.toStdString() + "' is not a valid Genre");
    return transition(*g);
}

void CarouselAutomaton::resume(int position, Genre state)
{
    if (position < 0 || position >= int(m_loop.size())) {
        m_position = 0;
        m_state = m_loop.first();
        return;
    }
    m_position = position;
    m_state = state;
}

bool keeps_place(const QList<Genre>& current, const QList<Genre>& next, int position, Genre state)
{
    // During a cortina the position names the coming tanda, which nobody has danced yet.
    const int settled = state == Genre::Cortina ? position : position + 1;
    // These bounds also keep both at() calls below in range. At position 2 a playing tanda
    // compares three entries, a cortina only two.
    if (position < 0 || position >= next.size() || settled > current.size())
        return false;
    for (int i = 0; i < settled; ++i)
        if (current.at(i) != next.at(i))
            return false;
    return true;
}

} // namespace soravel
