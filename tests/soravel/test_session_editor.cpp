#include "soravel/app_bus.h"
#include "soravel/session/database.h"
#include "soravel/session/editor.h"
#include "soravel/session/recorder.h"
#include "soravel/session/schema.h"
#include "soravel/tanda.h"

#include "metadata/error.h"
#include "printers.h"

#include <QSet>
#include <QTemporaryDir>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <atomic>
#include <exception>
#include <thread>

using namespace soravel;

namespace {

const QDateTime START(QDate(2024, 5, 18), QTime(21, 0));

QString u(const char* text)
{
    return QString::fromUtf8(text);
}

class SessionEditor : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        qputenv("SORAVEL_DATA_DIR", m_dir.filePath(QStringLiteral("data")).toUtf8());
        qputenv("SORAVEL_CONFIG_DIR", m_dir.filePath(QStringLiteral("config")).toUtf8());
        m_db.emplace(get_session(m_dir.filePath(QStringLiteral("session.db"))));
        Session session;
        session.started_at = format_timestamp(START);
        m_db->write([&] { m_db->insert_session(session); });
        m_session_id = session.id;
    }

    SessionDb& db() { return *m_db; }

    Tanda tanda(const char* genre = "tango")
    {
        return create_tanda(db(), m_session_id, u(genre), u(genre), START, false);
    }

    Track song(std::optional<qint64> tanda_id, const char* title, const char* orchestra = "A",
               QStringList singers = {}, std::optional<int> year = {})
    {
        NewTrack t;
        t.title = u(title);
        t.orchestra = u(orchestra);
        t.genre = QStringLiteral("tango");
        t.singers = std::move(singers);
        t.year = year;
        t.played_at = START.addSecs(60 * ++m_minute);
        return append_track(db(), m_session_id, tanda_id, t);
    }

    Track cortina(std::optional<qint64> tanda_id)
    {
        NewTrack t;
        t.title = QStringLiteral("Cortina");
        t.genre = QStringLiteral("cortina");
        t.is_cortina = true;
        t.played_at = START.addSecs(60 * ++m_minute);
        return append_track(db(), m_session_id, tanda_id, t);
    }

    Tanda reload(const Tanda& t) { return *db().tanda(t.id); }
    Track reload(const Track& t) { return *db().track(t.id); }

    // "title:order" of the tanda's songs in song order.
    QStringList songs_of(const Tanda& t)
    {
        QStringList out;
        for (const Track& row : db().tanda_tracks(t.id))
            out << row.title + QLatin1Char(':') + QString::number(row.order_in_tanda.value_or(0));
        return out;
    }

    int changes() { return db().database().getTotalChanges(); }

    QTemporaryDir m_dir;
    std::optional<SessionDb> m_db;
    qint64 m_session_id = 0;
    int m_minute = 0;
};

} // namespace

