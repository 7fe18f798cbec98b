/*
 * Runs the statistics panel against real session files in a temporary folder, with its dialogs
 * answered from prepared replies and its live data fed through the bus. The fixture builds
 * tracker, recorder and panel in that order and takes the panel down first, so that it holds no
 * handle when the recorder renames its file. Tests of the background scan replace it with a
 * function held back by a semaphore, which fixes when results arrive relative to a refresh, a
 * cancel or the closing of the panel. The last tests check the bar and folding widgets by
 * themselves.
 */
#include "soravel/gui/milongas/stats_panel.h"

#include "soravel/app_bus.h"
#include "soravel/config.h"
#include "soravel/gui/milongas/bar_list.h"
#include "soravel/gui/milongas/folding_row.h"
#include "soravel/gui/milongas/stat_card.h"
#include "soravel/gui/milongas/tanda_tree.h"
#include "soravel/session/recorder.h"
#include "soravel/session/recovery.h"
#include "soravel/tanda.h"

#include "printers.h"
#include "session_files.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QLockFile>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QVBoxLayout>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using namespace soravel;
using namespace soravel::gui;

namespace {

// The literals hold characters such as the bullet and the middle dot, so their bytes must be read
// as UTF-8 for comparisons with the panel's texts to hold.
QString u(const char* text)
{
    return QString::fromUtf8(text);
}

// What the panel asked and showed, and the DJ's answers.
struct Dialogs {
    QStringList shown; // "title|text" of every message box
    bool answer = true;
    // No value stands for a cancelled prompt, which differs from a text of blanks that was
    // confirmed. The rename cases use both.
    std::optional<QString> typed;
    std::optional<int> chosen;
    // Path the save dialog returns. Left empty, it plays a dialog that was cancelled.
    QString save_to;
    // What the panel offered in its last save dialog, kept apart from save_to so that a test can
    // check the proposal while saving elsewhere.
    QString proposed;
    QString filter;
    QStringList revealed;

    // The functions capture this object by address, so it must outlive the panel. Assigning a
    // fresh Dialogs to it is fine even while hooks exist, because they read the members at each
    // call and not when they are built.
    StatsPanelHooks hooks()
    {
        StatsPanelHooks h;
        h.confirm = [this](QWidget*, const QString& title, const QString& text) {
            shown << title + u("|") + text;
            return answer;
        };
        // Both kinds of message go into one list in the order shown. A test can tell a warning
        // from a plain message only by its title, such as "Rename Failed".
        h.inform = h.warn = [this](QWidget*, const QString& title, const QString& text) {
            shown << title + u("|") + text;
        };
        h.ask_text = [this](QWidget*, const QString&, const QString&, const QString&) {
            return typed;
        };
        h.ask_item = [this](QWidget*, const QString&, const QString&, const QStringList&) {
            return chosen;
        };
        h.save_file = [this](QWidget*, const QString&, const QString& proposal,
                             const QString& filter_text) {
            proposed = proposal;
            filter = filter_text;
            return save_to;
        };
        h.reveal = [this](const QString& path) { revealed << path; };
        return h;
    }
};

// Each test gets its own folder, bus, configuration and dialog answers. Recorder and panel are not
// built here: a test first writes the files it needs and decides whether there is a live session
// at all.
class StatsPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Points the data and configuration folders into the temporary one, so that a test does
        // not touch the real folders of whoever runs it. This comes before any recorder or panel
        // is built.
        qputenv("SORAVEL_DATA_DIR", m_dir.filePath(u("data")).toUtf8());
        qputenv("SORAVEL_CONFIG_DIR", m_dir.filePath(u("config")).toUtf8());
        // Set before folder() is used below, since the sessions folder is worked out from this
        // part of the configuration.
        m_config.session.log_dir = m_dir.path();
        m_config.milonga_name = u("Friday Practica");
        m_config.dj_name = u("DJ Uno");
        ASSERT_TRUE(QDir().mkpath(folder()));
    }

    // Also runs after a failed assertion, when panel or recorder may be missing or a scan still
    // busy. The panel goes first: it was given a bare pointer to the recorder and may have the
    // live file open, which finalize wants to rename.
    void TearDown() override
    {
        if (m_panel) {
            m_panel->cancel_pending_scan();
            m_panel->release_open_db();
        }
        m_panel.reset();
        if (m_recorder)
            m_recorder->finalize();
    }

    QString folder() const { return sessions_dir(m_config.session); }
    QString file(const char* name) const { return QDir(folder()).filePath(u(name)); }

    // A past evening, last touched `days` ago.
    QString past(const char* name, const PastEvening& evening, int days)
    {
        const QString path = file(name);
        write_evening(path, evening);
        // Comes after the writing, which stamps the file with the current time. The age counts:
        // the clean-up and the removal of small sessions leave files alone that were touched only
        // just now.
        EXPECT_TRUE(set_modified(path, m_now.addDays(-days)));
        return path;
    }

    void start_recorder()
    {
        // The recorder takes a reference to the tracker, so the tracker is built first. A test
        // that skips this method gets a panel without a live entry.
        m_tracker = std::make_unique<TandaTracker>(m_bus, m_config);
        m_recorder = std::make_unique<SessionRecorder>(m_bus, m_config, *m_tracker,
                                                       new_session_db_path(m_config.session));
    }

    StatsPanel& open_panel(StatsPanelHooks hooks)
    {
        // Puts the start of the run a minute back unless the test chose its own. A file written
        // during the test is then newer than the start, while one from past() lies whole days
        // before it.
        if (!hooks.run_started)
            hooks.run_started = m_now.addSecs(-60);
        // Without start_recorder the pointer is null, and the panel lists past sessions only.
        m_panel = std::make_unique<StatsPanel>(m_bus, m_config, m_recorder.get(), nullptr,
                                               std::move(hooks));
        return *m_panel;
    }

    StatsPanel& open_scanned_panel()
    {
        StatsPanel& panel = open_panel(m_dialogs.hooks());
        // Waiting this way keeps the event loop turning, which the results need to get from the
        // scan thread into the list. A scan that takes over ten seconds is reported as a failure,
        // but the test goes on.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !panel.scan_running(); }, 10000));
        return panel;
    }

    QStringList entries() const
    {
        QStringList texts;
        for (int i = 0; i < m_panel->session_list()->count(); ++i)
            texts << m_panel->session_list()->item(i)->text();
        return texts;
    }

    // Looks for the stored path and not the shown text, which changes with the name and the number
    // of tandas. Gives null for a path that is not listed. Ask again after a refresh instead of
    // keeping the pointer, since the list may have been rebuilt.
    QListWidgetItem* entry_of(const QString& path) const
    {
        for (int i = 0; i < m_panel->session_list()->count(); ++i) {
            QListWidgetItem* item = m_panel->session_list()->item(i);
            if (item->data(Qt::UserRole).toString() == path)
                return item;
        }
        return nullptr;
    }

    // A session file and whatever lies beside it under its name.
    static void remove_all(const QString& path)
    {
        for (const char* suffix : {"", "-wal", "-shm", ".lock"}) {
            const QString side = path + QString::fromUtf8(suffix);
            // The rename test puts a folder where a side file would go, and QFile::remove does not
            // delete folders. Left behind, it would block the next case that uses the same name.
            if (QFileInfo(side).isDir())
                QDir(side).removeRecursively();
            else
                QFile::remove(side);
        }
    }

    // Goes through the list widget, as a click would, so that the panel loads the session by its
    // own handling of the selection. The path has to be listed.
    void select(const QString& path) { m_panel->session_list()->setCurrentItem(entry_of(path)); }

    // Puts a track on the bus as if it had just been recognised. The tests read the cards right
    // after the call, so tracker, recorder and panel must all have reacted by the time the signal
    // returns.
    void play(const char* genre, const char* orchestra = "Francisco Canaro")
    {
        ResolvedTrack t;
        t.title = u("Poema");
        t.orchestra = u(orchestra);
        t.genre = u(genre);
        t.year = 1935;
        t.match_score = 90.0;
        // A cortina travels by a signal of its own. It parts two tandas and is not counted among
        // the tracks.
        if (t.genre == u"cortina") {
            t.is_cortina = true;
            Q_EMIT m_bus.cortina_detected(t);
        } else {
            Q_EMIT m_bus.track_resolved(t);
        }
    }

    // A background scan that hands over the given batches one at a time, each when the test
    // lets it. Shared with the scan thread, which may outlive the panel.
    struct ScriptedScan {
        std::vector<SessionSummaries> batches;
        // One permit lets one batch go. A scan whose permits run out stays blocked in its thread,
        // so a test has to release as many as the script still needs before it waits for the end.
        QSemaphore step;
        // Counts the batches the panel accepted; a refused one is left out. Atomic, like the flags
        // below, because the scan thread writes it while the test reads it.
        std::atomic<int> delivered{0};
        // Set when the panel refused a batch, which tells an early end from a complete one. The
        // flag below is set in both cases.
        std::atomic<bool> stopped{false};
        std::atomic<bool> done{false};
    };

    std::shared_ptr<ScriptedScan> scripted(std::vector<QStringList> batches_of_paths,
                                           StatsPanelHooks& hooks)
    {
        auto script = std::make_shared<ScriptedScan>();
        for (const QStringList& paths : batches_of_paths) {
            SessionSummaries batch;
            for (const QString& path : paths) {
                SessionSummary summary;
                // A path without a readable file keeps an empty summary. That is how a test lets
                // the scan report Ghost.db, which is not on disk and can therefore reach the list
                // only through the scan.
                if (auto read = read_session_summary(path))
                    summary = *read;
                summary.path = path;
                batch.emplace_back(path, summary);
            }
            script->batches.push_back(batch);
        }
        // The function holds its own share of the script. After the panel has let the scan go, the
        // thread can still use the semaphore and the flags, even when the test has moved on to its
        // next case.
        hooks.scan = [script](const SessionConfig&, const SummarySink& deliver) {
            for (const SessionSummaries& batch : script->batches) {
                script->step.acquire();
                // False means that the panel no longer wants results. Leaving the loop here avoids
                // waiting for another permit that the test may never give.
                if (!deliver(batch)) {
                    script->stopped = true;
                    break;
                }
                ++script->delivered;
            }
            script->done = true;
        };
        return script;
    }

    // Lets one more batch go and waits until the list has `count` entries.
    bool next_batch(ScriptedScan& script, int count)
    {
        // The count includes the live entry: with a recorder running, a first batch of two
        // evenings makes 3. Events are processed while waiting, so the batch has been taken into
        // the list when this returns true.
        script.step.release();
        return QTest::qWaitFor([&] { return m_panel->session_list()->count() == count; }, 10000);
    }

    // Members are destroyed from the last to the first. The folder therefore goes after panel and
    // recorder have closed their files, and bus, configuration and dialogs outlive everything that
    // refers to them.
    QTemporaryDir m_dir;
    // Read once for each test, so that all file ages count from the same moment.
    const QDateTime m_now = QDateTime::currentDateTime();
    Config m_config;
    AppBus m_bus;
    Dialogs m_dialogs;
    std::unique_ptr<TandaTracker> m_tracker;
    std::unique_ptr<SessionRecorder> m_recorder;
    std::unique_ptr<StatsPanel> m_panel;
};

} // namespace

