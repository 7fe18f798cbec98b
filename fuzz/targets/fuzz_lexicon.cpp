// A lexicon table (title.csv and its kin, plain or packaged), loaded as the pipeline loads it and
// asked for the nearest name to each value it holds.
#include "fuzz_support.h"

#include "metadata/lexicon.h"

int fuzz_lexicon(const uint8_t* data, size_t size)
{
    fuzz_init();
    const QString path = fuzz_file(QStringLiteral("orchestra.csv"), fuzz_bytes(data, size));
    fuzz_expect_errors([&] {
        const QStringList names =
            soravel::metadata::load_lexicon_names(path, QStringLiteral("orchestra"));
        soravel::metadata::Lexicon lexicon(names, soravel::metadata::Scorer::TokenSetRatio);
        for (qsizetype i = 0; i < names.size() && i < 8; ++i) {
            lexicon.snap(names[i]);
            lexicon.add_alias(names[i] + QStringLiteral(" x"), names[0]);
        }
    });
    return 0;
}
