// The Milongas tab's session list for a DJ with years of evenings: 1,000 session files of about a
// dozen tandas each. Reports how long the background scan takes to the first summary (the list
// can show something) and to the last (the list is complete), and what a refresh costs once every
// file has been read.
#include "soravel/config.h"
#include "soravel/session/database.h"
#include "soravel/session/schema.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <optional>

using namespace soravel;

namespace {

constexpr int FILES = 1000;
constexpr int TANDAS = 12;
constexpr int TRACKS_PER_TANDA = 4;

// One evening as the recorder leaves it: tandas of four tracks, each closed by a cortina.
void write_evening(const QString& path, const QDateTime& start)
{
    SessionDb db = get_session(path);
    db.write([&] {
        Session session;
        session.dj_name = QStringLiteral("DJ Lucía");
        session.milonga_name = QStringLiteral("La Milonga del Sábado");
        session.started_at = format_timestamp(start);
        db.insert_session(session);
        QDateTime clock = start;
        for (int t = 0; t < TANDAS; ++t) {
            Tanda tanda;
            tanda.session_id = session.id;
            tanda.genre = QStringLiteral("tango");
            tanda.name = QStringLiteral("Tango — Juan D'Arienzo (Héctor Mauré)");
            tanda.year = 1938;
            tanda.started_at = format_timestamp(clock);
            db.insert_tanda(tanda);
            for (int i = 0; i <= TRACKS_PER_TANDA; ++i) {
                Track track;
                track.session_id = session.id;
                track.tanda_id = tanda.id;
                track.is_cortina = i == TRACKS_PER_TANDA;
                track.order_in_tanda = track.is_cortina ? std::nullopt : std::optional<int>(i + 1);
                track.title =
                    track.is_cortina ? QStringLiteral("Cortina") : QStringLiteral("Paciencia");
                track.orchestra = QStringLiteral("Juan D'Arienzo");
                track.genre =
                    track.is_cortina ? QStringLiteral("cortina") : QStringLiteral("tango");
                track.singers = QStringLiteral("[\"H\\u00e9ctor Maur\\u00e9\"]");
                track.year = 1938;
                track.played_at = format_timestamp(clock);
                db.insert_track(track);
                clock = clock.addSecs(180);
            }
            tanda.ended_at = format_timestamp(clock);
            db.update_tanda(tanda);
        }
        session.ended_at = format_timestamp(clock);
        db.update_session(session);
    });
}

// The folder of session files, written once for all benchmarks of the run.
struct Library {
    QTemporaryDir dir;
    SessionConfig config;

    Library()
    {
        config.log_dir = dir.path();
        const QString folder = sessions_dir(config);
        QDir().mkpath(folder);
        const QDateTime first(QDate(2019, 1, 5), QTime(21, 30));
        for (int i = 0; i < FILES; ++i) {
            const QDateTime start = first.addDays(2 * i);
            const QString path =
                QDir(folder).filePath(QStringLiteral("%1 - La Milonga del Sábado - 12 tandas.db")
                                          .arg(start.toString(QStringLiteral("yyyy-MM-dd"))));
            write_evening(path, start);
            QFile file(path);
            if (file.open(QIODevice::ReadWrite))
                file.setFileTime(start.addSecs(6 * 3600), QFileDevice::FileModificationTime);
        }
        // The files as a later run finds them: each scanned once before.
        scan_session_summaries(config);
    }
};

Library& library()
{
    static Library instance;
    return instance;
}

void BM_SessionScanToLastEntry(benchmark::State& state)
{
    const SessionConfig& config = library().config;
    size_t listed = 0;
    for (auto _ : state) {
        const auto summaries = scan_session_summaries(config);
        listed = summaries.size();
        benchmark::DoNotOptimize(summaries.data());
    }
    state.counters["sessions"] = static_cast<double>(listed);
}
BENCHMARK(BM_SessionScanToLastEntry)->Unit(benchmark::kMillisecond);

// The list as the Milongas tab fills it: batches handed over while the rest is read. Reports
// the milliseconds until the first entry is delivered and until the last.
void BM_ProgressiveScan(benchmark::State& state)
{
    const SessionConfig& config = library().config;
    double first_ms = 0;
    double last_ms = 0;
    size_t listed = 0;
    size_t batches = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::optional<std::chrono::steady_clock::time_point> first;
        listed = 0;
        batches = 0;
        scan_session_summaries_in_batches(config, [&](SessionSummaries batch) {
            if (!first)
                first = std::chrono::steady_clock::now();
            listed += batch.size();
            ++batches;
            benchmark::DoNotOptimize(batch.data());
            return true;
        });
        const auto end = std::chrono::steady_clock::now();
        first_ms += std::chrono::duration<double, std::milli>(first.value_or(end) - start).count();
        last_ms += std::chrono::duration<double, std::milli>(end - start).count();
    }
    state.counters["first_entry_ms"] =
        benchmark::Counter(first_ms, benchmark::Counter::kAvgIterations);
    state.counters["last_entry_ms"] =
        benchmark::Counter(last_ms, benchmark::Counter::kAvgIterations);
    state.counters["sessions"] = static_cast<double>(listed);
    state.counters["batches"] = static_cast<double>(batches);
}
BENCHMARK(BM_ProgressiveScan)->Unit(benchmark::kMillisecond);

// A refresh after a rename or a deletion: every file was read before and only the listing and the
// file times are looked at again.
void BM_SessionRefreshFromCache(benchmark::State& state)
{
    const SessionConfig& config = library().config;
    SessionSummaryCache cache;
    scan_session_summaries(config, &cache);
    size_t listed = 0;
    for (auto _ : state) {
        const auto summaries = scan_session_summaries(config, &cache);
        listed = summaries.size();
        benchmark::DoNotOptimize(summaries.data());
    }
    state.counters["sessions"] = static_cast<double>(listed);
}
BENCHMARK(BM_SessionRefreshFromCache)->Unit(benchmark::kMillisecond);

void BM_SessionListingOnly(benchmark::State& state)
{
    const SessionConfig& config = library().config;
    for (auto _ : state) {
        const QStringList files = list_session_files(config);
        benchmark::DoNotOptimize(files.size());
    }
}
BENCHMARK(BM_SessionListingOnly)->Unit(benchmark::kMillisecond);

void BM_OneSessionSummary(benchmark::State& state)
{
    const QString file = list_session_files(library().config).first();
    for (auto _ : state) {
        auto summary = read_session_summary(file);
        benchmark::DoNotOptimize(summary);
    }
}
BENCHMARK(BM_OneSessionSummary)->Unit(benchmark::kMicrosecond);

} // namespace
