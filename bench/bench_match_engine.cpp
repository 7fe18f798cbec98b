#include "metadata/debug/trace.h"
#include "metadata/match_engine.h"
#include "metadata/normalize.h"

#include <benchmark/benchmark.h>

#include <QString>
#include <QStringList>

#include <array>
#include <cmath>
#include <cstddef>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace soravel::metadata;

namespace {

constexpr std::array<const char*, 40> SYLLABLES = {
    "la",  "el",  "de",  "mi",  "tu",  "ta", "go", "lon", "ga",  "co",  "ra",  "zon", "que", "no",
    "che", "bue", "nos", "ai",  "res", "pa", "ti", "to",  "cu",  "par", "si",  "ver", "sos", "mar",
    "ca",  "llo", "bar", "rio", "ro",  "sa", "so", "le",  "dad", "ma",  "dre", "nin",
};
constexpr std::array<const char*, 4> GENRES = {"tango", "tango", "vals", "milonga"};

// A catalogue shaped like the shipped one: 50,000 recordings of about 15,000 titles, a few
// standards recorded by dozens of orchestras, 300 orchestras, 600 singers.
struct Catalogue {
    std::shared_ptr<const std::vector<Record>> records;
    std::vector<Query> typical;  // a played track: noisy title, orchestra, singer, year, length
    std::vector<Query> standard; // a title with many recordings
    std::vector<Query> unknown;  // a title that is not in the catalogue
};

class Generator {
public:
    explicit Generator(unsigned seed) : m_random(seed) {}

    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }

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

    // A DJ's spelling: capitalised, one letter lost or changed now and then.
    QString noisy(const QString& text)
    {
        QString out = text;
        switch (pick(0, 2)) {
        case 0:
            out.remove(pick(0, int(out.size()) - 1), 1);
            break;
        case 1:
            out[pick(0, int(out.size()) - 1)] = QLatin1Char(char('a' + pick(0, 25)));
            break;
        default:
            break;
        }
        if (!out.isEmpty())
            out[0] = out[0].toUpper();
        return out;
    }

    // Zipf-like choice: low indices (standards) much more often.
    int skewed(int count)
    {
        const double u = std::uniform_real_distribution<double>(0.0, 1.0)(m_random);
        return std::min(count - 1, int(std::floor(std::pow(double(count), u))) - 1);
    }

private:
    std::mt19937 m_random;
};

FieldValue value(const QString& text, double reliability)
{
    return FieldValue{text, reliability, {QStringLiteral("dj")}};
}

