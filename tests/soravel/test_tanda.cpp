/*
 * Drives the carousel at two levels. CarouselAutomaton is fed genre names directly and checked for
 * its position in the cycle, its state and the strip of names it puts out. TandaTracker is fed
 * through signals on an AppBus, and a QSignalSpy catches the TandaState it publishes in return. A
 * track in a genre of the cycle moves the place forward to that genre and raises the song count,
 * while a cortina announces the coming tanda and clears the count. Edits of the cycle go through
 * set_cycle, which returns true when the evening starts over.
 */
#include "soravel/app_bus.h"
#include "soravel/carousel.h"
#include "soravel/tanda.h"

#include "printers.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace soravel;

namespace {

// Skipping empty parts matters for the empty string: it gives an empty list, so a case with no
// inputs feeds nothing to the automaton.
QStringList names(const char* spaced)
{
    return QString::fromLatin1(spaced).split(u' ', Qt::SkipEmptyParts);
}

ResolvedTrack track(const char* genre)
{
    ResolvedTrack t;
    t.title = QStringLiteral("Tema");
    t.orchestra = QStringLiteral("Orquesta");
    t.genre = QString::fromLatin1(genre);
    return t;
}

// Carries both the genre word and the flag. The tests send it through cortina_detected, not
// track_resolved.
ResolvedTrack cortina()
{
    ResolvedTrack t = track("cortina");
    t.is_cortina = true;
    return t;
}

} // namespace