TEST_F(SessionEditor, NamesAndDatesTandas)
{
    Tanda t = tanda();
    EXPECT_EQ(t.name, QStringLiteral("Empty tanda"));
    EXPECT_EQ(t.ended_at, t.started_at); // never taken for the live tanda
    EXPECT_FALSE(t.automaton_position);
    song(t.id, "a", "Orquesta", {QStringLiteral("Juan")}, 1940);
    song(t.id, "b", "Orquesta", {QStringLiteral("Juan")}, 1942);
    t = reload(t);
    EXPECT_EQ(t.name, QStringLiteral("Tango — Orquesta (Juan)"));
    EXPECT_EQ(t.year, 1941);

    rename_tanda(db(), t, QStringLiteral("Mine"));
    set_tanda_date(db(), t, std::nullopt);
    EXPECT_EQ(t.name, QStringLiteral("Mine")); // the caller's copy is refreshed
    song(t.id, "c", "Otra", {}, 1950);
    t = reload(t);
    EXPECT_EQ(t.name, QStringLiteral("Mine"));
    EXPECT_FALSE(t.year); // a cleared year stays cleared through later edits
    EXPECT_TRUE(t.is_date_custom);

    reset_tanda_name(db(), t);
    EXPECT_EQ(reload(t).name, QStringLiteral("Tango — Orquesta (Juan)"));
    EXPECT_FALSE(reload(t).is_name_custom);
    EXPECT_FALSE(reload(t).year); // the reset leaves the DJ's date alone

    // The expanded state is written only when it changes.
    int before = changes();
    set_tanda_open(db(), t, false);
    EXPECT_EQ(changes(), before);
    set_tanda_open(db(), t, true);
    EXPECT_EQ(changes(), before + 1);
    EXPECT_TRUE(reload(t).is_open);
    before = changes();
    set_tanda_open(db(), t, true);
    EXPECT_EQ(changes(), before);

    // A custom name given at creation stands; a placeholder is replaced at once.
    Tanda named =
        create_tanda(db(), m_session_id, QStringLiteral("vals"), QStringLiteral("Valses"), START);
    EXPECT_EQ(named.name, QStringLiteral("Valses"));
    EXPECT_TRUE(named.is_name_custom);
    EXPECT_EQ(named.sequence, 2);
}

TEST_F(SessionEditor, MovesWithinOneTanda)
{
    struct Case {
        const char* label;
        int moving;                // index of a, b, c
        std::optional<int> before; // index of a, b, c; -1 for a row of another tanda
        QStringList expected;
    };
    const QStringList abc = {QStringLiteral("a:1"), QStringLiteral("b:2"), QStringLiteral("c:3")};
    const Case cases[] = {
        {"last before first", 2, 0, {u("c:1"), u("a:2"), u("b:3")}},
        {"first to the end", 0, std::nullopt, {u("b:1"), u("c:2"), u("a:3")}},
        {"before a row of another tanda goes to the end", 0, -1, {u("b:1"), u("c:2"), u("a:3")}},
        {"before itself goes to the end", 1, 1, {u("a:1"), u("c:2"), u("b:3")}},
        {"before its successor stays", 0, 1, abc},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Tanda t = tanda();
        Tanda other = tanda();
        const Track foreign = song(other.id, "x");
        std::vector<Track> rows = {song(t.id, "a"), song(t.id, "b"), song(t.id, "c")};
        std::optional<qint64> before;
        if (c.before)
            before = *c.before < 0 ? foreign.id : rows[*c.before].id;
        move_track(db(), rows[c.moving], t.id, before);
        EXPECT_EQ(songs_of(t), c.expected);
        EXPECT_EQ(rows[c.moving].tanda_id, t.id);
        EXPECT_TRUE(db().tanda(t.id));
    }

    // The only row of a tanda dropped onto its own tanda: the tanda is never deleted by that.
    Tanda single = tanda();
    Track only = song(single.id, "only");
    move_track(db(), only, single.id, only.id);
    EXPECT_EQ(songs_of(single), QStringList{u("only:1")});
}

