#include "metadata/text_decode.h"

#include <gtest/gtest.h>

using namespace soravel::metadata;

TEST(DecodeUserText, ReadsWhatSpreadsheetsAndEditorsSave)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        QString text;
        int legacy_lines;
    };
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