TEST(CarouselAutomaton, TransitionTable)
{
    // Default cycle: 0 Tango, 1 Tango, 2 Vals, 3 Tango, 4 Tango, 5 Milonga.
    struct Case {
        const char* setup; // inputs that bring the automaton to the state under test
        const char* input;
        // Index in the cycle after `input`, not after `setup`.
        int position;
        const char* state;
    };
    // A loop genre is searched for from the current position onwards, and that position itself
    // counts: Tango at 0 stays at 0, while Tango from Vals at 2 goes to 3. A cortina after a loop
    // genre steps one place ahead, to the tanda it announces, and a second cortina does not step
    // again. The Cumparsita leaves the position alone, and a cortina after it means the closing,
    // not another tanda.
    const Case cases[] = {
        // From a loop genre
        {"", "Tango", 0, "Tango"},
        {"", "Vals", 2, "Vals"},
        {"", "Milonga", 5, "Milonga"},
        {"", "Cortina", 1, "Cortina"},
        {"", "Cumparsita", 0, "Cumparsita"},
        {"", "Closing", 0, "Closing"},
        {"Milonga", "Vals", 2, "Vals"}, // the search wraps from the end of the cycle
        {"Vals", "Tango", 3, "Tango"},  // snapping only moves forward
        // From a cortina
        {"Cortina", "Tango", 1, "Tango"},
        {"Cortina", "Milonga", 5, "Milonga"}, // skips positions 2-4
        {"Cortina", "Cortina", 1, "Cortina"},
        {"Cortina", "Cumparsita", 1, "Cumparsita"},
        {"Cortina", "Closing", 1, "Closing"},
        // From the Cumparsita
        {"Vals Cumparsita", "Tango", 3, "Tango"}, // resumes from the unchanged position
        {"Vals Cumparsita", "Cortina", 2, "Closing"},
        {"Vals Cumparsita", "Cumparsita", 2, "Cumparsita"},
        {"Vals Cumparsita", "Closing", 2, "Closing"},
        // From the closing
        {"Vals Cumparsita Cortina", "Tango", 0, "Tango"},
        {"Vals Cumparsita Cortina", "Vals", 2, "Vals"}, // restart at 0, then snap
        {"Vals Cumparsita Cortina", "Milonga", 5, "Milonga"},
        {"Vals Cumparsita Cortina", "Cortina", 2, "Closing"},
        {"Vals Cumparsita Cortina", "Cumparsita", 0, "Cumparsita"},
        {"Vals Cumparsita Cortina", "Closing", 2, "Closing"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(std::string(tc.setup) + " -> " + tc.input);
        // A new automaton for each case, so that `setup` starts from position 0.
        CarouselAutomaton a(DEFAULT_CYCLE);
        for (const auto& s : names(tc.setup))
            a.transition(s);
        a.transition(QString::fromLatin1(tc.input));
        EXPECT_EQ(a.position(), tc.position);
        EXPECT_EQ(genre_name(a.state()), QString::fromLatin1(tc.state));
    }
}

// Checks the strip itself. In a loop genre or a cortina it has seven entries with the present one
// in the middle; the Cumparsita and the closing give a single entry.
TEST(CarouselAutomaton, Output)
{
    struct Case {
        const char* cycle;
        const char* inputs;
        const char* output;
    };
    // At the start the strip shows positions 3, 4, 5, then 0, then 1, 2, 3, wrapping at both ends.
    // In a cortina the middle entry is the cortina and the announced tanda comes right after it:
    // with position 1 the strip is 4, 5, 0, Cortina, 1, 2, 3. A short cycle repeats until the
    // seven places are full.
    const Case cases[] = {
        {"Tango Tango Vals Tango Tango Milonga", "", "Tango Tango Milonga Tango Tango Vals Tango"},
        {"Tango Tango Vals Tango Tango Milonga", "Cortina",
         "Tango Milonga Tango Cortina Tango Vals Tango"},
        {"Tango Tango Vals Tango Tango Milonga", "Cortina Vals",
         "Milonga Tango Tango Vals Tango Tango Milonga"},
        {"Tango Tango Vals Tango Tango Milonga", "Cortina Cortina",
         "Tango Milonga Tango Cortina Tango Vals Tango"},
        {"Tango Tango Vals Tango Tango Milonga", "Cumparsita", "Cumparsita"},
        {"Tango Tango Vals Tango Tango Milonga", "Cumparsita Cortina Cortina", "Closing"},
        {"Tango", "", "Tango Tango Tango Tango Tango Tango Tango"},
        {"Tango Vals", "Cortina", "Tango Vals Tango Cortina Vals Tango Vals"},
        // A genre the cycle lacks: the state changes, the strip does not.
        {"Tango Milonga", "Vals", "Milonga Tango Milonga Tango Milonga Tango Milonga"},
        {"Tango Milonga", "Vals Vals", "Milonga Tango Milonga Tango Milonga Tango Milonga"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(std::string(tc.cycle) + " / " + tc.inputs);
        CarouselAutomaton a(names(tc.cycle));
        // Read before any input, so that a case without inputs still has a strip to compare.
        QStringList out = a.output();
        for (const auto& s : names(tc.inputs))
            out = a.transition(s);
        EXPECT_EQ(out, names(tc.output));
        // transition() returns the new strip, and output() must give the same one afterwards
        // without moving the automaton.
        EXPECT_EQ(a.output(), out);
    }
}

TEST(CarouselAutomaton, RefusesBadCycles)
{
    struct Case {
        QStringList cycle;
        const char* message_start;
    };
    // Names are matched with their exact case, so "tango" is not a genre here. The tracker is more
    // lenient with the words of its tracks.
    const Case cases[] = {
        {{}, "loop must have at least one element"},
        {{QStringLiteral("Tango"), QStringLiteral("Cortina")},
         "loop may only contain Tango, Vals, Milonga; got Cortina"},
        {{QStringLiteral("tango")}, "'tango' is not a valid Genre"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.message_start);
        try {
            CarouselAutomaton a(tc.cycle);
            // Reached only when the constructor did not throw. It records the failure and lets the
            // remaining cases run.
            ADD_FAILURE() << "accepted";
        } catch (const Error& e) {
            // rfind with position 0 can match only at the very start, so this is a prefix test and
            // the message may go on after it.
            EXPECT_EQ(std::string(e.what()).rfind(tc.message_start, 0), 0u) << e.what();
        }
    }
    CarouselAutomaton a(DEFAULT_CYCLE);
    // An unknown genre is refused as an input too, not only as part of a cycle.
    EXPECT_THROW(a.transition(QStringLiteral("Foxtrot")), Error);
}

// The trackers in the tests are locals, so they are destroyed before the bus and config they were
// built with. A test may change config while a tracker is running, and the tracker picks the
// change up.
class TandaTrackerTest : public ::testing::Test {
protected:
    AppBus bus;
    Config config;
};

TEST_F(TandaTrackerTest, EmitsOnEveryEventAndNotBefore)
{
    TandaTracker tracker(bus, config);
    QSignalSpy spy(&bus, &AppBus::tanda_changed);
    EXPECT_EQ(spy.count(), 0);
    // Building the tracker publishes nothing, so the bus has no last tanda yet. The tracker can
    // already be asked for its state directly.
    EXPECT_FALSE(bus.last_tanda());
    EXPECT_EQ(tracker.state().output, names("Tango Tango Milonga Tango Tango Vals Tango"));

    Q_EMIT bus.track_resolved(track("tango"));
    Q_EMIT bus.track_resolved(track("tango"));
    Q_EMIT bus.cortina_detected(cortina());
    Q_EMIT bus.cortina_detected(cortina());
    Q_EMIT bus.track_resolved(track("vals"));
    ASSERT_EQ(spy.count(), 5);

    // Takes the first argument of the i-th recorded signal, in order of emission.
    const auto state = [&](int i) { return spy.at(i).at(0).value<TandaState>(); };
    EXPECT_EQ(state(0).song_count, 1);
    EXPECT_EQ(state(1).song_count, 2);
    EXPECT_EQ(state(2).song_count, 0);
    EXPECT_EQ(state(2).current_genre(), QStringLiteral("Cortina"));
    EXPECT_EQ(state(3), state(2)) << "a second cortina changes nothing but is still published";
    EXPECT_EQ(state(4).current_genre(), QStringLiteral("Vals"));
    EXPECT_EQ(state(4).song_count, 1);
    // The cortina had announced position 1, a Tango, but a vals was played, so the place moved on
    // to the Vals at 2.
    EXPECT_EQ(tracker.position(), 2);
    // The bus keeps the latest state, so it can be read without having heard the signal.
    EXPECT_EQ(*bus.last_tanda(), state(4));
}

TEST_F(TandaTrackerTest, GenreWordsFromTheResolver)
{
    struct Case {
        const char* word;
        int position; // from the start of the default cycle
        const char* state;
    };
    // Case does not matter in these words. An empty or unknown word counts as Tango, which leaves
    // a new tracker at position 0.
    const Case cases[] = {
        {"vals", 2, "Vals"}, {"VALS", 2, "Vals"},      {"Milonga", 5, "Milonga"},
        {"", 0, "Tango"},    {"candombe", 0, "Tango"}, {"cumparsita", 0, "Cumparsita"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.word);
        // A separate bus and tracker for each word, so that every search starts at position 0 and
        // the spy sees one signal.
        AppBus b;
        TandaTracker tracker(b, config);
        QSignalSpy spy(&b, &AppBus::tanda_changed);
        Q_EMIT b.track_resolved(track(tc.word));
        EXPECT_EQ(tracker.position(), tc.position);
        ASSERT_EQ(spy.count(), 1);
        EXPECT_EQ(spy.at(0).at(0).value<TandaState>().current_genre(),
                  QString::fromLatin1(tc.state));
    }
}

TEST_F(TandaTrackerTest, CountRunsAcrossGenreChangesUntilACortina)
{
    TandaTracker tracker(bus, config);
    Q_EMIT bus.track_resolved(track("tango"));
    Q_EMIT bus.track_resolved(track("vals"));
    Q_EMIT bus.track_resolved(track("milonga"));
    // A change of genre without a cortina between does not begin a new count.
    EXPECT_EQ(tracker.state().song_count, 3);
    Q_EMIT bus.cortina_detected(cortina());
    EXPECT_EQ(tracker.state().song_count, 0);
}

TEST_F(TandaTrackerTest, MaxTracksIsThatOfTheComingTanda)
{
    // One maximum for each position of the default cycle, so index 2 belongs to the Vals.
    config.tanda.cycle_max = {4, 4, 3, 4, 4, 3};
    TandaTracker tracker(bus, config);
    QSignalSpy spy(&bus, &AppBus::tanda_changed);
    Q_EMIT bus.track_resolved(track("tango")); // position 0
    Q_EMIT bus.cortina_detected(cortina());    // announces position 1
    Q_EMIT bus.track_resolved(track("tango")); // position 1
    Q_EMIT bus.cortina_detected(cortina());    // announces position 2
    ASSERT_EQ(spy.count(), 4);
    EXPECT_EQ(spy.at(0).at(0).value<TandaState>().max_tracks, 4);
    EXPECT_EQ(spy.at(1).at(0).value<TandaState>().max_tracks, 4);
    // The second cortina already carries the maximum of position 2, before a vals track has been
    // played.
    EXPECT_EQ(spy.at(3).at(0).value<TandaState>().max_tracks, 3);

    // Emptied while the tracker runs. The vals still gets a maximum of 3, so an empty list does
    // not mean a maximum of zero.
    config.tanda.cycle_max = {};
    Q_EMIT bus.track_resolved(track("vals"));
    EXPECT_EQ(spy.last().at(0).value<TandaState>().max_tracks, 3);
}

TEST_F(TandaTrackerTest, ClosingThenTheFirstGenreOfTheCycleRestarts)
{
    TandaTracker tracker(bus, config);
    Q_EMIT bus.track_resolved(track("vals"));
    Q_EMIT bus.track_resolved(track("cumparsita"));
    Q_EMIT bus.cortina_detected(cortina());
    // The cortina after the Cumparsita leads to the closing, whose strip is one entry.
    EXPECT_EQ(tracker.state().output, QStringList{QStringLiteral("Closing")});
    Q_EMIT bus.track_resolved(track("tango"));
    // Position 0, not the Tango at 3 that a search from the Vals would find: leaving the closing
    // restarts the cycle.
    EXPECT_EQ(tracker.position(), 0);
    EXPECT_EQ(tracker.state().current_genre(), QStringLiteral("Tango"));
    EXPECT_EQ(tracker.state().song_count, 1);
}

TEST_F(TandaTrackerTest, SetCycleStartsOverAndEmitsOnce)
{
    TandaTracker tracker(bus, config);
    Q_EMIT bus.track_resolved(track("vals"));
    Q_EMIT bus.track_resolved(track("vals"));
    // Created after the two tracks, so that it counts only the signals from set_cycle.
    QSignalSpy spy(&bus, &AppBus::tanda_changed);

    // The new cycle has no position 2, where the vals was playing, so the place cannot be kept.
    // Position and song count both go back to 0.
    EXPECT_TRUE(tracker.set_cycle(names("Milonga Vals")));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(tracker.position(), 0);
    EXPECT_EQ(tracker.state().song_count, 0);
    EXPECT_EQ(spy.at(0).at(0).value<TandaState>().current_genre(), QStringLiteral("Milonga"));

    // An empty cycle is accepted here and stands for the default one. This call too emits once.
    tracker.set_cycle({});
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(1).at(0).value<TandaState>().output,
              names("Tango Tango Milonga Tango Tango Vals Tango"));
}

TEST(CarouselAutomaton, KeepsPlaceOnlyWhileTheDancedPartStands)
{
    // The result of genre_from_name is used unchecked, so the words in the table must be valid
    // genre names.
    const auto loop = [](const char* spaced) {
        QList<Genre> genres;
        for (const QString& name : names(spaced))
            genres.append(*genre_from_name(name));
        return genres;
    };
    struct Case {
        const char* what;
        const char* next;
        int position;
        Genre state;
        // While a tanda plays, the old and new cycles must agree from index 0 up to and including
        // `position`. In a cortina the entry at `position` has not been danced yet and may differ,
        // but it must exist: at position 3 a new cycle of three entries fails even though indexes
        // 0 to 2 agree. Entries are compared by index, so a tanda inserted in front breaks the
        // match.
        bool kept;
    };
    // The evening runs the default cycle Tango Tango Vals Tango Tango Milonga.
    const Case cases[] = {
        {"same genres (a maximum changed)", "Tango Tango Vals Tango Tango Milonga", 3, Genre::Tango,
         true},
        {"a tanda added at the end", "Tango Tango Vals Tango Tango Milonga Vals", 5, Genre::Milonga,
         true},
        {"a later tanda changed", "Tango Tango Vals Tango Vals Milonga", 3, Genre::Tango, true},
        {"later tandas removed", "Tango Tango Vals", 2, Genre::Vals, true},
        {"the tanda playing now changed", "Tango Tango Milonga Tango Tango Vals", 2, Genre::Vals,
         false},
        {"an earlier tanda changed", "Tango Milonga Vals Tango Tango Milonga", 3, Genre::Tango,
         false},
        {"a tanda inserted before", "Vals Tango Tango Vals Tango Tango Milonga", 3, Genre::Tango,
         false},
        {"the cycle cut before the current tanda", "Tango Tango Vals", 4, Genre::Tango, false},
        {"during a cortina the coming tanda may change", "Tango Tango Vals Milonga", 3,
         Genre::Cortina, true},
        {"during a cortina the danced ones may not", "Tango Vals Vals Tango", 3, Genre::Cortina,
         false},
        {"a cortina announcing a tanda that is gone", "Tango Tango Vals", 3, Genre::Cortina, false},
        {"the first tanda at the start", "Tango Vals", 0, Genre::Tango, true},
        {"the first tanda changed at the start", "Milonga Tango", 0, Genre::Tango, false},
    };
    const QList<Genre> current = loop("Tango Tango Vals Tango Tango Milonga");
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.what);
        EXPECT_EQ(keeps_place(current, loop(tc.next), tc.position, tc.state), tc.kept);
    }
}