TEST_F(StatsPanelTest, ListsTheLiveSessionFirstThenPastOnesNewestFirst)
{
    start_recorder();
    // Written after the recorder started, which closes and renames files left under a default
    // name by an earlier run.
    PastEvening named = plain_evening("2024-05-18 21:30:00.000000", "DJ Uno", 3);
    PastEvening unknown_dj = plain_evening("2024-05-11 22:05:00.000000", "", 2);
    // Its start cannot be read as a time, so the entry shows a question mark. It still lands
    // between the evenings of 3 and 10 days ago, in keeping with its file's age of 5 days.
    PastEvening no_start = plain_evening("yesterday evening", "DJ Dos", 1);
    past("Friday.db", named, 3);
    past("session_20240511_220500.db", unknown_dj, 10);
    past("Broken start.db", no_start, 5);
    // Twenty days old and without a tanda, which is what the clean-up removes. The next evening is
    // just as empty but was written a moment ago and has to stay.
    const QString empty_old = past("Nothing.db", plain_evening("2024-04-01 21:00:00", "X", 0), 20);
    const QString empty_young = file("Just begun.db");
    write_evening(empty_young, plain_evening("2024-06-01 21:00:00", "Y", 0));

    StatsPanel& panel = open_scanned_panel();
    // A file the DJ named starts with that name, while session_20240511_220500.db has only a
    // default name and shows just its start. The removed evening is missing here too, so the
    // clean-up has also updated the list.
    EXPECT_EQ(entries(), (QStringList{
                             u("● Live — Friday Practica"),
                             u("Just begun · 2024-06-01 21:00 · Y · 0 tandas"),
                             u("Friday · 2024-05-18 21:30 · DJ Uno · 3 tandas"),
                             u("Broken start · ? · DJ Dos · 1 tandas"),
                             u("2024-05-11 22:05 · — · 2 tandas"),
                         }));
    // The live entry stays selected through the scan and shows the live file.
    EXPECT_EQ(panel.session_list()->currentRow(), 0);
    EXPECT_TRUE(panel.is_live_shown());
    EXPECT_EQ(panel.current_path(), m_recorder->db_path());
    // The clean-up removed the old empty evening and kept the young one.
    EXPECT_FALSE(QFileInfo::exists(empty_old));
    EXPECT_TRUE(QFileInfo::exists(empty_young));

    // The live entry follows the configured name, not the one in the live file.
    m_config.milonga_name.clear();
    // This refresh runs to its end before it returns, unlike the scan at opening, so the list can
    // be read at once. Nobody tells the panel of the new name; it finds it in the shared
    // configuration.
    panel.refresh_sessions();
    EXPECT_EQ(entries().first(), u("● Live — Untitled"));
    m_config.milonga_name = u("Sábado");
    panel.refresh_sessions();
    EXPECT_EQ(entries().first(), u("● Live — Sábado"));
}

