/*
 * Feeds hand-built Ogg bytes to the comment header code and compares the results with tables of
 * expected values. Parsing is tested on bare packets first, and the parsed fields are then reduced
 * to the artist and title to announce. The collector tests work a level lower: packets are cut
 * into pages, a page reader decodes each one, and a collector that keeps state between pages
 * reassembles the comment packet. Pages therefore have to arrive in stream order, and the tests
 * also check what the collector still holds afterwards.
 */
#include "helper/comment_header.h"

#include "ogg_fixtures.h"
#include "test_support.h"

#include <gtest/gtest.h>

using namespace soravel::helper;
namespace fx = ogg_fixtures;

namespace {

// Four little-endian bytes, for writing length and count fields by hand in packets whose numbers
// disagree with their content.
QByteArray u32(quint32 value)
{
    QByteArray out;
    fx::append_u32(out, value);
    return out;
}

} // namespace

TEST(CommentHeader, ReadsVorbisCommentsAndOpusTags)
{
    // The two empty results differ: no value means the packet is not a comment header at all,
    // while an empty list means it is one but yielded no usable entry.
    struct Case {
        const char* name;
        QByteArray packet;
        std::optional<QList<CommentField>> fields;
    };
    // Names are expected in capitals, so the mixed-case entries below must come out equal to this
    // same list.
    const QList<CommentField> artist_title{
        {QStringLiteral("ARTIST"), QStringLiteral("Osvaldo Pugliese")},
        {QStringLiteral("TITLE"), QStringLiteral("Gallo ciego")}};
    // In the oversized count case the packet claims 1000 entries. The first has length 13, exactly
    // "TITLE=Milonga", and is kept; the next claims 50 bytes with only "AR" left, so reading ends
    // there without losing the first. Lengths near the 32-bit maximum must likewise end the
    // reading and still leave a recognised header.
    const Case cases[] = {
        {"vorbis", fx::vorbis_comment({"ARTIST=Osvaldo Pugliese", "TITLE=Gallo ciego"}),
         artist_title},
        {"opus", fx::opus_tags({"ARTIST=Osvaldo Pugliese", "TITLE=Gallo ciego"}), artist_title},
        {"names in any case", fx::vorbis_comment({"Artist=Osvaldo Pugliese", "title=Gallo ciego"}),
         artist_title},
        {"value holding '='", fx::vorbis_comment({"TITLE=a=b"}),
         QList<CommentField>{{QStringLiteral("TITLE"), QStringLiteral("a=b")}}},
        {"entries without a name are skipped",
         fx::vorbis_comment(
             {"no equals sign", "=value", "ARTIST=Osvaldo Pugliese", "TITLE=Gallo ciego"}),
         artist_title},
        {"invalid UTF-8 is read as Latin-1", fx::vorbis_comment({"TITLE=Canci\xf3n"}),
         QList<CommentField>{{QStringLiteral("TITLE"), QStringLiteral("Canci\u00f3n")}}},
        {"UTF-8", fx::vorbis_comment({"TITLE=Canci\xc3\xb3n"}),
         QList<CommentField>{{QStringLiteral("TITLE"), QStringLiteral("Canci\u00f3n")}}},
        {"count larger than the entries present",
         QByteArray("\x03vorbis", 7) + u32(0) + u32(1000) + u32(13) + "TITLE=Milonga" + u32(50) +
             "AR",
         QList<CommentField>{{QStringLiteral("TITLE"), QStringLiteral("Milonga")}}},
        {"entry length beyond the packet",
         QByteArray("\x03vorbis", 7) + u32(0) + u32(1) + u32(0xfffffff0) + "TITLE=x",
         QList<CommentField>{}},
        {"vendor length beyond the packet", QByteArray("\x03vorbis", 7) + u32(0xffffffff) + "x",
         QList<CommentField>{}},
        {"empty after the magic", QByteArray("OpusTags"), QList<CommentField>{}},
        {"identification header", fx::vorbis_identification(), std::nullopt},
        {"setup header", fx::vorbis_setup(), std::nullopt},
        {"audio", QByteArray(40, '\0'), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto header = parse_comment_header(c.packet);
        // Has to stop the test on a mismatch, because the expected list is dereferenced below on
        // the strength of the parsed header alone.
        ASSERT_EQ(header.has_value(), c.fields.has_value());
        if (header) {
            EXPECT_EQ(header->fields, *c.fields);
        }
    }
}

TEST(CommentHeader, AnnouncesArtistAndTitleOnly)
{
    // A track without a value means there is nothing to announce, which is expected when artist
    // and title are both missing or blank; one of the two is enough for a track.
    struct Case {
        const char* name;
        QList<QByteArray> comments;
        std::optional<TrackInfo> track;
    };
    // With several artists, the repeated Carlos Di Sarli is named once and the second title is
    // ignored. Runs of blanks and control characters shrink to one blank, so "\r\n" does not leave
    // two, and the ends are trimmed.
    const Case cases[] = {
        {"artist and title",
         {"ENCODER=Traktor", "ARTIST=Juan D'Arienzo", "TITLE=La puñalada"},
         TrackInfo{QStringLiteral("Juan D'Arienzo"), QStringLiteral("La puñalada")}},
        {"encoder only", {"ENCODER=Traktor Pro 3"}, std::nullopt},
        {"blank artist and title", {"ARTIST=  ", "TITLE=\t"}, std::nullopt},
        {"title holding the artist",
         {"TITLE=Juan D'Arienzo - La puñalada"},
         TrackInfo{QStringLiteral("Juan D'Arienzo"), QStringLiteral("La puñalada")}},
        {"title split at its first separator only",
         {"TITLE=A - B - C"},
         TrackInfo{QStringLiteral("A"), QStringLiteral("B - C")}},
        {"a title with a separator is kept whole when the artist is given",
         {"ARTIST=Francisco Canaro", "TITLE=Poema - vals"},
         TrackInfo{QStringLiteral("Francisco Canaro"), QStringLiteral("Poema - vals")}},
        {"title alone", {"TITLE=Poema"}, TrackInfo{QString(), QStringLiteral("Poema")}},
        {"artist alone",
         {"ARTIST=Francisco Canaro"},
         TrackInfo{QStringLiteral("Francisco Canaro"), QString()}},
        {"several artists, first title",
         {"ARTIST=Carlos Di Sarli", "ARTIST=Roberto Rufino", "ARTIST=Carlos Di Sarli",
          "TITLE=Milonguero viejo", "TITLE=Other"},
         TrackInfo{QStringLiteral("Carlos Di Sarli, Roberto Rufino"),
                   QStringLiteral("Milonguero viejo")}},
        {"line breaks and control characters become blanks",
         {"ARTIST=Anibal\r\nTroilo", "TITLE=\x01Quejas  de\tbandoneón "},
         TrackInfo{QStringLiteral("Anibal Troilo"), QStringLiteral("Quejas de bandoneón")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto header = parse_comment_header(fx::vorbis_comment(c.comments));
        ASSERT_TRUE(header);
        EXPECT_EQ(track_from_comments(*header), c.track);
    }
}

TEST(CommentHeaderCollector, AssemblesOnlyTheCommentPacketOfVorbisAndOpusStreams)
{
    struct Case {
        const char* name;
        QList<QByteArray> packets;
        int segments_per_page;
        qsizetype expected_packets;
    };
    // 2076 bytes in all, which makes eight full segments of 255 and a last one of 36. At one
    // segment per page it spans nine pages.
    const QByteArray comment =
        fx::vorbis_comment({"TITLE=Poema", "DESCRIPTION=" + QByteArray(2000, 'd')});
    // The "another codec" case carries a valid Vorbis comment as its second packet, yet nothing
    // may come out, since the first packet does not identify a Vorbis or Opus stream.
    const Case cases[] = {
        {"vorbis", fx::vorbis_packets({"TITLE=Poema"}), 255, 1},
        {"comment spread over many pages",
         {fx::vorbis_identification(), comment, fx::vorbis_setup()},
         1,
         1},
        {"opus", {fx::opus_head(), fx::opus_tags({"TITLE=Poema"}), QByteArray(100, 'a')}, 255, 1},
        {"another codec", {QByteArray("\x80theora", 7), comment, QByteArray(100, 'a')}, 255, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CommentHeaderCollector collector;
        QList<CommentPacket> packets;
        for (const QByteArray& bytes : fx::stream_pages(5, c.packets, c.segments_per_page)) {
            // A fresh reader per page is enough because each item is one complete page; what must
            // survive from page to page lives in the collector.
            OggPageReader reader;
            reader.feed(bytes);
            const auto page = reader.next_page();
            ASSERT_TRUE(page);
            packets += collector.add_page(*page);
        }
        ASSERT_EQ(packets.size(), c.expected_packets);
        if (!packets.isEmpty()) {
            EXPECT_EQ(packets[0].serial, 5u);
            // The comment header is the second packet of the stream and must come back byte for
            // byte, however many pages it was spread over.
            EXPECT_EQ(packets[0].data, c.packets[1]);
            EXPECT_FALSE(packets[0].truncated);
        }
        // The stream ended: nothing is held for it any more.
        EXPECT_EQ(collector.stream_count(), 0u);
        EXPECT_EQ(collector.buffered_bytes(), 0);
    }
}

TEST(CommentHeaderCollector, DropsAPacketThatLostAPage)
{
    const QByteArray comment =
        fx::vorbis_comment({"TITLE=Poema", "DESCRIPTION=" + QByteArray(2000, 'd')});
    // At two segments per page, page 0 is the identification header, pages 1 to 4 hold the first
    // 2040 bytes of the comment, page 5 its 36-byte tail plus the start of the setup header, and
    // page 6 the rest.
    QList<QByteArray> pages =
        fx::stream_pages(5, {fx::vorbis_identification(), comment, fx::vorbis_setup()}, 2);
    ASSERT_GT(pages.size(), 4);
    pages.removeAt(2); // a middle piece of the comment packet

    CommentHeaderCollector collector;
    QList<CommentPacket> packets;
    for (const QByteArray& bytes : pages) {
        OggPageReader reader;
        reader.feed(bytes);
        packets += collector.add_page(*reader.next_page());
    }
    // Neither the comment's tail nor the setup header is taken for the comment header.
    EXPECT_TRUE(packets.isEmpty());
    // The piece gathered from page 1 before the gap must not stay in memory.
    EXPECT_EQ(collector.buffered_bytes(), 0);
}

TEST(CommentHeaderCollector, FollowsABoundedNumberOfStreams)
{
    CommentHeaderCollector collector;
    for (quint32 serial = 0; serial < 1000; ++serial) {
        // Streams that begin and never end, each with a comment packet left half assembled.
        const QList<QByteArray> pages =
            fx::stream_pages(serial, {fx::vorbis_identification(), QByteArray(5000, 'c')}, 4);
        // Three of the six pages: the identification header and two pages of 4 * 255 bytes, so
        // 2040 of the packet's 5000 bytes arrive and the page that ends the stream never does.
        for (qsizetype i = 0; i < 3; ++i) {
            OggPageReader reader;
            reader.feed(pages[i]);
            collector.add_page(*reader.next_page());
        }
    }
    // A thousand serials are open at once, so staying within the limit means streams are given up
    // or refused without any end page.
    EXPECT_LE(collector.stream_count(), CommentHeaderCollector::MAX_STREAMS);
    EXPECT_LE(collector.buffered_bytes(),
              static_cast<qsizetype>(CommentHeaderCollector::MAX_STREAMS) * 5000);
}
