/*
 * Turns Ogg pages into the announcement of a track. CommentHeaderCollector keeps one entry per
 * followed stream, joins lacing segments into packets and hands out the second packet of a Vorbis
 * or Opus stream; parse_comment_header cuts such a packet into vendor and fields, and
 * track_from_comments picks artists and title from them. Pages have to be added in stream order,
 * because each is checked against the sequence number that the previous page of its stream led to
 * expect.
 */
#include "helper/comment_header.h"

#include <QtEndian>

#include <algorithm>

namespace soravel::helper {

namespace {

const QByteArrayView VORBIS_IDENTIFICATION("\x01vorbis", 7);
const QByteArrayView VORBIS_COMMENT("\x03vorbis", 7);
const QByteArrayView OPUS_HEAD("OpusHead", 8);
const QByteArrayView OPUS_TAGS("OpusTags", 8);

// Bounds-checked little-endian reader over a packet.
class PacketCursor {
public:
    explicit PacketCursor(QByteArrayView data) : m_data(data) {}

    // Reads a 32-bit length and then that many bytes. The result is a view into the packet, not a
    // copy, so it lives only as long as the packet's bytes. A length that does not fit leaves the
    // position behind the length field, so callers have to stop at the first absent result.
    std::optional<QByteArrayView> read_string()
    {
        if (m_data.size() - m_pos < 4)
            return std::nullopt;
        const quint32 length =
            qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(m_data.data() + m_pos));
        m_pos += 4;
        // Compared as unsigned 64-bit numbers, so that a huge length cannot turn negative. With 10
        // bytes left, a length of 10 is accepted and 11 is not.
        if (static_cast<quint64>(length) > static_cast<quint64>(m_data.size() - m_pos))
            return std::nullopt;
        const QByteArrayView out = m_data.sliced(m_pos, length);
        m_pos += length;
        return out;
    }

    std::optional<quint32> read_u32()
    {
        if (m_data.size() - m_pos < 4)
            return std::nullopt;
        const quint32 value =
            qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(m_data.data() + m_pos));
        m_pos += 4;
        return value;
    }

private:
    QByteArrayView m_data;
    qsizetype m_pos = 0;
};

} // namespace

std::optional<CommentHeader> parse_comment_header(QByteArrayView packet)
{
    qsizetype magic = 0;
    if (packet.startsWith(VORBIS_COMMENT))
        magic = VORBIS_COMMENT.size();
    else if (packet.startsWith(OPUS_TAGS))
        magic = OPUS_TAGS.size();
    else
        return std::nullopt;

    PacketCursor cursor(packet.sliced(magic));
    CommentHeader header;
    const auto vendor = cursor.read_string();
    // A packet cut off this early still yields a header, just an empty one; an absent result is
    // kept for packets with the wrong magic.
    if (!vendor)
        return header;
    header.vendor = decode_broadcast_text(*vendor);
    const auto count = cursor.read_u32();
    if (!count)
        return header;
    // The count comes from the sender; the loop ends with the packet's bytes in any case.
    for (quint32 i = 0; i < *count; ++i) {
        const auto entry = cursor.read_string();
        if (!entry)
            break;
        // The first "=" separates name and value, so "TITLE=A=B" gives the value "A=B". Position 0
        // means an empty name and -1 no "=" at all; both are skipped without ending the loop.
        const qsizetype equals = entry->indexOf('=');
        if (equals <= 0)
            continue;
        header.fields.append({QString::fromLatin1(entry->first(equals)).toUpper(),
                              decode_broadcast_text(entry->sliced(equals + 1))});
    }
    return header;
}

std::optional<TrackInfo> track_from_comments(const CommentHeader& header)
{
    static const QString ARTIST = QStringLiteral("ARTIST");
    static const QString TITLE = QStringLiteral("TITLE");
    QStringList artists;
    QString title;
    for (const CommentField& field : header.fields) {
        const QString value = clean_field(field.value);
        if (value.isEmpty())
            continue;
        // Artists "A", "B", "A" become "A, B". A repeated artist falls through to the title test,
        // which its name cannot pass.
        if (field.name == ARTIST && !artists.contains(value))
            artists.append(value);
        else if (field.name == TITLE && title.isEmpty())
            title = value;
    }
    return make_track(artists.join(QStringLiteral(", ")), title);
}