TEST_F(StatsPanelTest, SelectionSurvivesARebuildAndLoadsThePastSession)
{
    start_recorder();
    const QString friday = past("Friday.db", plain_evening("2024-05-18 21:30:00", "DJ", 4), 3);
    past("Saturday.db", plain_evening("2024-05-19 21:30:00", "DJ", 2), 2);
    StatsPanel& panel = open_scanned_panel();

    select(friday);
    EXPECT_FALSE(panel.is_live_shown());
    EXPECT_EQ(panel.current_path(), friday);
    // The first card counts tandas and the second tracks: 4 tandas of three tracks each make 12.
    EXPECT_EQ(panel.cards()[0]->value(), u("4"));
    EXPECT_EQ(panel.cards()[1]->value(), u("12"));
    // The heading does not fall back on the file name: the list calls this evening Friday, but its
    // stored session has no name and is shown as Untitled.
    EXPECT_EQ(panel.summary_label()->text(),
              u("Untitled  ·  2024-05-18  ·  4 tandas  ·  12 tracks"));

    // The rebuild has to find the selected evening again by its path. Falling back to the first
    // row would switch the panel to the live session while the DJ is reading an old one.
    panel.refresh_sessions();
    EXPECT_EQ(panel.session_list()->currentItem(), entry_of(friday));
    EXPECT_EQ(panel.current_path(), friday);
    EXPECT_EQ(panel.cards()[0]->value(), u("4"));
}

TEST_F(StatsPanelTest, AStaleScanResultIsDropped)
{
    start_recorder();
    const QString kept = past("Friday.db", plain_evening("2024-05-18 21:30:00", "DJ", 3), 3);
    const QString empty = past("Nothing.db", plain_evening("2024-04-01 21:00:00", "X", 0), 20);

    QSemaphore go;
    std::atomic<bool> returned{false};
    StatsPanelHooks hooks = m_dialogs.hooks();
    // Captures the semaphore and the flag by reference, so the scan must be over before the test
    // returns. The wait for scan_running further down sees to that.
    hooks.scan = [&](const SessionConfig&, const SummarySink& deliver) {
        go.acquire();
        SessionSummary ghost;
        ghost.path = file("Ghost.db");
        ghost.tanda_count = 7;
        deliver(SessionSummaries{{ghost.path, ghost}});
        returned = true;
    };
    StatsPanel& panel = open_panel(hooks);
    EXPECT_EQ(entries().size(), 1); // the live entry, at once
    EXPECT_TRUE(panel.scan_running());

    // A synchronous refresh meanwhile makes the background result stale.
    panel.refresh_sessions();
    // The live entry, Friday and the empty evening. That the last one is still listed shows that a
    // refresh alone does not clean up.
    EXPECT_EQ(entries().size(), 3);
    go.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel.scan_running(); }, 10000));
    EXPECT_TRUE(returned);
    EXPECT_EQ(entries().size(), 3);
    // Ghost.db exists only in the scan's result. If it were listed, the outdated result would have
    // replaced the newer one.
    EXPECT_EQ(entry_of(file("Ghost.db")), nullptr);
    ASSERT_NE(entry_of(kept), nullptr);
    // The one-time clean-up waits for an accepted background result; there is none this run.
    EXPECT_TRUE(QFileInfo::exists(empty));
}

TEST_F(StatsPanelTest, ACancelledScanIsIgnoredWhenItsResultComesLate)
{
    for (const bool blocked : {false, true}) {
        SCOPED_TRACE(blocked ? "still scanning at cancel" : "scan done at cancel");
        // With one permit the scan runs straight through and its result is waiting at the cancel.
        // With none it is still blocked then, and delivers only after the release below.
        QSemaphore go(blocked ? 0 : 1);
        std::atomic<bool> returned{false};
        StatsPanelHooks hooks = m_dialogs.hooks();
        hooks.scan = [&](const SessionConfig&, const SummarySink& deliver) {
            go.acquire();
            SessionSummary ghost;
            ghost.path = file("Ghost.db");
            deliver(SessionSummaries{{ghost.path, ghost}});
            returned = true;
        };
        StatsPanel& panel = open_panel(hooks);
        // Done but not yet delivered: no event is processed until the cancel.
        while (!blocked && !returned)
            QThread::msleep(1);
        // Waits a bounded time for a scan that is still busy, then lets it go.
        panel.cancel_pending_scan();
        EXPECT_FALSE(panel.scan_running());
        // Needed for the blocked scan only; for the other it leaves a spare permit. The wait that
        // follows keeps the semaphore and the flag alive until the scan has finished with them.
        go.release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return returned.load(); }, 10000));
        QTest::qWait(50); // lets the late result arrive
        // No recorder runs in this test, so even a live entry is absent and an empty list is the
        // right result. A late ghost would be its only entry.
        EXPECT_TRUE(entries().isEmpty()) << entries().join(u("|")).toStdString();
        m_panel.reset();
    }
}

TEST_F(StatsPanelTest, BatchesGrowTheListInOrderAndKeepTheSelection)
{
    start_recorder();
    const QString sunday = past("Sunday.db", plain_evening("2024-05-19 21:30:00", "DJ", 2), 1);
    const QString empty = past("Nothing.db", plain_evening("2024-05-12 21:00:00", "X", 0), 2);
    const QString friday = past("Friday.db", plain_evening("2024-05-17 21:30:00", "DJ", 4), 3);
    const QString monday = past("Monday.db", plain_evening("2024-05-13 21:30:00", "DJ", 1), 6);
    const QString older = past("Older.db", plain_evening("2024-05-01 21:30:00", "DJ", 3), 20);
    StatsPanelHooks hooks = m_dialogs.hooks();
    // The first batch holds an evening without tandas, so that the test can see whether the
    // clean-up starts too early, after a batch, or only after the whole scan.
    const auto script = scripted({{sunday, empty}, {friday}, {monday, older}}, hooks);
    StatsPanel& panel = open_panel(hooks);
    EXPECT_EQ(entries().size(), 1);
    EXPECT_TRUE(panel.is_live_shown());

    // The live entry plus two evenings.
    ASSERT_TRUE(next_batch(*script, 3));
    EXPECT_EQ(entry_of(sunday), panel.session_list()->item(1));
    EXPECT_EQ(entry_of(empty), panel.session_list()->item(2));
    // The live entry keeps the selection while the list grows under it.
    EXPECT_TRUE(panel.is_live_shown());
    // The empty evening goes only once the whole list is in.
    EXPECT_TRUE(QFileInfo::exists(empty));

    ASSERT_TRUE(next_batch(*script, 4));
    // The DJ picks an evening while the rest is still being read.
    select(friday);
    ASSERT_EQ(panel.current_path(), friday);
    EXPECT_EQ(panel.cards()[0]->value(), u("4"));

    // The last batch, and with the whole list in, the clean-up.
    script->step.release();
    // Waits for the scan instead of a count. The last two evenings bring the list to 6 entries,
    // and the clean-up then takes the empty one away, so 5 remain.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel.scan_running(); }, 10000));
    EXPECT_EQ(script->delivered, 3);
    EXPECT_FALSE(QFileInfo::exists(empty));
    QStringList paths;
    // Starts at 1 to pass over the live entry, which stays on top and is not part of the summaries
    // either: 5 entries, but 4 summaries.
    for (int i = 1; i < panel.session_list()->count(); ++i)
        paths << panel.session_list()->item(i)->data(Qt::UserRole).toString();
    EXPECT_EQ(paths, (QStringList{sunday, friday, monday, older}));
    EXPECT_EQ(panel.summaries().size(), 4u);
    EXPECT_EQ(panel.session_list()->currentItem(), entry_of(friday));
    EXPECT_EQ(panel.current_path(), friday);
    EXPECT_EQ(panel.cards()[0]->value(), u("4"));
}

