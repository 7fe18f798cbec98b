#include "helper/source_server.h"

#include "ogg_fixtures.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpSocket>

#include <memory>

using namespace soravel::helper;
namespace fx = ogg_fixtures;

namespace {

const QByteArray SOURCE_HEAD =
    "SOURCE /stream HTTP/1.0\r\nAuthorization: Basic c291cmNlOmhhY2ttZQ==\r\n"
    "User-Agent: Traktor\r\nContent-Type: application/ogg\r\n\r\n";

// A server on a free loopback port and clients in the same thread; every wait runs the event
// loop, so the server gets its turn.
class SourceServerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.listen(0)); }

    std::unique_ptr<QTcpSocket> connect_client()
    {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress(QHostAddress::LocalHost), server.port());
        EXPECT_TRUE(wait_until([&] { return socket->state() == QAbstractSocket::ConnectedState; }));
        return socket;
    }

    // What the server answered, once it has answered a whole head (or closed the connection).
    static QByteArray answer(QTcpSocket& socket)
    {
        QByteArray received;
        wait_until([&] {
            received += socket.readAll();
            return received.contains("\r\n\r\n") ||
                   socket.state() == QAbstractSocket::UnconnectedState;
        });
        return received + socket.readAll();
    }

    bool wait_for_tracks(qsizetype count)
    {
        return wait_until([&] { return tracks.size() >= count; });
    }

    QList<TrackInfo> received_tracks() const
    {
        QList<TrackInfo> out;
        for (const QList<QVariant>& arguments : tracks)
            out.append(arguments.at(0).value<TrackInfo>());
        return out;
    }

    SourceServer server;
    QSignalSpy tracks{&server, &SourceServer::track_received};
};

TrackInfo track(const char* artist, const char* title)
{
    return {QString::fromUtf8(artist), QString::fromUtf8(title)};
}

} // namespace

