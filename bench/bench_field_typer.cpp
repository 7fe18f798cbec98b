/*
 * Measures how long FieldTyper::type_string() takes for one DJ string against three lexicons of
 * 20,000 names each. NameGenerator strings syllables together into names, starting from a fixed
 * seed. The benchmark draws titles, orchestras and singers from it, builds the lexicons and the
 * typer, and composes 64 strings from the same names. All of this happens before the timed loop,
 * which just cycles through the strings.
 */
#include "metadata/field_typer.h"
#include "metadata/lexicon.h"

#include <benchmark/benchmark.h>

#include <QString>
#include <QStringList>

#include <array>
#include <cstddef>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace soravel::metadata;

namespace {

constexpr std::array<const char*, 40> SYLLABLES = {
    "la",  "el",  "de",  "mi", "tu",  "ta", "go",  "lon", "ga",  "co",  "ra",  "zon", "que", "no",
    "che", "bue", "nos", "ai", "res", "pa", "ti",  "to",  "cu",  "par", "si",  "ver", "sos", "mar",
    "ca",  "llo", "ro",  "sa", "so",  "le", "dad", "ma",  "dre", "nin", "fla", "men",
};

class NameGenerator {
public:
    explicit NameGenerator(unsigned seed) : m_random(seed) {}

    QString name(int min_words, int max_words)
    {
        std::string out;
        const int count = pick(min_words, max_words);
        for (int w = 0; w < count; ++w) {
            if (w > 0)
                out += ' ';
            const int syllables = pick(2, 4);
            std::string word;
            for (int s = 0; s < syllables; ++s)
                word += SYLLABLES[static_cast<std::size_t>(pick(0, int(SYLLABLES.size()) - 1))];
            // Turns 'g' into 'G' by plain arithmetic, which works for a to z alone, so each entry
            // of SYLLABLES must begin with an unaccented lower-case letter.
            word[0] = static_cast<char>(word[0] - 'a' + 'A');
            out += word;
        }
        return QString::fromStdString(out);
    }

    QStringList names(int count, int min_words, int max_words)
    {
        QStringList out;
        out.reserve(count);
        for (int i = 0; i < count; ++i)
            out.append(name(min_words, max_words));
        return out;
    }

    // Both bounds are included, so callers pass the size less one for an index.
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }

private:
    std::mt19937 m_random;
};

// Full-size lexicons, and DJ strings built from their names the way DJs write them: orchestra,
// title, singer, year and genre code, with a typo in the title.
void BM_TypeString(benchmark::State& state)
{
    constexpr int NAMES = 20'000;
    NameGenerator generator(42);
    std::map<QString, Lexicon> lexicons;
    const QStringList titles = generator.names(NAMES, 1, 4);
    const QStringList orchestras = generator.names(NAMES, 2, 3);
    const QStringList singers = generator.names(NAMES, 2, 3);
    lexicons.emplace(QStringLiteral("title"), Lexicon(titles, Scorer::TokenSortRatio));
    lexicons.emplace(QStringLiteral("orchestra"), Lexicon(orchestras, Scorer::TokenSetRatio));
    lexicons.emplace(QStringLiteral("singer"), Lexicon(singers, Scorer::TokenSetRatio));
    const FieldTyper typer(lexicons);

    std::vector<QString> inputs;
    for (int i = 0; i < 64; ++i) {
        QString title = titles.at(generator.pick(0, NAMES - 1));
        // Drops one character, so "Lago" may become "Lgo". A title has at least two syllables of
        // two letters, so the range is valid and something is left.
        title.remove(generator.pick(0, int(title.size()) - 1), 1);
        // Orchestra, title and singer are drawn independently; a result looks like "Mitu Rasi -
        // Lgo - Chemar Tila - 1942 - T".
        inputs.push_back(orchestras.at(generator.pick(0, NAMES - 1)) + QStringLiteral(" - ") +
                         title + QStringLiteral(" - ") + singers.at(generator.pick(0, NAMES - 1)) +
                         QStringLiteral(" - 19") + QString::number(generator.pick(30, 59)) +
                         QStringLiteral(" - T"));
    }

    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(typer.type_string(inputs[next]));
        next = (next + 1) % inputs.size();
    }
}
BENCHMARK(BM_TypeString)->Unit(benchmark::kMillisecond);

} // namespace
