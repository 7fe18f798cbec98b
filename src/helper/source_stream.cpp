/*
 * Passes a source's bytes through two stages that keep unfinished data between calls: the page
 * reader cuts out pages, and the collector gathers comment packets from them.
 */
#include "helper/source_stream.h"

#include <algorithm>

namespace soravel::helper {

QList<TrackInfo> SourceStream::feed(QByteArrayView bytes)
{
    // Pages are taken out after every slice, so a large write never sits whole in the buffer.
    constexpr qsizetype SLICE = 64 * 1024;
    QList<TrackInfo> out;
    for (qsizetype pos = 0; pos < bytes.size(); pos += SLICE) {
        m_pages.feed(bytes.sliced(pos, std::min(SLICE, bytes.size() - pos)));
        while (const auto page = m_pages.next_page()) {
            for (const CommentPacket& packet : m_comments.add_page(*page)) {
                const auto header = parse_comment_header(packet.data);
                // A packet that does not parse is passed over; later ones still count.
                if (!header)
                    continue;
                if (const auto track = track_from_comments(*header))
                    out.append(*track);
            }
        }
    }
    return out;
}

void SourceStream::reset()
{
    // Both go together, or leftovers of the old stream would mix with the new one.
    m_pages.reset();
    m_comments.reset();
}

qsizetype SourceStream::buffered_bytes() const
{
    return m_pages.buffered_bytes() + m_comments.buffered_bytes();
}

} // namespace soravel::helper
