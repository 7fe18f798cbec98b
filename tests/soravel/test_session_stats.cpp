/*
 * Checks the figures computed from the stored rows of one evening, and the text form of a
 * duration. A fixture test starts with a new database in a temporary directory that already holds
 * one session, adds tandas and tracks through two helpers, and then compares the result of
 * compute_stats with figures worked out by hand. Times are whole seconds after 21:00. The order of
 * the helper calls is part of the input, because the duration follows the order of the rows and
 * not the clock.
 */
#include "soravel/session/database.h"
#include "soravel/session/stats.h"

#include "printers.h"
#include "rounding_mode.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

using namespace soravel;

namespace {

// The milliseconds are followed by a literal 000 to give six fractional digits, so at(600) is
// "2024-05-18 21:10:00.000000".
QString at(int seconds)
{
    return QDateTime(QDate(2024, 5, 18), QTime(21, 0))
        .addSecs(seconds)
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz000"));
}

class SessionStatsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Set before the database is opened, so that code reading these variables from here on
        // gets paths inside the temporary directory.
        qputenv("SORAVEL_DATA_DIR", m_dir.filePath(QStringLiteral("data")).toUtf8());
        qputenv("SORAVEL_CONFIG_DIR", m_dir.filePath(QStringLiteral("config")).toUtf8());
        m_db.emplace(get_session(m_dir.filePath(QStringLiteral("s.db"))));
        m_db->write([&] {
            Session session;
            session.started_at = at(0);
            m_db->insert_session(session);
            // The insert fills in session.id, so the copy has to come after it. The helpers below
            // link their rows to this id.
            m_session = session.id;
        });
    }

    // Tanda from `start` to `end` seconds after 21:00; no end for the live tanda.
    qint64 tanda(const QString& genre, int start, std::optional<int> end)
    {
        Tanda t;
        t.session_id = m_session;
        t.genre = genre;
        t.name = genre;
        t.started_at = at(start);
        if (end)
            t.ended_at = at(*end);
        m_db->write([&] { m_db->insert_tanda(t); });
        // Filled in by the insert. Pass it to track() to place a track inside this tanda.
        return t.id;
    }

    // Rows are added in the order of the calls, whatever `played` says. A track without a tanda_id
    // belongs to the session but to no tanda.
    void track(int played, std::optional<qint64> tanda_id = {}, bool cortina = false,
               std::optional<QString> orchestra = {}, std::optional<int> year = {})
    {
        Track t;
        t.session_id = m_session;
        t.tanda_id = tanda_id;
        t.title = QStringLiteral("Tema");
        t.orchestra = orchestra;
        t.year = year;
        t.is_cortina = cortina;
        t.played_at = at(played);
        m_db->write([&] { m_db->insert_track(t); });
    }

    SessionStats stats() { return compute_stats(*m_db); }

    // Declared before m_db, so it is destroyed after it: the database goes away first, then the
    // directory that holds its file.
    QTemporaryDir m_dir;
    std::optional<SessionDb> m_db;
    qint64 m_session = 0;
};

} // namespace

TEST(FormatHms, Cases)
{
    struct Case {
        std::optional<double> seconds;
        const char* expected;
    };
    // A missing value and NaN both give the dash. Hours do not wrap at 24 (360000 s is 100 hours),
    // and a negative value is formatted by its size with the sign in front: 61 s is 1 min 1 s,
    // hence "-00:01:01".
    const Case cases[] = {
        {std::nullopt, "\u2014"},
        {0.0, "00:00:00"},
        {4740.0, "01:19:00"},
        {59.4, "00:00:59"},
        {59.6, "00:01:00"},
        {0.5, "00:00:00"}, // half to even
        {1.5, "00:00:02"},
        {2.5, "00:00:02"},
        {360000.0, "100:00:00"},
        {-61.0, "-00:01:01"},
        {std::numeric_limits<double>::quiet_NaN(), "\u2014"},
    };
    // The text must not depend on the floating-point rounding mode, so the full table runs once
    // for each entry.
    for (const NamedRoundingMode& mode : ROUNDING_MODES) {
        SCOPED_TRACE(mode.name);
        // A named local, so that it lives until the inner loop has finished.
        const RoundingMode rounding(mode.mode);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.expected);
            EXPECT_EQ(format_hms(c.seconds), QString::fromUtf8(c.expected));
        }
    }
}

