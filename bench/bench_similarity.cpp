#include "metadata/similarity.h"

#include <benchmark/benchmark.h>

#include <QString>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

using namespace soravel::metadata;

namespace {

// Normalised Spanish-looking text: lower-case ASCII words of one to four syllables.
constexpr std::array<const char*, 48> SYLLABLES = {
    "la",  "el",  "de",  "mi",  "tu",  "ta",  "go",  "lon", "ga", "co",  "ra",  "zon",
    "que", "no",  "che", "bue", "nos", "ai",  "res", "pa",  "ti", "to",  "cu",  "par",
    "si",  "ver", "sos", "mar", "ca",  "llo", "bar", "rio", "ro", "sa",  "so",  "le",
    "dad", "ma",  "dre", "nin", "fla", "men", "ca",  "du",  "te", "val", "ses", "pe",
};

class TextGenerator {
public:
    explicit TextGenerator(unsigned seed) : m_random(seed) {}

    QString words(int min_words, int max_words)
    {
        std::string out;
        const int count = pick(min_words, max_words);
        for (int w = 0; w < count; ++w) {
            if (w > 0)
                out += ' ';
            const int syllables = pick(1, 4);
            for (int s = 0; s < syllables; ++s)
                out += SYLLABLES[static_cast<std::size_t>(pick(0, SYLLABLES.size() - 1))];
        }
        return QString::fromStdString(out);
    }

    // What a DJ's file name turns into after normalisation: a typo, a lost letter, words swapped.
    QString noisy(const QString& text)
    {
        QString out = text;
        switch (pick(0, 3)) {
        case 0:
            out[pick(0, out.size() - 1)] = QLatin1Char('a' + static_cast<char>(pick(0, 25)));
            break;
        case 1:
            out.remove(pick(0, out.size() - 1), 1);
            break;
        case 2: {
            QStringList parts = out.split(QLatin1Char(' '));
            std::shuffle(parts.begin(), parts.end(), m_random);
            out = parts.join(QLatin1Char(' '));
            break;
        }
        default:
            out += QStringLiteral(" instrumental");
            break;
        }
        return out;
    }

    int pick(qsizetype low, qsizetype high)
    {
        return std::uniform_int_distribution<int>(static_cast<int>(low),
                                                  static_cast<int>(high))(m_random);
    }

private:
    std::mt19937 m_random;
};

struct Corpus {
    QStringList titles;
    ChoiceSet title_set;
    ChoiceSet packed_title_set; // the same, packed for token_sort_ratio scans
    std::vector<QString> title_queries;
    QStringList names;
    ChoiceSet name_set;
    std::vector<QString> name_queries;
    std::vector<std::pair<QString, QString>> pairs;
};

const Corpus& corpus()
{
    static const Corpus c = [] {
        Corpus out;
        TextGenerator gen(20240611);
        for (int i = 0; i < 50000; ++i)
            out.titles << gen.words(1, 5);
        out.title_set = ChoiceSet(out.titles);
        out.packed_title_set = out.title_set;
        out.packed_title_set.pack_for(Scorer::TokenSortRatio);
        for (int i = 0; i < 64; ++i)
            out.title_queries.push_back(gen.noisy(out.titles[gen.pick(0, out.titles.size() - 1)]));
        for (int i = 0; i < 2000; ++i)
            out.names << gen.words(2, 4);
        out.name_set = ChoiceSet(out.names);
        for (int i = 0; i < 64; ++i)
            out.name_queries.push_back(gen.noisy(out.names[gen.pick(0, out.names.size() - 1)]));
        for (int i = 0; i < 256; ++i) {
            const QString title = out.titles[gen.pick(0, out.titles.size() - 1)];
            out.pairs.emplace_back(gen.noisy(title), i % 2 ? title : gen.words(1, 5));
        }
        return out;
    }();
    return c;
}

// One pair per call through the plain entry point (query preparation included).
void BM_Pair(benchmark::State& state, Scorer scorer)
{
    const auto& pairs = corpus().pairs;
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& [a, b] = pairs[i++ % pairs.size()];
        benchmark::DoNotOptimize(score(scorer, a, b));
    }
}
BENCHMARK_CAPTURE(BM_Pair, ratio, Scorer::Ratio);
BENCHMARK_CAPTURE(BM_Pair, partial_ratio, Scorer::PartialRatio);
BENCHMARK_CAPTURE(BM_Pair, token_sort_ratio, Scorer::TokenSortRatio);
BENCHMARK_CAPTURE(BM_Pair, token_set_ratio, Scorer::TokenSetRatio);
BENCHMARK_CAPTURE(BM_Pair, partial_token_sort_ratio, Scorer::PartialTokenSortRatio);
BENCHMARK_CAPTURE(BM_Pair, partial_token_set_ratio, Scorer::PartialTokenSetRatio);
BENCHMARK_CAPTURE(BM_Pair, WRatio, Scorer::WRatio);

// One ratio of a typical pair of titles, the same pair every call: the cost of the call itself
// with every branch predicted.
void BM_RatioOnePair(benchmark::State& state)
{
    const QString a = QStringLiteral("la cumparsita instrumental");
    const QString b = QStringLiteral("la comparsita");
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(ratio(a, b));
    }
}
BENCHMARK(BM_RatioOnePair);