TEST_F(StatsPanelTest, WithoutALiveSessionTheNewestIsShownWithTheFirstBatch)
{
    const QString sunday = past("Sunday.db", plain_evening("2024-05-19 21:30:00", "DJ", 2), 1);
    const QString friday = past("Friday.db", plain_evening("2024-05-17 21:30:00", "DJ", 4), 3);
    StatsPanelHooks hooks = m_dialogs.hooks();
    const auto script = scripted({{sunday}, {friday}}, hooks);
    StatsPanel& panel = open_panel(hooks);
    // There is nothing to show until the first batch is in, because the scan still waits for its
    // permit.
    EXPECT_FALSE(panel.has_open_db());

    ASSERT_TRUE(next_batch(*script, 1));
    EXPECT_EQ(panel.current_path(), sunday);
    EXPECT_EQ(panel.cards()[0]->value(), u("2"));
    ASSERT_TRUE(next_batch(*script, 2));
    // Only the first batch selects an evening by itself. If later ones did so too, the session on
    // screen would change while the list fills.
    EXPECT_EQ(panel.current_path(), sunday);
}

TEST_F(StatsPanelTest, AStaleScanStopsAndItsLaterBatchesAreDropped)
{
    start_recorder();
    const QString friday = past("Friday.db", plain_evening("2024-05-17 21:30:00", "DJ", 4), 3);
    const QString empty = past("Nothing.db", plain_evening("2024-04-01 21:00:00", "X", 0), 20);
    const QString ghost = file("Ghost.db");
    StatsPanelHooks hooks = m_dialogs.hooks();
    // Unlike the single late result tested earlier, this scan has had a batch accepted before it
    // goes stale. Both the stop and the dropping of the rest have to work halfway through.
    const auto script = scripted({{friday}, {ghost}}, hooks);
    StatsPanel& panel = open_panel(hooks);
    ASSERT_TRUE(next_batch(*script, 2));

    // A refresh meanwhile lists what is on disk now; the scan's next batch is not wanted.
    panel.refresh_sessions();
    EXPECT_EQ(entries().size(), 3);
    script->step.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel.scan_running(); }, 10000));
    EXPECT_TRUE(script->stopped);
    // Only the first batch counts. The second was refused when it was handed over, which also
    // ended the scan.
    EXPECT_EQ(script->delivered, 1);
    // Gives a batch that was posted by mistake the chance to arrive, so that the checks below
    // would notice it.
    QCoreApplication::processEvents();
    EXPECT_EQ(entries().size(), 3);
    EXPECT_EQ(entry_of(ghost), nullptr);
    ASSERT_NE(entry_of(friday), nullptr);
    // No scan of this run got to its end: the clean-up waits.
    EXPECT_TRUE(QFileInfo::exists(empty));
}

TEST_F(StatsPanelTest, CancellingOrClosingDuringAScanIgnoresTheRest)
{
    // The three moments differ in where the next batch is: not yet handed over, already posted to
    // the panel, or not yet handed over with the panel itself about to go.
    enum class Stop { Cancel, CancelWithBatchOnItsWay, Destroy };
    struct Case {
        const char* name;
        Stop stop;
    };
    const Case cases[] = {
        {"cancel between batches", Stop::Cancel},
        {"cancel with a batch posted", Stop::CancelWithBatchOnItsWay},
        {"panel closed between batches", Stop::Destroy},
    };
    const QString friday = past("Friday.db", plain_evening("2024-05-17 21:30:00", "DJ", 4), 3);
    const QString ghost = file("Ghost.db");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StatsPanelHooks hooks = m_dialogs.hooks();
        const auto script = scripted({{friday}, {ghost}}, hooks);
        StatsPanel& panel = open_panel(hooks);
        ASSERT_TRUE(next_batch(*script, 1));
        if (c.stop == Stop::CancelWithBatchOnItsWay) {
            // Delivered by the scan but not yet taken in: no event is processed until the cancel.
            script->step.release();
            while (!script->done)
                QThread::msleep(1);
        }
        // After this branch the reference to the panel is no longer valid. The rest of the loop
        // therefore asks m_panel before it looks at the list.
        if (c.stop == Stop::Destroy) {
            // The panel waits its bounded time for the scan, then lets it go.
            m_panel.reset();
        } else {
            panel.cancel_pending_scan();
            EXPECT_FALSE(panel.scan_running());
        }
        // In the remaining case the permit was given before the cancel. Here it comes after, so
        // the scan meets a panel that has cancelled or is gone.
        if (c.stop != Stop::CancelWithBatchOnItsWay)
            script->step.release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return script->done.load(); }, 10000));
        // A batch posted before the cancel was accepted, so that scan ran to its end without being
        // stopped. The panel then has to drop the batch when it arrives. The other two scans are
        // refused at the hand-over.
        EXPECT_EQ(script->stopped, c.stop != Stop::CancelWithBatchOnItsWay);
        QTest::qWait(50); // lets a late batch arrive
        if (m_panel) {
            // Just Friday from the first batch, since there is no live entry. Cancelling keeps
            // what was already listed.
            EXPECT_EQ(entries().size(), 1);
            EXPECT_NE(entry_of(friday), nullptr);
            EXPECT_EQ(entry_of(ghost), nullptr);
        }
        m_panel.reset();
    }
}