TEST_F(SessionStatsTest, EmptySessionHasNoFigures)
{
    const SessionStats s = stats();
    EXPECT_EQ(s.tanda_count, 0);
    EXPECT_EQ(s.track_count, 0);
    // With no rows the averages are absent, not zero. Zero is a real result, as the next test
    // shows.
    EXPECT_FALSE(s.duration_s);
    EXPECT_FALSE(s.avg_tanda_duration_s);
    EXPECT_FALSE(s.avg_gap_s);
    EXPECT_FALSE(s.avg_cortina_length_s);
    EXPECT_TRUE(s.genre_items.empty());
    EXPECT_TRUE(s.orchestra_items.empty());
    EXPECT_TRUE(s.decade_items.empty());
}

TEST_F(SessionStatsTest, SingleTrackLastsZero)
{
    track(30);
    const SessionStats s = stats();
    EXPECT_EQ(s.track_count, 1);
    // The only row is both the first and the last, so the difference is 0 and the value is
    // present.
    EXPECT_EQ(format_hms(s.duration_s), QStringLiteral("00:00:00"));
}

TEST_F(SessionStatsTest, DurationSpansCortinasInSequenceOrder)
{
    track(100);
    track(200, {}, true);
    track(50, {}, true); // imported late with an early time: still the last row
    const SessionStats s = stats();
    EXPECT_EQ(s.track_count, 1);
    ASSERT_TRUE(s.duration_s);
    // The last row (50) minus the first (100). Cortinas count as end points here, though they are
    // left out of track_count.
    EXPECT_DOUBLE_EQ(*s.duration_s, -50.0);
}

TEST_F(SessionStatsTest, DecadesRoundDownAndSkipUnknownYears)
{
    track(0, {}, false, {}, 1938);
    track(1, {}, false, {}, 1940);
    track(2, {}, false, {}, 1945);
    track(3, {}, false, {}, 0);
    track(4, {}, false, {}, std::nullopt);
    track(5, {}, true, {}, 1950); // cortina
    // 1938 falls to 1930, while 1940 and 1945 share 1940. The smaller bar comes first, so decades
    // are not sorted by count as genres are.
    const std::vector<BarItem> expected = {{QStringLiteral("1930s"), 1, QStringLiteral("decade")},
                                           {QStringLiteral("1940s"), 2, QStringLiteral("decade")}};
    EXPECT_EQ(stats().decade_items, expected);
}

TEST_F(SessionStatsTest, GenresByCountThenFirstAppearance)
{
    tanda(QStringLiteral("vals"), 0, 1);
    tanda(QStringLiteral("cumparsita"), 2, 3);
    tanda(QStringLiteral("tango"), 4, 5);
    tanda(QStringLiteral("tango"), 6, 7);
    tanda(QStringLiteral("vals"), 8, 9);
    // Vals and tango tie at 2, and vals started first. The last field holds the lower-case genre
    // for these two but is empty for the Cumparsita.
    const std::vector<BarItem> expected = {
        {QStringLiteral("Vals"), 2, QStringLiteral("vals")},
        {QStringLiteral("Tango"), 2, QStringLiteral("tango")},
        {QStringLiteral("Cumparsita"), 1, QString()},
    };
    const SessionStats s = stats();
    EXPECT_EQ(s.tanda_count, 5);
    EXPECT_EQ(s.genre_items, expected);
}

