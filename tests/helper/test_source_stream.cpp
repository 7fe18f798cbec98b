/*
 * Feeds byte sequences, mostly built Ogg streams, to a fresh SourceStream and compares the
 * TrackInfo lists that feed() returns with the expected ones. One chained broadcast serves two
 * tests: it is fed whole and then cut at random places, and both must give EVENING_TRACKS. The
 * damage test sends a bad input and then a good track through the same stream, so it checks
 * recovery as well as rejection, while feed_checking_memory watches the buffered amount.
 */
#include "helper/source_stream.h"

#include "ogg_fixtures.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

using namespace soravel::helper;
namespace fx = ogg_fixtures;

namespace {

TrackInfo track(const char* artist, const char* title)
{
    return {QString::fromUtf8(artist), QString::fromUtf8(title)};
}

// An evening as the DJ software broadcasts it: one logical stream per track, chained, each opened
// by its own headers.
QByteArray chained_evening()
{
    QByteArray out;
    out += fx::vorbis_track(101, {"ENCODER=Traktor Pro 3"}); // before the first track is known
    out += fx::vorbis_track(102, "Carlos Di Sarli", "Bahía Blanca");
    out += fx::vorbis_track(103, "Carlos Di Sarli", "Milonguero viejo");
    out += fx::vorbis_track(104, {"TITLE=Cortina"}, 3);
    // With no ARTIST field, the expected artist has to come from splitting the title at " - ". The
    // 3000 filler bytes spread this packet over at least three reads in the irregular-read test,
    // where a read is at most 1400 bytes.
    out += fx::vorbis_track(
        105, {"TITLE=Juan D'Arienzo - La puñalada", "COMMENT=" + QByteArray(3000, 'x')}, 2);
    return out;
}

// Order matters, as the lists are compared element by element. Five streams give four entries
// because stream 101 names no track.
const QList<TrackInfo> EVENING_TRACKS{
    track("Carlos Di Sarli", "Bahía Blanca"),
    track("Carlos Di Sarli", "Milonguero viejo"),
    track("", "Cortina"),
    track("Juan D'Arienzo", "La puñalada"),
};

QByteArray random_bytes(qsizetype size, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray out(size, Qt::Uninitialized);
    for (char& c : out)
        c = static_cast<char>(random.bounded(256));
    return out;
}

// Feeds the bytes in 64 KB writes and checks after each that what the stream holds stays bounded.
QList<TrackInfo> feed_checking_memory(SourceStream& stream, const QByteArray& bytes)
{
    constexpr qsizetype WRITE = 64 * 1024;
    // One collected packet at its limit, two pages and the write just passed in. The bound does
    // not depend on bytes.size(), so buffering that grows with the input fails once the input is
    // long enough.
    constexpr qsizetype BOUND =
        CommentHeaderCollector::MAX_PACKET_BYTES + 2 * OggPageReader::MAX_PAGE_SIZE + WRITE;
    QList<TrackInfo> out;
    for (qsizetype pos = 0; pos < bytes.size(); pos += WRITE) {
        // The last write is shortened to stay inside the array: 200 KB goes in as three writes of
        // 65536 bytes and one of 8192.
        out += stream.feed(QByteArrayView(bytes).sliced(pos, std::min(WRITE, bytes.size() - pos)));
        EXPECT_LE(stream.buffered_bytes(), BOUND) << "after " << pos << " bytes";
    }
    return out;
}

} // namespace

TEST(SourceStream, AnnouncesEachTrackOfAChainedBroadcastInTurn)
{
    // Every update stands alone: the cortina known only by its title carries no artist over from
    // the track before, and an encoder-only header announces nothing.
    SourceStream stream;
    EXPECT_EQ(stream.feed(chained_evening()), EVENING_TRACKS);
    EXPECT_EQ(stream.skipped_bytes(), 0);
}

TEST(SourceStream, SmallIrregularReadsGiveTheSameAnnouncements)
{
    const QByteArray bytes = chained_evening();
    for (quint32 seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        QRandomGenerator random(seed);
        SourceStream stream;
        QList<TrackInfo> tracks;
        for (qsizetype pos = 0; pos < bytes.size();) {
            // The upper limit of bounded() is exclusive, so reads are 1 to 1400 bytes; the minimum
            // of 1 keeps the loop advancing.
            const qsizetype size = std::min<qsizetype>(random.bounded(1, 1401), bytes.size() - pos);
            tracks += stream.feed(QByteArrayView(bytes).sliced(pos, size));
            pos += size;
        }
        ASSERT_EQ(tracks, EVENING_TRACKS);
    }
}

TEST(SourceStream, AnnouncesOpusTags)
{
    SourceStream stream;
    const QByteArray bytes =
        fx::stream(9, {fx::opus_head(), fx::opus_tags({"ARTIST=Osvaldo Fresedo", "TITLE=Vida mía"}),
                       QByteArray(80, 'a')});
    EXPECT_EQ(stream.feed(bytes), QList<TrackInfo>{track("Osvaldo Fresedo", "Vida mía")});
}

TEST(SourceStream, SurvivesDamagedInputAndReadsTheNextTrack)
{
    const QByteArray next = fx::vorbis_track(900, "Aníbal Troilo", "Quejas de bandoneón");
    const TrackInfo next_track = track("Aníbal Troilo", "Quejas de bandoneón");

    QByteArray wrong_crc = fx::vorbis_track(50, "Lost", "Track");
    // "ARTIST=" is 7 bytes, so offset 8 is the "o" of "Lost". The length stays the same and only
    // the checksum stops matching.
    wrong_crc[wrong_crc.indexOf("ARTIST=Lost") + 8] = 'X'; // inside the comment page
    QByteArray big_picture = "METADATA_BLOCK_PICTURE=" + QByteArray(10 * 1024 * 1024, 'p');
    const QByteArray huge_after_fields =
        fx::vorbis_track(51, {"ARTIST=Osvaldo Pugliese", "TITLE=La yumba", big_picture});
    const QByteArray huge_before_fields =
        fx::vorbis_track(52, {big_picture, "ARTIST=Unseen", "TITLE=Unseen"});
    const QByteArray whole = fx::vorbis_track(53, "Cut", "Short");
    const QByteArray html =
        "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n<html>" + QByteArray(5000, 'h');

    struct Case {
        const char* name;
        QByteArray before;
        // What the damaged input itself must announce, before the good track is fed.
        QList<TrackInfo> announced_before;
    };
    // The last case expects bytes that are not UTF-8 to be read as Latin-1: 0xE7 becomes "ç" and
    // 0xFF becomes "ÿ".
    const Case cases[] = {
        {"random bytes", random_bytes(200 * 1024, 5), {}},
        {"a body that is not Ogg", html, {}},
        {"a truncated track", whole.first(whole.size() / 2), {}},
        {"a header page with a wrong checksum", wrong_crc, {}},
        {"a 10 MB comment packet, fields first",
         huge_after_fields,
         {track("Osvaldo Pugliese", "La yumba")}},
        {"a 10 MB comment packet, fields last", huge_before_fields, {}},
        {"invalid UTF-8",
         fx::vorbis_track(54, "Fran\xe7ois", "\xff\xfe"),
         {track("François", "ÿþ")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SourceStream stream;
        QList<TrackInfo> tracks = feed_checking_memory(stream, c.before);
        EXPECT_EQ(tracks, c.announced_before);
        tracks += feed_checking_memory(stream, next);
        // constLast() must not be called on an empty list, so the test stops here if nothing was
        // announced.
        ASSERT_FALSE(tracks.isEmpty());
        EXPECT_EQ(tracks.constLast(), next_track);
    }
}