TEST_F(SessionEditor, MovesBetweenTandasAndOutOfThem)
{
    Tanda source = tanda();
    Tanda target = tanda("vals");
    Track keep = song(source.id, "keep", "Kept Orquesta", {}, 1935);
    Track leave = song(source.id, "leave", "Other", {}, 1950);
    Track last = song(source.id, "last", "Other", {}, 1950);
    Track c = cortina(source.id);
    song(target.id, "t1");

    // One of several rows leaves: the source is named from what remains, numbers keep their gaps.
    move_track(db(), leave, target.id, std::nullopt);
    EXPECT_EQ(leave.order_in_tanda, 2);
    EXPECT_EQ(songs_of(source), (QStringList{u("keep:1"), u("last:3")}));
    EXPECT_EQ(songs_of(target), (QStringList{u("t1:1"), u("leave:2")}));
    EXPECT_EQ(reload(target).name, QStringLiteral("Vals — A"));
    move_track(db(), last, target.id, std::nullopt);
    EXPECT_EQ(reload(source).name, QStringLiteral("Tango — Kept Orquesta"));
    EXPECT_EQ(reload(source).year, 1935);

    // A cortina changes only its tanda and is never numbered.
    move_track(db(), c, target.id, leave.id);
    EXPECT_EQ(c.tanda_id, target.id);
    EXPECT_FALSE(c.order_in_tanda);
    EXPECT_EQ(songs_of(target), (QStringList{u("t1:1"), u("leave:2"), u("last:3")}));

    // Out of every tanda: with a drop time the row is re-timed, without one it keeps its time.
    const QString kept_time = leave.played_at;
    move_track(db(), leave, std::nullopt);
    EXPECT_FALSE(leave.tanda_id);
    EXPECT_FALSE(leave.order_in_tanda);
    EXPECT_EQ(leave.played_at, kept_time);
    const QDateTime dropped = START.addSecs(3600);
    move_track(db(), leave, std::nullopt, std::nullopt, dropped);
    EXPECT_EQ(leave.played_at, format_timestamp(dropped));

    // The last row leaving deletes its tanda, and no row points to it afterwards.
    move_track(db(), keep, target.id);
    EXPECT_FALSE(db().tanda(source.id));
    for (const Track& row : db().tracks(m_session_id))
        EXPECT_NE(row.tanda_id, source.id) << row.title.toStdString();

    // A cortina is a row too: moving it out last deletes its tanda.
    Tanda cortina_only = tanda();
    Track lone = cortina(cortina_only.id);
    move_track(db(), lone, std::nullopt);
    EXPECT_FALSE(db().tanda(cortina_only.id));

    // A vanished target refuses the move and changes nothing.
    Tanda gone = tanda();
    delete_tanda(db(), gone);
    const Track before = reload(keep);
    EXPECT_THROW(move_track(db(), keep, gone.id), Error);
    EXPECT_EQ(reload(keep).tanda_id, before.tanda_id);
    EXPECT_EQ(reload(keep).order_in_tanda, before.order_in_tanda);
}

TEST_F(SessionEditor, MarksAndUnmarksCortinas)
{
    Tanda t = tanda();
    Track only = song(t.id, "only", "A", {}, 1940);
    ASSERT_EQ(reload(t).year, 1940);

    set_track_cortina(db(), only, true);
    EXPECT_TRUE(only.is_cortina);
    EXPECT_FALSE(only.order_in_tanda);
    EXPECT_EQ(only.genre, QStringLiteral("tango")); // the genre text is not touched
    EXPECT_EQ(reload(t).name, QStringLiteral("Empty tanda"));
    EXPECT_EQ(reload(t).year, 1940); // an empty tanda keeps its year
    EXPECT_TRUE(db().tanda(t.id));   // still holds a row

    song(t.id, "later");
    set_track_cortina(db(), only, false);
    EXPECT_EQ(songs_of(t), (QStringList{u("later:1"), u("only:2")}));

    // No number is handed out twice, even after a move out left a gap below the highest.
    song(t.id, "third");
    Track out = reload(only);
    move_track(db(), out, std::nullopt);
    Track c = cortina(t.id);
    set_track_cortina(db(), c, false);
    EXPECT_EQ(songs_of(t), (QStringList{u("later:1"), u("third:3"), u("Cortina:4")}));

    // A tanda-less row is numbered neither way; the same flag twice writes nothing.
    set_track_cortina(db(), out, true);
    set_track_cortina(db(), out, false);
    EXPECT_FALSE(out.order_in_tanda);
    const int before = changes();
    set_track_cortina(db(), out, false);
    EXPECT_EQ(changes(), before);
}

