/*
 * Checks how bus events become rows of a session file, from the naming rules up to shutdown,
 * recovery and late corrections. The naming tests call plain functions, while the rest use the
 * Recorder fixture, which emits events on a bus shared by a TandaTracker and a SessionRecorder and
 * then reads the file back through a SessionDb. A test calls start() before it emits anything, and
 * lets go of its own handle before it calls finalize(). Tests that involve retries must also run
 * the Qt event loop, since a timer drives them.
 */
#include "metadata/debug/trace.h"
#include "soravel/app_bus.h"
#include "soravel/session/database.h"
#include "soravel/session/naming.h"
#include "soravel/session/recorder.h"
#include "soravel/session/recovery.h"
#include "soravel/session/schema.h"
#include "soravel/tanda.h"

#include "printers.h"
#include "rounding_mode.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>

using namespace soravel;

namespace {

// By default a track has no singer and no year, so a case spells out only what it is about.
NamingTrack nt(const char* orchestra, QStringList singers = {}, std::optional<int> year = {})
{
    return NamingTrack{QString::fromUtf8(orchestra), std::move(singers), year};
}

QString u(const char* text)
{
    return QString::fromUtf8(text);
}

} // namespace

// The name is the genre, then the commonest orchestra, then in brackets a singer who is on at
// least half of the tracks. Parts that are missing are left out together with their punctuation.
TEST(SessionNaming, DefaultTandaName)
{
    const QString juan = u("Juan Modelo");
    const QString ana = u("Ana Prueba");
    struct Case {
        const char* genre;
        std::vector<NamingTrack> tracks;
        const char* expected;
    };
    // In the first case Juan sings on 2 of 3 tracks, more than half, so he is named. In the second
    // he has 1 of 4 and is not, and the genre's capitals are evened out. In the milonga case Ana
    // has exactly 2 of 4, which is enough. The last two differ in the same way: 2 of 4 tracks name
    // Juan and 1 of 5 does not.
    const Case cases[] = {
        {"tango",
         {nt("Orquesta Ejemplo", {juan}), nt("Orquesta Ejemplo", {juan}), nt("Orquesta Ejemplo")},
         "Tango — Orquesta Ejemplo (Juan Modelo)"},
        {"TANGO", {nt("A", {juan}), nt("A"), nt("A"), nt("A")}, "Tango — A"},
        {"vals", {nt(""), nt("")}, "Vals"},
        // Equal counts: the first met wins, for orchestras and singers alike.
        {"milonga",
         {nt("B", {ana}), nt("A", {juan}), nt("A", {juan}), nt("B", {ana})},
         "Milonga — B (Ana Prueba)"},
        // Tracks without an orchestra still count towards the singer's half.
        {"tango", {nt("", {juan}), nt("A", {juan}), nt(""), nt("")}, "Tango — A (Juan Modelo)"},
        {"tango", {nt("", {juan}), nt("A"), nt(""), nt(""), nt("")}, "Tango — A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(default_tanda_name(u(c.genre), c.tracks), u(c.expected));
    }
}

TEST(SessionNaming, DefaultTandaYearRoundsHalvesToEven)
{
    struct Case {
        std::vector<std::optional<int>> years;
        std::optional<int> expected;
    };
    // The years 1940 and 1941 meet at 1940.5, which goes down to the even 1940, while 1941.5 goes
    // up to the even 1942. Rounding halves upwards would fail the first case and rounding them
    // down the second. A track without a year is left out and not counted as zero, so 1938 and
    // 1942 still give 1940. With no year at all, or no tracks, the result is empty.
    const Case cases[] = {
        {{1940, 1941}, 1940},
        {{1941, 1942}, 1942},
        {{1938, std::nullopt, 1942}, 1940},
        {{1940, 1940, 1941}, 1940},
        {{std::nullopt}, std::nullopt},
        {{}, std::nullopt},
    };
    // A tanda's year must not change with the floating-point environment the process runs in.
    for (const NamedRoundingMode& mode : ROUNDING_MODES) {
        SCOPED_TRACE(mode.name);
        // Named so that it lives to the end of the loop body; an unnamed temporary would be gone
        // before the first case is computed.
        const RoundingMode rounding(mode.mode);
        for (const Case& c : cases) {
            std::vector<NamingTrack> tracks;
            for (const auto& year : c.years)
                tracks.push_back(nt("A", {}, year));
            EXPECT_EQ(default_tanda_year(tracks), c.expected);
        }
    }
}

TEST(SessionNaming, FinalStemAndDefaultNames)
{
    const QDateTime start(QDate(2024, 5, 18), QTime(21, 30, 5));
    struct Case {
        std::optional<QDateTime> start;
        const char* event;
        int tandas;
        const char* expected;
    };
    // Characters that a file name cannot have on common systems turn into spaces, runs of white
    // space shrink to one, and dots and spaces at the ends are cut: "a/b: c?" becomes "a b c".
    // When nothing is left, as with "..<>..", the event's part and its dash are dropped. Both 0
    // and 1 take the singular "tanda". Without a start time the word "session" stands in for the
    // date.
    const Case cases[] = {
        {start, "", 3, "2024-05-18 - 3 tandas"},
        {start, "a/b: c?", 3, "2024-05-18 - a b c - 3 tandas"},
        {start, "Friday Practica", 1, "2024-05-18 - Friday Practica - 1 tanda"},
        {start, "..<>..", 0, "2024-05-18 - 0 tanda"},
        {start, " .Noche\tde\ntango. ", 2, "2024-05-18 - Noche de tango - 2 tandas"},
        {std::nullopt, "X", 2, "session - X - 2 tandas"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(final_session_stem(c.start, u(c.event), c.tandas), u(c.expected));
    }

    // The whole name has to match: eight digits for the date, six for the time and, if there is a
    // further underscore, digits after it. The rejected names each break one part of this, such as
    // a date of seven digits or text before or after the pattern. The answer matters because a
    // file whose name is not a default one keeps it at shutdown.
    for (const char* name : {"session_20240518_213005", "session_20240518_213005_12"})
        EXPECT_TRUE(is_default_session_name(u(name))) << name;
    for (const char* name : {"Friday", "session_2024051_213005", "session_20240518_213005_",
                             "xsession_20240518_213005", "session_20240518_213005 (2)"})
        EXPECT_FALSE(is_default_session_name(u(name))) << name;
}

namespace {

// Runs a real tracker and recorder on a bus of its own, with the files in a temporary directory.
// start() opens a session, play() emits one event for a letter, and rows() and tandas() query the
// file anew at each call, so they show what was committed and not what the recorder holds in
// memory. A test may call start() more than once to begin another evening in the same folder.
class Recorder : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        qputenv("SORAVEL_DATA_DIR", m_dir.filePath(QStringLiteral("data")).toUtf8());
        qputenv("SORAVEL_CONFIG_DIR", m_dir.filePath(QStringLiteral("config")).toUtf8());
        // Set before start(), because the recorder copies these names into the session row when it
        // is built.
        m_config.milonga_name = QStringLiteral("Friday Practica");
        m_config.dj_name = QStringLiteral("DJ Test");
    }

    void start(const QString& file = QString())
    {
        SessionConfig folders;
        folders.log_dir = m_dir.path();
        // The tracker comes first, as the recorder's constructor takes a reference to it.
        m_tracker = std::make_unique<TandaTracker>(m_bus, m_config);
        m_recorder = std::make_unique<SessionRecorder>(
            m_bus, m_config, *m_tracker, file.isEmpty() ? new_session_db_path(folders) : file);
        // The handle comes from the recorder's own factory, so it counts as a user of the live
        // file. Tests reset m_db before finalize() so that the file can be closed and renamed.
        m_db.emplace(m_recorder->session_factory()->handle());
        // The recorder has already written the session row when its constructor returns, so there
        // is a first session before any event.
        m_session_id = m_db->first_session()->id;
    }

    // The genre is what decides about tandas here. The other arguments matter only to tests on
    // naming and years, and by default a track has no singers and no year.
    static ResolvedTrack track(const char* genre, const char* orchestra = "Orquesta",
                               QStringList singers = {}, std::optional<int> year = {})
    {
        ResolvedTrack t;
        t.title = QStringLiteral("Tema");
        t.orchestra = QString::fromUtf8(orchestra);
        t.genre = QString::fromUtf8(genre);
        t.singers = std::move(singers);
        t.year = year;
        t.match_score = 91.5;
        return t;
    }

    // T, V and M emit a resolved track of that genre and C a cortina, so an evening can be written
    // as a string such as "TTCT". Returns void because FAIL() expands to a plain return.
    void play(char event)
    {
        switch (event) {
        case 'T':
            Q_EMIT m_bus.track_resolved(track("tango"));
            break;
        case 'V':
            Q_EMIT m_bus.track_resolved(track("vals"));
            break;
        case 'M':
            Q_EMIT m_bus.track_resolved(track("milonga"));
            break;
        case 'C': {
            // A cortina goes out on a signal of its own and has neither an orchestra nor a score.
            ResolvedTrack c = track("cortina", "");
            c.is_cortina = true;
            c.match_score = 0.0;
            Q_EMIT m_bus.cortina_detected(c);
            break;
        }
        default:
            FAIL() << event;
        }
    }

    std::vector<Track> rows() { return m_db->tracks(m_session_id); }
    std::vector<Tanda> tandas() { return m_db->tandas(m_session_id); }

    // The order of these members matters, as they are destroyed from the last to the first: the
    // handle, the recorder, the tracker, the bus and finally the directory. Thus nothing outlives
    // what it was built on, and files are closed before their folder is deleted.
    QTemporaryDir m_dir;
    Config m_config;
    AppBus m_bus;
    std::unique_ptr<TandaTracker> m_tracker;
    std::unique_ptr<SessionRecorder> m_recorder;
    std::optional<SessionDb> m_db;
    qint64 m_session_id = 0;
};

} // namespace

