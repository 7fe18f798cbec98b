// The Traktor listener in broadcast mode running the real helper program, fed by a test source
// client on the loopback interface the way Traktor's broadcast feeds it: a chained Ogg Vorbis
// stream whose every track carries its own comment header.

#include "ogg_fixtures.h"
#include "test_support.h"

#include "soravel/listeners/traktor.h"
#include "soravel/models.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <memory>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/types.h>
#endif

namespace fx = ogg_fixtures;
using namespace soravel;
using namespace std::chrono_literals;

namespace {

const QString HELPER = QStringLiteral(TRAKTOR_NOWPLAYING_PATH);
const QByteArray PRESET_CREDENTIALS = "c291cmNlOmhhY2ttZQ=="; // source:hackme

QByteArray source_head(const QByteArray& credentials)
{
    return "SOURCE /traktor HTTP/1.0\r\nAuthorization: Basic " + credentials +
           "\r\nContent-Type: application/ogg\r\nice-name: Milonga\r\n\r\n";
}
constexpr int BOUND_MS = 10000;

quint16 free_port()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress(QHostAddress::LocalHost), 0))
        return 0;
    return probe.serverPort();
}

RawTrack raw(const char* title, const char* artist)
{
    return RawTrack{QString::fromUtf8(title), QString::fromUtf8(artist), QString()};
}

RawTrack track_at(const QSignalSpy& spy, int index)
{
    return spy.at(index).at(0).value<RawTrack>();
}

bool wait_for_count(QSignalSpy& spy, int count)
{
    const QDeadlineTimer deadline(BOUND_MS);
    while (spy.count() < count && !deadline.hasExpired())
        spy.wait(int(std::max<qint64>(1, deadline.remainingTime())));
    return spy.count() >= count;
}

#ifdef Q_OS_LINUX
qint64 parent_of(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    // "pid (comm) S ppid ...": the command may hold blanks and parentheses.
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() : -1;
}

// Helper processes started by this test process; other test processes may run the same program
// at the same time.
QList<qint64> own_helpers()
{
    QList<qint64> ours;
    for (const qint64 pid : find_traktor_nowplaying_pids(HELPER)) {
        if (parent_of(pid) == QCoreApplication::applicationPid())
            ours.append(pid);
    }
    return ours;
}
#endif

class ListenerEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_config.mode = QStringLiteral("broadcast");
        m_port = free_port();
        ASSERT_NE(m_port, 0);
        m_config.broadcast_port = m_port;
        m_options.helper_path = HELPER;
        m_options.temp_dir = m_dir.path();
        m_options.poll_interval = 20ms;
        m_listener = std::make_unique<TraktorListener>(m_config, m_options);
    }

    void TearDown() override
    {
        if (m_listener)
            m_listener->stop();
    }

    // A source client the helper has accepted, once the listener's helper is listening.
    std::unique_ptr<QTcpSocket> connect_source()
    {
        return connect_source(PRESET_CREDENTIALS, "HTTP/1.0 200 OK\r\n");
    }

    std::unique_ptr<QTcpSocket> connect_source(const QByteArray& credentials,
                                               const QByteArray& expected_status)
    {
        std::unique_ptr<QTcpSocket> socket;
        const bool connected = wait_until(
            [&] {
                socket = std::make_unique<QTcpSocket>();
                socket->connectToHost(QHostAddress(QHostAddress::LocalHost), m_port);
                return socket->waitForConnected(200);
            },
            BOUND_MS);
        EXPECT_TRUE(connected) << "the listener's helper never listened on port " << m_port;
        if (!connected)
            return nullptr;
        socket->write(source_head(credentials));
        EXPECT_TRUE(socket->waitForReadyRead(BOUND_MS));
        const QByteArray answer = socket->readAll();
        EXPECT_TRUE(answer.startsWith(expected_status)) << answer.toStdString();
        return socket;
    }

    static void send(QTcpSocket& source, const QByteArray& bytes)
    {
        source.write(bytes);
        ASSERT_TRUE(source.waitForBytesWritten(BOUND_MS));
    }

    QStringList leftover_files() const
    {
        return QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    QTemporaryDir m_dir;
    TraktorListenerConfig m_config;
    TraktorListenerOptions m_options;
    quint16 m_port = 0;
    std::unique_ptr<TraktorListener> m_listener;
};

} // namespace

