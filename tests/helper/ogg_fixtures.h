#pragma once

// Hand-built Ogg Vorbis / Opus streams as a broadcasting encoder lays them out: identification
// packet alone on the first page, comment and setup headers on the next pages, then audio. The page
// checksum is computed here bit by bit, independently of the helper's table-driven one.

#include <QByteArray>
#include <QList>
#include <QtEndian>

#include <algorithm>
#include <utility>

namespace ogg_fixtures {

inline quint32 bitwise_crc(QByteArrayView data)
{
    quint32 crc = 0;
    for (const char c : data) {
        crc ^= static_cast<quint32>(static_cast<quint8>(c)) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }
    return crc;
}

inline void append_u32(QByteArray& out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

inline QByteArray page(quint8 flags, quint32 serial, quint32 sequence, const QByteArray& lacing,
                       const QByteArray& body, qint64 granule = 0)
{
    QByteArray out("OggS", 4);
    out.append('\0');
    out.append(static_cast<char>(flags));
    char granule_bytes[8];
    qToLittleEndian(granule, granule_bytes);
    out.append(granule_bytes, 8);
    append_u32(out, serial);
    append_u32(out, sequence);
    append_u32(out, 0); // checksum, filled below
    out.append(static_cast<char>(lacing.size()));
    out.append(lacing);
    out.append(body);
    qToLittleEndian(bitwise_crc(out), out.data() + 22);
    return out;
}

// Lays the packets out into pages of at most `segments_per_page` lacing values; the first packet
// gets a page of its own (beginning of stream), a packet may run on over pages, the last page
// ends the stream.
inline QList<QByteArray> stream_pages(quint32 serial, const QList<QByteArray>& packets,
                                      int segments_per_page = 255)
{
    QList<QByteArray> out;
    quint32 sequence = 0;
    QByteArray lacing, body;
    bool continued = false;
    auto flush = [&](bool last) {
        quint8 flags = 0;
        if (sequence == 0)
            flags |= 0x02;
        if (continued)
            flags |= 0x01;
        if (last)
            flags |= 0x04;
        const qint64 granule = 1000 * static_cast<qint64>(sequence);
        out.append(page(flags, serial, sequence++, lacing, body, granule));
        lacing.clear();
        body.clear();
    };
    for (qsizetype p = 0; p < packets.size(); ++p) {
        const QByteArray& packet = packets[p];
        const bool last_packet = p == packets.size() - 1;
        qsizetype pos = 0;
        for (;;) {
            const qsizetype length = std::min<qsizetype>(255, packet.size() - pos);
            lacing.append(static_cast<char>(length));
            body.append(packet.mid(pos, length));
            pos += length;
            const bool packet_done = length < 255;
            if (lacing.size() == segments_per_page) {
                flush(packet_done && last_packet);
                continued = !packet_done;
            }
            if (packet_done)
                break;
        }
        if (!lacing.isEmpty() && (p == 0 || last_packet)) {
            flush(last_packet);
            continued = false;
        }
    }
    return out;
}

inline QByteArray stream(quint32 serial, const QList<QByteArray>& packets,
                         int segments_per_page = 255)
{
    return stream_pages(serial, packets, segments_per_page).join();
}

inline QByteArray vorbis_identification(quint32 rate = 11025, quint32 bitrate = 32000)
{
    QByteArray out("\x01vorbis", 7);
    append_u32(out, 0); // version
    out.append('\x01'); // channels
    append_u32(out, rate);
    append_u32(out, 0);
    append_u32(out, bitrate);
    append_u32(out, 0);
    out.append('\xb8'); // block sizes
    out.append('\x01'); // framing
    return out;
}

inline QByteArray comment_body(const QByteArray& vendor, const QList<QByteArray>& entries)
{
    QByteArray out;
    append_u32(out, static_cast<quint32>(vendor.size()));
    out += vendor;
    append_u32(out, static_cast<quint32>(entries.size()));
    for (const QByteArray& entry : entries) {
        append_u32(out, static_cast<quint32>(entry.size()));
        out += entry;
    }
    return out;
}

inline QByteArray vorbis_comment(const QList<QByteArray>& entries,
                                 const QByteArray& vendor = "Xiph.Org libVorbis I 20200704")
{
    return QByteArray("\x03vorbis", 7) + comment_body(vendor, entries) + '\x01';
}

inline QByteArray vorbis_setup()
{
    return QByteArray("\x05vorbis", 7) + QByteArray(300, '\x42');
}

inline QByteArray opus_head()
{
    QByteArray out("OpusHead", 8);
    out.append('\x01');
    out.append('\x02');
    out.append(QByteArray(10, '\0'));
    return out;
}

inline QByteArray opus_tags(const QList<QByteArray>& entries)
{
    return QByteArray("OpusTags", 8) + comment_body("libopus 1.3", entries);
}

// The packets of one track of a chained Vorbis broadcast: headers and a few dummy audio packets.
inline QList<QByteArray> vorbis_packets(const QList<QByteArray>& comments)
{
    QList<QByteArray> packets{vorbis_identification(), vorbis_comment(comments), vorbis_setup()};
    for (int i = 0; i < 6; ++i)
        packets.append(QByteArray(180 + 37 * i, static_cast<char>(i)));
    return packets;
}

inline QByteArray vorbis_track(quint32 serial, const QList<QByteArray>& comments,
                               int segments_per_page = 255)
{
    return stream(serial, vorbis_packets(comments), segments_per_page);
}

inline QByteArray vorbis_track(quint32 serial, const QByteArray& artist, const QByteArray& title)
{
    return vorbis_track(serial, {"ENCODER=Traktor", "ARTIST=" + artist, "TITLE=" + title});
}

} // namespace ogg_fixtures