// One ratio per call over 4,096 different pairs of 10 to 40 characters (titles against noisy
// copies and against unrelated titles), too many for the branch predictor to learn.
void BM_RatioVariedPairs(benchmark::State& state)
{
    static const std::vector<std::pair<QString, QString>> pairs = [] {
        std::vector<std::pair<QString, QString>> out;
        TextGenerator gen(7);
        const auto title = [&gen] {
            for (;;) {
                QString t = gen.words(1, 6);
                if (t.size() >= 10 && t.size() <= 40)
                    return t;
            }
        };
        while (out.size() < 4096) {
            const QString a = title();
            const QString b = gen.pick(0, 2) == 0 ? title() : gen.noisy(a);
            if (b.size() >= 10 && b.size() <= 40)
                out.emplace_back(a, b);
        }
        return out;
    }();
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& [a, b] = pairs[i++ & (pairs.size() - 1)];
        benchmark::DoNotOptimize(ratio(a, b));
    }
}
BENCHMARK(BM_RatioVariedPairs);

// The match engine's retrieval: top 50 of 50,000 distinct titles for one query.
void extract_top50(benchmark::State& state, const ChoiceSet& set)
{
    const Corpus& c = corpus();
    std::size_t i = 0;
    for (auto _ : state) {
        CachedScorer cached(Scorer::TokenSortRatio, c.title_queries[i++ % c.title_queries.size()]);
        benchmark::DoNotOptimize(cached.extract(set, 50));
    }
    state.SetItemsProcessed(state.iterations() * set.size());
}

void BM_ExtractTop50TokenSort50k(benchmark::State& state)
{
    extract_top50(state, corpus().title_set);
}
BENCHMARK(BM_ExtractTop50TokenSort50k)->Unit(benchmark::kMillisecond);

// The same scan over the titles packed by character, as the match engine holds them.
void BM_ExtractTop50TokenSort50kPacked(benchmark::State& state)
{
    extract_top50(state, corpus().packed_title_set);
}
BENCHMARK(BM_ExtractTop50TokenSort50kPacked)->Unit(benchmark::kMillisecond);

// A title-lexicon snap: the best title of 50,000, packed and not.
void BM_ExtractOneTokenSort50k(benchmark::State& state)
{
    const Corpus& c = corpus();
    const ChoiceSet& set = state.range(0) ? c.packed_title_set : c.title_set;
    state.SetLabel(state.range(0) ? "packed" : "choice by choice");
    std::size_t i = 0;
    for (auto _ : state) {
        CachedScorer cached(Scorer::TokenSortRatio, c.title_queries[i++ % c.title_queries.size()]);
        benchmark::DoNotOptimize(cached.extract_one(set));
    }
    state.SetItemsProcessed(state.iterations() * set.size());
}
BENCHMARK(BM_ExtractOneTokenSort50k)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Every one of the 50,000 titles scored, no pruning: the figure to set beside a plain scan.
void BM_ScoreAllTokenSort50k(benchmark::State& state)
{
    const Corpus& c = corpus();
    std::size_t i = 0;
    for (auto _ : state) {
        CachedScorer cached(Scorer::TokenSortRatio, c.title_queries[i++ % c.title_queries.size()]);
        double total = 0;
        for (qsizetype k = 0; k < c.title_set.size(); ++k)
            total += cached.score(c.title_set, k);
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * c.title_set.size());
}
BENCHMARK(BM_ScoreAllTokenSort50k)->Unit(benchmark::kMillisecond);

// Orchestra-picture lookup style: best WRatio match over 2,000 names.
void BM_ExtractOneWRatio2k(benchmark::State& state)
{
    const Corpus& c = corpus();
    std::size_t i = 0;
    for (auto _ : state) {
        CachedScorer cached(Scorer::WRatio, c.name_queries[i++ % c.name_queries.size()]);
        benchmark::DoNotOptimize(cached.extract_one(c.name_set, 0.0));
    }
    state.SetItemsProcessed(state.iterations() * c.name_set.size());
}
BENCHMARK(BM_ExtractOneWRatio2k)->Unit(benchmark::kMicrosecond);

// Lexicon snap style: best token_set_ratio match over 2,000 names.
void BM_ExtractOneTokenSet2k(benchmark::State& state)
{
    const Corpus& c = corpus();
    std::size_t i = 0;
    for (auto _ : state) {
        CachedScorer cached(Scorer::TokenSetRatio, c.name_queries[i++ % c.name_queries.size()]);
        benchmark::DoNotOptimize(cached.extract_one(c.name_set, 0.0));
    }
    state.SetItemsProcessed(state.iterations() * c.name_set.size());
}
BENCHMARK(BM_ExtractOneTokenSet2k)->Unit(benchmark::kMicrosecond);

// Building the prepared title list once at load time.
void BM_BuildChoiceSet50k(benchmark::State& state)
{
    const Corpus& c = corpus();
    for (auto _ : state)
        benchmark::DoNotOptimize(ChoiceSet(c.titles));
}
BENCHMARK(BM_BuildChoiceSet50k)->Unit(benchmark::kMillisecond);

// The same list built packed for token_sort_ratio scans.
void BM_BuildPackedChoiceSet50k(benchmark::State& state)
{
    const Corpus& c = corpus();
    for (auto _ : state) {
        ChoiceSet set;
        set.pack_for(Scorer::TokenSortRatio);
        for (const QString& title : c.titles)
            set.append(title);
        benchmark::DoNotOptimize(set);
    }
}
BENCHMARK(BM_BuildPackedChoiceSet50k)->Unit(benchmark::kMillisecond);

} // namespace