const Catalogue& catalogue()
{
    static const Catalogue c = [] {
        Generator gen(19350622);
        QStringList titles;
        for (int i = 0; i < 15000; ++i)
            titles << gen.words(1, 4);
        QStringList orchestras;
        for (int i = 0; i < 300; ++i)
            orchestras << gen.words(2, 3);
        QStringList singers;
        for (int i = 0; i < 600; ++i)
            singers << gen.words(2, 2);

        auto records = std::make_shared<std::vector<Record>>();
        records->reserve(50000);
        for (int i = 0; i < 50000; ++i) {
            Record r;
            r.id = i + 1;
            // Every title at least once, the rest skewed towards the standards.
            r.title = i < titles.size() ? titles[i] : titles[gen.skewed(int(titles.size()))];
            r.orchestra = orchestras[gen.pick(0, int(orchestras.size()) - 1)];
            for (int s = gen.pick(0, 2); s > 0; --s)
                r.singers << singers[gen.pick(0, int(singers.size()) - 1)];
            r.genre = QString::fromLatin1(GENRES[static_cast<std::size_t>(gen.pick(0, 3))]);
            r.year = gen.pick(1927, 1959);
            r.duration_s = gen.pick(140, 200);
            if (gen.pick(0, 19) == 0)
                r.alt_title_norm = normalize(gen.words(1, 3));
            records->push_back(make_record(std::move(r)));
        }
        Catalogue out;
        out.records = records;

        for (int i = 0; i < 64; ++i) {
            const Record& r = (*records)[static_cast<std::size_t>(gen.pick(0, 49999))];
            Query q;
            q.fields.push_back({FieldType::Title, {value(gen.noisy(r.title), 0.9)}});
            q.fields.push_back({FieldType::Orchestra, {value(gen.noisy(r.orchestra), 0.8)}});
            if (!r.singers.isEmpty())
                q.fields.push_back({FieldType::Singer, {value(r.singers.front(), 0.7)}});
            q.fields.push_back({FieldType::Date, {value(QString::number(*r.year), 0.7)}});
            q.fields.push_back(
                {FieldType::Duration, {value(QString::number(*r.duration_s + 1), 0.9)}});
            out.typical.push_back(std::move(q));

            Query s;
            s.fields.push_back({FieldType::Title, {value(titles[gen.pick(0, 3)], 0.9)}});
            s.fields.push_back({FieldType::Orchestra, {value(orchestras[gen.pick(0, 299)], 0.8)}});
            out.standard.push_back(std::move(s));

            Query u;
            u.fields.push_back({FieldType::Title, {value(gen.words(3, 5), 0.9)}});
            u.fields.push_back({FieldType::Orchestra, {value(gen.words(2, 3), 0.8)}});
            out.unknown.push_back(std::move(u));
        }
        return out;
    }();
    return c;
}

const MatchEngine& engine()
{
    static const MatchEngine e(catalogue().records);
    return e;
}

// Building the engine when the pipeline is (re)built: title index and prepared choice lists.
void BM_MatchEngineBuild50k(benchmark::State& state)
{
    const auto& records = catalogue().records;
    for (auto _ : state)
        benchmark::DoNotOptimize(MatchEngine(records));
    state.counters["titles"] = double(engine().title_count());
}
BENCHMARK(BM_MatchEngineBuild50k)->Unit(benchmark::kMillisecond);

void run_queries(benchmark::State& state, const std::vector<Query>& queries, bool with_trace)
{
    const MatchEngine& e = engine();
    std::size_t i = 0;
    std::size_t accepted = 0;
    for (auto _ : state) {
        if (with_trace) {
            ResolutionTrace trace;
            const MatchResult result = e.match(queries[i++ % queries.size()], &trace);
            accepted += result.record ? 1 : 0;
            benchmark::DoNotOptimize(trace);
        } else {
            const MatchResult result = e.match(queries[i++ % queries.size()]);
            accepted += result.record ? 1 : 0;
            benchmark::DoNotOptimize(result);
        }
    }
    state.counters["accepted"] =
        benchmark::Counter(double(accepted), benchmark::Counter::kAvgIterations);
}

// One played track of the catalogue, as the resolver sends it on the GUI thread.
void BM_MatchTypical50k(benchmark::State& state)
{
    run_queries(state, catalogue().typical, false);
}
BENCHMARK(BM_MatchTypical50k)->Unit(benchmark::kMillisecond);

// The same with the resolution trace filled, as when the debug console is open.
void BM_MatchTypicalTraced50k(benchmark::State& state)
{
    run_queries(state, catalogue().typical, true);
}
BENCHMARK(BM_MatchTypicalTraced50k)->Unit(benchmark::kMillisecond);

// A standard with hundreds of recordings: the largest pools.
void BM_MatchStandard50k(benchmark::State& state)
{
    run_queries(state, catalogue().standard, false);
}
BENCHMARK(BM_MatchStandard50k)->Unit(benchmark::kMillisecond);

// A title the catalogue lacks (a cortina): retrieval finds no close title to prune with.
void BM_MatchUnknown50k(benchmark::State& state)
{
    run_queries(state, catalogue().unknown, false);
}
BENCHMARK(BM_MatchUnknown50k)->Unit(benchmark::kMillisecond);

} // namespace
