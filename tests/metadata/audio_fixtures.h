#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>

// Tiny untagged audio files built byte by byte, so that tag tests need no generator program and
// no downloaded samples. Each is a valid stream of a fraction of a second of silence; tests add
// tags and pictures to them with TagLib.
namespace audio_fixtures {

inline void put_le(QByteArray& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xff));
}

inline void put_be(QByteArray& out, std::uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xff));
}

// 100 samples of 16-bit mono PCM at 44.1 kHz.
inline QByteArray wav_bytes()
{
    constexpr int SAMPLES = 100;
    QByteArray out("RIFF");
    put_le(out, 36 + SAMPLES * 2, 4);
    out.append("WAVEfmt ");
    put_le(out, 16, 4);
    put_le(out, 1, 2);         // PCM
    put_le(out, 1, 2);         // channels
    put_le(out, 44100, 4);     // sample rate
    put_le(out, 44100 * 2, 4); // byte rate
    put_le(out, 2, 2);         // block align
    put_le(out, 16, 2);        // bits per sample
    out.append("data");
    put_le(out, SAMPLES * 2, 4);
    out.append(QByteArray(SAMPLES * 2, '\0'));
    return out;
}

// The same silence as AIFF (big-endian, 80-bit extended sample rate).
inline QByteArray aiff_bytes()
{
    constexpr int SAMPLES = 100;
    QByteArray body("AIFFCOMM");
    put_be(body, 18, 4);
    put_be(body, 1, 2);       // channels
    put_be(body, SAMPLES, 4); // sample frames
    put_be(body, 16, 2);      // bits per sample
    put_be(body, 0x400E, 2);  // 44100 as an 80-bit extended float
    put_be(body, 0xAC44000000000000ULL, 8);
    body.append("SSND");
    put_be(body, 8 + SAMPLES * 2, 4);
    put_be(body, 0, 4); // offset
    put_be(body, 0, 4); // block size
    body.append(QByteArray(SAMPLES * 2, '\0'));
    QByteArray out("FORM");
    put_be(out, static_cast<std::uint64_t>(body.size()), 4);
    return out + body;
}

// MPEG-1 Layer III frames at 128 kbit/s, 44.1 kHz, mono: all-zero side information and main data
// decode to silence.
inline QByteArray mp3_bytes(int frames = 8)
{
    constexpr int FRAME_LENGTH = 144 * 128000 / 44100; // 417 bytes without padding
    QByteArray frame(FRAME_LENGTH, '\0');
    frame[0] = static_cast<char>(0xFF);
    frame[1] = static_cast<char>(0xFB); // MPEG-1, Layer III, no CRC
    frame[2] = static_cast<char>(0x90); // 128 kbit/s, 44.1 kHz, no padding
    frame[3] = static_cast<char>(0xC4); // mono, original
    return frame.repeated(frames);
}

