// The source stream the helper reads: Ogg pages cut out of bytes that arrive in arbitrary pieces,
// the comment packets assembled from them and the track they announce. The first byte sets the
// piece size, so the fuzzer also explores where TCP splits pages.
#include "fuzz_support.h"

#include "helper/comment_header.h"
#include "helper/ogg_page_reader.h"

#include <cstdlib>

int fuzz_helper_ogg(const uint8_t* data, size_t size)
{
    fuzz_init();
    if (size == 0)
        return 0;
    using namespace soravel::helper;
    const qsizetype piece = 1 + data[0] * 16;
    const QByteArrayView stream(reinterpret_cast<const char*>(data + 1),
                                static_cast<qsizetype>(size - 1));
    OggPageReader reader;
    CommentHeaderCollector collector;
    for (qsizetype at = 0; at < stream.size(); at += piece) {
        reader.feed(stream.sliced(at, std::min(piece, stream.size() - at)));
        while (const auto page = reader.next_page()) {
            for (const CommentPacket& packet : collector.add_page(*page)) {
                if (const auto header = parse_comment_header(packet.data))
                    track_from_comments(*header);
            }
        }
        // The bounds the helper promises whatever the source sends.
        if (reader.buffered_bytes() > OggPageReader::MAX_PAGE_SIZE + piece ||
            collector.stream_count() > CommentHeaderCollector::MAX_STREAMS)
            std::abort();
    }
    return 0;
}