TEST_F(StatsPanelTest, ARefreshReadsWhatChangedOnDisk)
{
    start_recorder();
    const QString friday = past("Friday.db", plain_evening("2024-05-17 21:30:00", "DJ", 2), 3);
    const QString saturday = past("Saturday.db", plain_evening("2024-05-18 21:30:00", "DJ", 5), 4);
    // Not on disk yet: this is the name Saturday.db gets further down.
    const QString sunday = file("Sunday.db");
    StatsPanel& panel = open_scanned_panel();
    select(friday);

    // Rows that only reach the journal of a file another connection keeps open.
    const SessionFactoryPtr writer = init_db(friday);
    SessionDb db = writer->handle();
    db.write([&] {
        Tanda tanda;
        tanda.session_id = db.first_session()->id;
        tanda.genre = u("vals");
        tanda.name = u("Vals");
        tanda.started_at = u("2024-05-17 23:30:00.000000");
        db.insert_tanda(tanda);
    });
    panel.refresh_sessions();
    ASSERT_NE(entry_of(friday), nullptr);
    // Two tandas from the written evening and the one just inserted.
    EXPECT_TRUE(entry_of(friday)->text().endsWith(u("3 tandas")))
        << entry_of(friday)->text().toStdString();
    EXPECT_EQ(panel.current_path(), friday);
    // Closed before Friday is deleted further down, so that the test no longer has the file open
    // itself.
    writer->close();

    // Another session renamed: the selection stays, the new name shows at once.
    m_dialogs.typed = u("Sunday");
    // The DJ types only "Sunday"; the ending comes from the panel. The renamed evening is not the
    // one on screen, so the selection must stay where it is.
    panel.rename_entry(entry_of(saturday));
    EXPECT_EQ(entry_of(saturday), nullptr);
    ASSERT_NE(entry_of(sunday), nullptr);
    EXPECT_TRUE(entry_of(sunday)->text().startsWith(u("Sunday · 2024-05-18 21:30")));
    EXPECT_TRUE(entry_of(sunday)->text().endsWith(u("5 tandas")));
    EXPECT_EQ(panel.current_path(), friday);

    // The session shown deleted: gone from the list at once, the live one shown instead.
    panel.delete_entry(entry_of(friday));
    EXPECT_EQ(entry_of(friday), nullptr);
    EXPECT_TRUE(panel.is_live_shown());
    // Friday is gone and the live session does not count, which leaves the renamed evening alone.
    EXPECT_EQ(panel.summaries().size(), 1u);
    EXPECT_EQ(panel.summaries().front().first, sunday);
}

TEST_F(StatsPanelTest, LiveEventsRefreshTheLiveStatisticsOnly)
{
    start_recorder();
    const QString friday = past("Friday.db", plain_evening("2024-05-18 21:30:00", "DJ", 4), 3);
    StatsPanel& panel = open_scanned_panel();
    ASSERT_TRUE(panel.is_live_shown());
    // The file is new and holds no track yet, but the heading already has the configured name and
    // today's date.
    EXPECT_EQ(panel.summary_label()->text(), u("Friday Practica  ·  ") +
                                                 m_now.toString(u"yyyy-MM-dd") +
                                                 u("  ·  0 tandas  ·  0 tracks"));
    EXPECT_EQ(panel.genre_bars()->rows().size(), 0u);

    // Two tangos in a row form one tanda of 2 tracks. They share one genre bar but give two
    // orchestra bars, because the second is by another orchestra.
    play("tango");
    play("tango", "Carlos Di Sarli");
    EXPECT_EQ(panel.cards()[0]->value(), u("1"));
    EXPECT_EQ(panel.cards()[1]->value(), u("2"));
    ASSERT_EQ(panel.genre_bars()->rows().size(), 1u);
    EXPECT_EQ(panel.genre_bars()->rows()[0]->item().label, u("Tango"));
    EXPECT_EQ(panel.orchestra_bars()->rows().size(), 2u);
    play("cortina");
    play("vals");
    // The cortina closed the first tanda, and the vals opened the second. The tracks are the two
    // tangos and the vals, so 3 and not 4.
    EXPECT_EQ(panel.cards()[0]->value(), u("2"));
    EXPECT_EQ(panel.cards()[1]->value(), u("3"));

    // A past session on screen is not touched by the evening going on.
    select(friday);
    // The event still reaches the recorder. Only the cards must stay as they are, because they now
    // belong to Friday.
    play("milonga");
    EXPECT_EQ(panel.cards()[0]->value(), u("4"));
    EXPECT_EQ(panel.cards()[1]->value(), u("12"));
}

TEST_F(StatsPanelTest, ReleasingTheLiveHandleLetsTheRecorderRenameItsFile)
{
    start_recorder();
    StatsPanel& panel = open_scanned_panel();
    play("tango");
    ASSERT_TRUE(panel.is_live_shown());
    const QString live = m_recorder->db_path();

    // The same order as at the end of a run: first the scan, which may be reading files in the
    // folder, then the panel's own handle. After that nothing of the panel's stands in the way of
    // the rename.
    panel.cancel_pending_scan();
    panel.release_open_db();
    EXPECT_FALSE(panel.has_open_db());
    EXPECT_FALSE(panel.current_path());
    m_recorder->finalize();
    // The recorder starts under a default name and gives the file its final one here. Another path
    // that exists, with no problem reported, means that the rename went through.
    EXPECT_NE(m_recorder->db_path(), live);
    EXPECT_TRUE(QFileInfo::exists(m_recorder->db_path()));
    EXPECT_TRUE(m_recorder->final_problem().isEmpty());
}