TEST_F(SourceServerTest, AnswersLikeIcecast)
{
    struct Case {
        const char* name;
        QByteArray request;
        QByteArray status_line;
        bool keeps_streaming;
    };
    const Case cases[] = {
        {"SOURCE", SOURCE_HEAD, "HTTP/1.0 200 OK", true},
        {"PUT waiting for a go-ahead",
         "PUT /stream HTTP/1.1\r\nHost: 127.0.0.1\r\nExpect: 100-continue\r\nContent-Type: "
         "audio/ogg\r\n\r\n",
         "HTTP/1.1 100 Continue", true},
        {"older source protocol", "SOURCE /stream ICE/1.0\r\ncontent-type: application/ogg\r\n\r\n",
         "HTTP/1.0 200 OK", true},
        {"listener", "GET /stream HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.0 404 Not Found",
         false},
        {"other method", "DELETE /stream HTTP/1.1\r\n\r\n", "HTTP/1.0 405 Method Not Allowed",
         false},
        {"not HTTP", "\x16\x03\x01\x02\xfc\x03\x03\r\n\r\n", "HTTP/1.0 400 Bad Request", false},
        {"endless head", "SOURCE /stream HTTP/1.0\r\nX: " + QByteArray(40000, 'x'),
         "HTTP/1.0 400 Bad Request", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tracks.clear();
        auto client = connect_client();
        client->write(c.request);
        const QByteArray response = answer(*client);
        EXPECT_TRUE(response.startsWith(QByteArray(c.status_line + "\r\n")))
            << response.left(200).constData();
        if (c.keeps_streaming) {
            client->write(fx::vorbis_track(1, "Ricardo Tanturi", "Pocas palabras"));
            ASSERT_TRUE(wait_for_tracks(1));
            EXPECT_EQ(received_tracks(),
                      QList<TrackInfo>{track("Ricardo Tanturi", "Pocas palabras")});
            EXPECT_EQ(client->state(), QAbstractSocket::ConnectedState);
        } else {
            EXPECT_TRUE(
                wait_until([&] { return client->state() == QAbstractSocket::UnconnectedState; }));
            EXPECT_TRUE(tracks.isEmpty());
        }
    }
}

TEST_F(SourceServerTest, ReadsTheBodySentWithTheHead)
{
    auto client = connect_client();
    client->write(SOURCE_HEAD + fx::vorbis_track(1, "Ricardo Tanturi", "Pocas palabras"));
    ASSERT_TRUE(wait_for_tracks(1));
    EXPECT_EQ(received_tracks(), QList<TrackInfo>{track("Ricardo Tanturi", "Pocas palabras")});
}

TEST_F(SourceServerTest, DecodesAChunkedBody)
{
    const QByteArray body = fx::vorbis_track(1, "Ricardo Tanturi", "Pocas palabras") +
                            fx::vorbis_track(2, "Ricardo Tanturi", "Recuerdo");
    QByteArray chunked;
    for (qsizetype pos = 0; pos < body.size(); pos += 700) {
        const QByteArray piece = body.mid(pos, 700);
        chunked += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
    }
    auto client = connect_client();
    client->write(
        "PUT /stream HTTP/1.1\r\nTransfer-Encoding: chunked\r\nContent-Type: audio/ogg\r\n\r\n" +
        chunked);
    ASSERT_TRUE(wait_for_tracks(2));
    EXPECT_EQ(received_tracks(), (QList<TrackInfo>{track("Ricardo Tanturi", "Pocas palabras"),
                                                   track("Ricardo Tanturi", "Recuerdo")}));
}

TEST_F(SourceServerTest, TakesAdminMetadataUpdatesBesideTheSource)
{
    auto source = connect_client();
    source->write(SOURCE_HEAD + fx::vorbis_track(1, "Ricardo Tanturi", "Pocas palabras"));
    ASSERT_TRUE(wait_for_tracks(1));

    auto admin = connect_client();
    admin->write(
        "GET /admin/metadata?mount=/stream&mode=updinfo&song=Miguel%20Cal%C3%B3%20-%20Azabache "
        "HTTP/1.0\r\nAuthorization: Basic YWRtaW46aGFja21l\r\n\r\n");
    const QByteArray response = answer(*admin);
    EXPECT_TRUE(response.startsWith("HTTP/1.0 200 OK\r\n")) << response.constData();
    ASSERT_TRUE(wait_for_tracks(2));
    EXPECT_EQ(received_tracks().at(1), track("Miguel Caló", "Azabache"));
    // The source goes on streaming.
    EXPECT_TRUE(server.has_source());
    EXPECT_EQ(source->state(), QAbstractSocket::ConnectedState);
}

TEST_F(SourceServerTest, FollowsTheSourceAcrossReconnections)
{
    QSignalSpy disconnected(&server, &SourceServer::source_disconnected);
    {
        auto first = connect_client();
        first->write(SOURCE_HEAD + fx::vorbis_track(1, "Ricardo Tanturi", "Pocas palabras"));
        ASSERT_TRUE(wait_for_tracks(1));
        first->disconnectFromHost();
        ASSERT_TRUE(wait_until([&] { return disconnected.size() == 1; }));
        EXPECT_FALSE(server.has_source());
    }

    // A second source, then a third that replaces it while it is in the middle of a page: none of
    // the stale source's bytes reach the new one's stream.
    auto second = connect_client();
    const QByteArray interrupted = fx::vorbis_track(2, "Stale", "Stale");
    second->write(SOURCE_HEAD + interrupted.first(interrupted.indexOf("ARTIST")));
    ASSERT_TRUE(wait_until([&] { return server.has_source(); }));
    auto third = connect_client();
    third->write(SOURCE_HEAD + fx::vorbis_track(3, "Ricardo Tanturi", "Recuerdo"));
    ASSERT_TRUE(wait_for_tracks(2));
    second->write(interrupted.sliced(interrupted.indexOf("ARTIST")));
    EXPECT_TRUE(wait_until([&] { return second->state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(received_tracks(), (QList<TrackInfo>{track("Ricardo Tanturi", "Pocas palabras"),
                                                   track("Ricardo Tanturi", "Recuerdo")}));
    EXPECT_EQ(third->state(), QAbstractSocket::ConnectedState);
}

TEST_F(SourceServerTest, RefusesToListenOnABusyPort)
{
    SourceServer second;
    EXPECT_FALSE(second.listen(server.port()));
    EXPECT_TRUE(second.address_in_use());
}
