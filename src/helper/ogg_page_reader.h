#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace soravel::helper {

// Ogg's page checksum: CRC-32 with polynomial 0x04c11db7, no reflection, initial value and final
// xor 0, computed over the whole page with its checksum field zeroed.
quint32 ogg_crc32(QByteArrayView data, quint32 crc = 0);

// One checked Ogg page.
struct OggPage {
    static constexpr quint8 CONTINUED = 0x01;
    static constexpr quint8 FIRST = 0x02;
    static constexpr quint8 LAST = 0x04;

    quint8 flags = 0;
    qint64 granule_position = 0;
    quint32 serial = 0;
    quint32 sequence = 0;
    QByteArray lacing; // segment table: one length per segment, a value below 255 ends a packet
    QByteArray body;

    bool is_continued() const { return flags & CONTINUED; }
    bool is_first() const { return flags & FIRST; }
    bool is_last() const { return flags & LAST; }
};

// Cuts a byte stream that arrives in arbitrary pieces into checked Ogg pages. Bytes that do not
// belong to a page with a valid checksum are skipped up to the next capture pattern "OggS", so the
// reader finds its feet again after garbage, a truncated page or a damaged one. It never holds more
// than one largest possible page beyond what it was last fed.
class OggPageReader {
public:
    static constexpr qsizetype HEADER_SIZE = 27;
    static constexpr qsizetype MAX_PAGE_SIZE = HEADER_SIZE + 255 + 255 * 255;

    void feed(QByteArrayView bytes);
    // The next complete page, or absent until more bytes are fed.
    std::optional<OggPage> next_page();
    void reset();

    qsizetype buffered_bytes() const { return m_buffer.size() - m_pos; }
    // Bytes thrown away while looking for a valid page, for diagnostics.
    qint64 skipped_bytes() const { return m_skipped; }

private:
    void skip(qsizetype count);

    QByteArray m_buffer;
    qsizetype m_pos = 0;
    qint64 m_skipped = 0;
};

} // namespace soravel::helper
