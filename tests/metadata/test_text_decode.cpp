/*
 * Checks how bytes of unknown encoding become text: valid UTF-8 is kept, what is not valid is read
 * as Windows-1252, and a leading byte-order mark is dropped. decode_dj_text returns only the text,
 * while decode_user_text also reads UTF-16 and reports how many lines needed the fallback.
 */
#include "metadata/text_decode.h"

#include <gtest/gtest.h>

using namespace soravel::metadata;

TEST(DecodeDjText, Utf8WhereItIsWindows1252Elsewhere)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        QString text;
    };
    // Some literals are split because a hex escape swallows every hex digit after it: "\xAD"
    // followed directly by a would be read as one number. The fallback works within a line, so in
    // the four-byte case the note symbol stays whole while the lone E9 beside it becomes é. A
    // broken sequence is read byte by byte: ED A0 80 gives í, a no-break space and the euro sign.
    const Case cases[] = {
        {"plain UTF-8",
         "Bah\xC3\xAD"
         "a Blanca",
         QStringLiteral("Bah\u00EDa Blanca")},
        {"Latin-1",
         "Bah\xED"
         "a Blanca - Carlos Di Sarli",
         QStringLiteral("Bah\u00EDa Blanca - Carlos Di Sarli")},
        {"Windows-1252 quotes, dash and euro",
         "\x93"
         "Cort\xEDna\x94 \x96 5\x80",
         QStringLiteral("\u201CCort\u00EDna\u201D \u2013 5\u20AC")},
        {"one Latin-1 line in a UTF-8 file", "Caf\xC3\xA9\nCaf\xE9\n",
         QStringLiteral("Caf\u00E9\nCaf\u00E9\n")},
        {"byte-order mark dropped",
         "\xEF\xBB\xBF"
         "A - B",
         QStringLiteral("A - B")},
        {"byte-order mark before Latin-1",
         "\xEF\xBB\xBF"
         "Caf\xE9",
         QStringLiteral("Caf\u00E9")},
        {"sequence cut at the end", "Caf\xC3", QStringLiteral("Caf\u00C3")},
        {"overlong form is not UTF-8", "\xC0\xAF", QStringLiteral("\u00C0\u00AF")},
        {"surrogate is not UTF-8", "\xED\xA0\x80", QStringLiteral("\u00ED\u00A0\u20AC")},
        {"byte Windows-1252 leaves undefined",
         "a\x81"
         "b\xE9",
         QStringLiteral("a\u0081b\u00E9")},
        {"four-byte sequence beside Latin-1", "\xF0\x9F\x8E\xB5 \xE9",
         QStringLiteral("\U0001F3B5 \u00E9")},
        {"empty", "", QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode_dj_text(c.bytes), c.text);
    }
}


TEST(DecodeUserText, ReadsWhatSpreadsheetsAndEditorsSave)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        QString text;
        // Lines that were not valid UTF-8. In the mixed case the first of two lines is Latin-1, so
        // the count is 1; UTF-16 input counts as 0.
        int legacy_lines;
    };
    // The UTF-16 case passes its length of 6, mark included, because its zero bytes would
    // otherwise end the string early.
    const Case cases[] = {
        {"utf-8 stays utf-8", "Coraz\xC3\xB3n;Canaro\r\n", QStringLiteral("Corazón;Canaro\r\n"), 0},
        {"utf-8 byte-order mark dropped", "\xEF\xBB\xBFtitle;artist\nA\xC3\xB1o;x\n",
         QStringLiteral("title;artist\nAño;x\n"), 0},
        {"latin-1 from a spreadsheet", "title;artist\r\nCoraz\xF3n de oro;Canaro\r\n",
         QStringLiteral("title;artist\r\nCorazón de oro;Canaro\r\n"), 1},
        {"windows-1252 quotes and the euro sign", "\x93Nada\x94 \x80\n",
         QStringLiteral("\u201CNada\u201D \u20AC\n"), 1},
        // Saved once in Latin-1, then rows appended by Soravel in UTF-8: each line as it is.
        {"mixed lines", "Coraz\xF3n;a\nCoraz\xC3\xB3n;b\n",
         QStringLiteral("Corazón;a\nCorazón;b\n"), 1},
        {"byte-order mark before a latin-1 line",
         "\xEF\xBB\xBF"
         "Pe\xF1"
         "a\n",
         QStringLiteral("Peña\n"), 1},
        {"utf-16 with its byte-order mark",
         QByteArray("\xFF\xFE"
                    "A\0\xF1\0",
                    6),
         QStringLiteral("Añ"), 0},
        {"latin-1 without a final line break", "Ni\xF1o", QStringLiteral("Niño"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DecodedText decoded = decode_user_text(c.bytes);
        EXPECT_EQ(decoded.text, c.text);
        EXPECT_EQ(decoded.legacy_lines, c.legacy_lines);
    }
}
