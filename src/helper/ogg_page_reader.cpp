#include "helper/ogg_page_reader.h"

#include <QtEndian>

#include <array>

namespace soravel::helper {

namespace {

constexpr std::array<quint32, 256> make_crc_table()
{
    std::array<quint32, 256> table{};
    for (quint32 i = 0; i < 256; ++i) {
        quint32 r = i << 24;
        for (int bit = 0; bit < 8; ++bit)
            r = (r & 0x80000000u) ? (r << 1) ^ 0x04c11db7u : (r << 1);
        table[i] = r;
    }
    return table;
}

constexpr std::array<quint32, 256> CRC_TABLE = make_crc_table();

const QByteArrayView CAPTURE_PATTERN("OggS", 4);
constexpr qsizetype CRC_OFFSET = 22;
constexpr qsizetype SEGMENT_COUNT_OFFSET = 26;

} // namespace

quint32 ogg_crc32(QByteArrayView data, quint32 crc)
{
    for (const char c : data)
        crc = (crc << 8) ^ CRC_TABLE[((crc >> 24) ^ static_cast<quint8>(c)) & 0xff];
    return crc;
}

void OggPageReader::feed(QByteArrayView bytes)
{
    if (m_pos > 0) {
        m_buffer.remove(0, m_pos);
        m_pos = 0;
    }
    m_buffer.append(bytes);
}

void OggPageReader::reset()
{
    m_buffer.clear();
    m_pos = 0;
}

void OggPageReader::skip(qsizetype count)
{
    m_pos += count;
    m_skipped += count;
}

std::optional<OggPage> OggPageReader::next_page()
{
    for (;;) {
        const qsizetype found = m_buffer.indexOf(CAPTURE_PATTERN, m_pos);
        if (found < 0) {
            // Keep a tail that could be the start of a capture pattern split across reads.
            const qsizetype keep = CAPTURE_PATTERN.size() - 1;
            if (buffered_bytes() > keep)
                skip(buffered_bytes() - keep);
            return std::nullopt;
        }
        skip(found - m_pos);
        if (buffered_bytes() < HEADER_SIZE)
            return std::nullopt;

        const auto* header = reinterpret_cast<const uchar*>(m_buffer.constData() + m_pos);
        if (header[4] != 0) { // stream structure version
            skip(1);
            continue;
        }
        const qsizetype segments = header[SEGMENT_COUNT_OFFSET];
        const qsizetype header_size = HEADER_SIZE + segments;
        if (buffered_bytes() < header_size)
            return std::nullopt;
        qsizetype body_size = 0;
        for (qsizetype i = 0; i < segments; ++i)
            body_size += header[HEADER_SIZE + i];
        const qsizetype page_size = header_size + body_size;
        if (buffered_bytes() < page_size)
            return std::nullopt;

        const QByteArrayView page(m_buffer.constData() + m_pos, page_size);
        static const char ZEROS[4] = {0, 0, 0, 0};
        quint32 crc = ogg_crc32(page.first(CRC_OFFSET));
        crc = ogg_crc32(QByteArrayView(ZEROS, 4), crc);
        crc = ogg_crc32(page.sliced(CRC_OFFSET + 4), crc);
        if (crc != qFromLittleEndian<quint32>(header + CRC_OFFSET)) {
            // A damaged page, or a capture pattern that happened to occur in other data: look for
            // the next one just after it.
            skip(1);
            continue;
        }

        OggPage out;
        out.flags = header[5];
        out.granule_position = qFromLittleEndian<qint64>(header + 6);
        out.serial = qFromLittleEndian<quint32>(header + 14);
        out.sequence = qFromLittleEndian<quint32>(header + 18);
        out.lacing = page.sliced(HEADER_SIZE, segments).toByteArray();
        out.body = page.sliced(header_size).toByteArray();
        m_pos += page_size;
        return out;
    }
}

} // namespace soravel::helper