TEST_F(StatsPanelTest, RenameMovesTheFileWithItsJournalOrLeavesItWhereItWas)
{
    struct Case {
        const char* name;
        std::optional<const char*> typed;
        bool open_writer;     // another connection holds rows only in the journal
        const char* blocked;  // a folder in the way of this side file under the new name
        const char* existing; // a file already under the new name
        bool renamed;
        // How the recorded "title|text" has to begin, or null when no message may appear. The
        // beginning is enough where the rest can depend on the system.
        const char* message;
    };
    const Case cases[] = {
        {"plain", "Saturday", false, nullptr, nullptr, true, nullptr},
        {"live journal", "Saturday", true, nullptr, nullptr, true, nullptr},
        {"journal cannot follow", "Saturday", true, "-shm", nullptr, false, "Rename Failed|"},
        {"name taken", "Saturday", false, nullptr, "Saturday.db", false,
         "Rename Failed|A session file with that name already exists."},
        {"cancelled", std::nullopt, false, nullptr, nullptr, false, nullptr},
        {"blank", "   ", false, nullptr, nullptr, false, nullptr},
    };
    start_recorder();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString friday = past("Friday.db", plain_evening("2024-05-18 21:30:00", "DJ", 2), 3);
        const QString target = file("Saturday.db");
        if (c.existing)
            past(c.existing, plain_evening("2024-05-19 21:30:00", "DJ", 5), 4);
        // A folder under the name of the new side file makes moving that file fail. The session
        // must then be whole under its old name, and not split between two.
        if (c.blocked) {
            ASSERT_TRUE(QDir().mkpath(target + u(c.blocked)));
        }
        SessionFactoryPtr writer;
        if (c.open_writer) {
            writer = init_db(friday);
            SessionDb db = writer->handle();
            db.write([&] {
                Tanda tanda;
                tanda.session_id = db.first_session()->id;
                tanda.genre = u("milonga");
                tanda.name = u("Milonga");
                tanda.started_at = u("2024-05-18 23:30:00.000000");
                db.insert_tanda(tanda);
            });
            // Makes sure that the case tests what it claims: without bytes in the journal there
            // would be nothing that a rename could leave behind.
            ASSERT_GT(QFileInfo(friday + u("-wal")).size(), 0);
        }
        // Clears the messages and answers of the case before. It has to come before the panel is
        // opened, so that anything shown from then on is counted.
        m_dialogs = Dialogs{};
        m_dialogs.typed = c.typed ? std::optional<QString>(u(*c.typed)) : std::nullopt;
        StatsPanel& panel = open_scanned_panel();
        select(friday); // the session shown is the one renamed
        ASSERT_EQ(panel.current_path(), friday);

        panel.rename_entry(entry_of(friday));
        EXPECT_EQ(QFileInfo::exists(friday), !c.renamed);
        EXPECT_EQ(entry_of(friday) != nullptr, !c.renamed);
        if (c.renamed) {
            ASSERT_NE(entry_of(target), nullptr);
            EXPECT_TRUE(entry_of(target)->text().startsWith(u("Saturday · 2024-05-18 21:30")));
            // The first entry, the live one, is selected after the refresh.
            EXPECT_TRUE(panel.is_live_shown());
            for (const char* suffix : {"-wal", "-shm", ".lock"})
                EXPECT_FALSE(QFileInfo::exists(friday + u(suffix))) << suffix;
        } else {
            // The panel has Friday open itself, so it may have to let go of the file to try the
            // rename. When that fails or is called off, the same session has to be back on screen.
            EXPECT_EQ(panel.current_path(), friday) << "shown again";
        }
        if (c.message) {
            ASSERT_EQ(m_dialogs.shown.size(), 1);
            EXPECT_TRUE(m_dialogs.shown.first().startsWith(u(c.message)))
                << m_dialogs.shown.first().toStdString();
        } else {
            EXPECT_TRUE(m_dialogs.shown.isEmpty()) << m_dialogs.shown.join(u("\n")).toStdString();
        }
        // Nothing committed is separated from its file: the file alone holds every tanda.
        const QString now_at = c.renamed ? target : friday;
        const QString alone = m_dir.filePath(u("alone.db"));
        QFile::remove(alone);
        // Copies the main file without its journal, so a tanda that existed only there would be
        // missing. An open writer added one to the two written before, and all 3 must be in this
        // file whether the rename worked or not. The old copy is removed first because QFile::copy
        // does not overwrite.
        ASSERT_TRUE(QFile::copy(now_at, alone));
        const int expected = c.open_writer ? 3 : 2;
        EXPECT_EQ(read_session_summary(alone)->tanda_count, expected);
        m_panel.reset();
        if (writer)
            writer->close();
        // Counted again after the writer has closed, since closing can still touch the journal and
        // must not undo or lose anything.
        EXPECT_EQ(read_session_summary(now_at)->tanda_count, expected);
        // Both names are cleared whatever the outcome was, because the next case writes Friday.db
        // afresh and Saturday.db has to be free unless the case itself puts a file there.
        remove_all(friday);
        remove_all(target);
    }
}

TEST_F(StatsPanelTest, DeleteRemovesTheFileUnlessAnotherInstanceRecordsIt)
{
    struct Case {
        const char* name;
        bool answer;
        bool held;
        bool deleted;
        const char* message;
    };
    const Case cases[] = {
        {"yes", true, false, true, nullptr},
        {"no", false, false, false, nullptr},
        {"held by another instance", true, true, false, "Delete Failed|"},
    };
    start_recorder();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString friday = past("Friday.db", plain_evening("2024-05-18 21:30:00", "DJ", 2), 3);
        // Stands for another running instance. The lock is taken before the panel opens and kept
        // until after the deletion was tried.
        std::unique_ptr<QLockFile> held;
        if (c.held)
            held = lock_session_file(friday);
        m_dialogs = Dialogs{};
        m_dialogs.answer = c.answer;
        StatsPanel& panel = open_scanned_panel();
        select(friday);

        panel.delete_entry(entry_of(friday));
        ASSERT_FALSE(m_dialogs.shown.isEmpty());
        // The question comes first in all three cases, even for the held file. The lock shows only
        // as a second message, after the DJ has said yes.
        EXPECT_EQ(m_dialogs.shown.first(),
                  u("Delete Session|Permanently delete this session database?\n\nFriday.db"));
        EXPECT_EQ(QFileInfo::exists(friday), !c.deleted);
        EXPECT_EQ(entry_of(friday) == nullptr, c.deleted);
        if (c.deleted) {
            EXPECT_TRUE(panel.is_live_shown());
            for (const char* suffix : {"-wal", "-shm", ".lock"})
                EXPECT_FALSE(QFileInfo::exists(friday + u(suffix))) << suffix;
        }
        if (c.message) {
            ASSERT_EQ(m_dialogs.shown.size(), 2);
            EXPECT_TRUE(m_dialogs.shown.last().startsWith(u(c.message)));
        } else {
            EXPECT_EQ(m_dialogs.shown.size(), 1);
        }
        m_panel.reset();
        // Released after the panel is gone and before the files are removed, so that the lock file
        // is no longer in use when remove_all gets to it.
        held.reset();
        remove_all(friday);
    }
}

TEST_F(StatsPanelTest, RemovingSmallSessionsSparesTheLiveFileAndYoungFiles)
{
    start_recorder();
    const QString one = past("One.db", plain_evening("2024-05-01 21:30:00", "DJ", 1), 9);
    const QString held = past("Held.db", plain_evening("2024-05-02 21:30:00", "DJ", 1), 8);
    const QString three = past("Three.db", plain_evening("2024-05-03 21:30:00", "DJ", 3), 7);
    const QString young = file("Young.db");
    write_evening(young, plain_evening("2024-05-04 21:30:00", "DJ", 1));
    const std::unique_ptr<QLockFile> lock = lock_session_file(held);
    StatsPanel& panel = open_scanned_panel();
    select(one);

    panel.remove_small_sessions();
    ASSERT_EQ(m_dialogs.shown.size(), 2);
    // One.db and Held.db. Three.db has too many tandas, Young.db was written only just now, and
    // the live file does not count although it is empty. The lock on Held.db is not considered in
    // the question; it shows when the deletion fails.
    EXPECT_EQ(m_dialogs.shown[0],
              u("Remove Small Sessions|Permanently delete 2 session(s) with one tanda or less?"));
    EXPECT_TRUE(m_dialogs.shown[1].startsWith(u("Some Deletions Failed|Held.db: ")))
        << m_dialogs.shown[1].toStdString();
    // A file that cannot be deleted does not stop the others: Held.db is reported by name, and
    // One.db is gone all the same. It was also the one on screen, so the live session takes its
    // place.
    EXPECT_FALSE(QFileInfo::exists(one));
    for (const QString& kept : {held, three, young, m_recorder->db_path()})
        EXPECT_TRUE(QFileInfo::exists(kept)) << kept.toStdString();
    EXPECT_TRUE(panel.is_live_shown());

    // Answering No removes nothing.
    m_dialogs.shown.clear();
    // Held.db still has a single tanda, so there is something to ask about and the No is really
    // used.
    m_dialogs.answer = false;
    panel.remove_small_sessions();
    EXPECT_TRUE(QFileInfo::exists(held));

    m_dialogs.shown.clear();
    remove_all(young);
    // Given back before the files are removed, for the lock file lies beside the session and goes
    // with it.
    lock->unlock();
    remove_all(held);
    panel.refresh_sessions();
    panel.remove_small_sessions();
    // Three.db is the only past evening left. With nothing to delete, the panel shows a plain
    // message and no question.
    EXPECT_EQ(
        m_dialogs.shown,
        QStringList{u("Remove Small Sessions|There are no sessions with one tanda or less.")});
}

