#include "helper/source_server.h"

#include "connection_flood.h"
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
         "PUT /stream HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Basic "
         "c291cmNlOmhhY2ttZQ==\r\nExpect: 100-continue\r\nContent-Type: audio/ogg\r\n\r\n",
         "HTTP/1.1 100 Continue", true},
        {"older source protocol",
         "SOURCE /stream ICE/1.0\r\nauthorization: basic c291cmNlOmhhY2ttZQ==\r\ncontent-type: "
         "application/ogg\r\n\r\n",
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
        "PUT /stream HTTP/1.1\r\nAuthorization: Basic c291cmNlOmhhY2ttZQ==\r\nTransfer-Encoding: "
        "chunked\r\nContent-Type: audio/ogg\r\n\r\n" +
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

// A web page the DJ has open can make the browser send requests to the loopback port (an image,
// a form, a rebound host name); none of them may reach the dancers' screen, and neither may a
// client without the source password.
TEST_F(SourceServerTest, RefusesBrowsersAndClientsWithoutTheSourcePassword)
{
    const QByteArray host = "Host: 127.0.0.1:" + QByteArray::number(server.port()) + "\r\n";
    const QByteArray metadata =
        "GET /admin/metadata?mount=/stream&mode=updinfo&song=Someone%20-%20Hijacked HTTP/1.1\r\n";
    const QByteArray source = "SOURCE /stream HTTP/1.0\r\n";
    const QByteArray source_user = "Authorization: Basic c291cmNlOmhhY2ttZQ==\r\n"; // source:hackme
    const QByteArray admin_user = "Authorization: Basic YWRtaW46aGFja21l\r\n";      // admin:hackme
    const QByteArray forbidden = "HTTP/1.0 403 Forbidden\r\n";
    const QByteArray unauthorised = "HTTP/1.0 401 Authentication Required\r\n";
    struct Case {
        const char* name;
        QByteArray request;
        QByteArray status_line;
    };
    const Case cases[] = {
        {"cross-site image",
         metadata + host +
             "Sec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: no-cors\r\n"
             "Sec-Fetch-Dest: image\r\nReferer: http://example.org/\r\n\r\n",
         forbidden},
        {"image from an older browser, with the password in the page",
         metadata + host + admin_user + "Referer: http://example.org/\r\n\r\n", forbidden},
        {"script with the password",
         metadata + host + source_user + "Origin: http://example.org\r\n\r\n", forbidden},
        {"fetch metadata header alone",
         metadata + host + admin_user + "Sec-Fetch-Mode: cors\r\n\r\n", forbidden},
        {"rebound host name",
         metadata + "Host: example.org:" + QByteArray::number(server.port()) + "\r\n" + admin_user +
             "\r\n",
         forbidden},
        {"loopback host on another port", metadata + "Host: localhost:1\r\n" + admin_user + "\r\n",
         forbidden},
        {"two hosts", metadata + host + "Host: example.org\r\n" + admin_user + "\r\n", forbidden},
        {"source from a page", source + host + source_user + "Origin: null\r\n\r\n", forbidden},
        {"metadata without credentials", metadata + host + "\r\n", unauthorised},
        {"metadata with a wrong password",
         metadata + host + "Authorization: Basic YWRtaW46aGFja21f\r\n\r\n", unauthorised},
        {"metadata with a longer password",
         metadata + host + "Authorization: Basic YWRtaW46aGFja21lMQ==\r\n\r\n", unauthorised},
        {"metadata by an unknown user",
         metadata + host + "Authorization: Basic bWFsbG9yeTpoYWNrbWU=\r\n\r\n", unauthorised},
        {"metadata with an empty password",
         metadata + host + "Authorization: Basic YWRtaW46\r\n\r\n", unauthorised},
        {"metadata with another scheme", metadata + host + "Authorization: Bearer hackme\r\n\r\n",
         unauthorised},
        {"metadata with broken base64", metadata + host + "Authorization: Basic #!*\r\n\r\n",
         unauthorised},
        {"source without credentials", source + host + "Content-Length: 0\r\n\r\n", unauthorised},
        {"source as the admin user", source + host + admin_user + "\r\n", unauthorised},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto client = connect_client();
        client->write(c.request);
        const QByteArray response = answer(*client);
        EXPECT_TRUE(response.startsWith(c.status_line)) << response.left(200).constData();
        EXPECT_EQ(response.contains("\r\nWWW-Authenticate: Basic realm=\"Icecast2 Server\"\r\n"),
                  c.status_line == unauthorised);
        EXPECT_TRUE(
            wait_until([&] { return client->state() == QAbstractSocket::UnconnectedState; }));
        EXPECT_FALSE(server.has_source());
    }
    EXPECT_TRUE(tracks.isEmpty());
}

TEST_F(SourceServerTest, AcceptsTheConfiguredPasswordOnly)
{
    server.set_source_password("s3cret pass");
    struct Case {
        const char* name;
        QByteArray authorization;
        bool accepted;
    };
    const Case cases[] = {
        {"source user", "Basic c291cmNlOnMzY3JldCBwYXNz", true}, // source:s3cret pass
        {"admin user", "Basic YWRtaW46czNjcmV0IHBhc3M=", true},  // admin:s3cret pass
        {"preset password", "Basic c291cmNlOmhhY2ttZQ==", false},
        {"password cut short", "Basic c291cmNlOnMzY3JldA==", false}, // source:s3cret
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tracks.clear();
        auto admin = connect_client();
        admin->write("GET /admin/metadata?mode=updinfo&song=Juan%20D%27Arienzo%20-%20La%20cachila "
                     "HTTP/1.0\r\nAuthorization: " +
                     c.authorization + "\r\n\r\n");
        const QByteArray response = answer(*admin);
        EXPECT_TRUE(response.startsWith(c.accepted ? "HTTP/1.0 200 OK\r\n"
                                                   : "HTTP/1.0 401 Authentication Required\r\n"))
            << response.constData();
        if (c.accepted) {
            ASSERT_TRUE(wait_for_tracks(1));
            EXPECT_EQ(received_tracks(), QList<TrackInfo>{track("Juan D'Arienzo", "La cachila")});
        } else {
            EXPECT_TRUE(
                wait_until([&] { return admin->state() == QAbstractSocket::UnconnectedState; }));
            EXPECT_TRUE(tracks.isEmpty());
        }
    }
}

// The conversation of libshout (behind many source clients), as it went with a real Icecast-like
// peer: a probe for an encrypted upgrade, a source request without credentials to learn the
// realm, then the request with them.
TEST_F(SourceServerTest, TakesTheConversationOfALibshoutClient)
{
    const QByteArray host = "Host: 127.0.0.1:" + QByteArray::number(server.port()) + "\r\n";
    {
        auto probe = connect_client();
        probe->write("OPTIONS * HTTP/1.1\r\n" + host +
                     "User-Agent: libshout/2.4.6\r\nConnection: Upgrade\r\n"
                     "Upgrade: TLS/1.0, HTTP/1.1\r\n\r\n");
        EXPECT_FALSE(answer(*probe).startsWith("HTTP/1.0 200"));
    }
    {
        auto first = connect_client();
        first->write("SOURCE /traktor HTTP/1.0\r\n" + host +
                     "User-Agent: libshout/2.4.6\r\nContent-Type: application/ogg\r\n"
                     "Content-Length: 0\r\nConnection: Keep-Alive\r\nice-public: 0\r\n"
                     "ice-name: no name\r\nPrefer: return=minimal\r\n\r\n");
        const QByteArray response = answer(*first);
        EXPECT_TRUE(response.startsWith("HTTP/1.0 401 Authentication Required\r\n"))
            << response.constData();
        EXPECT_TRUE(response.contains("WWW-Authenticate: Basic realm=\"Icecast2 Server\""));
    }
    auto client = connect_client();
    client->write("SOURCE /traktor HTTP/1.0\r\nAuthorization: Basic c291cmNlOmhhY2ttZQ==\r\n" +
                  host +
                  "User-Agent: libshout/2.4.6\r\nContent-Type: application/ogg\r\n"
                  "ice-public: 0\r\nice-name: no name\r\nPrefer: return=minimal\r\n\r\n");
    EXPECT_TRUE(answer(*client).startsWith("HTTP/1.0 200 OK\r\n"));
    client->write(fx::vorbis_track(1, "Aníbal Troilo", "Quejas de bandoneón"));
    ASSERT_TRUE(wait_for_tracks(1));
    EXPECT_EQ(received_tracks(), QList<TrackInfo>{track("Aníbal Troilo", "Quejas de bandoneón")});
}

// A chunked body whose framing breaks cannot be read any further; the source is told so by the
// connection closing (and the log says why), not left streaming into a decoder that has stopped,
// and the DJ software's reconnection is taken as usual.
TEST_F(SourceServerTest, ClosesASourceWhoseChunkedBodyBreaks)
{
    const QByteArray head =
        "PUT /stream HTTP/1.1\r\nAuthorization: Basic c291cmNlOmhhY2ttZQ==\r\nTransfer-Encoding: "
        "chunked\r\nContent-Type: audio/ogg\r\n\r\n";
    const QByteArray first = fx::vorbis_track(1, "Ricardo Tanturi", "Pocas palabras");
    const QByteArray good_chunk = QByteArray::number(first.size(), 16) + "\r\n" + first + "\r\n";
    struct Case {
        const char* name;
        QByteArray after_good_chunk;
        const char* reason;
    };
    const Case cases[] = {
        {"size that is not hexadecimal", "zz\r\nOggS\r\n", "not a hexadecimal"},
        {"negative size", "-10\r\n" + QByteArray(16, 'a') + "\r\n", "not a hexadecimal"},
        {"size with a sign", "+10\r\n" + QByteArray(16, 'a') + "\r\n", "not a hexadecimal"},
        {"size that overflows", "1" + QByteArray(40, '0') + "\r\n", "over the limit"},
        {"absurd size", "7fffffffffffffff\r\n" + QByteArray(1000, 'a'), "over the limit"},
        {"endless size line", QByteArray(5000, '1'), "size line"},
        {"data longer than its chunk", "4\r\nOggSxxxx\r\n", "line break"},
        {"body ended", "0\r\n\r\n", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tracks.clear();
        QSignalSpy dropped(&server, &SourceServer::source_failed);
        auto client = connect_client();
        client->write(head + good_chunk);
        EXPECT_TRUE(answer(*client).startsWith("HTTP/1.0 200 OK\r\n"));
        ASSERT_TRUE(wait_for_tracks(1));
        client->write(c.after_good_chunk);
        EXPECT_TRUE(
            wait_until([&] { return client->state() == QAbstractSocket::UnconnectedState; }));
        EXPECT_FALSE(server.has_source());
        if (c.reason) {
            ASSERT_EQ(dropped.size(), 1);
            const QString reason = dropped.at(0).at(0).toString();
            EXPECT_TRUE(reason.contains(QLatin1StringView(c.reason))) << reason.toStdString();
        } else {
            EXPECT_TRUE(dropped.isEmpty());
        }

        auto next = connect_client();
        next->write(SOURCE_HEAD + fx::vorbis_track(2, "Ricardo Tanturi", "Recuerdo"));
        ASSERT_TRUE(wait_for_tracks(2));
        EXPECT_EQ(received_tracks().at(1), track("Ricardo Tanturi", "Recuerdo"));
        next->abort();
        EXPECT_TRUE(wait_until([&] { return !server.has_source(); }));
    }
}

// Traktor sends its request head in several small writes. However many connections others hold
// open without finishing a request, the source gets through and its titles arrive.
TEST_F(SourceServerTest, ServesASourceThroughAFloodOfUnfinishedRequests)
{
    constexpr int KEPT = SourceServer::MAX_WAITING_CONNECTIONS;
    ConnectionFlood flood(server.port());
    ASSERT_TRUE(flood.open(200, KEPT)) << flood.open_count() << " still open";

    // Others keep coming between the pieces: fewer than there are places while the source is
    // one connection among many, any number once it has sent the password.
    struct Piece {
        QByteArray bytes;
        int others_after;
    };
    const Piece pieces[] = {
        {"SOURCE /traktor HTTP/1.0\r\n", KEPT / 2},
        {"Authorization: Basic c291cmNlOmhhY2", KEPT / 2},
        {"ttZQ==\r\n", 3 * KEPT},
        {"User-Agent: Traktor\r\n", 3 * KEPT},
        {"Content-Type: application/ogg\r\nice-name: Milonga\r\n", KEPT / 2},
        {"\r\n", 0},
    };
    auto source = connect_client();
    for (const Piece& piece : pieces) {
        SCOPED_TRACE(piece.bytes.toStdString());
        source->write(piece.bytes);
        ASSERT_TRUE(source->waitForBytesWritten(1000));
        ASSERT_TRUE(flood.open(piece.others_after, KEPT)) << flood.open_count() << " still open";
        ASSERT_EQ(source->state(), QAbstractSocket::ConnectedState);
    }
    EXPECT_TRUE(answer(*source).startsWith("HTTP/1.0 200 OK\r\n"));
    source->write(fx::vorbis_track(1, "Osvaldo Pugliese", "Recuerdo"));
    ASSERT_TRUE(wait_for_tracks(1));
    EXPECT_EQ(received_tracks(), QList<TrackInfo>{track("Osvaldo Pugliese", "Recuerdo")});
}

// A source request whose framing cannot be followed is refused with a status that says so, rather
// than taken on and then read as something it is not.
TEST_F(SourceServerTest, RefusesASourceWhoseBodyCannotBeFollowed)
{
    const QByteArray head = "PUT /stream HTTP/1.1\r\nAuthorization: Basic c291cmNlOmhhY2ttZQ==\r\n";
    QByteArray many_headers;
    for (int i = 0; i <= MAX_REQUEST_HEADERS; ++i)
        many_headers += "X-" + QByteArray::number(i) + ": 1\r\n";
    struct Case {
        const char* name;
        QByteArray headers;
        QByteArray status_line;
    };
    const Case cases[] = {
        {"length that is not a number", "Content-Length: ten\r\n", "HTTP/1.0 400 Bad Request"},
        {"negative length", "Content-Length: -1\r\n", "HTTP/1.0 400 Bad Request"},
        {"length that overflows", "Content-Length: 99999999999999999999999\r\n",
         "HTTP/1.0 400 Bad Request"},
        {"two lengths", "Content-Length: 10\r\nContent-Length: 20\r\n", "HTTP/1.0 400 Bad Request"},
        {"compressed and chunked", "Transfer-Encoding: gzip, chunked\r\n",
         "HTTP/1.0 501 Not Implemented"},
        {"too many headers", many_headers, "HTTP/1.0 400 Bad Request"},
        {"plain length", "Content-Length: 1000000000\r\n", "HTTP/1.0 200 OK"},
        {"chunked in capitals", "Transfer-Encoding: Chunked\r\n", "HTTP/1.0 200 OK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QSignalSpy refused(&server, &SourceServer::request_refused);
        auto client = connect_client();
        client->write(head + c.headers + "\r\n");
        const QByteArray response = answer(*client);
        EXPECT_TRUE(response.startsWith(QByteArray(c.status_line + "\r\n")))
            << response.constData();
        if (c.status_line.endsWith("200 OK")) {
            EXPECT_TRUE(server.has_source());
            EXPECT_TRUE(refused.isEmpty());
        } else {
            EXPECT_TRUE(
                wait_until([&] { return client->state() == QAbstractSocket::UnconnectedState; }));
            EXPECT_FALSE(server.has_source());
            ASSERT_EQ(refused.size(), 1);
            // The log names the reason, not only the status.
            EXPECT_TRUE(refused.at(0).at(0).toString().contains(u'('))
                << refused.at(0).at(0).toString().toStdString();
        }
        client->abort();
        EXPECT_TRUE(wait_until([&] { return !server.has_source(); }));
    }
}

// A client that sends its head a byte at a time, as slowly as it likes, makes the server look at
// each byte a few times, not at the whole head again with every byte.
TEST_F(SourceServerTest, LooksAtAHeadSentByteByByteOnlyAFewTimes)
{
    const QByteArray head =
        "SOURCE /stream HTTP/1.0\r\nAuthorization: Basic c291cmNlOmhhY2ttZQ==\r\n"
        "X-Padding: " +
        QByteArray(100, 'p') + "\r\nUser-Agent: Traktor\r\n\r\n";
    auto client = connect_client();
    for (qsizetype pos = 0; pos < head.size(); ++pos) {
        const qint64 before = server.head_bytes_searched();
        client->write(head.mid(pos, 1));
        ASSERT_TRUE(client->waitForBytesWritten(1000));
        // Each byte is read on its own.
        ASSERT_TRUE(wait_until([&] {
            return server.head_bytes_searched() > before || server.has_source();
        })) << pos;
    }
    EXPECT_TRUE(answer(*client).startsWith("HTTP/1.0 200 OK\r\n"));
    EXPECT_LE(server.head_bytes_searched(), 8 * head.size());
}