inline std::uint8_t flac_crc8(const QByteArray& data)
{
    std::uint8_t crc = 0;
    for (const char c : data) {
        crc ^= static_cast<std::uint8_t>(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint8_t>((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

inline std::uint16_t flac_crc16(const QByteArray& data)
{
    std::uint16_t crc = 0;
    for (const char c : data) {
        crc ^= static_cast<std::uint16_t>(static_cast<std::uint8_t>(c) << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x8005 : crc << 1);
    }
    return crc;
}

// STREAMINFO and one frame of 4096 silent 16-bit mono samples (one constant subframe).
inline QByteArray flac_bytes()
{
    constexpr std::uint64_t BLOCK = 4096;
    QByteArray out("fLaC");
    out.append(static_cast<char>(0x80)); // last metadata block, STREAMINFO
    put_be(out, 34, 3);
    put_be(out, BLOCK, 2); // min block size
    put_be(out, BLOCK, 2); // max block size
    put_be(out, 0, 3);     // min frame size unknown
    put_be(out, 0, 3);     // max frame size unknown
    // sample rate (20 bits), channels - 1 (3), bits per sample - 1 (5), total samples (36)
    put_be(out, (44100ULL << 44) | (0ULL << 41) | (15ULL << 36) | BLOCK, 8);
    out.append(QByteArray(16, '\0')); // MD5 unknown

    QByteArray frame;
    frame.append(static_cast<char>(0xFF));
    frame.append(static_cast<char>(0xF8)); // sync, fixed block size
    frame.append(static_cast<char>(0xC9)); // 4096 samples, 44.1 kHz
    frame.append(static_cast<char>(0x08)); // mono, 16 bits
    frame.append('\0');                    // frame number 0
    frame.append(static_cast<char>(flac_crc8(frame)));
    frame.append('\0');                // constant subframe
    frame.append(QByteArray(2, '\0')); // its 16-bit value
    put_be(frame, flac_crc16(frame), 2);
    return out + frame;
}

inline QByteArray mp4_atom(const char* type, const QByteArray& payload)
{
    QByteArray out;
    put_be(out, static_cast<std::uint64_t>(8 + payload.size()), 4);
    return out + QByteArray(type, 4) + payload;
}

// An MPEG-4 audio container with its movie header and an empty media data atom.
inline QByteArray m4a_bytes()
{
    QByteArray ftyp("M4A ");
    put_be(ftyp, 0, 4);
    ftyp.append("M4A isom");

    QByteArray mvhd;
    put_be(mvhd, 0, 4);          // version, flags
    put_be(mvhd, 0, 4);          // creation time
    put_be(mvhd, 0, 4);          // modification time
    put_be(mvhd, 1000, 4);       // time scale
    put_be(mvhd, 0, 4);          // duration
    put_be(mvhd, 0x00010000, 4); // rate 1.0
    put_be(mvhd, 0x0100, 2);     // volume 1.0
    mvhd.append(QByteArray(10, '\0'));
    for (const std::uint32_t m : {0x00010000u, 0u, 0u, 0u, 0x00010000u, 0u, 0u, 0u, 0x40000000u})
        put_be(mvhd, m, 4); // identity matrix
    mvhd.append(QByteArray(24, '\0'));
    put_be(mvhd, 1, 4); // next track id

    return mp4_atom("ftyp", ftyp) + mp4_atom("moov", mp4_atom("mvhd", mvhd)) +
           mp4_atom("mdat", QByteArray(8, '\0'));
}

inline std::uint32_t ogg_crc(const QByteArray& data)
{
    std::uint32_t crc = 0;
    for (const char c : data) {
        crc ^= static_cast<std::uint32_t>(static_cast<std::uint8_t>(c)) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

// One Ogg page holding one whole packet (shorter than 255 bytes times 255).
inline QByteArray ogg_page(const QByteArray& packet, int flags, std::uint64_t granule,
                           std::uint32_t sequence)
{
    QByteArray page("OggS");
    page.append('\0'); // version
    page.append(static_cast<char>(flags));
    put_le(page, granule, 8);
    put_le(page, 0x50524F56, 4); // stream serial number
    put_le(page, sequence, 4);
    put_le(page, 0, 4); // checksum, filled in below
    const int lacing_values = static_cast<int>(packet.size() / 255 + 1);
    page.append(static_cast<char>(lacing_values));
    for (int i = 0; i < lacing_values - 1; ++i)
        page.append(static_cast<char>(0xFF));
    page.append(static_cast<char>(packet.size() % 255));
    page.append(packet);
    const std::uint32_t crc = ogg_crc(page);
    for (int i = 0; i < 4; ++i)
        page[22 + i] = static_cast<char>((crc >> (8 * i)) & 0xff);
    return page;
}

// An Ogg Opus stream: identification header, comment header with the given "KEY=value" comments,
// and one 20 ms packet of silence (a code-0 packet with an empty frame).
inline QByteArray opus_bytes(const QStringList& comments = {})
{
    QByteArray head("OpusHead");
    head.append('\x01');  // version
    head.append('\x01');  // channels
    put_le(head, 312, 2); // pre-skip
    put_le(head, 48000, 4);
    put_le(head, 0, 2); // output gain
    head.append('\0');  // channel mapping family

    QByteArray tags("OpusTags");
    const QByteArray vendor("soravel tests");
    put_le(tags, static_cast<std::uint64_t>(vendor.size()), 4);
    tags.append(vendor);
    put_le(tags, static_cast<std::uint64_t>(comments.size()), 4);
    for (const QString& comment : comments) {
        const QByteArray utf8 = comment.toUtf8();
        put_le(tags, static_cast<std::uint64_t>(utf8.size()), 4);
        tags.append(utf8);
    }

    const QByteArray audio(1, static_cast<char>(0xF8)); // CELT fullband 20 ms, mono, one frame
    return ogg_page(head, 0x02, 0, 0) + ogg_page(tags, 0x00, 0, 1) + ogg_page(audio, 0x04, 960, 2);
}

inline bool write_file(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

} // namespace audio_fixtures