// A cortina or a change of genre ends the open tanda. A cortina is stored as a row with a
// session_sequence of its own but never has an order in a tanda.
TEST_F(Recorder, GroupsTracksIntoTandasAtTrackerBoundaries)
{
    struct Case {
        const char* events;
        bool separators;
        // Per row: tanda sequence (0 = none) and order_in_tanda (0 = none).
        std::vector<std::pair<int, int>> rows;
        std::vector<const char*> tanda_genres;
    };
    // In "TTCT" the cortina splits two tangos from a third, so there are two tanda rows of the
    // same genre. It belongs to the tanda it ends, as {1, 0}, unless cortinas are separators, when
    // it belongs to none, as {0, 0}. In "TCCM" only the first cortina is attached, because by the
    // second there is no tanda left to end. Cortinas at the start have no tanda under either
    // setting.
    const Case cases[] = {
        {"TTCT", false, {{1, 1}, {1, 2}, {1, 0}, {2, 1}}, {"tango", "tango"}},
        {"TTCT", true, {{1, 1}, {1, 2}, {0, 0}, {2, 1}}, {"tango", "tango"}},
        {"TTV", false, {{1, 1}, {1, 2}, {2, 1}}, {"tango", "vals"}},
        {"CCT", false, {{0, 0}, {0, 0}, {1, 1}}, {"tango"}},
        {"CCT", true, {{0, 0}, {0, 0}, {1, 1}}, {"tango"}},
        {"TCCM", false, {{1, 1}, {1, 0}, {0, 0}, {2, 1}}, {"tango", "milonga"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.events) + (c.separators ? " separators" : ""));
        m_config.traditional.cortinas_as_separators = c.separators;
        // The recorder was built on the tracker, so it goes first. Starting again gives the case a
        // new tracker and a new file, and its numbers begin at 1.
        m_recorder.reset();
        m_tracker.reset();
        start();
        for (const char* e = c.events; *e; ++e)
            play(*e);

        const std::vector<Tanda> ts = tandas();
        ASSERT_EQ(ts.size(), c.tanda_genres.size());
        for (size_t i = 0; i < ts.size(); ++i) {
            EXPECT_EQ(ts[i].sequence, static_cast<int>(i) + 1);
            EXPECT_EQ(ts[i].genre, u(c.tanda_genres[i]));
        }
        const std::vector<Track> rs = rows();
        ASSERT_EQ(rs.size(), c.rows.size());
        for (size_t i = 0; i < rs.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(rs[i].session_sequence, static_cast<int>(i) + 1);
            // Sequences and orders start at 1, which leaves 0 free to mean none in the table.
            const auto [sequence, order] = c.rows[i];
            if (sequence == 0) {
                EXPECT_FALSE(rs[i].tanda_id);
            } else {
                ASSERT_TRUE(rs[i].tanda_id);
                EXPECT_EQ(m_db->tanda(*rs[i].tanda_id)->sequence, sequence);
            }
            EXPECT_EQ(rs[i].order_in_tanda, order == 0 ? std::nullopt : std::optional<int>(order));
        }
    }
}

