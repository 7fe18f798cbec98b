// The source stream the helper reads: Ogg pages cut out of bytes that arrive in arbitrary pieces,
// the comment packets assembled from them and the track they announce. The first byte sets the
// piece size, so the fuzzer also explores where TCP splits pages; the pages must be the same as
// when the whole stream arrives at once.
#include "fuzz_support.h"

#include "helper/comment_header.h"
#include "helper/ogg_page_reader.h"

#include <cstdio>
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
    QList<QByteArray> whole_pages;
    {
        OggPageReader whole;
        whole.feed(stream);
        while (const auto page = whole.next_page())
            whole_pages << page->lacing + page->body;
    }

    OggPageReader reader;
    CommentHeaderCollector collector;
    QList<QByteArray> pieced_pages;
    for (qsizetype at = 0; at < stream.size(); at += piece) {
        reader.feed(stream.sliced(at, std::min(piece, stream.size() - at)));
        while (const auto page = reader.next_page()) {
            pieced_pages << page->lacing + page->body;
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
    if (pieced_pages != whole_pages) {
        std::fprintf(stderr, "%lld pages in pieces of %lld bytes, %lld at once\n",
                     static_cast<long long>(pieced_pages.size()), static_cast<long long>(piece),
                     static_cast<long long>(whole_pages.size()));
        std::abort();
    }
    return 0;
}
