/*
 * Checks through one table how shown_text makes a string fit for display: direction overrides,
 * embeddings and isolates go, control characters become blanks, and text that is too long ends in
 * an ellipsis.
 */
#include "soravel/gui/shown_text.h"

#include "printers.h"

#include <gtest/gtest.h>

using soravel::gui::shown_text;

TEST(ShownText, KeepsTheTextButNotItsDirectionControls)
{
    struct Case {
        const char* name;
        QString in;
        // Limit in UTF-16 units with the ellipsis included: at 5, abcdef becomes abcd plus the
        // ellipsis. Removed controls do not use it up.
        qsizetype max;
        QString out;
    };
    const QString ellipsis(QChar(0x2026));
    // In the surrogate case four units are left before the ellipsis. The pair would need the
    // fourth and a fifth, so it goes as a whole and only abc stays.
    const Case cases[] = {
        {"plain", QStringLiteral("Poema"), 10, QStringLiteral("Poema")},
        {"markup characters kept", QStringLiteral("<b>Poema</b> &amp; x;"), 40,
         QStringLiteral("<b>Poema</b> &amp; x;")},
        {"override", QStringLiteral("\u202Eameop"), 10, QStringLiteral("ameop")},
        {"embeddings and isolates",
         QStringLiteral("\u202AA\u202B\u202C\u202DB\u2066C\u2067D\u2068\u2069"), 10,
         QStringLiteral("ABCD")},
        {"marks that only hint stay", QStringLiteral("A\u200FB\u200E"), 10,
         QStringLiteral("A\u200FB\u200E")},
        {"controls become blanks", QStringLiteral("A\tB\nC") + QChar(u'\0') + QStringLiteral("D"),
         10, QStringLiteral("A B C D")},
        {"exactly the limit", QStringLiteral("abcde"), 5, QStringLiteral("abcde")},
        {"one over the limit", QStringLiteral("abcdef"), 5, QStringLiteral("abcd") + ellipsis},
        {"controls do not count", QStringLiteral("ab\u202Ecde"), 5, QStringLiteral("abcde")},
        {"surrogate pair not split", QStringLiteral("abc\U0001D400xyz"), 5,
         QStringLiteral("abc") + ellipsis},
        {"huge", QString(1000000, u'x'), 400, QString(399, u'x') + ellipsis},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shown_text(c.in, c.max), c.out);
    }
}