TEST_F(SessionEditor, UpdatesTrackFields)
{
    Tanda t = tanda();
    song(t.id, "one", "A", {}, 1940);
    Track row = song(t.id, "two", "A", {QStringLiteral("Ana")}, 1950);
    row.title = QStringLiteral("stale copy"); // only the id of the caller's row matters

    TrackFieldsUpdate orchestra;
    orchestra.orchestra = QStringLiteral("B");
    update_track_fields(db(), row, orchestra);
    EXPECT_EQ(row.title, QStringLiteral("two"));
    EXPECT_EQ(row.orchestra, QStringLiteral("B"));
    EXPECT_EQ(row.genre, QStringLiteral("tango"));
    EXPECT_EQ(row.singers, QStringLiteral("[\"Ana\"]"));
    EXPECT_EQ(row.year, 1950);
    EXPECT_EQ(reload(t).name, QStringLiteral("Tango — A (Ana)")); // equal counts: first met
    EXPECT_EQ(reload(t).year, 1945);

    TrackFieldsUpdate clear_year;
    clear_year.year = std::optional<int>();
    update_track_fields(db(), row, clear_year);
    EXPECT_FALSE(row.year);
    EXPECT_EQ(reload(t).year, 1940); // from the other song alone

    TrackFieldsUpdate all;
    all.title = QStringLiteral("Tres");
    all.genre = QStringLiteral("vals");
    all.singers = QStringList{u("Señor"), u("Ana")};
    all.year = 1944;
    all.date = QStringLiteral("1944-03");
    rename_tanda(db(), t, QStringLiteral("Named"));
    update_track_fields(db(), row, all);
    EXPECT_EQ(row.title, QStringLiteral("Tres"));
    EXPECT_EQ(row.singers, QStringLiteral("[\"Se\\u00f1or\", \"Ana\"]"));
    EXPECT_EQ(row.date, QStringLiteral("1944-03"));
    EXPECT_EQ(reload(t).name, QStringLiteral("Named"));
    EXPECT_EQ(reload(t).year, 1942);

    // A tanda-less row has no tanda to rename.
    Track loose = song(std::nullopt, "loose");
    update_track_fields(db(), loose, orchestra);
    EXPECT_EQ(loose.orchestra, QStringLiteral("B"));
}

TEST_F(SessionEditor, AppendsImportedTracks)
{
    Tanda t = tanda();
    Track first = song(std::nullopt, "loose");
    EXPECT_EQ(first.session_sequence, 1);
    EXPECT_FALSE(first.order_in_tanda);
    EXPECT_FALSE(first.tanda_id);

    NewTrack full;
    full.title = QStringLiteral("Imported");
    full.orchestra = QStringLiteral("Orquesta");
    full.genre = QStringLiteral("tango");
    full.singers = {QStringLiteral("Ana")};
    full.year = 1941;
    full.date = QStringLiteral("1941-05-02");
    full.match_score = 88.5;
    full.duration_s = 171;
    full.record_id = 7;
    full.file_path = QStringLiteral("/music/imported.flac");
    full.played_at = START.addSecs(30);
    const Track row = append_track(db(), m_session_id, t.id, full);
    const Track stored = reload(row);
    EXPECT_EQ(stored.session_sequence, 2);
    EXPECT_EQ(stored.order_in_tanda, 1);
    EXPECT_EQ(stored.singers, QStringLiteral("[\"Ana\"]"));
    EXPECT_EQ(stored.margin, 0.0);
    EXPECT_FALSE(stored.sub_genre);
    EXPECT_EQ(stored.match_score, 88.5);
    EXPECT_EQ(stored.duration_s, 171);
    EXPECT_EQ(stored.record_id, 7);
    EXPECT_EQ(stored.date, QStringLiteral("1941-05-02"));
    EXPECT_EQ(stored.file_path, QStringLiteral("/music/imported.flac"));
    EXPECT_EQ(stored.played_at, format_timestamp(full.played_at));
    EXPECT_EQ(reload(t).name, QStringLiteral("Tango — Orquesta (Ana)"));
    EXPECT_EQ(reload(t).year, 1941);

    const Track c = cortina(t.id);
    EXPECT_FALSE(c.order_in_tanda);
    EXPECT_EQ(c.tanda_id, t.id);

    // After a deletion the count of rows equals a number in use; the file's highest does not.
    Track second = song(t.id, "second");
    delete_track(db(), row);
    const Track next = song(t.id, "next");
    EXPECT_EQ(next.session_sequence, 5);
    EXPECT_EQ(next.order_in_tanda, 3);
    QSet<int> sequences;
    for (const Track& r : db().tracks(m_session_id))
        sequences.insert(r.session_sequence);
    EXPECT_EQ(sequences.size(), 4);

    EXPECT_THROW(append_track(db(), m_session_id, 9999, full), Error);
    EXPECT_EQ(db().tracks(m_session_id).size(), 4u);
}