TEST_F(SessionStatsTest, TenOrchestrasAtMostAndNoCortinas)
{
    // Orchestra 10 is played twice, so it moves first; "O0" keeps its place among the ones.
    for (int i = 0; i < 11; ++i)
        track(i, {}, false, QStringLiteral("O%1").arg(i));
    track(20, {}, false, QStringLiteral("O10"));
    track(21, {}, true, QStringLiteral("Cortina band"));
    track(22, {}, true, QStringLiteral("Cortina band"));
    // An empty name and a missing one are both played tracks, but neither gets a bar.
    track(23, {}, false, QString());
    track(24, {}, false, std::nullopt);
    const SessionStats s = stats();
    // Eleven names compete for ten places. After O10 come O0 to O8, so O9 is the one that drops
    // out.
    ASSERT_EQ(s.orchestra_items.size(), 10u);
    EXPECT_EQ(s.orchestra_items[0], (BarItem{QStringLiteral("O10"), 2, QString()}));
    for (size_t i = 1; i < 10; ++i)
        EXPECT_EQ(s.orchestra_items[i].label, QStringLiteral("O%1").arg(i - 1));
    // 11 from the loop, 1 repeat of O10 and 2 without a name; the two cortinas are not counted.
    EXPECT_EQ(s.track_count, 14);
}

TEST_F(SessionStatsTest, CortinasAsSeparatorsGiveGapsButNoCortinaLength)
{
    const qint64 a = tanda(QStringLiteral("tango"), 0, 600);
    track(0, a);
    track(610, {}, true);
    const qint64 b = tanda(QStringLiteral("tango"), 660, 1260);
    track(660, b);
    const SessionStats s = stats();
    ASSERT_TRUE(s.avg_gap_s);
    // From the end of the first tanda (600) to the start of the second (660). The cortina at 610
    // does not split the gap.
    EXPECT_DOUBLE_EQ(*s.avg_gap_s, 60.0);
    // The cortina has no tanda_id, and such a separator yields no length.
    EXPECT_FALSE(s.avg_cortina_length_s);
    ASSERT_TRUE(s.avg_tanda_duration_s);
    EXPECT_DOUBLE_EQ(*s.avg_tanda_duration_s, 600.0);
}

TEST_F(SessionStatsTest, CortinaInTandaCountsForBothAverages)
{
    const qint64 a = tanda(QStringLiteral("tango"), 0, 600);
    track(0, a);
    track(550, a, true);
    const qint64 b = tanda(QStringLiteral("vals"), 640, 1200);
    track(640, b);
    const qint64 c = tanda(QStringLiteral("tango"), 1300, 1900);
    track(1300, c);
    const SessionStats s = stats();
    ASSERT_TRUE(s.avg_gap_s);
    EXPECT_DOUBLE_EQ(*s.avg_gap_s, 70.0); // (40 + 100) / 2
    ASSERT_TRUE(s.avg_cortina_length_s);
    // The 40 s between the end of tanda a (600) and the start of b (640), not the 90 s since the
    // cortina began at 550. Tanda b holds no cortina, so the 100 s after it stay out.
    EXPECT_DOUBLE_EQ(*s.avg_cortina_length_s, 40.0);
}

TEST_F(SessionStatsTest, LiveTandaHasNoLengthAndNoGap)
{
    tanda(QStringLiteral("tango"), 0, 600);
    tanda(QStringLiteral("tango"), 630, std::nullopt);
    tanda(QStringLiteral("tango"), 700, 800); // after the live one: gap from it is not counted
    const SessionStats s = stats();
    ASSERT_TRUE(s.avg_tanda_duration_s);
    // Only the two ended tandas count: (600 + 100) / 2.
    EXPECT_DOUBLE_EQ(*s.avg_tanda_duration_s, 350.0);
    ASSERT_TRUE(s.avg_gap_s);
    // The gap before the live tanda is known, 630 - 600, and is the only one in the average.
    EXPECT_DOUBLE_EQ(*s.avg_gap_s, 30.0);
}

TEST_F(SessionStatsTest, EmptyEditorTandaCountsWithLengthZero)
{
    tanda(QStringLiteral("tango"), 0, 600);
    tanda(QStringLiteral("milonga"), 600, 600);
    const SessionStats s = stats();
    ASSERT_TRUE(s.avg_tanda_duration_s);
    // The tanda from 600 to 600 is not skipped: (600 + 0) / 2.
    EXPECT_DOUBLE_EQ(*s.avg_tanda_duration_s, 300.0);
}
