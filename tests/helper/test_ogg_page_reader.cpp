#include "helper/ogg_page_reader.h"

#include "ogg_fixtures.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

using namespace soravel::helper;
namespace fx = ogg_fixtures;

namespace {

QList<quint32> read_serials(OggPageReader& reader)
{
    QList<quint32> serials;
    while (const auto page = reader.next_page())
        serials.append(page->serial);
    return serials;
}

QByteArray random_bytes(qsizetype size, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray out(size, Qt::Uninitialized);
    for (char& c : out)
        c = static_cast<char>(random.bounded(256));
    return out;
}

} // namespace

TEST(OggCrc, MatchesTheChecksumOfOggPages)
{
    // The check value of this CRC variant (CRC-32/POSIX before its final inversion).
    EXPECT_EQ(ogg_crc32(QByteArrayView("123456789")), 0x89a1897fu);
    const QByteArray data = random_bytes(5000, 7);
    EXPECT_EQ(ogg_crc32(data), fx::bitwise_crc(data));
    // Computed in pieces it is the same.
    EXPECT_EQ(
        ogg_crc32(QByteArrayView(data).sliced(1234), ogg_crc32(QByteArrayView(data).first(1234))),
        fx::bitwise_crc(data));
}

TEST(OggCrc, ShiftsAChecksumOverZerosWithoutReadingThem)
{
    const QByteArray data = random_bytes(300, 9);
    for (const qint64 zeros : {0, 1, 255, 256, 65307, 65535, 65536, 200000}) {
        SCOPED_TRACE(zeros);
        EXPECT_EQ(ogg_crc32_shift(ogg_crc32(data), zeros),
                  fx::bitwise_crc(QByteArray(data + QByteArray(zeros, '\0'))));
    }
}

TEST(OggPageReader, ReadsThePageFields)
{
    const QByteArray lacing("\xff\x10", 2);
    const QByteArray body(255 + 16, 'x');
    OggPageReader reader;
    reader.feed(fx::page(0x02 | 0x04, 0xdeadbeef, 7, lacing, body, 123456789012LL));
    const auto page = reader.next_page();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->serial, 0xdeadbeefu);
    EXPECT_EQ(page->sequence, 7u);
    EXPECT_EQ(page->granule_position, 123456789012LL);
    EXPECT_TRUE(page->is_first());
    EXPECT_TRUE(page->is_last());
    EXPECT_FALSE(page->is_continued());
    EXPECT_EQ(page->lacing, lacing);
    EXPECT_EQ(page->body, body);
    EXPECT_FALSE(reader.next_page());
    EXPECT_EQ(reader.buffered_bytes(), 0);
}

TEST(OggPageReader, ReassemblesPagesSplitAtAnyPoint)
{
    const QByteArray bytes =
        fx::vorbis_track(1, {"ARTIST=Carlos Di Sarli", "TITLE=Bahia Blanca"}, 3);
    OggPageReader whole;
    whole.feed(bytes);
    const QList<quint32> expected = read_serials(whole);
    ASSERT_GE(expected.size(), 3);
    const qsizetype page_count = expected.size();

    for (qsizetype cut = 1; cut < bytes.size(); ++cut) {
        SCOPED_TRACE(cut);
        OggPageReader reader;
        qsizetype pages = 0;
        reader.feed(QByteArrayView(bytes).first(cut));
        while (reader.next_page())
            ++pages;
        reader.feed(QByteArrayView(bytes).sliced(cut));
        while (reader.next_page())
            ++pages;
        ASSERT_EQ(pages, page_count);
        ASSERT_EQ(reader.skipped_bytes(), 0);
    }
}