QList<CommentPacket> CommentHeaderCollector::add_page(const OggPage& page)
{
    QList<CommentPacket> out;
    if (page.is_first()) {
        // A new logical stream; a sender that reuses a serial for the next track of a chain
        // starts that stream afresh.
        std::erase_if(m_streams, [&](const Stream& s) { return s.serial == page.serial; });
        // Entries stand in the order their streams began, so the front one is the oldest. An entry
        // with the same serial is already gone by now, so a restarted stream does not push out
        // another one needlessly.
        if (m_streams.size() >= MAX_STREAMS)
            m_streams.erase(m_streams.begin());
        // The expected sequence number starts as this page's own, so the check below passes for
        // it.
        m_streams.push_back(
            Stream{page.serial, Stage::Identification, page.sequence, {}, false, false});
    }
    const auto it = std::find_if(m_streams.begin(), m_streams.end(),
                                 [&](const Stream& s) { return s.serial == page.serial; });
    if (it == m_streams.end())
        return out; // a stream whose beginning was not seen
    Stream& stream = *it;

    if (stream.stage != Stage::Done) {
        // The second test catches a page that disagrees about an open packet: one left unfinished
        // must be continued here, and a page may not continue a packet that was never begun.
        if (page.sequence != stream.next_sequence || stream.in_packet != page.is_continued()) {
            // A page went missing, and with it a piece of the headers: this stream has nothing
            // reliable left to say; the next track's stream brings its own headers.
            stream.stage = Stage::Done;
            stream.packet = QByteArray();
            stream.in_packet = false;
        }
        stream.next_sequence = page.sequence + 1;
    }
    if (stream.stage != Stage::Done) {
        qsizetype offset = 0;
        for (const char lace : page.lacing) {
            // A plain char may be signed; going through quint8 keeps a lacing value of 255 from
            // becoming -1.
            const qsizetype length = static_cast<quint8>(lace);
            const QByteArrayView segment(page.body.constData() + offset, length);
            offset += length;
            // A value below 255 ends a packet. A packet of 600 bytes has the values 255, 255, 90;
            // one of exactly 510 needs a closing 0.
            const bool ends_packet = length < 255;
            const qsizetype room = MAX_PACKET_BYTES - stream.packet.size();
            // Bytes beyond the limit are dropped, but the walk goes on, as the packet's end must
            // still be found.
            if (length > room)
                stream.truncated = true;
            stream.packet.append(segment.first(std::min(length, room)));
            stream.in_packet = true;
            if (ends_packet) {
                finish_packet(stream, out);
                // The segments after the comment packet are not needed.
                if (stream.stage == Stage::Done)
                    break;
            }
        }
    }
    if (page.is_last())
        m_streams.erase(it);
    return out;
}

void CommentHeaderCollector::finish_packet(Stream& stream, QList<CommentPacket>& out)
{
    if (stream.stage == Stage::Identification) {
        // An identification packet that outgrew the limit counts as unknown, and its stream is
        // then ignored.
        const bool known = !stream.truncated && (stream.packet.startsWith(VORBIS_IDENTIFICATION) ||
                                                 stream.packet.startsWith(OPUS_HEAD));
        stream.stage = known ? Stage::Comment : Stage::Done;
    } else if (stream.stage == Stage::Comment) {
        out.append({stream.serial, stream.packet, stream.truncated});
        stream.stage = Stage::Done;
    }
    // Runs for both kinds of packet, so the next one starts with an empty buffer and clear flags.
    stream.packet = QByteArray();
    stream.in_packet = false;
    stream.truncated = false;
}

void CommentHeaderCollector::reset()
{
    m_streams.clear();
}

qsizetype CommentHeaderCollector::buffered_bytes() const
{
    qsizetype total = 0;
    for (const Stream& s : m_streams)
        total += s.packet.size();
    return total;
}

} // namespace soravel::helper
