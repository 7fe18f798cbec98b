#include "helper/ogg_page_reader.h"

#include <QtEndian>

#include <algorithm>
#include <array>

namespace soravel::helper {

namespace {

constexpr quint32 POLYNOMIAL = 0x04c11db7u;

constexpr std::array<quint32, 256> make_crc_table()
{
    std::array<quint32, 256> table{};
    for (quint32 i = 0; i < 256; ++i) {
        quint32 r = i << 24;
        for (int bit = 0; bit < 8; ++bit)
            r = (r & 0x80000000u) ? (r << 1) ^ POLYNOMIAL : (r << 1);
        table[i] = r;
    }
    return table;
}

constexpr std::array<quint32, 256> CRC_TABLE = make_crc_table();

// The product of two remainders modulo the checksum's polynomial (bit 31 is the highest power).
constexpr quint32 multiply(quint32 a, quint32 b)
{
    quint32 product = 0;
    for (int bit = 31; bit >= 0; --bit) {
        product = (product & 0x80000000u) ? (product << 1) ^ POLYNOMIAL : product << 1;
        if ((b >> bit) & 1u)
            product ^= a;
    }
    return product;
}

// x to the power 8n modulo the polynomial, for n below 65536, from two tables of 256: appending n
// zero bytes multiplies a checksum by it.
struct ZeroPowers {
    std::array<quint32, 256> low{};  // n = 0 … 255
    std::array<quint32, 256> high{}; // n = 0, 256, … 255 · 256
};

constexpr ZeroPowers make_zero_powers()
{
    ZeroPowers powers;
    powers.low[0] = 1;
    for (std::size_t i = 1; i < 256; ++i)
        powers.low[i] = multiply(powers.low[i - 1], 0x100u);
    powers.high[0] = 1;
    const quint32 step = multiply(powers.low[255], 0x100u);
    for (std::size_t i = 1; i < 256; ++i)
        powers.high[i] = multiply(powers.high[i - 1], step);
    return powers;
}

constexpr ZeroPowers ZERO_POWERS = make_zero_powers();
constexpr qint64 LARGEST_TABLED_SHIFT = 65535;

const QByteArrayView CAPTURE_PATTERN("OggS", 4);
constexpr qsizetype VERSION_OFFSET = 4;
constexpr qsizetype CRC_OFFSET = 22;
constexpr qsizetype SEGMENT_COUNT_OFFSET = 26;

} // namespace

quint32 ogg_crc32(QByteArrayView data, quint32 crc)
{
    for (const char c : data)
        crc = (crc << 8) ^ CRC_TABLE[((crc >> 24) ^ static_cast<quint8>(c)) & 0xff];
    return crc;
}

quint32 ogg_crc32_shift(quint32 crc, qint64 zeros)
{
    while (zeros > 0) {
        const qint64 n = std::min(zeros, LARGEST_TABLED_SHIFT);
        crc = multiply(crc, multiply(ZERO_POWERS.high[static_cast<std::size_t>(n >> 8)],
                                     ZERO_POWERS.low[static_cast<std::size_t>(n & 0xff)]));
        zeros -= n;
    }
    return crc;
}

void OggPageReader::feed(QByteArrayView bytes)
{
    compact();
    m_buffer.append(bytes);
    Running running = m_running.back();
    for (const char c : bytes) {
        const auto byte = static_cast<quint8>(c);
        running.checksum =
            (running.checksum << 8) ^ CRC_TABLE[((running.checksum >> 24) ^ byte) & 0xff];
        running.sum += byte;
        m_running.push_back(running);
    }
    m_examined += bytes.size();
}

void OggPageReader::compact()
{
    if (m_pos == 0)
        return;
    // Moving what is left only when at least as much has been used up since the last move keeps
    // the moves, over the whole stream, within the bytes fed: a reader that waits on a large
    // candidate while the bytes after it are dribbled in one at a time does not move it each time.
    const qsizetype left = m_buffer.size() - m_pos;
    if (left > m_pos)
        return;
    m_buffer.remove(0, m_pos);
    m_running.erase(m_running.begin(), m_running.begin() + m_pos);
    m_examined += left;
    m_pos = 0;
}

void OggPageReader::reset()
{
    m_buffer.clear();
    m_running.assign(1, Running{});
    m_pos = 0;
    m_at_pattern = false;
    m_page_size = 0;
}

void OggPageReader::skip(qsizetype count)
{
    m_pos += count;
    m_skipped += count;
    m_at_pattern = false;
    m_page_size = 0;
}

bool OggPageReader::checksum_matches(qsizetype page_size) const
{
    const auto at = [this](qsizetype offset) {
        return m_running[static_cast<std::size_t>(m_pos + offset)].checksum;
    };
    // The page's checksum from the running ones at its ends, then with the stored checksum field
    // taken back out, as if it had been zero when the page was checksummed.
    const quint32 page = at(page_size) ^ ogg_crc32_shift(at(0), page_size);
    const QByteArrayView stored(m_buffer.constData() + m_pos + CRC_OFFSET, 4);
    const quint32 computed =
        page ^ ogg_crc32_shift(ogg_crc32(stored), page_size - CRC_OFFSET - stored.size());
    return computed == qFromLittleEndian<quint32>(stored.data());
}

OggPage OggPageReader::take_page(qsizetype page_size)
{
    const auto* header = reinterpret_cast<const uchar*>(m_buffer.constData() + m_pos);
    const qsizetype segments = header[SEGMENT_COUNT_OFFSET];
    const QByteArrayView page(m_buffer.constData() + m_pos, page_size);
    OggPage out;
    out.flags = header[5];
    out.granule_position = qFromLittleEndian<qint64>(header + 6);
    out.serial = qFromLittleEndian<quint32>(header + 14);
    out.sequence = qFromLittleEndian<quint32>(header + 18);
    out.lacing = page.sliced(HEADER_SIZE, segments).toByteArray();
    out.body = page.sliced(HEADER_SIZE + segments).toByteArray();
    m_examined += page_size;
    m_pos += page_size;
    m_at_pattern = false;
    m_page_size = 0;
    return out;
}

std::optional<OggPage> OggPageReader::next_page()
{
    for (;;) {
        if (!m_at_pattern) {
            const qsizetype found = m_buffer.indexOf(CAPTURE_PATTERN, m_pos);
            if (found < 0) {
                m_examined += buffered_bytes();
                // Keep a tail that could be the start of a capture pattern split across reads.
                const qsizetype keep = CAPTURE_PATTERN.size() - 1;
                if (buffered_bytes() > keep)
                    skip(buffered_bytes() - keep);
                return std::nullopt;
            }
            m_examined += found + CAPTURE_PATTERN.size() - m_pos;
            skip(found - m_pos);
            m_at_pattern = true;
        }
        if (m_page_size == 0) {
            if (buffered_bytes() < HEADER_SIZE)
                return std::nullopt;
            const auto* header = reinterpret_cast<const uchar*>(m_buffer.constData() + m_pos);
            m_examined += 2;
            if (header[VERSION_OFFSET] != 0) { // stream structure version
                // The capture pattern cannot overlap itself: the next one starts after it.
                skip(CAPTURE_PATTERN.size());
                continue;
            }
            const qsizetype segments = header[SEGMENT_COUNT_OFFSET];
            const qsizetype header_size = HEADER_SIZE + segments;
            if (buffered_bytes() < header_size)
                return std::nullopt;
            const auto sum_at = [this](qsizetype offset) {
                return m_running[static_cast<std::size_t>(m_pos + offset)].sum;
            };
            m_page_size = header_size + (sum_at(header_size) - sum_at(HEADER_SIZE));
        }
        if (buffered_bytes() < m_page_size)
            return std::nullopt;
        m_examined += 4;
        if (checksum_matches(m_page_size))
            return take_page(m_page_size);
        // A damaged page, or a capture pattern that happened to occur in other data: look for the
        // next one just after it, inside the bytes this one claimed.
        skip(CAPTURE_PATTERN.size());
    }
}

} // namespace soravel::helper
