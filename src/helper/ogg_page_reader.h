#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>
#include <vector>

namespace soravel::helper {

// Ogg's page checksum: CRC-32 with polynomial 0x04c11db7, no reflection, initial value and final
// xor 0, computed over the whole page with its checksum field zeroed.
quint32 ogg_crc32(QByteArrayView data, quint32 crc = 0);

// The checksum of the data whose checksum is `crc`, followed by `zeros` zero bytes; computed
// without going over them. With it the checksum of any stretch of a stream follows from the
// running checksums at its two ends.
quint32 ogg_crc32_shift(quint32 crc, qint64 zeros);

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
//
// Whoever can reach the port decides what arrives, so the work stays in proportion to the bytes
// fed whatever they hold: every byte enters a running checksum and a running sum once, and a
// candidate page is checked from those at its two ends, never by reading it again. A stream full
// of capture patterns that each claim the largest page costs no more than random bytes do.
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
    // The reader's work so far, in bytes: searched for a capture pattern, taken into the running
    // checksum, read from a candidate's header, moved to the front of the buffer or copied into a
    // page.
    qint64 examined_bytes() const { return m_examined; }

private:
    // Running values over the buffer: at index i, those of the bytes before position i.
    struct Running {
        quint32 checksum = 0;
        quint32 sum = 0; // byte values added up, modulo 2^32; differences give a lacing total
    };

    void skip(qsizetype count);
    void compact();
    bool checksum_matches(qsizetype page_size) const;
    OggPage take_page(qsizetype page_size);

    QByteArray m_buffer;
    std::vector<Running> m_running{Running{}}; // one more entry than the buffer has bytes
    qsizetype m_pos = 0;
    bool m_at_pattern = false; // a capture pattern starts at m_pos
    qsizetype m_page_size = 0; // the size its header claims, 0 until the header is complete
    qint64 m_skipped = 0;
    qint64 m_examined = 0;
};

} // namespace soravel::helper