TEST_F(TandaTrackerTest, EditingTheCycleMidEveningKeepsTheCarouselWhereItStands)
{
    config.tanda.cycle_max = {3, 3, 3, 3, 3, 3};
    TandaTracker tracker(bus, config);
    Q_EMIT bus.track_resolved(track("tango"));
    Q_EMIT bus.cortina_detected(cortina());
    Q_EMIT bus.track_resolved(track("tango"));
    Q_EMIT bus.cortina_detected(cortina());
    Q_EMIT bus.track_resolved(track("vals"));
    Q_EMIT bus.track_resolved(track("vals"));
    const TandaState before = tracker.state();
    // The tracks and cortinas above lead through positions 0, 1, 1, 2, 2 and 2, with two songs in
    // the present vals tanda.
    ASSERT_EQ(tracker.position(), 2);
    QSignalSpy spy(&bus, &AppBus::tanda_changed);

    // The DJ lengthens the vals tanda being danced; the owner saves the maxima first.
    config.tanda.cycle_max = {3, 3, 4, 3, 3, 3};
    // False means that the place was kept. The state is still published once, because the maximum
    // at position 2 went from 3 to 4.
    EXPECT_FALSE(tracker.set_cycle(config.tanda.cycle));
    ASSERT_EQ(spy.count(), 1);
    const TandaState after = spy.at(0).at(0).value<TandaState>();
    EXPECT_EQ(after.output, before.output);
    EXPECT_EQ(after.song_count, 2);
    EXPECT_EQ(after.max_tracks, 4);
    EXPECT_EQ(tracker.position(), 2);

    // A tanda added at the end changes nothing for the dancers either.
    EXPECT_FALSE(tracker.set_cycle(names("Tango Tango Vals Tango Tango Milonga Vals")));
    EXPECT_EQ(tracker.position(), 2);
    EXPECT_EQ(tracker.state().current_genre(), QStringLiteral("Vals"));

    // Between tandas the announced tanda follows an edit of its genre.
    Q_EMIT bus.cortina_detected(cortina());
    EXPECT_FALSE(tracker.set_cycle(names("Tango Tango Vals Milonga Tango Milonga Vals")));
    EXPECT_EQ(tracker.position(), 3);
    // Position 3 is now a Milonga and follows the cortina directly, while the three danced tandas
    // at 0 to 2 stay in front of it.
    EXPECT_EQ(tracker.state().output, names("Tango Tango Vals Cortina Milonga Tango Milonga"));

    // Rewriting what was danced starts over, and says so.
    EXPECT_TRUE(tracker.set_cycle(names("Milonga Tango Vals Milonga")));
    EXPECT_EQ(tracker.position(), 0);
    EXPECT_EQ(tracker.state().song_count, 0);
    EXPECT_EQ(tracker.state().current_genre(), QStringLiteral("Milonga"));
}

TEST_F(TandaTrackerTest, AHandEditedBadCycleFallsBackToTheDefault)
{
    config.tanda.cycle = names("Tango Foxtrot");
    // CarouselAutomaton throws on an unknown genre, but building a tracker from such a config must
    // succeed. The whole cycle is replaced, not just the bad entry.
    TandaTracker tracker(bus, config);
    EXPECT_EQ(tracker.state().output, names("Tango Tango Milonga Tango Tango Vals Tango"));
    config.tanda.cycle = {};
    // An empty list in the config gives the default as well, though the automaton refuses an empty
    // cycle.
    TandaTracker empty(bus, config);
    EXPECT_EQ(empty.state().output, names("Tango Tango Milonga Tango Tango Vals Tango"));
}
