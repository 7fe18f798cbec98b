#include "helper/http_request.h"

#include "test_support.h"

#include <gtest/gtest.h>

using namespace soravel::helper;

TEST(HttpRequest, ParsesSourceClientHeads)
{
    struct Case {
        const char* name;
        QByteArray data;
        std::optional<qsizetype> head_end;
        QByteArray method;
        QByteArray target;
        QByteArray content_type;
    };
    const QByteArray traktor =
        "SOURCE /stream HTTP/1.0\r\nAuthorization: Basic c291cmNlOmhhY2ttZQ==\r\n"
        "Content-Type:  application/ogg \r\nice-name: Milonga\r\n\r\nOggS";
    const Case cases[] = {
        {"SOURCE with a body following", traktor, traktor.size() - 4, "SOURCE", "/stream",
         "application/ogg"},
        {"PUT", "PUT /live.ogg HTTP/1.1\r\nHost: localhost:8000\r\ncontent-type: audio/ogg\r\n\r\n",
         std::nullopt, "PUT", "/live.ogg", "audio/ogg"},
        {"bare line feeds", "SOURCE /a ICE/1.0\ncontent-type: application/ogg\n\n", std::nullopt,
         "SOURCE", "/a", "application/ogg"},
        {"lower-case method", "source /a HTTP/1.0\r\n\r\n", std::nullopt, "SOURCE", "/a", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto end = find_head_end(c.data);
        ASSERT_TRUE(end);
        if (c.head_end) {
            EXPECT_EQ(*end, *c.head_end);
        }
        const auto request = parse_request_head(QByteArrayView(c.data).first(*end));
        ASSERT_TRUE(request);
        EXPECT_EQ(request->method, c.method);
        EXPECT_EQ(request->target, c.target);
        EXPECT_EQ(request->header("content-type"), c.content_type);
    }

    EXPECT_FALSE(find_head_end("SOURCE /a HTTP/1.0\r\nContent-Type: app"));
    for (const char* bad : {"", "\r\n", "hello", "SOURCE /a", "SOURCE a HTTP/1.0", "A B C D"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parse_request_head(QByteArray(bad)));
    }
}

TEST(HttpRequest, ReadsAdminMetadataUpdates)
{
    struct Case {
        const char* target;
        std::optional<TrackInfo> track;
    };
    const TrackInfo yumba{QStringLiteral("Osvaldo Pugliese"), QStringLiteral("La yumba")};
    const Case cases[] = {
        {"/admin/metadata?mount=/stream&mode=updinfo&song=Osvaldo%20Pugliese%20-%20La%20yumba",
         yumba},
        {"/admin/metadata?mode=updinfo&song=Osvaldo+Pugliese+-+La+yumba", yumba},
        {"/admin/metadata?mode=updinfo&artist=Osvaldo%20Pugliese&title=La%20yumba", yumba},
        {"/admin.cgi?pass=x&mode=updinfo&song=Osvaldo+Pugliese+-+La+yumba", yumba},
        {"/admin/metadata?mode=updinfo&song=Canci%C3%B3n",
         TrackInfo{QString(), QStringLiteral("Canción")}},
        {"/admin/metadata?mode=updinfo&song=Canci%F3n",
         TrackInfo{QString(), QStringLiteral("Canción")}},
        {"/admin/metadata?mode=updinfo&charset=ISO-8859-1&song=Canci%C3%B3n",
         TrackInfo{QString(), QStringLiteral("CanciÃ³n")}},
        {"/admin/metadata?mode=updinfo&song=1%2B1", TrackInfo{QString(), QStringLiteral("1+1")}},
        {"/admin/metadata?mode=updinfo&song=", std::nullopt},
        {"/admin/metadata?mode=updinfo", std::nullopt},
        {"/admin/metadata?mode=other&song=A%20-%20B", std::nullopt},
        {"/admin/listclients?mode=updinfo&song=A", std::nullopt},
        {"/admin/metadata", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(track_from_admin_query(QByteArray(c.target)), c.track);
    }
}

TEST(ChunkedDecoder, RestoresTheBodyWhateverThePieces)
{
    const QByteArray body = QByteArray("OggS") + QByteArray(700, 'a') + QByteArray(300, '\r');
    const QByteArray chunked = "4;ext=1\r\nOggS\r\n2bc\r\n" + QByteArray(700, 'a') + "\r\n12C\r\n" +
                               QByteArray(300, '\r') + "\r\n0\r\n\r\n";
    for (const qsizetype piece : {qsizetype(1), qsizetype(3), qsizetype(64), chunked.size()}) {
        SCOPED_TRACE(piece);
        ChunkedDecoder decoder;
        QByteArray out;
        for (qsizetype pos = 0; pos < chunked.size(); pos += piece)
            out += decoder.feed(
                QByteArrayView(chunked).sliced(pos, std::min(piece, chunked.size() - pos)));
        EXPECT_EQ(out, body);
        EXPECT_TRUE(decoder.finished());
    }

    ChunkedDecoder garbage;
    EXPECT_TRUE(garbage.feed("zz\r\nabc").isEmpty());
    EXPECT_TRUE(garbage.failed());
    ChunkedDecoder endless;
    endless.feed(QByteArray(5000, '1'));
    EXPECT_TRUE(endless.failed());
}

TEST(ChunkedDecoder, TellsWhyItCannotReadAChunkSize)
{
    struct Case {
        QByteArray input;
        QByteArray data;   // what comes out before the decoder stops or runs out of input
        const char* error; // nullptr: no failure
    };
    const Case cases[] = {
        {"5\r\nhello\r\n", "hello", nullptr},
        {"0005;name=value\r\nhello\r\n", "hello", nullptr},
        {"A \r\n0123456789\r\n", "0123456789", nullptr},
        {"1000000\r\n", "", nullptr}, // the largest chunk there may be
        {"1000001\r\n", "", "chunk size \"1000001\" is over the limit of 16777216 bytes"},
        {"5\r\nhello\r\nzz\r\n", "hello", "chunk size is not a hexadecimal number: \"zz\""},
        {"-5\r\nhello\r\n", "", "chunk size is not a hexadecimal number: \"-5\""},
        {"+5\r\nhello\r\n", "", "chunk size is not a hexadecimal number: \"+5\""},
        {"0x5\r\nhello\r\n", "", "chunk size is not a hexadecimal number: \"0x5\""},
        {"5 5\r\nhello\r\n", "", "chunk size is not a hexadecimal number: \"5 5\""},
        {"\x01\xff\r\n", "", "chunk size is not a hexadecimal number: \"\\x01\\xff\""},
        {"ffffffffffffffffffff\r\n", "", "is over the limit"},
        {"7fffffffffffffff\r\n", "", "is over the limit"},
        {QByteArray(1025, '0'), "", "chunk size line longer than 1024 bytes"},
        {"3\r\nabcdef\r\n", "abc", "chunk data not followed by a line break: \"d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.left(60).toStdString());
        for (const qsizetype piece : {qsizetype(1), c.input.size()}) {
            ChunkedDecoder decoder;
            QByteArray out;
            for (qsizetype pos = 0; pos < c.input.size(); pos += piece)
                out += decoder.feed(
                    QByteArrayView(c.input).sliced(pos, std::min(piece, c.input.size() - pos)));
            EXPECT_EQ(out, c.data);
            EXPECT_EQ(decoder.failed(), c.error != nullptr);
            if (c.error) {
                EXPECT_TRUE(decoder.error().contains(QLatin1StringView(c.error)))
                    << decoder.error().toStdString();
            }
        }
    }
}

TEST(HttpRequest, ReadsTheDeclaredBodyLengthStrictly)
{
    struct Case {
        QByteArray headers;
        std::optional<qint64> length;
    };
    const Case cases[] = {
        {"", std::nullopt},
        {"Content-Length: 0\r\n", 0},
        {"content-length:  1234 \r\n", 1234},
        {"Content-Length: 9223372036854775799\r\n", Q_INT64_C(9223372036854775799)},
        {"Content-Length: 5\r\nContent-Length: 5\r\n", 5},
        {"Content-Length: 5\r\nContent-Length: 6\r\n", -1},
        {"Content-Length: 99999999999999999999\r\n", -1},
        {"Content-Length: -1\r\n", -1},
        {"Content-Length: +1\r\n", -1},
        {"Content-Length: 0x10\r\n", -1},
        {"Content-Length: 1 2\r\n", -1},
        {"Content-Length:\r\n", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.headers.toStdString());
        const auto request =
            parse_request_head(QByteArray("PUT /a HTTP/1.1\r\n" + c.headers + "\r\n"));
        ASSERT_TRUE(request);
        EXPECT_EQ(declared_content_length(*request), c.length);
    }

    QByteArray head = "SOURCE /a HTTP/1.0\r\n";
    for (int i = 0; i < MAX_REQUEST_HEADERS; ++i)
        head += "X-" + QByteArray::number(i) + ": 1\r\n";
    EXPECT_TRUE(parse_request_head(head));
    EXPECT_FALSE(parse_request_head(QByteArray(head + "X-last: 1\r\n")));
}