// While a tanda is open and uncorrected, its name is just the genre and it has no year. The full
// name, the year and the end time are written when the next tanda starts.
TEST_F(Recorder, NamesAndDatesATandaWhenItCloses)
{
    start();
    const QStringList juan{QStringLiteral("Juan Modelo")};
    Q_EMIT m_bus.track_resolved(track("tango", "Orquesta Ejemplo", juan, 1940));
    Q_EMIT m_bus.track_resolved(track("tango", "Orquesta Ejemplo", juan, 1941));
    Tanda open = tandas().at(0);
    EXPECT_EQ(open.name, QStringLiteral("Tango"));
    EXPECT_FALSE(open.year);
    EXPECT_FALSE(open.ended_at);
    EXPECT_EQ(open.automaton_position, 0);

    // The DJ moves one track out of the open tanda meanwhile: the rows in the file decide.
    Track moved = rows().at(1);
    // Takes the 1941 track out of the tanda but leaves its row in the session. The name and year
    // at closing then come from the 1940 track alone.
    moved.tanda_id.reset();
    m_db->write([&] { m_db->update_track(moved); });

    Q_EMIT m_bus.track_resolved(track("vals", "Otra"));
    const std::vector<Tanda> ts = tandas();
    ASSERT_EQ(ts.size(), 2u);
    EXPECT_EQ(ts[0].name, QStringLiteral("Tango — Orquesta Ejemplo (Juan Modelo)"));
    EXPECT_EQ(ts[0].year, 1940);
    ASSERT_TRUE(ts[0].ended_at);
    EXPECT_EQ(*ts[0].ended_at, ts[1].started_at); // closed at the vals track's time
    // The position is a zero-based index into the tanda cycle. With the default cycle of Tango,
    // Tango, Vals and so on, the first tango tanda is at 0 and the vals is at 2, skipping the
    // second tango.
    EXPECT_EQ(ts[1].automaton_position, 2);
}

