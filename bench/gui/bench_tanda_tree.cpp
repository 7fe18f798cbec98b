// Every live track makes the Milongas tab rebuild the Tandas tree and recompute the statistics
// on the GUI thread, between two repaints of the dancers' clock. A long session must keep that
// well inside a frame budget: the target for a live event on 1,000 rows is under 30 ms.
#include "soravel/config.h"
#include "soravel/gui/milongas/tanda_tree.h"
#include "soravel/session/database.h"
#include "soravel/session/schema.h"
#include "soravel/session/stats.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace soravel;
using namespace soravel::gui;

namespace {

constexpr int TANDAS = 200;
constexpr int SONGS_PER_TANDA = 4;
// 800 songs, 150 cortinas closing their tanda and 50 recorded as separators: 1,000 rows.
constexpr int CORTINAS_INSIDE = 150;

const QString GENRES[] = {QStringLiteral("tango"), QStringLiteral("tango"),
                          QStringLiteral("vals"),  QStringLiteral("tango"),
                          QStringLiteral("tango"), QStringLiteral("milonga")};
const QString ORCHESTRAS[] = {
    QStringLiteral("Juan D'Arienzo"),   QStringLiteral("Carlos Di Sarli"),
    QStringLiteral("Aníbal Troilo"),    QStringLiteral("Francisco Canaro"),
    QStringLiteral("Osvaldo Pugliese"), QStringLiteral("Rodolfo Biagi")};
const QString SINGERS[] = {QStringLiteral("Alberto Echagüe"),      QStringLiteral("Roberto Rufino"),
                           QStringLiteral("Francisco Fiorentino"), QStringLiteral("Roberto Maida"),
                           QStringLiteral("Alberto Morán"),        QStringLiteral("Jorge Ortiz")};

// A session file of 1,000 rows written in one transaction; half of its tandas are open.
class LongSession {
public:
    LongSession()
        : m_factory(init_db(m_dir.filePath(QStringLiteral("long.db")))), m_db(m_factory->handle())
    {
        QDateTime clock(QDate(2024, 5, 18), QTime(20, 0));
        m_db.write([&] {
            Session session;
            session.started_at = format_timestamp(clock);
            m_db.insert_session(session);
            m_session_id = session.id;
            for (int t = 0; t < TANDAS; ++t) {
                const int kind = t % 6;
                Tanda tanda;
                tanda.session_id = m_session_id;
                tanda.genre = GENRES[kind];
                tanda.name = ORCHESTRAS[kind] + QStringLiteral(" — ") + SINGERS[kind];
                tanda.year = 1935 + t % 15;
                tanda.is_open = t % 2 == 0;
                tanda.started_at = format_timestamp(clock);
                tanda.ended_at = tanda.started_at;
                m_db.insert_tanda(tanda);
                m_last_tanda = tanda.id;
                for (int s = 0; s < SONGS_PER_TANDA; ++s) {
                    clock = clock.addSecs(170);
                    Track track;
                    track.session_id = m_session_id;
                    track.tanda_id = tanda.id;
                    track.order_in_tanda = s + 1;
                    track.title = QStringLiteral("Song %1 of tanda %2").arg(s + 1).arg(t + 1);
                    track.orchestra = ORCHESTRAS[(kind + (s == 3 ? 1 : 0)) % 6];
                    track.genre = GENRES[kind];
                    track.singers = encode_string_list({SINGERS[(kind + s / 2) % 6]});
                    track.year = 1935 + (t + s) % 15;
                    if (s == 0)
                        track.date = QStringLiteral("19%1-05-12").arg(35 + t % 15);
                    track.duration_s = 170;
                    track.played_at = format_timestamp(clock);
                    m_db.insert_track(track);
                }
                clock = clock.addSecs(50);
                Track cortina;
                cortina.session_id = m_session_id;
                if (t < CORTINAS_INSIDE)
                    cortina.tanda_id = tanda.id;
                cortina.title = QStringLiteral("Cortina %1").arg(t + 1);
                cortina.genre = QStringLiteral("cortina");
                cortina.is_cortina = true;
                cortina.duration_s = 45;
                cortina.played_at = format_timestamp(clock);
                m_db.insert_track(cortina);
                clock = clock.addSecs(10);
            }
        });
    }

    SessionDb& db() { return m_db; }
    qint64 session_id() const { return m_session_id; }
    qint64 last_tanda() const { return m_last_tanda; }

private:
    QTemporaryDir m_dir;
    SessionFactoryPtr m_factory;
    SessionDb m_db;
    qint64 m_session_id = 0;
    qint64 m_last_tanda = 0;
};

struct LiveTree {
    LiveTree()
    {
        tree.resize(960, 600);
        tree.show();
        tree.note_live_tanda(session.last_tanda());
        tree.load_session(session.db(), session.session_id(), true);
        QCoreApplication::processEvents();
        // The DJ's view somewhere in the middle of the evening.
        tree.setCurrentItem(tree.topLevelItem(tree.topLevelItemCount() / 2));
    }

    LongSession session;
    Config config;
    TandaTree tree{config};
};

void BM_TreeRebuild(benchmark::State& state)
{
    LiveTree live;
    for (auto _ : state)
        live.tree.refresh();
    state.counters["rows"] = 1000;
}
BENCHMARK(BM_TreeRebuild)->Unit(benchmark::kMillisecond);

void BM_SessionStats(benchmark::State& state)
{
    LongSession session;
    for (auto _ : state)
        benchmark::DoNotOptimize(compute_stats(session.db()));
}
BENCHMARK(BM_SessionStats)->Unit(benchmark::kMillisecond);

// What the Milongas tab does on each live track: rebuild the tree, then the statistics.
void BM_LiveEvent(benchmark::State& state)
{
    LiveTree live;
    for (auto _ : state) {
        live.tree.refresh();
        benchmark::DoNotOptimize(compute_stats(live.session.db()));
    }
}
BENCHMARK(BM_LiveEvent)->Unit(benchmark::kMillisecond);

// Once per load of a session: the default widths measure every cell.
void BM_DefaultWidths(benchmark::State& state)
{
    LiveTree live;
    for (auto _ : state)
        live.tree.apply_default_widths();
}
BENCHMARK(BM_DefaultWidths)->Unit(benchmark::kMillisecond);

} // namespace
