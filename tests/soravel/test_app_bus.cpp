/*
 * Checks that the bus remembers the last track and tanda sent through its signals, and that a
 * queued call can deliver a raw track. The tests emit the bus's own signals as a producer would,
 * then read the cached values back. Resolved tracks and cortinas both replace the cached track,
 * while a correction does not. Each test builds its own bus, so the cache starts empty.
 */
#include "soravel/app_bus.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace soravel;

namespace {

ResolvedTrack track(const QString& title, bool cortina = false)
{
    ResolvedTrack t;
    t.title = title;
    t.orchestra = QStringLiteral("Orquesta Ejemplo");
    t.genre = cortina ? QStringLiteral("cortina") : QStringLiteral("tango");
    t.is_cortina = cortina;
    return t;
}

} // namespace

TEST(AppBus, CacheFollowsTracksAndCortinas)
{
    AppBus bus;
    EXPECT_FALSE(bus.last_track().has_value());
    EXPECT_FALSE(bus.last_tanda().has_value());

    Q_EMIT bus.track_resolved(track(QStringLiteral("Uno")));
    ASSERT_TRUE(bus.last_track());
    EXPECT_EQ(bus.last_track()->title, QStringLiteral("Uno"));
    EXPECT_FALSE(bus.last_track_is_cortina());

    // A cortina takes the same cache slot as a track, so the flag is what tells the two apart.
    Q_EMIT bus.cortina_detected(track(QStringLiteral("Cortina"), true));
    EXPECT_EQ(bus.last_track()->title, QStringLiteral("Cortina"));
    EXPECT_TRUE(bus.last_track_is_cortina());

    Q_EMIT bus.track_resolved(track(QStringLiteral("Dos")));
    EXPECT_FALSE(bus.last_track_is_cortina());
}

TEST(AppBus, CorrectionLeavesCacheAlone)
{
    AppBus bus;
    Q_EMIT bus.track_resolved(track(QStringLiteral("Uno")));
    Q_EMIT bus.track_corrected(track(QStringLiteral("Corrected")));
    EXPECT_EQ(bus.last_track()->title, QStringLiteral("Uno"));
}

TEST(AppBus, CacheIsUpdatedBeforeLaterReceivers)
{
    AppBus bus;
    QString seen;
    // Qt calls receivers in the order they were connected, and this one joins after the bus was
    // built. It dereferences the cache unchecked, so the bus must have stored the track by then.
    QObject::connect(&bus, &AppBus::track_resolved, [&] { seen = bus.last_track()->title; });
    Q_EMIT bus.track_resolved(track(QStringLiteral("Uno")));
    EXPECT_EQ(seen, QStringLiteral("Uno"));
}

TEST(AppBus, TandaStateCurrentGenre)
{
    TandaState seven{{QStringLiteral("Tango"), QStringLiteral("Tango"), QStringLiteral("Milonga"),
                      QStringLiteral("Vals"), QStringLiteral("Tango"), QStringLiteral("Tango"),
                      QStringLiteral("Milonga")}};
    // Vals stands only at index 3, the middle of seven entries (7 / 2 = 3), so no other position
    // could give this answer; a single entry gives index 0.
    EXPECT_EQ(seven.current_genre(), QStringLiteral("Vals"));
    TandaState one{{QStringLiteral("Cumparsita")}};
    EXPECT_EQ(one.current_genre(), QStringLiteral("Cumparsita"));

    AppBus bus;
    Q_EMIT bus.tanda_changed(one);
    ASSERT_TRUE(bus.last_tanda());
    EXPECT_EQ(*bus.last_tanda(), one);
}

TEST(AppBus, RawTrackCrossesThreadsQueued)
{
    AppBus bus;
    QSignalSpy spy(&bus, &AppBus::track_changed);
    // A queued invocation needs the record registered as a metatype.
    QMetaObject::invokeMethod(
        &bus,
        [&] {
            Q_EMIT bus.track_changed(RawTrack{QStringLiteral("T"), QStringLiteral("A"), {}});
        },
        Qt::QueuedConnection);
    // The queued call has not run yet; waiting spins the event loop that delivers it, for at most
    // two seconds.
    ASSERT_TRUE(spy.wait(2000));
    EXPECT_EQ(spy.at(0).at(0).value<RawTrack>().title, QStringLiteral("T"));
}