// What the DJ edits in the file while the tanda is open must survive both the next track and the
// closing of the tanda.
TEST_F(Recorder, KeepsWhatTheDjSetOnTheLiveTanda)
{
    start();
    // The editor of a past-session view works through a connection of its own.
    SessionDb editor = get_session(m_recorder->db_path());
    Q_EMIT m_bus.track_resolved(track("tango", "A", {}, 1950));
    play('T');
    Tanda tanda = editor.tandas(m_session_id).at(0);
    tanda.name = QStringLiteral("My tanda");
    // The two custom flags are what protects the values. Without them, closing the tanda would
    // replace the name and the year by the computed ones.
    tanda.is_name_custom = true;
    tanda.year = 1930;
    tanda.is_date_custom = true;
    editor.write([&] {
        editor.update_tanda(tanda);
        // Removes the second tango, which frees order 2 and sequence 2.
        editor.delete_track(editor.tracks(m_session_id).at(1).id);
    });

    // Three tracks were played but only one is left in the file, so this one gets order 2 and
    // sequence 2. A recorder that counted in memory would give it 3 for both.
    play('T'); // takes the next free place in the tanda
    play('C');
    const Tanda closed = tandas().at(0);
    EXPECT_EQ(closed.name, QStringLiteral("My tanda"));
    EXPECT_EQ(closed.year, 1930);
    EXPECT_TRUE(closed.ended_at);
    const std::vector<Track> rs = editor.tracks(m_session_id);
    // The first tango, the one played after the deletion, and the cortina.
    ASSERT_EQ(rs.size(), 3u);
    EXPECT_EQ(rs[1].order_in_tanda, 2);
    EXPECT_EQ(rs[1].session_sequence, 2);
}

// The recorder remembers its open tanda and its last row. When both have been deleted from the
// file, it must drop them and not write to ids that no longer exist.
TEST_F(Recorder, DeletedLiveTandaIsForgotten)
{
    start();
    play('T');
    play('T');
    // Tracks and tanda go in one write, the tracks first because they refer to the tanda.
    m_db->write([&] {
        for (const Track& row : rows())
            m_db->delete_track(row.id);
        m_db->delete_tanda(tandas().at(0).id);
    });
    Q_EMIT m_bus.track_corrected(track("tango", "Corrected")); // no last row any more: ignored
    play('T'); // same genre, same position: still a new tanda
    const std::vector<Tanda> ts = tandas();
    ASSERT_EQ(ts.size(), 1u);
    EXPECT_EQ(ts[0].sequence, 1); // the file's numbering, the deleted one freed its number
    const std::vector<Track> rs = rows();
    ASSERT_EQ(rs.size(), 1u);
    EXPECT_EQ(rs[0].order_in_tanda, 1);
    // Still the orchestra that was played, so the ignored correction was not kept back and applied
    // to this later row.
    EXPECT_EQ(rs[0].orchestra, QStringLiteral("Orquesta"));
}

// A correction changes what was recorded about the last track but not its place in the evening:
// sequence and order stay as they were. The open tanda gets its full name and year at once,
// without being closed.
TEST_F(Recorder, CorrectionRewritesLastRowAndRenamesOpenTanda)
{
    start();
    play('T');
    play('T');
    ResolvedTrack corrected = track("tango", "Orquesta Nueva", {QStringLiteral("Ana")}, 1944);
    corrected.title = QStringLiteral("Otro tema");
    corrected.record_id = 42;
    Q_EMIT m_bus.track_corrected(corrected);

    const std::vector<Track> rs = rows();
    ASSERT_EQ(rs.size(), 2u);
    EXPECT_EQ(rs[0].title, QStringLiteral("Tema"));
    EXPECT_EQ(rs[1].title, QStringLiteral("Otro tema"));
    EXPECT_EQ(rs[1].record_id, 42);
    // Singers are stored as the text of a JSON array.
    EXPECT_EQ(rs[1].singers, QStringLiteral("[\"Ana\"]"));
    EXPECT_EQ(rs[1].session_sequence, 2);
    EXPECT_EQ(rs[1].order_in_tanda, 2);
    const Tanda open = tandas().at(0);
    // Each orchestra has one of the two tracks, so the earlier one wins. Ana sings on one of two,
    // which is the half that the singer's part of the name needs. The first track has no year, so
    // the tanda takes 1944 from the corrected one.
    EXPECT_EQ(open.name, QStringLiteral("Tango — Orquesta (Ana)")); // ties: first orchestra met
    EXPECT_EQ(open.year, 1944);
    EXPECT_FALSE(open.ended_at);
}

// Shutdown closes the open tanda, stamps the end of the session and renames the file after date,
// event and number of tandas. The rename must leave neither the old file nor its journal behind.
TEST_F(Recorder, FinalizeStampsEndAndGivesTheFileItsReadableName)
{
    start();
    const QString live = m_recorder->db_path();
    play('T');
    play('C');
    play('V');
    m_db.reset(); // the Milongas tab lets go of the live file first
    m_recorder->finalize();

    EXPECT_TRUE(m_recorder->is_finalized());
    // T, C and V make one tango and one vals tanda, hence the 2 in the name.
    const QString stem = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd")) +
                         QStringLiteral(" - Friday Practica - 2 tandas");
    const QString renamed = m_recorder->db_path();
    EXPECT_EQ(QFileInfo(renamed).fileName(), stem + QStringLiteral(".db"));
    EXPECT_EQ(QFileInfo(renamed).absolutePath(), QFileInfo(live).absolutePath());
    // A journal left under the old name would no longer belong to any database.
    for (const char* suffix : {"", "-wal", "-shm"})
        EXPECT_FALSE(QFileInfo::exists(live + u(suffix))) << suffix;

    const std::optional<SessionSummary> summary = read_session_summary(renamed);
    ASSERT_TRUE(summary);
    EXPECT_TRUE(summary->ended_at);
    EXPECT_EQ(summary->dj_name, QStringLiteral("DJ Test"));
    EXPECT_EQ(summary->tanda_count, 2);
    SessionDb db = get_session(renamed);
    // The vals tanda was still open when finalize() was called, so its end time comes from the
    // shutdown itself.
    for (const Tanda& t : db.tandas(db.first_session()->id))
        EXPECT_TRUE(t.ended_at);

    // Events after shutdown are ignored; a second finalize does nothing.
    play('T');
    m_recorder->finalize();
    EXPECT_EQ(m_recorder->db_path(), renamed);

    // A second run of the same evening whose name is taken gets " (2)".
    start();
    // Ends up with the same date, event and tanda count as the first run, so the same stem is
    // computed and the name is already taken.
    play('T');
    play('C');
    play('T');
    m_db.reset();
    m_recorder->finalize();
    EXPECT_EQ(QFileInfo(m_recorder->db_path()).fileName(), stem + QStringLiteral(" (2).db"));
}