TEST_F(SessionEditor, DeletesTracksAndTandas)
{
    Tanda first = tanda();
    Tanda second = tanda();
    Tanda third = tanda();
    Track a = song(first.id, "a", "A");
    Track b = song(first.id, "b", "B");
    song(second.id, "s");
    cortina(second.id);
    Track loose = song(std::nullopt, "loose");

    delete_track(db(), b);
    EXPECT_EQ(reload(first).name, QStringLiteral("Tango — A"));
    EXPECT_EQ(songs_of(first), QStringList{u("a:1")});
    delete_track(db(), b); // already gone: nothing left to do
    delete_track(db(), a);
    EXPECT_FALSE(db().tanda(first.id));

    delete_tanda(db(), second); // its cortina goes too
    EXPECT_FALSE(db().tanda(second.id));
    const std::vector<Track> rows = db().tracks(m_session_id);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, loose.id);
    EXPECT_EQ(reload(third).sequence, 3); // the others keep their numbers

    delete_track(db(), loose); // tanda-less: no tanda to look after
    EXPECT_TRUE(db().tracks(m_session_id).empty());
    EXPECT_EQ(db().tandas(m_session_id).size(), 1u);
}

TEST_F(SessionEditor, MergesTandas)
{
    Tanda source = tanda();
    Tanda target = tanda();
    song(target.id, "t1", "B");
    song(target.id, "t2", "B");
    Track c = cortina(source.id);
    Track s1 = song(source.id, "s1", "A");
    song(source.id, "s2", "A");
    song(source.id, "s3", "A");
    // The song order is what counts, not the play order.
    move_track(db(), s1, source.id);
    rename_tanda(db(), target, QStringLiteral("Kept"));

    merge_tandas(db(), source, target);
    EXPECT_FALSE(db().tanda(source.id));
    EXPECT_EQ(songs_of(target),
              (QStringList{u("t1:1"), u("t2:2"), u("s2:3"), u("s3:4"), u("s1:5")}));
    EXPECT_EQ(reload(c).tanda_id, target.id);
    EXPECT_FALSE(reload(c).order_in_tanda);
    EXPECT_EQ(reload(target).name, QStringLiteral("Kept"));

    Tanda empty = tanda();
    merge_tandas(db(), empty, target);
    EXPECT_FALSE(db().tanda(empty.id));
    merge_tandas(db(), target, target); // onto itself: nothing happens
    EXPECT_EQ(db().tanda_tracks(target.id).size(), 5u);
}