TEST_F(StatsPanelTest, ContextMenuKeepsTheLiveFileOutOfReachButRevealsIt)
{
    start_recorder();
    const QString friday = past("Friday.db", plain_evening("2024-05-18 21:30:00", "DJ", 2), 3);
    StatsPanel& panel = open_scanned_panel();
    struct Case {
        // These items are taken from the list after the scan, and nothing in the test rebuilds it,
        // so they stay valid through all cases.
        QListWidgetItem* item;
        QStringList texts;
        bool enabled;
        QString revealed;
    };
    const QString reveal_text = u("Open Containing Folder");
    const QString remove_small = u("Remove sessions with one tanda or less");
    const Case cases[] = {
        {panel.session_list()->item(0),
         {reveal_text, u("Rename"), u("Delete session database"), remove_small},
         false,
         m_recorder->db_path()},
        {entry_of(friday),
         {reveal_text, u("Rename"), u("Delete session database"), remove_small},
         true,
         friday},
        {nullptr, {remove_small}, true, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.revealed.toStdString());
        // The caller owns the menu. Building it does not show it, so the test can look at the
        // actions and trigger them without a click on the screen.
        const std::unique_ptr<QMenu> menu(panel.context_menu_for(c.item));
        QStringList texts;
        for (QAction* action : menu->actions()) {
            if (!action->isSeparator())
                texts << action->text();
        }
        EXPECT_EQ(texts, c.texts);
        if (!c.item)
            continue;
        // Unlike the texts above, this list includes separators. One lies between renaming and
        // deleting, which puts the first at position 1 and the second at 3.
        const QList<QAction*> actions = menu->actions();
        EXPECT_EQ(actions[1]->isEnabled(), c.enabled);
        EXPECT_EQ(actions[3]->isEnabled(), c.enabled);
        if (!c.enabled) {
            EXPECT_EQ(actions[1]->toolTip(),
                      u("The live session can't be renamed while recording."));
            EXPECT_EQ(actions[3]->toolTip(),
                      u("The live session can't be deleted while recording."));
        }
        m_dialogs.revealed.clear();
        // Revealing works for the live file too, since it changes nothing. The hook records the
        // path, so no file manager opens.
        actions[0]->trigger();
        EXPECT_EQ(m_dialogs.revealed, QStringList{c.revealed});
    }
}

TEST_F(StatsPanelTest, ExportWritesTheChosenFormat)
{
    const QString friday = past("Friday.db", plain_evening("2024-05-18 21:30:00", "DJ Uno", 2), 3);
    struct Case {
        const char* format;
        const char* filter;
        const char* starts_with;
    };
    const Case cases[] = {
        {"csv", "CSV (*.csv)", "Time,Tanda,Song,Genre,Orchestra,Title,Year,Singers\r\n"},
        {"txt", "Text (*.txt)", "Soravel Session\n"},
        {"m3u8", "M3U8 Playlist (*.m3u8)", "#EXTM3U\n#EXTINF:-1,Francisco Canaro - Poema"},
        {"html", "HTML Report (*.html)", "<!DOCTYPE html>"},
    };
    StatsPanel& panel = open_scanned_panel();
    // There is no recorder, so the only past evening was selected by the scan, and the export has
    // a session without a click on the list.
    ASSERT_EQ(panel.current_path(), friday);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const QString out = m_dir.filePath(u("export.") + u(c.format));
        m_dialogs.save_to = out;
        panel.export_button(u(c.format))->click();
        // The proposal takes its name from the session file, with the ending of the chosen format.
        // The test saves under another name to show that the DJ's choice counts.
        EXPECT_EQ(QFileInfo(m_dialogs.proposed).fileName(), u("Friday.") + u(c.format));
        EXPECT_EQ(m_dialogs.filter, u(c.filter));
        QFile written(out);
        // Opened without text mode, so line ends are compared as they were written: the CSV header
        // must end in carriage return and line feed, the text heading in a line feed.
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_TRUE(written.readAll().startsWith(QByteArray(c.starts_with)));
        EXPECT_TRUE(m_dialogs.shown.isEmpty()) << m_dialogs.shown.join(u("\n")).toStdString();
    }

    // Cancelling the dialog writes nothing; a folder that cannot be written is reported.
    m_dialogs.save_to.clear();
    panel.export_session(u("csv"));
    EXPECT_TRUE(m_dialogs.shown.isEmpty());
    // Neither folder exists, and the export does not create them, so the file cannot be opened for
    // writing.
    m_dialogs.save_to = m_dir.filePath(u("missing/folder/out.csv"));
    panel.export_session(u("csv"));
    ASSERT_EQ(m_dialogs.shown.size(), 1);
    EXPECT_TRUE(m_dialogs.shown.first().startsWith(u("Export Failed|")));
}

TEST_F(StatsPanelTest, WithoutASessionThereIsNothingToExportOrEdit)
{
    StatsPanel& panel = open_scanned_panel();
    EXPECT_EQ(panel.session_list()->count(), 0);
    EXPECT_FALSE(panel.has_open_db());
    EXPECT_TRUE(panel.summary_label()->text().isEmpty());
    panel.export_session(u("html"));
    EXPECT_EQ(m_dialogs.shown, QStringList{u("Export|No session selected.")});
    // An answer is ready in case the panel asks. The count of messages stays at the one from the
    // export.
    m_dialogs.chosen = 0;
    panel.add_tanda(); // no handle: nothing is asked
    EXPECT_EQ(m_dialogs.shown.size(), 1);
}

TEST_F(StatsPanelTest, ImportFeedbackShowsProgressOnlyForMoreThanFiveFiles)
{
    StatsPanel& panel = open_scanned_panel();
    TandaTree* tree = panel.tanda_tree();
    // The test sends the tree's signals itself and no file is imported. This checks only how the
    // panel reacts to them.
    Q_EMIT tree->import_started(5);
    EXPECT_EQ(panel.import_dialog(), nullptr);
    Q_EMIT tree->import_complete(5, 0);
    EXPECT_EQ(m_dialogs.shown, QStringList{u("Import|Imported 5 track(s).")});

    m_dialogs.shown.clear();
    // Six is the smallest number that opens the dialog. The total becomes its maximum, so the 3
    // reported next stands for half the bar.
    Q_EMIT tree->import_started(6);
    ASSERT_NE(panel.import_dialog(), nullptr);
    EXPECT_EQ(panel.import_dialog()->maximum(), 6);
    Q_EMIT tree->import_progress(3, 6);
    EXPECT_EQ(panel.import_dialog()->value(), 3);
    // The numbers are the imported and the skipped files, 4 and 2 of the 6. The second sentence of
    // the message appears only when something was skipped.
    Q_EMIT tree->import_complete(4, 2);
    EXPECT_EQ(panel.import_dialog(), nullptr);
    EXPECT_EQ(m_dialogs.shown,
              QStringList{u("Import|Imported 4 track(s). Skipped 2 unreadable file(s).")});

    m_dialogs.shown.clear();
    Q_EMIT tree->import_started(9);
    // A failure has to close the dialog just like a completed import, or it would stay open with
    // no further signal to end it.
    Q_EMIT tree->import_failed(u("disk full"));
    EXPECT_EQ(panel.import_dialog(), nullptr);
    EXPECT_EQ(m_dialogs.shown, QStringList{u("Import Failed|disk full")});
}

