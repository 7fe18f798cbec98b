/*
 * Times normalize() on three kinds of text: plain ASCII, accented Spanish and other scripts. Each
 * benchmark builds its 2,000 lines of six words once through lines(), from its own word list and
 * seed, and hands them to run(), which normalizes one line per iteration and reports lines per
 * second.
 */
#include "metadata/normalize.h"

#include <benchmark/benchmark.h>

#include <QString>

#include <array>
#include <cstddef>
#include <random>
#include <vector>

namespace {

// Raw title and artist text as DJ software reports it: capitals, accents, punctuation, years.
constexpr std::array<const char*, 24> SPANISH_WORDS = {
    "Canción",  "Ñandú", "Orquesta",  "Típica", "Juan", "D'Arienzo", "El",      "Día",
    "que",      "me",    "quieras",   "(1942)", "Vals", "Milonga",   "Corazón", "–",
    "Pugliese", "Adiós", "Muchachos", "¿Por",   "qué?", "Señor",     "Tango",   "Mañana",
};
constexpr std::array<const char*, 16> ASCII_WORDS = {
    "Orquesta", "Tipica", "Juan", "D'Arienzo", "El",     "Dia",   "que",   "me",
    "quieras",  "(1942)", "Vals", "Milonga",   "Troilo", "Adios", "Tango", "-",
};
constexpr std::array<const char*, 12> OTHER_SCRIPT_WORDS = {
    "Танго", "Ёлка",   "ΟΔΌΣ",  "Καλημέρα", "タンゴ", "한국",
    "हिंदी",  "Straße", "ﬁesta", "İstanbul", "٣",      "Ⅱ",
};

template <std::size_t N>
std::vector<QString> lines(const std::array<const char*, N>& words, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<QString> out;
    for (int i = 0; i < 2000; ++i) {
        QString line;
        for (int w = 0; w < 6; ++w) {
            if (w > 0)
                line.append(QChar(u' '));
            // The output of mt19937 is fixed by the standard, and the plain remainder keeps it so:
            // the same seed gives the same lines with every standard library, which a distribution
            // would not promise.
            line.append(QString::fromUtf8(words[random() % N]));
        }
        out.push_back(line);
    }
    return out;
}

void run(benchmark::State& state, const std::vector<QString>& texts)
{
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(soravel::metadata::normalize(texts[i]));
        // Wraps around after the last line, so the iteration count may exceed the number of texts.
        i = (i + 1) % texts.size();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_NormalizeAscii(benchmark::State& state)
{
    // Static, because the library may call this function several times while it looks for an
    // iteration count.
    static const std::vector<QString> texts = lines(ASCII_WORDS, 1);
    run(state, texts);
}

void BM_NormalizeSpanish(benchmark::State& state)
{
    static const std::vector<QString> texts = lines(SPANISH_WORDS, 2);
    run(state, texts);
}

void BM_NormalizeOtherScripts(benchmark::State& state)
{
    static const std::vector<QString> texts = lines(OTHER_SCRIPT_WORDS, 3);
    run(state, texts);
}

BENCHMARK(BM_NormalizeAscii);
BENCHMARK(BM_NormalizeSpanish);
BENCHMARK(BM_NormalizeOtherScripts);

} // namespace