TEST_F(ListenerEndToEndTest, ReportsEachTrackOfTheBroadcastOnceInTurn)
{
    QSignalSpy tracks(m_listener.get(), &BaseListener::track_changed);
    QSignalSpy errors(m_listener.get(), &BaseListener::error);
    m_listener->start();
    const auto source = connect_source();
    ASSERT_TRUE(source);

    // Traktor opens the stream before a deck plays: a track with no artist and no title.
    send(*source, fx::vorbis_track(1, {"ENCODER=Traktor Pro 3"}));
    send(*source, fx::vorbis_track(2, "Carlos Di Sarli", "Bahía Blanca"));
    ASSERT_TRUE(wait_for_count(tracks, 1));
    EXPECT_EQ(track_at(tracks, 0), raw("Bahía Blanca", "Carlos Di Sarli"));

    // The same tags again (a deck reloaded) are not a new track; the next one is.
    send(*source, fx::vorbis_track(3, "Carlos Di Sarli", "Bahía Blanca"));
    send(*source, fx::vorbis_track(4, "Carlos Di Sarli", "Milonguero viejo"));
    ASSERT_TRUE(wait_for_count(tracks, 2));
    EXPECT_EQ(track_at(tracks, 1), raw("Milonguero viejo", "Carlos Di Sarli"));

    // A header spread over many small pages, and a cortina tagged with a title only.
    send(*source, fx::vorbis_track(5, {"TITLE=Cortina", "ENCODER=Traktor Pro 3"}, 3));
    ASSERT_TRUE(wait_for_count(tracks, 3));
    EXPECT_EQ(track_at(tracks, 2), raw("Cortina", ""));

    m_listener->stop();
    EXPECT_EQ(tracks.count(), 3);
    EXPECT_EQ(errors.count(), 0);
}

TEST_F(ListenerEndToEndTest, StopEndsTheHelperAndFreesThePortForTheNextRun)
{
    QSignalSpy tracks(m_listener.get(), &BaseListener::track_changed);
    QSignalSpy errors(m_listener.get(), &BaseListener::error);
    m_listener->start();
    auto source = connect_source();
    ASSERT_TRUE(source);
    send(*source, fx::vorbis_track(1, "Osvaldo Pugliese", "La yumba"));
    ASSERT_TRUE(wait_for_count(tracks, 1));
#ifdef Q_OS_LINUX
    ASSERT_EQ(own_helpers().size(), 1);
#endif

    // Stopped in the middle of a broadcast, with the source still connected.
    m_listener->stop();
    EXPECT_FALSE(is_port_in_use(m_port));
#ifdef Q_OS_LINUX
    EXPECT_EQ(own_helpers(), QList<qint64>());
#endif
    EXPECT_TRUE(source->state() == QAbstractSocket::UnconnectedState ||
                source->waitForDisconnected(BOUND_MS));
    EXPECT_EQ(leftover_files(), QStringList());

    // The next run takes the same port at once, though the old connection may still linger.
    m_listener->start();
    source = connect_source();
    ASSERT_TRUE(source);
    send(*source, fx::vorbis_track(1, "Osvaldo Pugliese", "Recuerdo"));
    ASSERT_TRUE(wait_for_count(tracks, 2));
    EXPECT_EQ(track_at(tracks, 1), raw("Recuerdo", "Osvaldo Pugliese"));

    m_listener->stop();
    EXPECT_FALSE(is_port_in_use(m_port));
    EXPECT_EQ(leftover_files(), QStringList());
    EXPECT_EQ(errors.count(), 0);
}