// Only a default name is replaced at shutdown. "Friday" is not one, so the path stays the same
// while the end time is still stamped.
TEST_F(Recorder, FileTheDjNamedKeepsItsName)
{
    const QString named = m_dir.filePath(QStringLiteral("Friday.db"));
    start(named);
    play('T');
    m_db.reset();
    m_recorder->finalize();
    EXPECT_EQ(m_recorder->db_path(), named);
    EXPECT_TRUE(read_session_summary(named)->ended_at);
}

// The session row is written once at the start, so editing the configuration during the evening
// does not change what it says.
TEST_F(Recorder, SessionRowTakesTheConfigurationAtStart)
{
    start();
    m_config.dj_name = QStringLiteral("Someone else");
    const Session session = *m_db->first_session();
    EXPECT_EQ(session.dj_name, QStringLiteral("DJ Test"));
    EXPECT_EQ(session.milonga_name, QStringLiteral("Friday Practica"));
    EXPECT_EQ(
        session.tanda_cycle,
        QStringLiteral("[\"Tango\", \"Tango\", \"Vals\", \"Tango\", \"Tango\", \"Milonga\"]"));
    EXPECT_FALSE(session.ended_at);
    EXPECT_TRUE(parse_timestamp(session.started_at));
    // The form is fixed, as in "2024-05-18 21:30:05.000000": 10 for the date, a space, 8 for the
    // time, a dot and 6 digits of a second make 26. The fixed width lets timestamps be compared as
    // text.
    EXPECT_EQ(session.started_at.size(), 26);
}

// _Exit runs no destructors and no finalize(), so whatever is in the file afterwards was committed
// event by event.
TEST_F(Recorder, AbortedRunKeepsEveryCommittedEvent)
{
    SessionConfig folders;
    folders.log_dir = m_dir.path();
    // Chosen in the parent, since the death test runs its statement in a child process and nothing
    // that is set there comes back. For the same reason m_recorder stays empty in this process.
    const QString file = new_session_db_path(folders);
    // The child records three events and dies without any shutdown work.
    EXPECT_EXIT(
        {
            start(file);
            play('T');
            play('T');
            play('C');
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(3), "");

    const QStringList listed = list_session_files(folders);
    ASSERT_EQ(listed, QStringList{file}); // default name kept
    const std::optional<SessionSummary> summary = read_session_summary(file);
    ASSERT_TRUE(summary);
    EXPECT_FALSE(summary->ended_at);
    EXPECT_EQ(summary->tanda_count, 1);
    // The summary counts the two tangos and leaves the cortina out, while the table below has all
    // three rows.
    EXPECT_EQ(summary->track_count, 2);
    SessionDb db = get_session(file);
    EXPECT_EQ(db.tracks(db.first_session()->id).size(), 3u);
}

namespace {

// A lookup as the resolver publishes it just before its track.
TracePtr lookup_of(const char* title)
{
    auto trace = std::make_shared<metadata::ResolutionTrace>();
    trace->raw_input = QString::fromUtf8(title);
    return trace;
}

QString session_folder(const QString& file)
{
    return QFileInfo(file).absolutePath();
}

} // namespace

// While another program has the write lock, events go into a queue in memory and a timer tries
// again. They must reach the file later in the order they were played, with their original times,
// and a correction must find its track although neither has been written yet.
TEST_F(Recorder, EventsWaitInOrderWhileTheFileIsLockedAndArriveAfterwards)
{
    start();
    // Both waits are cut to 20 ms: one is the pause between retries, the other how long SQLite
    // waits for a lock before it gives up.
    m_recorder->retry_timer().setInterval(20);
    m_recorder->session_factory()->set_busy_timeout(20);
    QSignalSpy warnings(m_recorder.get(), &SessionRecorder::warning_changed);
    play('T');

    // Another program (a backup or sync tool) holds the file's write lock for a while.
    SQLite::Database other(m_recorder->db_path().toStdString(), SQLite::OPEN_READWRITE);
    // In WAL mode this keeps out other writers but not readers, so rows() can still be queried
    // while the lock is held.
    other.exec("BEGIN EXCLUSIVE");
    const TracePtr queued = lookup_of("Orquesta - Tema");
    // Emitted just before the track it led to. This is how the recorder connects a lookup with the
    // row that a later correction means.
    Q_EMIT m_bus.debug_trace(queued);
    ResolvedTrack second = track("tango");
    second.title = QStringLiteral("Segundo");
    second.file_path = QStringLiteral("/music/segundo.flac");
    Q_EMIT m_bus.track_resolved(second);
    play('C');
    play('V');
    ResolvedTrack fixed = track("tango", "Orquesta Nueva");
    fixed.title = QStringLiteral("Segundo corregido");
    Q_EMIT m_bus.track_corrected(fixed, queued);

    // The second tango, the cortina, the vals and the correction. The warning counts only 3, since
    // the correction is no track of its own.
    EXPECT_EQ(m_recorder->backlog(), 4);
    ASSERT_GE(warnings.count(), 1);
    EXPECT_TRUE(m_recorder->warning().contains(QStringLiteral("3 track(s) waiting")))
        << m_recorder->warning().toStdString();
    EXPECT_EQ(rows().size(), 1u);
    // Retries go on failing while the lock is held, and lose nothing.
    QSignalSpy retries(&m_recorder->retry_timer(), &QTimer::timeout);
    ASSERT_TRUE(retries.wait(5000));
    EXPECT_EQ(m_recorder->backlog(), 4);

    // Taken before the lock is released, so nothing queued can have reached the file yet. A row
    // stamped on arrival would have a later time and fail the comparison below, which works on
    // text because the format has a fixed width.
    const QString released = format_timestamp(QDateTime::currentDateTime());
    other.exec("ROLLBACK");
    // qWaitFor keeps the event loop going, without which the retry timer could not fire.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_recorder->backlog() == 0; }, 5000));
    EXPECT_TRUE(m_recorder->warning().isEmpty());
    EXPECT_FALSE(m_recorder->retry_timer().isActive());

    const std::vector<Track> rs = rows();
    ASSERT_EQ(rs.size(), 4u);
    const char* titles[] = {"Tema", "Segundo corregido", "Tema", "Tema"};
    for (size_t i = 0; i < rs.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rs[i].title, u(titles[i]));
        EXPECT_EQ(rs[i].session_sequence, static_cast<int>(i) + 1);
        // Each row keeps the time it was played, not the time it reached the file.
        EXPECT_LT(rs[i].played_at, released);
    }
    // The correction had no file path, so the one from the original play must be kept.
    EXPECT_EQ(rs[1].file_path, QStringLiteral("/music/segundo.flac"));
    EXPECT_TRUE(rs[2].is_cortina);
    const std::vector<Tanda> ts = tandas();
    ASSERT_EQ(ts.size(), 2u);
    // The correction left one track each for "Orquesta" and "Orquesta Nueva", and the first met
    // wins.
    EXPECT_EQ(ts[0].name, QStringLiteral("Tango — Orquesta"));
    EXPECT_EQ(ts[1].genre, QStringLiteral("vals"));
    EXPECT_EQ(rs[3].tanda_id, ts[1].id);
}