TEST_F(SessionEditor, CreatesAndReordersTandas)
{
    Tanda t1 = tanda();
    Tanda t2 = tanda();
    Tanda t3 = tanda();
    delete_tanda(db(), t2);
    // The next number is the file's highest plus one, not the count plus one (which is taken).
    Tanda t4 = tanda("milonga");
    EXPECT_EQ(t4.sequence, 4);

    auto order = [&] {
        QList<int> ids;
        for (const Tanda& t : db().tandas(m_session_id)) {
            ids << static_cast<int>(t.id);
            EXPECT_EQ(t.sequence, static_cast<int>(ids.size()));
        }
        return ids;
    };
    const int a = static_cast<int>(t1.id);
    const int b = static_cast<int>(t3.id);
    const int c = static_cast<int>(t4.id);
    struct Case {
        Tanda* moving;
        std::optional<qint64> before;
        QList<int> expected;
    };
    const Case cases[] = {
        {&t4, t1.id, {c, a, b}},
        {&t4, std::nullopt, {a, b, c}},
        {&t1, 9999, {b, c, a}},
        {&t1, t3.id, {a, b, c}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.moving->id);
        reorder_tanda(db(), *k.moving, k.before);
        EXPECT_EQ(order(), k.expected);
        const int moved = static_cast<int>(k.moving->id);
        EXPECT_EQ(k.moving->sequence, static_cast<int>(k.expected.indexOf(moved)) + 1);
    }
}

TEST_F(SessionEditor, NeverWritesBackAStaleRow)
{
    Tanda live = tanda();
    Track row = song(live.id, "a");
    // The recorder closes the tanda and renames the row meanwhile, through its own handle.
    db().write([&] {
        Tanda t = reload(live);
        t.ended_at = QStringLiteral("2024-05-18 23:00:00.000000");
        t.automaton_position = 4;
        db().update_tanda(t);
        Track r = reload(row);
        r.match_score = 99.0;
        db().update_track(r);
    });
    rename_tanda(db(), live, QStringLiteral("Mine"));
    set_tanda_open(db(), live, true);
    EXPECT_EQ(live.ended_at, QStringLiteral("2024-05-18 23:00:00.000000"));
    EXPECT_EQ(reload(live).automaton_position, 4);
    update_track_fields(db(), row, TrackFieldsUpdate{});
    EXPECT_EQ(reload(row).match_score, 99.0);

    // Rows that are gone make the change fail; the file stays as it was.
    Tanda gone = live;
    delete_tanda(db(), live);
    const int before = changes();
    EXPECT_THROW(rename_tanda(db(), gone, QStringLiteral("x")), Error);
    EXPECT_THROW(set_track_cortina(db(), row, true), Error);
    EXPECT_EQ(changes(), before);
    // No transaction is left open: the next change goes through.
    EXPECT_NO_THROW(tanda());
}

namespace {

// The live session: the recorder writes through its connection while the editor of the Milongas
// tab writes through another.
class LiveSessionEditor : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        qputenv("SORAVEL_DATA_DIR", m_dir.filePath(QStringLiteral("data")).toUtf8());
        qputenv("SORAVEL_CONFIG_DIR", m_dir.filePath(QStringLiteral("config")).toUtf8());
        m_tracker = std::make_unique<TandaTracker>(m_bus, m_config);
        m_recorder = std::make_unique<SessionRecorder>(m_bus, m_config, *m_tracker,
                                                       m_dir.filePath(QStringLiteral("live.db")));
    }

    void play(char event, int n)
    {
        ResolvedTrack t;
        t.title = QStringLiteral("rec %1").arg(n);
        t.orchestra = QStringLiteral("Orquesta");
        t.genre = event == 'V' ? QStringLiteral("vals") : QStringLiteral("tango");
        if (event == 'C') {
            t.is_cortina = true;
            t.genre = QStringLiteral("cortina");
            Q_EMIT m_bus.cortina_detected(t);
        } else {
            Q_EMIT m_bus.track_resolved(t);
        }
    }

    // Every row and tanda number appears once; gives the titles of the rows.
    QStringList check_numbers(SessionDb& db)
    {
        const qint64 session = db.first_session()->id;
        QSet<int> tanda_numbers;
        for (const Tanda& t : db.tandas(session)) {
            EXPECT_FALSE(tanda_numbers.contains(t.sequence))
                << "tanda sequence " << t.sequence << " twice";
            tanda_numbers.insert(t.sequence);
        }
        QSet<int> row_numbers;
        QStringList titles;
        for (const Track& r : db.tracks(session)) {
            EXPECT_FALSE(row_numbers.contains(r.session_sequence))
                << "session_sequence " << r.session_sequence << " twice";
            row_numbers.insert(r.session_sequence);
            titles << r.title;
        }
        return titles;
    }

    QTemporaryDir m_dir;
    Config m_config;
    AppBus m_bus;
    std::unique_ptr<TandaTracker> m_tracker;
    std::unique_ptr<SessionRecorder> m_recorder;
};

} // namespace

