#include "metadata/text_decode.h"

#include <gtest/gtest.h>

using soravel::metadata::decode_dj_text;

TEST(DecodeDjText, Utf8WhereItIsWindows1252Elsewhere)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        QString text;
    };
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