// A stopped import never reports back: its progress dialog goes with the session it was filling.
TEST_F(StatsPanelTest, ReleasingTheSessionClosesAnOpenImportDialog)
{
    start_recorder();
    StatsPanel& panel = open_scanned_panel();
    ASSERT_TRUE(panel.has_open_db());
    Q_EMIT panel.tanda_tree()->import_started(8);
    ASSERT_NE(panel.import_dialog(), nullptr);
    // No closing signal was sent for this import, so the dialog can only have been closed by the
    // release itself.
    panel.release_open_db();
    EXPECT_EQ(panel.import_dialog(), nullptr);
    EXPECT_FALSE(panel.tanda_tree()->import_running());
}

TEST(BarList, GeometryIsProportionalToTheLargestCount)
{
    struct Case {
        int width;
        int count;
        int max;
        double bar_width;
        double fill_width;
    };
    // The bar starts at 140 and takes the width less 184, so 400 gives 216. The fill is its share
    // of that: 5 of 10 gives 108, while 1 of 1000 would be 0.216 and is raised to 2. A width of
    // 150 would make the bar negative, so it gets 10, and 3 of 6 fills 5.
    const Case cases[] = {
        {400, 10, 10, 216, 216}, {400, 5, 10, 216, 108},
        {400, 0, 10, 216, 2},                        // a zero still shows a sliver
        {400, 1, 1000, 216, 2},  {150, 3, 6, 10, 5}, // the bar never gets narrower than 10
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " " << c.count << "/" << c.max);
        const BarRowGeometry g = bar_row_geometry(QSize(c.width, 22), c.count, c.max);
        EXPECT_EQ(g.label, QRect(0, 0, 130, 22));
        EXPECT_EQ(g.bar, QRectF(140, 4, c.bar_width, 14));
        EXPECT_EQ(g.fill, QRectF(140, 4, c.fill_width, 14));
        // The number stands 8 to the right of the bar: 140 + 216 + 8 = 364 for a width of 400, and
        // with its 34 it ends at 398, inside the row.
        EXPECT_EQ(g.count, QRect(140 + static_cast<int>(c.bar_width) + 8, 0, 34, 22));
    }
    EXPECT_EQ(fill_color(u("vals")), QColor(0x7f, 0xd8, 0xcc));
    EXPECT_EQ(fill_color(u("decade")), QColor(0x80, 0x80, 0xb8));
    // Keys are compared with their case, so Tango with a capital gets the default colour, as does
    // a key that has no colour of its own.
    for (const char* key : {"", "cumparsita", "Tango"})
        EXPECT_EQ(fill_color(u(key)), FILL_DEFAULT) << key;
}

TEST(BarList, PaintsADashWhenEmptyAndOneBarPerItem)
{
    BarList list;
    list.resize(400, 200);
    // The dash is there from the start, before any items were set.
    ASSERT_EQ(list.findChildren<QLabel*>().size(), 1);
    EXPECT_EQ(list.findChildren<QLabel*>().first()->text(), u("—"));

    list.set_items({{u("Tango"), 6, u("tango")}, {u("Vals"), 3, u("vals")}, {u("Closing"), 0, {}}});
    // The label has to be gone at once. One merely marked for later deletion would still be a
    // child here, because no events have been processed.
    EXPECT_TRUE(list.findChildren<QLabel*>().isEmpty());
    const std::vector<BarRow*> rows = list.rows();
    ASSERT_EQ(rows.size(), 3u);
    // The vals row knows the largest count of the whole list, the 6 of the tango, and not just its
    // own 3. Without it the bars could not be compared.
    EXPECT_EQ(rows[1]->max_count(), 6);

    // Half a bar of vals: its colour up to the middle of the track, the track's colour beyond.
    BarRow* vals = rows[1];
    vals->resize(400, 22);
    const QImage image = vals->grab().toImage();
    // The bar runs from 140 to 356 and half of it is filled, so the colour changes at 248. The two
    // points, at 160 and 268, keep well away from that edge, and 11 is half the row's height.
    const int middle = 140 + 216 / 2;
    EXPECT_EQ(image.pixelColor(140 + 20, 11), QColor(0x7f, 0xd8, 0xcc));
    EXPECT_EQ(image.pixelColor(middle + 20, 11), QColor(0x2a, 0x22, 0x18));

    list.set_items({});
    EXPECT_TRUE(list.rows().empty());
    EXPECT_EQ(list.findChildren<QLabel*>().size(), 1);
}

TEST(FoldingRow, FoldsRatherThanCuttingAFigure)
{
    QWidget frame;
    auto* layout = new QVBoxLayout(&frame);
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout hands the row to the frame, which deletes it at the end of the test. The
    // reference is only for convenience.
    auto& row = *new FoldingRow(6);
    layout->addWidget(&row);
    std::vector<StatCard*> cards;
    for (int i = 0; i < 6; ++i) {
        cards.push_back(new StatCard(u("Avg Cortina"), u("100:00:00")));
        row.add(cards.back());
    }
    // All cards carry the same texts, so the width of one stands for all.
    const int card = cards.front()->minimumSizeHint().width();
    struct Case {
        int width;
        int columns;
    };
    // Six columns need six cards and five gaps. One pixel less gives 3 columns and not 5, so the
    // cards fill two even rows. Three cards without their two gaps are too narrow for 3 and give
    // 2.
    const Case cases[] = {
        {6 * card + 5 * row.spacing(), 6},
        {6 * card + 5 * row.spacing() - 1, 3},
        {3 * card + 2 * row.spacing(), 3},
        {3 * card, 2},
    };
    frame.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        frame.resize(c.width, 200);
        // The new size reaches the row through events, so its columns are right only after these
        // have been processed.
        QCoreApplication::processEvents();
        EXPECT_EQ(row.columns(), c.columns);
        for (const StatCard* each : cards) {
            // No card may be narrower than its text needs, nor stick out of the row. Either would
            // cut off a figure.
            EXPECT_GE(each->width(), each->minimumSizeHint().width());
            EXPECT_TRUE(row.rect().contains(each->geometry()));
        }
    }
    // The row must not ask for the width of all six cards. The layout would then keep the frame
    // that wide, and the row would never have a reason to fold.
    EXPECT_LE(row.minimumSizeHint().width(), 2 * card + row.spacing());
}
