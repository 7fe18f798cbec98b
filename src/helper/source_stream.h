#pragma once

#include "helper/comment_header.h"
#include "helper/ogg_page_reader.h"
#include "helper/track_info.h"

#include <QByteArrayView>
#include <QList>

namespace soravel::helper {

// Reads the Ogg body a source client sends, in whatever pieces it arrives, and announces the
// track named by the comment header of each logical stream, in stream order. Pure: bytes in,
// announcements out; one instance per source connection.
class SourceStream {
public:
    QList<TrackInfo> feed(QByteArrayView bytes);
    void reset();

    // Bytes held between calls: a partial page and the comment packets being assembled.
    qsizetype buffered_bytes() const;
    qint64 skipped_bytes() const { return m_pages.skipped_bytes(); }

private:
    OggPageReader m_pages;
    CommentHeaderCollector m_comments;
};

} // namespace soravel::helper
