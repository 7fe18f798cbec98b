#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>

// Reading the bytes of text whose encoding nobody declares: the now-playing lines, history files
// and broadcast tags DJ applications and their encoders write. Header-only, so that the broadcast
// helper program, which links nothing of this library, decodes exactly as the listeners do.
namespace soravel::metadata {

namespace detail {

// Windows-1252 for the bytes 0x80..0x9F; the five bytes it leaves undefined keep their Latin-1
// (control) code point, as browsers do.
inline constexpr char16_t CP1252_HIGH[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

inline char16_t cp1252(unsigned char byte)
{
    return byte >= 0x80 && byte < 0xA0 ? CP1252_HIGH[byte - 0x80] : char16_t(byte);
}

// Length of the well-formed UTF-8 sequence at `at` (1..4), or 0 when the bytes there are not one:
// a stray continuation byte, a cut sequence, an overlong form, a surrogate or a code point past
// U+10FFFF.
inline int utf8_sequence_length(QByteArrayView bytes, qsizetype at, char32_t& code_point)
{
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        code_point = lead;
        return 1;
    }
    int length = 0;
    char32_t min = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        min = 0x80;
        code_point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        min = 0x800;
        code_point = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        min = 0x10000;
        code_point = lead & 0x07;
    } else {
        return 0;
    }
    if (at + length > bytes.size())
        return 0;
    for (int i = 1; i < length; ++i) {
        const unsigned char next = byte(at + i);
        if ((next & 0xC0) != 0x80)
            return 0;
        code_point = (code_point << 6) | (next & 0x3F);
    }
    if (code_point < min || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF))
        return 0;
    return length;
}

} // namespace detail

// Every byte read as Windows-1252, with no UTF-8 at all.
inline QString decode_windows_1252(QByteArrayView bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (const char byte : bytes)
        text.append(QChar(detail::cp1252(static_cast<unsigned char>(byte))));
    return text;
}

// The text of `bytes`: UTF-8 where the bytes are UTF-8, and every byte that is not part of a
// well-formed UTF-8 sequence read as Windows-1252 (which reads Latin-1 text right too, and gives
// the curly quotes, dashes and euro sign older Windows tools write). So "Bah\xEDa Blanca" from a
// Latin-1 file reads "Bahía Blanca" instead of carrying a replacement mark, and a UTF-8 file with
// one line written in Latin-1 keeps both right. A leading UTF-8 byte-order mark is dropped.
inline QString decode_dj_text(QByteArrayView bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    {
        // Nearly every file is plain UTF-8: Qt's decoder takes those fast.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = utf8.decode(bytes);
        if (!utf8.hasError())
            return text;
    }
    QString text;
    text.reserve(bytes.size());
    for (qsizetype at = 0; at < bytes.size();) {
        char32_t code_point = 0;
        const int length = detail::utf8_sequence_length(bytes, at, code_point);
        if (length == 0) {
            text.append(QChar(detail::cp1252(static_cast<unsigned char>(bytes[at]))));
            ++at;
            continue;
        }
        if (code_point < 0x10000) {
            text.append(QChar(char16_t(code_point)));
        } else {
            text.append(QChar(QChar::highSurrogate(code_point)));
            text.append(QChar(QChar::lowSurrogate(code_point)));
        }
        at += length;
    }
    return text;
}

// Text files the DJ edits by hand (the exception memo) come back from spreadsheets and editors in
// whatever encoding those programs prefer. They are read rather than refused, so that one saved
// copy does not cost the evening its corrections.
struct DecodedText {
    QString text;
    // Lines that were not valid UTF-8 and were read as Windows-1252; 0 for a clean UTF-8 file.
    int legacy_lines = 0;
};

// UTF-8 with or without a byte-order mark, UTF-16 or UTF-32 when a byte-order mark says so; any
// other line that is not valid UTF-8 is read as Windows-1252 (a spreadsheet's "ANSI", a superset
// of Latin-1's printable characters). Line by line, because a memo saved once in Latin-1 gets its
// later rows appended in UTF-8.
DecodedText decode_user_text(const QByteArray& data);

} // namespace soravel::metadata