TEST(OggPageReader, SkipsToTheNextValidPage)
{
    const QByteArray good = fx::page(0x02, 42, 0, QByteArray(1, '\x05'), "hello");
    QByteArray bad_crc = fx::page(0x02, 13, 0, QByteArray(1, '\x05'), "hello");
    bad_crc[30] = 'j';
    QByteArray bad_version = fx::page(0x02, 13, 0, QByteArray(1, '\x05'), "hello");
    bad_version[4] = 1;
    const QByteArray whole =
        fx::page(0x02, 13, 0, QByteArray("\xff\xff\x20", 3), QByteArray(542, 'a'));

    struct Case {
        const char* name;
        QByteArray before;
    };
    const Case cases[] = {
        {"garbage", random_bytes(3000, 11)},
        {"capture pattern inside garbage",
         QByteArray("xxOggSyyOggS\0\0zzzz", 19) + random_bytes(100, 3)},
        {"wrong checksum", bad_crc},
        {"unknown structure version", bad_version},
        {"truncated page", whole.first(200)},
        {"header cut before its segment table", whole.first(27)},
    };
    // A damaged header may claim a body that takes in the pages after it; the reader finds those
    // pages again once that many bytes have arrived, as a live stream's next pages bring them.
    const QByteArray following = fx::stream(43, {QByteArray(70000, 'f')});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OggPageReader reader;
        reader.feed(c.before);
        reader.feed(good);
        reader.feed(following);
        EXPECT_EQ(read_serials(reader), (QList<quint32>{42, 43, 43}));
        EXPECT_GT(reader.skipped_bytes(), 0);
        EXPECT_EQ(reader.buffered_bytes(), 0);
    }
}

TEST(OggPageReader, HoldsNoMoreThanOnePageOfGarbage)
{
    OggPageReader reader;
    for (quint32 i = 0; i < 200; ++i) {
        QByteArray chunk = random_bytes(8192, i);
        if (i % 3 == 0)
            chunk.replace(100, 4, "OggS"); // false starts that never complete to a valid page
        reader.feed(chunk);
        EXPECT_FALSE(reader.next_page());
        ASSERT_LE(reader.buffered_bytes(), OggPageReader::MAX_PAGE_SIZE + chunk.size());
    }
}

namespace {

// A page header that claims the largest body there is and never checks out: the capture pattern,
// version 0, a wrong checksum and 255 segments of 255 bytes.
QByteArray false_largest_header()
{
    QByteArray out("OggS", 4);
    out.append(QByteArray(22, '\0'));
    out.append('\xff');
    out.append(QByteArray(255, '\xff'));
    return out;
}

// Short false pages packed back to back: each claims a body of 255 bytes that the next ones fill.
QByteArray false_short_headers(int count)
{
    QByteArray header("OggS", 4);
    header.append(QByteArray(22, '\0'));
    header.append('\x01');
    header.append('\xff');
    return header.repeated(count);
}

} // namespace

// Someone on the machine can send anything to the helper's port; bytes that keep looking like
// the start of a page must not make the reader go over the same bytes again and again.
TEST(OggPageReader, LooksAtEachByteAFewTimesWhateverItIsFed)
{
    const QByteArray good = fx::vorbis_track(7, {"ARTIST=Carlos Di Sarli", "TITLE=Bahia Blanca"});
    OggPageReader whole;
    whole.feed(good);
    const qsizetype good_pages = read_serials(whole).size();
    QByteArray near_misses;
    for (int i = 0; i < 20000; ++i)
        near_misses += (i % 2) ? QByteArray("OggS\x01", 5) : QByteArray("OggOgOOggS", 10);
    QByteArray endless_page = false_largest_header();
    endless_page += random_bytes(60000, 4);

    struct Case {
        const char* name;
        QByteArray bytes;
        qsizetype piece;
        qsizetype pages;
    };
    const Case cases[] = {
        {"false largest pages, one after the other", false_largest_header().repeated(800), 65536,
         0},
        {"the same, a byte at a time", false_largest_header().repeated(400), 1, 0},
        {"short false pages back to back", false_short_headers(20000), 1000, 0},
        {"near misses", near_misses, 4096, 0},
        {"a page that never completes, a byte at a time", endless_page, 1, 0},
        {"a real stream, a byte at a time", good.repeated(20), 1, 20 * good_pages},
    };
    // Searching, checksumming and moving the bytes left over count once each; looking at a
    // candidate's header counts its fixed part.
    constexpr qint64 LOOKS_PER_BYTE = 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OggPageReader reader;
        qsizetype pages = 0;
        for (qsizetype pos = 0; pos < c.bytes.size(); pos += c.piece) {
            reader.feed(
                QByteArrayView(c.bytes).sliced(pos, std::min(c.piece, c.bytes.size() - pos)));
            while (reader.next_page())
                ++pages;
            ASSERT_LE(reader.buffered_bytes(), OggPageReader::MAX_PAGE_SIZE + c.piece)
                << "after " << pos << " bytes";
        }
        EXPECT_EQ(pages, c.pages);
        EXPECT_LE(reader.examined_bytes(), LOOKS_PER_BYTE * c.bytes.size())
            << reader.examined_bytes() / c.bytes.size() << " looks per byte";
    }
}