#ifdef Q_OS_LINUX
TEST_F(ListenerEndToEndTest, AHelperThatStopsIsStartedAgainUntilItKeepsStopping)
{
    QSignalSpy tracks(m_listener.get(), &BaseListener::track_changed);
    QSignalSpy errors(m_listener.get(), &BaseListener::error);
    m_listener->start();
    auto source = connect_source();
    ASSERT_TRUE(source);
    send(*source, fx::vorbis_track(1, "Osvaldo Pugliese", "La yumba"));
    ASSERT_TRUE(wait_for_count(tracks, 1));

    // Kills the listener's helper and waits for the one started in its place, if any.
    qint64 killed = 0;
    const auto kill_helper = [&] {
        const QList<qint64> helpers = own_helpers();
        ASSERT_EQ(helpers.size(), 1);
        killed = helpers.first();
        ASSERT_EQ(::kill(pid_t(killed), SIGKILL), 0);
    };
    const auto replaced = [&] {
        return wait_until(
            [&] {
                const QList<qint64> helpers = own_helpers();
                return helpers.size() == 1 && helpers.first() != killed;
            },
            BOUND_MS);
    };

    // Ended in the middle of the evening: it is back on the same port and tracks go on.
    kill_helper();
    ASSERT_TRUE(replaced());
    source = connect_source();
    ASSERT_TRUE(source);
    send(*source, fx::vorbis_track(1, "Osvaldo Pugliese", "Recuerdo"));
    ASSERT_TRUE(wait_for_count(tracks, 2));
    EXPECT_EQ(track_at(tracks, 1), raw("Recuerdo", "Osvaldo Pugliese"));
    EXPECT_EQ(errors.count(), 0);

    // Two more stops are still taken as bad luck; the fourth within five minutes is reported
    // instead of leaving the listener said to be running while nothing arrives.
    for (int restart = 2; restart <= 3; ++restart) {
        SCOPED_TRACE(restart);
        kill_helper();
        ASSERT_TRUE(replaced());
    }
    EXPECT_EQ(errors.count(), 0);
    kill_helper();
    ASSERT_TRUE(wait_for_count(errors, 1));
    EXPECT_TRUE(errors.at(0).at(0).toString().startsWith(
        QStringLiteral("Traktor broadcast: traktor_nowplaying keeps stopping (4 times within 5 "
                       "minutes)")))
        << errors.at(0).at(0).toString().toStdString();
    EXPECT_TRUE(wait_until([] { return own_helpers().isEmpty(); }, BOUND_MS));
    EXPECT_TRUE(m_listener->is_running());
    m_listener->stop();
    EXPECT_EQ(errors.count(), 1);
    EXPECT_EQ(leftover_files(), QStringList());
}
#endif

TEST_F(ListenerEndToEndTest, TheHelperAsksForTheConfiguredSourcePassword)
{
    m_config.source_password = QStringLiteral("s3cret pass");
    m_listener = std::make_unique<TraktorListener>(m_config, m_options);
    QSignalSpy tracks(m_listener.get(), &BaseListener::track_changed);
    m_listener->start();

    // The preset password no longer opens the broadcast; the configured one does.
    const auto refused =
        connect_source(PRESET_CREDENTIALS, "HTTP/1.0 401 Authentication Required\r\n");
    ASSERT_TRUE(refused);
    const auto source = connect_source("c291cmNlOnMzY3JldCBwYXNz", "HTTP/1.0 200 OK\r\n");
    ASSERT_TRUE(source);
    send(*source, fx::vorbis_track(1, "Osvaldo Fresedo", "Vida mía"));
    ASSERT_TRUE(wait_for_count(tracks, 1));
    EXPECT_EQ(track_at(tracks, 0), raw("Vida mía", "Osvaldo Fresedo"));
}