// The recorder must notice that its file is gone from the folder although its open connection
// would still work, then build a new file with the rows written before as well as those after.
TEST_F(Recorder, SessionFileThatVanishesIsRecreatedWithEveryRow)
{
    struct Case {
        const char* name;
        // What another program does to the session folder.
        std::function<void(const QString&)> vanish;
        // Undoes what keeps the folder from being made again; none when nothing does.
        std::function<void(const QString&)> unblock;
    };
    const Case cases[] = {
        {"folder deleted", [](const QString& folder) { QDir(folder).removeRecursively(); }, {}},
        {"folder moved away",
         [](const QString& folder) { QDir().rename(folder, folder + QStringLiteral(".moved")); },
         {}},
        {"folder replaced by a file",
         [](const QString& folder) {
             // A plain file with the folder's name prevents the folder from being made again, so
             // the recorder cannot recover until unblock removes it.
             QDir().rename(folder, folder + QStringLiteral(".moved"));
             QFile blocker(folder);
             blocker.open(QIODevice::WriteOnly);
         },
         [](const QString& folder) { QFile::remove(folder); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the case before moved away, as a rename onto a folder that is not empty
        // would fail.
        QDir(m_dir.filePath(QStringLiteral("sessions.moved"))).removeRecursively();
        m_db.reset();
        m_recorder.reset();
        start();
        m_recorder->retry_timer().setInterval(20);
        // Remembered because the file has to come back under this same path.
        const QString live = m_recorder->db_path();
        play('T');
        play('T');
        play('C');

        // The database is still open at this point. On POSIX systems an open file can be moved or
        // deleted, and writes to it go on succeeding without showing up in the folder.
        c.vanish(session_folder(live));
        play('T');
        play('V');
        if (c.unblock) {
            // Both events after the loss are waiting. Without a blocker there is no wait, as the
            // file is made again while the event is handled.
            EXPECT_EQ(m_recorder->backlog(), 2);
            EXPECT_TRUE(m_recorder->warning().contains(QStringLiteral("2 track(s) waiting")));
            EXPECT_FALSE(QFileInfo::exists(live));
            c.unblock(session_folder(live));
            ASSERT_TRUE(QTest::qWaitFor([&] { return m_recorder->backlog() == 0; }, 5000));
        }
        EXPECT_EQ(m_recorder->backlog(), 0);
        // The warning stays after the backlog has gone, so the DJ learns that the file was
        // replaced.
        EXPECT_TRUE(m_recorder->warning().contains(QStringLiteral("recreated")));

        // The file on disk, read on its own, holds the whole evening.
        {
            // A connection opened afresh by path, since the recorder's own could still point to
            // the file that was moved away. It sits in a block so that it is closed before
            // finalize().
            SessionDb disk = open_session_read_only(live);
            const std::vector<Track> rs = disk.tracks(disk.first_session()->id);
            // Three events before the loss and two after it. The tandas are the first tango, the
            // tango after the cortina, and the vals.
            ASSERT_EQ(rs.size(), 5u);
            EXPECT_TRUE(rs[2].is_cortina);
            EXPECT_EQ(rs[4].genre, QStringLiteral("vals"));
            EXPECT_EQ(disk.tandas(disk.first_session()->id).size(), 3u);
        }
        m_db.reset();
        m_recorder->finalize();
        EXPECT_TRUE(m_recorder->final_problem().isEmpty());
        const std::optional<SessionSummary> summary = read_session_summary(m_recorder->db_path());
        ASSERT_TRUE(summary);
        EXPECT_EQ(summary->tanda_count, 3);
        EXPECT_EQ(summary->track_count, 4);
        EXPECT_TRUE(summary->ended_at);
        // Removes the finished file, so the next case starts with an empty folder.
        QDir(session_folder(live)).removeRecursively();
    }
}

// A shutdown that goes wrong must keep the recorded track, leave the file at its live path and
// give the reason in final_problem().
TEST_F(Recorder, ShutdownThatCannotCloseOrRenameSaysSoAndLeavesTheDefaultName)
{
    struct Case {
        const char* name;
        bool locked;    // the final write meets a lock held elsewhere
        bool long_name; // the readable name is too long for the file system
        const char* problem;
        bool ended;
    };
    const Case cases[] = {
        {"final write fails", true, false, "could not be closed", false},
        {"rename fails", false, true, "could not be renamed", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 300 characters are more than the 255 bytes that common Linux file systems allow for one
        // name, so the rename cannot succeed.
        m_config.milonga_name =
            c.long_name ? QString(300, QLatin1Char('x')) : QStringLiteral("Friday Practica");
        m_db.reset();
        m_recorder.reset();
        start();
        const QString live = m_recorder->db_path();
        play('T');
        // Declared outside the if so that the lock lasts until finalize() has returned.
        std::optional<SQLite::Database> other;
        if (c.locked) {
            m_recorder->session_factory()->set_busy_timeout(20);
            other.emplace(live.toStdString(), SQLite::OPEN_READWRITE);
            other->exec("BEGIN EXCLUSIVE");
        }
        m_db.reset();
        m_recorder->finalize();
        // Gives the lock back before the summary is read.
        other.reset();

        EXPECT_EQ(m_recorder->db_path(), live);
        EXPECT_TRUE(QFileInfo::exists(live));
        EXPECT_TRUE(m_recorder->final_problem().contains(u(c.problem)))
            << m_recorder->final_problem().toStdString();
        // The same text is shown as the current warning, so it replaces any earlier one.
        EXPECT_EQ(m_recorder->warning(), m_recorder->final_problem());
        const std::optional<SessionSummary> summary = read_session_summary(live);
        ASSERT_TRUE(summary);
        // The end time is written before the rename is tried. A failed rename therefore still
        // leaves a closed session, while a failed final write leaves one that looks interrupted.
        EXPECT_EQ(summary->ended_at.has_value(), c.ended);
        EXPECT_EQ(summary->track_count, 1);
        // The next start() would otherwise find the unclosed file under its default name and
        // recover it.
        QFile::remove(live);
    }
}

// A recorder that starts in a folder with the file of a dead run gives this file an end time and a
// readable name, as a normal shutdown would have done.
TEST_F(Recorder, InterruptedRunIsClosedAndNamedAtTheNextStart)
{
    SessionConfig folders;
    folders.log_dir = m_dir.path();
    const QString file = new_session_db_path(folders);
    EXPECT_EXIT(
        {
            start(file);
            play('T');
            play('T');
            play('C');
            Q_EMIT m_bus.track_resolved(track("tango", "Orquesta Ejemplo", {}, 1941));
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(3), "");
    ASSERT_TRUE(QFileInfo::exists(file + QStringLiteral("-wal"))); // rows live in the journal

    // While another running instance holds the file, it is not touched.
    {
        // Stands for a second instance that is still recording. Recovery must tell a live session
        // from a dead one, as both have a default name and no end time. The lock is released at
        // the end of the block, before start() below recovers the file.
        const std::unique_ptr<QLockFile> held = lock_session_file(file);
        ASSERT_TRUE(held);
        EXPECT_TRUE(recover_interrupted_sessions(session_folder(file)).empty());
        EXPECT_TRUE(QFileInfo::exists(file));
    }

    start(); // the next evening, in the same folder
    // The two tangos before the cortina are one tanda and the tango after it is another.
    const QString stem = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd")) +
                         QStringLiteral(" - Friday Practica - 2 tandas.db");
    const QString recovered = QDir(session_folder(file)).filePath(stem);
    EXPECT_FALSE(QFileInfo::exists(file));
    ASSERT_TRUE(QFileInfo::exists(recovered));
    for (const char* suffix : {"-wal", "-shm", ".lock"}) {
        EXPECT_FALSE(QFileInfo::exists(recovered + u(suffix))) << suffix;
        EXPECT_FALSE(QFileInfo::exists(file + u(suffix))) << suffix;
    }
    EXPECT_NE(m_recorder->db_path(), recovered);

    SessionDb db = open_session_read_only(recovered);
    const Session session = *db.first_session();
    const std::vector<Track> rs = db.tracks(session.id);
    ASSERT_EQ(rs.size(), 4u);
    // Nobody knows when the run really stopped, so the last row's time is used as the end of both
    // the session and the tanda that was still open.
    EXPECT_EQ(session.ended_at, rs.back().played_at);
    const std::vector<Tanda> ts = db.tandas(session.id);
    ASSERT_EQ(ts.size(), 2u);
    EXPECT_EQ(ts[1].ended_at, rs.back().played_at);
    EXPECT_EQ(ts[1].name, QStringLiteral("Tango — Orquesta Ejemplo"));
    EXPECT_EQ(ts[1].year, 1941);
}

// A correction can arrive long after its track, so it names the lookup it belongs to, and the
// matching row is rewritten wherever it is. Without a lookup it means the newest track, and with
// one that led to no row it changes nothing.
TEST_F(Recorder, CorrectionOfAnyLookupRewritesItsPlayAndKeepsTheAudioFile)
{
    start();
    std::vector<TracePtr> lookups;
    const char* events = "TTCV";
    for (int i = 0; events[i]; ++i) {
        // All four lookups have the same text, so the recorder cannot find the right row by
        // comparing the raw input; the trace object has to tell them apart.
        lookups.push_back(lookup_of("lookup"));
        Q_EMIT m_bus.debug_trace(lookups.back());
        ResolvedTrack t = track(events[i] == 'V' ? "vals" : "tango");
        // Row i gets its own file name, so the loop below can see that no correction has lost or
        // swapped one.
        t.file_path = QStringLiteral("/music/%1.flac").arg(i);
        if (events[i] == 'C') {
            t.is_cortina = true;
            t.genre = QStringLiteral("cortina");
            Q_EMIT m_bus.cortina_detected(t);
        } else {
            Q_EMIT m_bus.track_resolved(t);
        }
    }
    // The store's recording knows nothing of the file that was played.
    ResolvedTrack picked = track("tango", "Orquesta Nueva", {}, 1944);
    picked.title = QStringLiteral("Otro tema");
    picked.record_id = 42;

    struct Case {
        const char* name;
        TracePtr lookup;
        int row; // the row rewritten, -1 for none
    };
    // The cases run one after the other on the same four rows, so each compares with the state
    // just before it. The third rewrites row 3 a second time with the same data.
    const Case cases[] = {
        {"older lookup in a closed tanda", lookups[0], 0},
        {"newest lookup", lookups[3], 3},
        {"no lookup: the newest track", nullptr, 3},
        {"lookup that recorded nothing", lookup_of("never played"), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Track> before = rows();
        Q_EMIT m_bus.track_corrected(picked, c.lookup);
        const std::vector<Track> after = rows();
        ASSERT_EQ(after.size(), before.size());
        for (size_t i = 0; i < after.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(after[i].file_path, QStringLiteral("/music/%1.flac").arg(i));
            // Rows that the correction does not mean keep their title. With -1 this holds for all
            // of them.
            if (static_cast<int>(i) != c.row) {
                EXPECT_EQ(after[i].title, before[i].title);
                continue;
            }
            EXPECT_EQ(after[i].title, QStringLiteral("Otro tema"));
            EXPECT_EQ(after[i].record_id, 42);
            EXPECT_EQ(after[i].session_sequence, before[i].session_sequence);
            EXPECT_EQ(after[i].played_at, before[i].played_at);
        }
    }
    // The closed tanda of the older play is named again from what was really played.
    const Tanda first = tandas().at(0);
    // Its tracks are now one by "Orquesta Nueva" and one by "Orquesta". The tie goes to the first
    // row, which is the corrected one, and this is also the only one with a year. The tanda stays
    // closed.
    EXPECT_EQ(first.name, QStringLiteral("Tango — Orquesta Nueva"));
    EXPECT_EQ(first.year, 1944);
    EXPECT_TRUE(first.ended_at);
}

// Whatever characters a title holds, the session keeps it whole, as the DJ software sent it.
TEST_F(Recorder, KeepsTitlesWhole)
{
    start();
    // Text that looks like markup or an entity, a title with a NUL in the middle and one that
    // starts with a right-to-left override. The NUL is added as a QChar because u() takes a C
    // string and would stop at it; a store that bound titles as C strings would lose "después" in
    // the same way.
    const QString titles[] = {
        u("<Intro>"),
        u("&Co;"),
        u("<b>Poema</b> &amp; más"),
        u("Antes") + QChar(u'\0') + u("después"),
        u("\u202EPoema"),
    };
    for (const QString& title : titles) {
        ResolvedTrack t = track("tango");
        t.title = title;
        Q_EMIT m_bus.track_resolved(t);
    }
    const std::vector<Track> rs = rows();
    ASSERT_EQ(rs.size(), std::size(titles));
    for (std::size_t i = 0; i < rs.size(); ++i)
        EXPECT_EQ(rs[i].title, titles[i]) << i;
}
