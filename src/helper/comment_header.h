#pragma once

#include "helper/ogg_page_reader.h"
#include "helper/track_info.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace soravel::helper {

// One "NAME=value" entry of a Vorbis comment header or of Opus tags.
struct CommentField {
    QString name; // upper case: names are compared without regard to ASCII case
    QString value;

    bool operator==(const CommentField&) const = default;
};

struct CommentHeader {
    QString vendor;
    QList<CommentField> fields;
};

// Reads a Vorbis comment header ("\x03vorbis") or Opus tags ("OpusTags"). Entries that lie beyond
// the end of the packet (a truncated packet) are left out, as are entries without "="; absent when
// the packet is neither kind.
std::optional<CommentHeader> parse_comment_header(QByteArrayView packet);

// The announcement a comment header makes: every distinct ARTIST joined by ", " and the first
// TITLE; absent when it names neither (an encoder-only header).
std::optional<TrackInfo> track_from_comments(const CommentHeader& header);

// The comment packet of one logical stream, whole or cut at the packet size limit.
struct CommentPacket {
    quint32 serial = 0;
    QByteArray data;
    bool truncated = false;
};

// Follows the logical streams of a (chained, possibly multiplexed) Ogg stream page by page and
// assembles the one packet of each that matters here: the second packet of a Vorbis or Opus
// stream, which carries its comments. Audio packets are never assembled, a packet is kept only up
// to MAX_PACKET_BYTES and at most MAX_STREAMS streams are followed at once, so memory stays bounded
// whatever the source sends. A stream that loses a page of its headers is given up: the next
// track's stream brings headers of its own.
class CommentHeaderCollector {
public:
    static constexpr qsizetype MAX_PACKET_BYTES = 1024 * 1024;
    static constexpr std::size_t MAX_STREAMS = 16;

    // The comment packets this page completes (usually none).
    QList<CommentPacket> add_page(const OggPage& page);
    void reset();

    qsizetype buffered_bytes() const;
    std::size_t stream_count() const { return m_streams.size(); }

private:
    enum class Stage { Identification, Comment, Done };

    struct Stream {
        quint32 serial = 0;
        Stage stage = Stage::Identification;
        quint32 next_sequence = 0;
        QByteArray packet;
        bool in_packet = false;
        bool truncated = false;
    };

    void finish_packet(Stream& stream, QList<CommentPacket>& out);

    std::vector<Stream> m_streams;
};

} // namespace soravel::helper