TEST_F(LiveSessionEditor, InterleavedEditsKeepNumbersUnique)
{
    SessionDb editor = get_session(m_recorder->db_path()); // a connection of its own
    const qint64 session = editor.first_session()->id;
    const char* const events = "TTCTTCVVCT";
    int n = 0;
    for (const char* e = events; *e; ++e) {
        play(*e, n++);
        // Between every two events the DJ edits: an import, a new tanda, a reorder, a date.
        NewTrack imported;
        imported.title = QStringLiteral("imp %1").arg(n);
        imported.played_at = QDateTime::currentDateTime();
        const std::vector<Tanda> tandas = editor.tandas(session);
        std::optional<qint64> into;
        if (!tandas.empty() && n % 2 == 0)
            into = tandas.back().id;
        append_track(editor, session, into, imported);
        if (n % 3 == 0) {
            Tanda created =
                create_tanda(editor, session, QStringLiteral("vals"), QString(), START, false);
            std::optional<qint64> before;
            if (!tandas.empty())
                before = tandas.front().id;
            reorder_tanda(editor, created, before);
        }
        if (!tandas.empty()) {
            Tanda last = tandas.back();
            set_tanda_date(editor, last, 1940 + n);
        }
    }
    const QStringList titles = check_numbers(editor);
    // Nothing the recorder wrote was lost to a locked file (it would only have logged it).
    for (int i = 0; i < n; ++i) {
        EXPECT_TRUE(titles.contains(QStringLiteral("rec %1").arg(i))) << i;
        EXPECT_TRUE(titles.contains(QStringLiteral("imp %1").arg(i + 1))) << i;
    }
    // The recorder's live tanda is still the one it writes into.
    play('T', n++);
    const Track newest = editor.tracks(session).back();
    EXPECT_EQ(newest.title, QStringLiteral("rec %1").arg(n - 1));
    ASSERT_TRUE(newest.tanda_id);
    EXPECT_FALSE(editor.tanda(*newest.tanda_id)->ended_at);
}

TEST_F(LiveSessionEditor, ConcurrentEditorThreadNeverLocksOutTheRecorder)
{
    const QString path = m_recorder->db_path();
    constexpr int EDITS = 40;
    constexpr int EVENTS = 60;
    std::atomic<bool> failed{false};
    std::string failure;
    std::thread editor_thread([&] {
        try {
            SessionDb editor = get_session(path);
            const qint64 session = editor.first_session()->id;
            for (int i = 0; i < EDITS; ++i) {
                NewTrack imported;
                imported.title = QStringLiteral("imp %1").arg(i);
                imported.played_at = QDateTime::currentDateTime();
                append_track(editor, session, std::nullopt, imported);
                if (i % 5 == 0) {
                    Tanda t = create_tanda(editor, session, QStringLiteral("tango"),
                                           QStringLiteral("Imported"), START);
                    reorder_tanda(editor, t, editor.tandas(session).front().id);
                }
            }
        } catch (const std::exception& e) {
            failure = e.what();
            failed = true;
        }
    });
    for (int i = 0; i < EVENTS; ++i)
        play("TTTC"[i % 4], i);
    editor_thread.join();
    ASSERT_FALSE(failed) << failure;

    SessionDb reader = get_session(path);
    const QStringList titles = check_numbers(reader);
    EXPECT_EQ(titles.size(), EVENTS + EDITS);
    for (int i = 0; i < EVENTS; ++i)
        EXPECT_TRUE(titles.contains(QStringLiteral("rec %1").arg(i))) << i;
}
