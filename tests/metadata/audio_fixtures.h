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

// Byte i of a value; a field wider than the value (a run of zero bytes) is zero past the eighth.
inline char byte_of(std::uint64_t value, int i)
{
    return i < 8 ? static_cast<char>((value >> (8 * i)) & 0xff) : '\0';
}

inline void put_le(QByteArray& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(byte_of(value, i));
}

inline void put_be(QByteArray& out, std::uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.append(byte_of(value, i));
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

// The AIFF silence with its compressed-format header: an AIFC file of uncompressed samples.
inline QByteArray aifc_bytes()
{
    constexpr int SAMPLES = 100;
    QByteArray body("AIFCFVER");
    put_be(body, 4, 4);
    put_be(body, 0xA2805140, 4); // AIFC version 1
    body.append("COMM");
    put_be(body, 24, 4);
    put_be(body, 1, 2);       // channels
    put_be(body, SAMPLES, 4); // sample frames
    put_be(body, 16, 2);      // bits per sample
    put_be(body, 0x400E, 2);  // 44100 as an 80-bit extended float
    put_be(body, 0xAC44000000000000ULL, 8);
    body.append("NONE");
    body.append(QByteArray(2, '\0')); // empty compression name, padded to even
    body.append("SSND");
    put_be(body, 8 + SAMPLES * 2, 4);
    put_be(body, 0, 4); // offset
    put_be(body, 0, 4); // block size
    body.append(QByteArray(SAMPLES * 2, '\0'));
    QByteArray out("FORM");
    put_be(out, static_cast<std::uint64_t>(body.size()), 4);
    return out + body;
}

// The next three are the format's header with no audio after it: TagLib reads and writes their
// APE tags without looking at the audio, which is all the tag tests need.

// A WavPack block header of a block without samples.
inline QByteArray wavpack_bytes()
{
    QByteArray out("wvpk");
    put_le(out, 24, 4);     // block size after these 8 bytes
    put_le(out, 0x410, 2);  // stream version
    put_le(out, 0, 2);      // track and index numbers
    put_le(out, 0, 4);      // total samples
    put_le(out, 0, 4);      // block index
    put_le(out, 0, 4);      // block samples
    put_le(out, 0x0001, 4); // 16-bit mono
    put_le(out, 0, 4);      // CRC
    return out;
}

// A Musepack SV8 stream header packet and the stream end packet.
inline QByteArray musepack_bytes()
{
    QByteArray out("MPCKSH");
    out.append(static_cast<char>(12)); // packet size, key and size byte included
    put_be(out, 0, 4);                 // CRC
    out.append('\x08');                // stream version
    out.append('\0');                  // sample count
    out.append('\0');                  // beginning silence
    out.append('\0');                  // 44.1 kHz, band width
    out.append('\0');                  // one channel, no mid-side, one frame per packet
    out.append("SE");
    out.append('\x03');
    return out;
}

// A Monkey's Audio descriptor and header of a stream without frames.
inline QByteArray monkeys_audio_bytes()
{
    QByteArray out("MAC ");
    put_le(out, 3990, 2); // version
    put_le(out, 0, 2);
    put_le(out, 52, 4);    // descriptor bytes
    put_le(out, 24, 4);    // header bytes
    put_le(out, 0, 4 * 5); // seek table, header data, frame data (low, high), terminating data
    out.append(QByteArray(16, '\0')); // MD5
    put_le(out, 2000, 2);             // compression level
    put_le(out, 0, 2);                // flags
    put_le(out, 73728, 4);            // blocks per frame
    put_le(out, 0, 4);                // final frame blocks
    put_le(out, 0, 4);                // total frames
    put_le(out, 16, 2);               // bits per sample
    put_le(out, 1, 2);                // channels
    put_le(out, 44100, 4);            // sample rate
    return out;
}

inline QByteArray asf_object(const std::array<std::uint8_t, 16>& guid, const QByteArray& data)
{
    QByteArray out(reinterpret_cast<const char*>(guid.data()), 16);
    put_le(out, 24 + static_cast<std::uint64_t>(data.size()), 8);
    return out + data;
}

// An ASF (WMA) header with its file and audio stream properties, and an empty data object.
inline QByteArray wma_bytes()
{
    constexpr std::array<std::uint8_t, 16> HEADER = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66,
                                                     0xCF, 0x11, 0xA6, 0xD9, 0x00, 0xAA,
                                                     0x00, 0x62, 0xCE, 0x6C};
    constexpr std::array<std::uint8_t, 16> FILE_PROPERTIES = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9,
                                                              0xCF, 0x11, 0x8E, 0xE4, 0x00, 0xC0,
                                                              0x0C, 0x20, 0x53, 0x65};
    constexpr std::array<std::uint8_t, 16> STREAM_PROPERTIES = {0x91, 0x07, 0xDC, 0xB7, 0xB7, 0xA9,
                                                                0xCF, 0x11, 0x8E, 0xE6, 0x00, 0xC0,
                                                                0x0C, 0x20, 0x53, 0x65};
    constexpr std::array<std::uint8_t, 16> AUDIO_MEDIA = {0x40, 0x9E, 0x69, 0xF8, 0x4D, 0x5B,
                                                          0xCF, 0x11, 0xA8, 0xFD, 0x00, 0x80,
                                                          0x5F, 0x5C, 0x44, 0x2B};
    constexpr std::array<std::uint8_t, 16> DATA = {0x36, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                                   0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};

    const QByteArray file_properties(80, '\0'); // sizes, dates and durations all unknown
    QByteArray stream(reinterpret_cast<const char*>(AUDIO_MEDIA.data()), 16);
    stream.append(QByteArray(16, '\0')); // no error correction
    put_le(stream, 0, 8);                // time offset
    put_le(stream, 18, 4);               // format data length
    put_le(stream, 0, 4);                // error correction data length
    put_le(stream, 1, 2);                // stream number 1
    put_le(stream, 0, 4);                // reserved
    put_le(stream, 0x0161, 2);           // WAVEFORMATEX: WMA version 2
    put_le(stream, 1, 2);                // channels
    put_le(stream, 44100, 4);            // sample rate
    put_le(stream, 16000, 4);            // bytes per second
    put_le(stream, 742, 2);              // block align
    put_le(stream, 16, 2);               // bits per sample
    put_le(stream, 0, 2);                // no extra format data

    const QByteArray objects =
        asf_object(FILE_PROPERTIES, file_properties) + asf_object(STREAM_PROPERTIES, stream);
    QByteArray header_data;
    put_le(header_data, 2, 4); // object count
    header_data.append('\x01');
    header_data.append('\x02');
    QByteArray data_object(16, '\0'); // file id
    put_le(data_object, 0, 8);        // packet count
    put_le(data_object, 0x0101, 2);
    return asf_object(HEADER, header_data + objects) + asf_object(DATA, data_object);
}

// 4096 bytes of DSD silence in a DSF file without a tag (the metadata pointer is 0).
inline QByteArray dsf_bytes()
{
    constexpr int BLOCK = 4096;
    QByteArray fmt("fmt ");
    put_le(fmt, 52, 8);
    put_le(fmt, 1, 4);         // format version
    put_le(fmt, 0, 4);         // raw DSD
    put_le(fmt, 1, 4);         // mono
    put_le(fmt, 1, 4);         // channels
    put_le(fmt, 2822400, 4);   // DSD64
    put_le(fmt, 1, 4);         // bits per sample
    put_le(fmt, BLOCK * 8, 8); // samples
    put_le(fmt, BLOCK, 4);     // block size per channel
    put_le(fmt, 0, 4);
    QByteArray data("data");
    put_le(data, 12 + BLOCK, 8);
    data.append(QByteArray(BLOCK, '\x69')); // the DSD idle pattern
    QByteArray out("DSD ");
    put_le(out, 28, 8);
    put_le(out, 28 + static_cast<std::uint64_t>(fmt.size() + data.size()), 8);
    put_le(out, 0, 8); // no metadata
    return out + fmt + data;
}

inline bool write_file(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

} // namespace audio_fixtures
