/*
 * Drives the control window through bus signals, menu actions and mouse clicks, and checks what it
 * does to listeners, dialogs, settings and the recording. The fixture's build() hands the window a
 * set of hooks that note each call and answer from values the test has prepared, so no real port
 * is probed, no process is ended and no modal dialog blocks the run. A test sets up the config,
 * and where needed its own tracker, resolver or recorder, before build(), because the window
 * receives them there. It then sends a signal and at once compares labels, box texts, counters and
 * signal spies. The bus and config are shared by reference, so a setting changed after build()
 * still reaches the window.
 */
#include "soravel/gui/control/control_window.h"

#include "idle_listener.h"
#include "printers.h"
#include "soravel/app_bus.h"
#include "soravel/config.h"
#include "soravel/gui/debug/debug_window.h"
#include "soravel/gui/display/display_window.h"
#include "soravel/gui/milongas/stats_panel.h"
#include "soravel/gui/milongas/tanda_tree.h"
#include "soravel/gui/preferences/preferences_dialog.h"
#include "small_resolver.h"
#include "soravel/gui/setup/cycle_table.h"
#include "soravel/gui/wizard/setup_wizard.h"
#include "soravel/i18n.h"
#include "soravel/listeners/base.h"
#include "soravel/session/database.h"
#include "soravel/session/recorder.h"
#include "soravel/tanda.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QSpinBox>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

using namespace soravel;
using namespace soravel::gui;
using namespace std::chrono_literals;

namespace {


// The boxes the window would show, answered by button text in turn.
struct BoxScript {
    // Used from the front, one for each box. An empty queue stands for a box closed without an
    // answer.
    std::deque<QString> answers;
    QStringList titles;
    QStringList texts;
    // Notes the title and text of the box before choosing a button, so a test can check boxes that
    // got no answer too. The returned button belongs to the box; null means that none was pressed.
    QAbstractButton* answer(QMessageBox& box)
    {
        titles << box.windowTitle();
        texts << box.text();
        // Not a failure in itself: tests that expect no box check that titles or texts stayed
        // empty.
        if (answers.empty())
            return nullptr;
        const QString wanted = answers.front();
        answers.pop_front();
        for (QAbstractButton* b : box.buttons()) {
            // Button texts may carry a mnemonic mark, so "&Yes" has to match "Yes". The mark is
            // removed from a copy; the button keeps its text.
            if (b->text().remove(u'&') == wanted)
                return b;
        }
        // ADD_FAILURE is used because the ASSERT macros return without a value, which a function
        // returning a pointer does not allow.
        ADD_FAILURE() << "no button " << wanted.toStdString() << " in " << box.text().toStdString();
        return nullptr;
    }
};

// Members are destroyed in reverse order of declaration, so the window goes before the display,
// the tracker, the listeners, the config and the bus it was given. Keep that order when adding
// members.
class ControlWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        qputenv("SORAVEL_CONFIG_DIR", dir.filePath(QStringLiteral("config")).toUtf8());
        qputenv("SORAVEL_DATA_DIR", dir.filePath(QStringLiteral("data")).toUtf8());
        // File mode is the starting point; tests about the port switch to broadcast before they
        // call build().
        config.listeners.traktor.mode = QStringLiteral("file");
        config.listeners.traktor.file_path = dir.filePath(QStringLiteral("np.txt"));
    }

    // Creates the display and the window and registers both listeners. A second call needs the old
    // window to be reset first, because the old display is deleted here and that window was given
    // a pointer to it.
    void build(SessionRecorder* session = nullptr)
    {
        // A test with a recorder makes the tracker itself, so that recorder and window share one.
        // Making another here would leave the two following different objects.
        if (!tracker)
            tracker = std::make_unique<TandaTracker>(bus, config);
        display = std::make_unique<DisplayWindow>(bus, config, nullptr, false);
        ControlHooks hooks;
        // Each question takes the next prepared answer, and with none left the port counts as
        // free. With {true, false} the first check finds the port busy and the second finds it
        // free.
        hooks.port_in_use = [this](quint16 port) {
            ports_asked << port;
            if (port_answers.empty())
                return false;
            const bool busy = port_answers.front();
            port_answers.pop_front();
            return busy;
        };
        // Ends no process; it counts the call and returns the result the test has chosen.
        hooks.kill_helpers = [this] {
            ++kills;
            return kill_result;
        };
        hooks.exec_box = [this](QMessageBox& box) {
            // The callback is cleared before it runs, so it runs once even if it leads to another
            // box. It runs before the box is answered, while the window is still waiting inside
            // the hook.
            if (while_box_open)
                std::exchange(while_box_open, nullptr)();
            return boxes.answer(box);
        };
        // Notes the delay instead of sleeping, so the tests can check it without spending the
        // time.
        hooks.wait_ms = [this](int ms) { waits << ms; };
        hooks.quit_application = [this] { ++quits; };
        hooks.exec_dialog = [this](QDialog& dialog) {
            ++dialogs;
            // Without a prepared callback a dialog ends as if cancelled.
            return on_dialog ? on_dialog(dialog) : int(QDialog::Rejected);
        };
        window = std::make_unique<ControlWindow>(bus, config, display.get(), *tracker, resolver,
                                                 session, hooks);
        window->register_listener(QStringLiteral("traktor"), &traktor);
        window->register_listener(QStringLiteral("virtualdj"), &virtualdj);
    }

    // Some tests end with a listener still running. Stopping here happens while the window and the
    // bus still exist, before any member is destroyed.
    void TearDown() override
    {
        traktor.stop();
        virtualdj.stop();
    }

    QTemporaryDir dir;
    AppBus bus;
    Config config;
    IdleListener traktor{QStringLiteral("traktor")};
    IdleListener virtualdj{QStringLiteral("virtualdj")};
    std::unique_ptr<TandaTracker> tracker;
    std::unique_ptr<DisplayWindow> display;
    std::unique_ptr<ControlWindow> window;
    std::deque<bool> port_answers;
    QList<quint16> ports_asked;
    // A success flag followed by process ids: the ones ended, or on failure the ones that
    // survived.
    KillResult kill_result;
    int kills = 0;
    // Milliseconds, in the order asked for.
    QList<int> waits;
    int quits = 0;
    BoxScript boxes;
    // Not owned. Stays null unless a test sets it before build().
    MetadataResolver* resolver = nullptr;
    // Plays the part of the DJ in the next Preferences or wizard dialog.
    std::function<int(QDialog&)> on_dialog;
    int dialogs = 0;
    // Runs once while the next box is open, as a log-out or Ctrl+C would.
    std::function<void()> while_box_open;
};

// Requests go over the bus as the interface would send them; the test never calls start on a
// listener itself.
TEST_F(ControlWindowTest, StartingOneListenerStopsTheOtherFirst)
{
    build();
    QSignalSpy started(&bus, &AppBus::listener_started);
    QSignalSpy stopped(&bus, &AppBus::listener_stopped);
    // Two separate spies could count the signals but not tell which came first, so both signals
    // write into one list.
    QStringList order;
    QObject::connect(&bus, &AppBus::listener_started, &bus,
                     [&](const QString& n) { order << QStringLiteral("started ") + n; });
    QObject::connect(&bus, &AppBus::listener_stopped, &bus,
                     [&](const QString& n) { order << QStringLiteral("stopped ") + n; });

    Q_EMIT bus.listener_start_requested(QStringLiteral("virtualdj"));
    Q_EMIT bus.listener_start_requested(QStringLiteral("traktor"));

    // The stop has to fall between the two starts, otherwise two listeners would be running at the
    // same time.
    EXPECT_EQ(order, (QStringList{QStringLiteral("started virtualdj"),
                                  QStringLiteral("stopped virtualdj"),
                                  QStringLiteral("started traktor")}));
    EXPECT_TRUE(traktor.is_running());
    EXPECT_FALSE(virtualdj.is_running());
    EXPECT_EQ(window->listener_status()->text(), QStringLiteral("● Traktor"));

    Q_EMIT bus.listener_stop_requested(QStringLiteral("traktor"));
    EXPECT_FALSE(traktor.is_running());
    EXPECT_EQ(window->listener_status()->text(), QStringLiteral("● Stopped"));

    // Unknown names are ignored.
    Q_EMIT bus.listener_start_requested(QStringLiteral("serato"));
    // Still the two starts from above; the unknown name added none.
    EXPECT_EQ(started.count(), 2);
}

// A busy port first brings a Yes/No question about ending the helper. No, or a Yes that does not
// help, leads to a Retry/Quit box giving the reason. Retry checks the port again from the start,
// and Quit leaves the listener stopped and asks the application to end.
TEST_F(ControlWindowTest, BroadcastPortDialogs)
{
    // The first fields prepare the hooks, and the fields from starts on are the expected outcome.
    struct Case {
        const char* name;
        std::deque<bool> ports;
        KillResult kill;
        std::deque<QString> answers;
        bool starts;
        int quits;
        QStringList reasons; // texts of the Retry/Quit boxes
        QList<int> waits;
    };
    const QString in_use = QStringLiteral("Port 8000 is already in use.");
    const QString no_process = QStringLiteral(
        "No traktor_nowplaying process found, but port 8000 is still in use.\nAnother "
        "application may be occupying that port.");
    // In "no then retry asks again" the port is busy, busy, then free: No and Retry are answered
    // twice, giving two reason boxes, and the third check starts the listener. In "stale helper
    // ended" process 4242 is ended, the window waits 300 ms and the second check finds the port
    // free. A kill that succeeds with an empty id list means no helper was found, which has its
    // own text and no wait.
    const Case cases[] = {
        {"port free", {false}, {}, {}, true, 0, {}, {}},
        {"stale helper ended", {true, false}, {true, {4242}}, {QStringLiteral("Yes")}, true, 0,
         {}, {300}},
        {"answer no then quit", {true}, {}, {QStringLiteral("No"), QStringLiteral("Quit")}, false,
         1, {in_use}, {}},
        {"no then retry asks again", {true, true, false}, {},
         {QStringLiteral("No"), QStringLiteral("Retry"), QStringLiteral("No"),
          QStringLiteral("Retry")},
         true, 0, {in_use, in_use}, {}},
        {"another application", {true}, {true, {}}, {QStringLiteral("Yes"), QStringLiteral("Quit")},
         false, 1, {no_process}, {}},
        {"helper survives", {true}, {false, {7, 8}},
         {QStringLiteral("Yes"), QStringLiteral("Quit")}, false, 1,
         {QStringLiteral("Failed to terminate process(es): 7, 8")}, {}},
    };
    config.listeners.traktor.mode = QStringLiteral("broadcast");
    build();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case may have left the listener running, and a start would then not begin
        // from the same state.
        traktor.stop();
        // Copies, because the hooks use the queues up while the table stays constant.
        port_answers = c.ports;
        kill_result = c.kill;
        boxes = {};
        boxes.answers = c.answers;
        waits.clear();
        quits = 0;
        QSignalSpy started(&bus, &AppBus::listener_started);
        Q_EMIT bus.listener_start_requested(QStringLiteral("traktor"));
        EXPECT_EQ(traktor.is_running(), c.starts);
        EXPECT_EQ(started.count(), c.starts ? 1 : 0);
        EXPECT_EQ(quits, c.quits);
        // As std::vector: Qt 6.4's QList == hands memcmp the null data pointer of an empty list.
        EXPECT_EQ(std::vector<int>(waits.begin(), waits.end()),
                  std::vector<int>(c.waits.begin(), c.waits.end()));
        // Answers left over would mean that fewer boxes came up than the case describes.
        EXPECT_TRUE(boxes.answers.empty());
        QStringList reasons;
        for (qsizetype i = 0; i < boxes.texts.size(); ++i) {
            EXPECT_EQ(boxes.titles[i], QStringLiteral("Traktor Broadcast"));
            // The Yes/No question is recognised by how its text begins and left out, so that the
            // Retry/Quit reasons remain for the comparison.
            if (!boxes.texts[i].startsWith(u"traktor_nowplaying appears"))
                reasons << boxes.texts[i];
        }
        EXPECT_EQ(reasons, c.reasons);
    }
}

TEST_F(ControlWindowTest, BroadcastPortOutOfRangeIsLeftToTheListener)
{
    // 70000 as a 16-bit number is 4464: that port belongs to someone else.
    config.listeners.traktor.mode = QStringLiteral("broadcast");
    build();
    // One value above 65535, then zero and a negative one; none is a port that can be probed.
    for (const int port : {70000, 0, -1}) {
        SCOPED_TRACE(port);
        traktor.stop();
        config.listeners.traktor.broadcast_port = port;
        ports_asked.clear();
        // If the window did ask, it would hear "busy" and show a box, so a mistaken check is
        // caught by the lines below as well.
        port_answers = {true};
        boxes = {};
        Q_EMIT bus.listener_start_requested(QStringLiteral("traktor"));
        EXPECT_EQ(ports_asked, QList<quint16>());
        EXPECT_TRUE(boxes.texts.isEmpty());
        EXPECT_EQ(kills, 0);
        // Started, so that its run reports the port through the listener's error path.
        EXPECT_TRUE(traktor.is_running());
    }
}

TEST_F(ControlWindowTest, QuitWhileThePortQuestionIsOpenEndsTheCheck)
{
    // A quit closes the open box unanswered, and every later box returns at once the same way;
    // the stale helper keeps the port meanwhile.
    config.listeners.traktor.mode = QStringLiteral("broadcast");
    build();
    // Far more busy answers than needed. With a short queue a check that kept looping would run
    // out of them, find the port free and look as if it had ended properly.
    port_answers.assign(50, true);
    while_box_open = [this] { window->shutdown(); };
    QSignalSpy started(&bus, &AppBus::listener_started);

    Q_EMIT bus.listener_start_requested(QStringLiteral("traktor"));
    // One box in all: after the shutdown the check must give up instead of asking again, although
    // the port is still busy.
    EXPECT_EQ(boxes.titles.size(), 1);
    EXPECT_FALSE(traktor.is_running());
    EXPECT_EQ(started.count(), 0);

    // Nor does anything start once the evening is closed.
    Q_EMIT bus.listener_start_requested(QStringLiteral("virtualdj"));
    EXPECT_FALSE(virtualdj.is_running());
    EXPECT_EQ(started.count(), 0);
}

// An error before the first track counts as a failed start and brings up a dialog. The test goes
// through its three endings: dismissed, restarted and closed without an answer.
TEST_F(ControlWindowTest, ErrorBeforeAnyTrackOffersOneRestart)
{
    build();
    Q_EMIT bus.listener_start_requested(QStringLiteral("traktor"));
    // Kept just for comparison with the thread of a later run.
    QThread* first_run = traktor.worker_thread();

    // Dismiss: the listener ends stopped.
    boxes.answers = {QStringLiteral("Dismiss")};
    // The error is emitted by the listener object itself, as its worker would report it, and the
    // dialog has been answered by the time the call returns.
    Q_EMIT traktor.error(QStringLiteral("file not found"));
    ASSERT_EQ(boxes.titles, QStringList{QStringLiteral("Listener Error")});
    EXPECT_EQ(boxes.texts.first(),
              QStringLiteral("Traktor listener failed to start:\n\nfile not found"));
    EXPECT_FALSE(traktor.is_running());
    EXPECT_EQ(window->listener_status()->text(), QStringLiteral("● Stopped"));

    // Restart: stopped and started again, and a new error may show a new dialog.
    Q_EMIT bus.listener_start_requested(QStringLiteral("traktor"));
    boxes = {};
    boxes.answers = {QStringLiteral("Restart Listener")};
    Q_EMIT traktor.error(QStringLiteral("Address already in use"));
    // This error text brings a box with a different title from the one above, and its restart
    // button has to lead to a new run.
    ASSERT_EQ(boxes.titles, QStringList{QStringLiteral("Traktor Listener")});
    EXPECT_TRUE(traktor.is_running());
    EXPECT_NE(traktor.worker_thread(), first_run);
    EXPECT_EQ(window->listener_status()->text(), QStringLiteral("● Traktor"));

    // The new run's first error shows one dialog (closed without an answer: stopped), later
    // errors none.
    boxes = {};
    // The answer queue is empty, so the first box closes unanswered and the listener stops. The
    // second error must not bring another box.
    Q_EMIT traktor.error(QStringLiteral("again"));
    Q_EMIT traktor.error(QStringLiteral("again"));
    EXPECT_EQ(boxes.titles.size(), 1);
    EXPECT_FALSE(traktor.is_running());
}

TEST_F(ControlWindowTest, ErrorAfterTracksOnlyShowsInTheStatusBar)
{
    build();
    QSignalSpy changed(&bus, &AppBus::track_changed);
    Q_EMIT bus.listener_start_requested(QStringLiteral("traktor"));
    // One received track is enough to mark the run as started; errors after it must not interrupt
    // the DJ with a dialog.
    Q_EMIT traktor.track_changed(RawTrack{QStringLiteral("Poema"), QStringLiteral("Canaro"), {}});
    // The window passes the listener's track on to the bus.
    EXPECT_EQ(changed.count(), 1);

    Q_EMIT traktor.error(QStringLiteral("disk gone"));
    EXPECT_TRUE(boxes.titles.isEmpty());
    EXPECT_EQ(window->listener_status()->text(), QStringLiteral("● Error"));
    EXPECT_EQ(window->listener_status()->toolTip(), QStringLiteral("disk gone"));
    // The message uses the plain listener name, while the label shows just the state and keeps the
    // details in its tooltip.
    EXPECT_EQ(window->statusBar()->currentMessage(), QStringLiteral("traktor: disk gone"));

    // Start pressed now: the listener really runs again, with a fresh run.
    QThread* before = traktor.worker_thread();
    QSignalSpy started(&bus, &AppBus::listener_started);
    Q_EMIT bus.listener_start_requested(QStringLiteral("traktor"));
    EXPECT_EQ(started.count(), 1);
    EXPECT_TRUE(traktor.is_running());
    // A different thread shows that this is a new run; is_running() alone could not tell it from
    // the old one.
    EXPECT_NE(traktor.worker_thread(), before);
    EXPECT_EQ(window->listener_status()->text(), QStringLiteral("● Traktor"));
}

TEST_F(ControlWindowTest, TandaLabelFollowsTheTracker)
{
    build();
    // The 2 is the tanda number and the 3 is the place in the cycle, counted from zero: Tango,
    // Tango, Milonga, Vals. The values differ on purpose, as swapping them would give "Milonga
    // (#3)".
    Q_EMIT bus.tanda_changed(TandaState{{QStringLiteral("Tango"), QStringLiteral("Tango"),
                                         QStringLiteral("Milonga"), QStringLiteral("Vals"),
                                         QStringLiteral("Tango"), QStringLiteral("Tango"),
                                         QStringLiteral("Vals")},
                                        2,
                                        3});
    EXPECT_EQ(window->tanda_label()->text(), QStringLiteral("Tanda: Vals  (#2)"));
}

TEST_F(ControlWindowTest, CtrlClickOnTheListenerLabelIsConsumed)
{
    build();
    QSignalSpy clicked(window->listener_status(), &ListenerStatusLabel::ctrl_clicked);
    // A plain click must neither send the signal nor create the console, which does not exist
    // until it is first asked for.
    QTest::mouseClick(window->listener_status(), Qt::LeftButton, Qt::NoModifier);
    EXPECT_EQ(clicked.count(), 0);
    EXPECT_EQ(window->debug_window(), nullptr);
    QTest::mouseClick(window->listener_status(), Qt::LeftButton, Qt::ControlModifier);
    DebugWindow* console = window->debug_window();
    ASSERT_NE(console, nullptr);
    EXPECT_TRUE(console->isVisible());
    console->close();
    // On macOS Qt reports the Control key as MetaModifier, and a Control click arrives as a right
    // click, so this form has to count too.
    QTest::mouseClick(window->listener_status(), Qt::RightButton, Qt::MetaModifier);
    EXPECT_EQ(clicked.count(), 2);
    // The same console comes back, with the history it gathered.
    EXPECT_EQ(window->debug_window(), console);
    EXPECT_TRUE(console->isVisible());
    // Closing the console hides it without deleting it, and the second click shows it again
    // instead of adding another.
    EXPECT_EQ(window->findChildren<DebugWindow*>().size(), 1);
}

// Searches every action below the window and compares the whole text, including the "&" and the
// "…". Callers pass the text through tr() so that it matches the menu in the current language.
QAction* file_menu_action(ControlWindow& window, const QString& text)
{
    for (QAction* action : window.findChildren<QAction*>()) {
        if (action->text() == text)
            return action;
    }
    ADD_FAILURE() << "no menu entry " << text.toStdString();
    return nullptr;
}

// A wizard re-run in the middle of an evening: what the DJ does in it, and what must follow.
TEST_F(ControlWindowTest, SetupWizardRerunFollowUps)
{
    // Each case runs with a fresh config and window, so the edits of one do not reach the next.
    struct Case {
        const char* name;
        // Drives the wizard and returns its result.
        std::function<int(SetupWizard&)> act;
        QStringList started_after; // start requests sent after the wizard closed
        bool cycle_announced;
        bool language_box;
    };
    // Goes on from whichever page the wizard is on, so a case can make its change first and then
    // call this. The go_next() after the loop is the one made on the last page, which finishes the
    // wizard.
    const auto finish = [](SetupWizard& w) {
        while (w.current_page() < SetupWizard::LAST_PAGE)
            w.go_next();
        w.go_next();
        return w.result();
    };
    const std::vector<Case> cases = {
        {"cancelled", [](SetupWizard&) { return int(QDialog::Rejected); },
         {QStringLiteral("traktor")}, false, false},
        {"finished unchanged", finish, {QStringLiteral("traktor")}, false, false},
        {"cycle edited",
         [&](SetupWizard& w) {
             w.go_next();
             w.go_next();
             w.go_next();
             // An added row is enough to make the cycle differ from the stored one, which has to
             // be announced on the bus.
             w.cycle_table()->append_row(QStringLiteral("Milonga"), 3);
             return finish(w);
         },
         {QStringLiteral("traktor")}, true, false},
        {"language changed",
         [&](SetupWizard& w) {
             w.go_next();
             // Chosen by its data, the language code, so the test depends neither on the order of
             // the entries nor on their visible names.
             w.language_combo()->setCurrentIndex(
                 w.language_combo()->findData(QStringLiteral("es")));
             return finish(w);
         },
         {QStringLiteral("traktor")}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Assigned in place, because the bus users hold references to this same object.
        config = Config{};
        config.listeners.traktor.mode = QStringLiteral("file");
        config.listeners.traktor.file_path = dir.filePath(QStringLiteral("np.txt"));
        config.listeners.active = QStringLiteral("traktor");
        // Makes build() create a tracker from the fresh config. The window that used the old one
        // was already reset at the end of the previous pass.
        tracker.reset();
        boxes = {};
        build();
        Q_EMIT bus.listener_start_requested(QStringLiteral("traktor"));
        ASSERT_TRUE(traktor.is_running());

        // Created after the first start request, so it records just those that follow the wizard.
        QSignalSpy starts(&bus, &AppBus::listener_start_requested);
        QSignalSpy states(&bus, &AppBus::tanda_changed);
        bool stopped_while_open = false;
        on_dialog = [&](QDialog& dialog) {
            // Read while the dialog is open, since the listener is started again by the time
            // trigger() returns.
            stopped_while_open = !traktor.is_running();
            auto* wizard = qobject_cast<SetupWizard*>(&dialog);
            EXPECT_NE(wizard, nullptr);
            return wizard ? c.act(*wizard) : int(QDialog::Rejected);
        };
        file_menu_action(*window, soravel::tr(QStringLiteral("Run Setup &Wizard…")))->trigger();
        EXPECT_TRUE(stopped_while_open);
        QStringList started;
        for (const QList<QVariant>& args : starts)
            started << args.at(0).toString();
        // The listener comes back in every case, a cancelled wizard included; otherwise opening
        // the wizard would end track detection for the evening.
        EXPECT_EQ(started, c.started_after);
        EXPECT_EQ(states.count() > 0, c.cycle_announced);
        // Shown in the chosen language, the only box of the run.
        EXPECT_EQ(boxes.titles.size(), c.language_box ? 1 : 0);
        // The running window keeps its language until the restart.
        EXPECT_EQ(current_language(), QStringLiteral("en"));
        traktor.stop();
        window.reset();
    }
    // The language is shared by the whole program, and other tests compare English texts.
    set_language(QStringLiteral("en"));
}

// The resolver is rebuilt only when a matching setting changed, and the new store is in service
// at once; a store that does not load is refused in the dialog and the running one stays.
TEST_F(ControlWindowTest, PreferencesReloadTheResolverWhenMatchingChanged)
{
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("store")));
    std::unique_ptr<MetadataResolver> small =
        make_small_resolver(QDir(dir.filePath(QStringLiteral("store"))), config);
    // Has to be set before build(), which passes the pointer to the window.
    resolver = small.get();
    ASSERT_EQ(resolver->record_count(), 3);
    const QString running_store = config.database.path;
    // One row against the three of the first store, so the record count tells which store is in
    // service.
    static const StoreRow one_row[] = {
        {7, "Nada", "Carlos Di Sarli", "[]", "tango", "", "", 1944, "3:01"}};
    const QString other_store = dir.filePath(QStringLiteral("other.db"));
    write_store(other_store, one_row);
    const QString not_a_store = dir.filePath(QStringLiteral("notes.txt"));
    write_file(not_a_store, "not a recordings store\n");
    build();

    struct Step {
        const char* name;
        QString path;
        QDialogButtonBox::StandardButton button;
        bool stays_open; // the dialog refuses OK and the DJ then cancels
        QString stored;
        int records;
    };
    // The order matters: the first two steps must leave the running store in place, and the last
    // one replaces it for good.
    const std::vector<Step> steps = {
        {"cancelled", other_store, QDialogButtonBox::Cancel, false, running_store, 3},
        {"unreadable store", not_a_store, QDialogButtonBox::Ok, true, running_store, 3},
        {"new store", other_store, QDialogButtonBox::Ok, false, other_store, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        bool stayed_open = false;
        on_dialog = [&](QDialog& dialog) {
            auto* prefs = qobject_cast<PreferencesDialog*>(&dialog);
            EXPECT_NE(prefs, nullptr);
            if (!prefs)
                return int(QDialog::Rejected);
            prefs->database_row()->set_text(step.path);
            // Accepted is 1 and Rejected is 0, so -1 survives only if the click did not close the
            // dialog. That is how a refused OK is noticed without running the dialog's own event
            // loop.
            dialog.setResult(-1);
            prefs->button_box()->button(step.button)->click();
            if (dialog.result() == -1) {
                stayed_open = true;
                // The DJ gives up after the refusal, and the result becomes that of an ordinary
                // cancel.
                prefs->button_box()->button(QDialogButtonBox::Cancel)->click();
            }
            return dialog.result();
        };
        file_menu_action(*window, soravel::tr(QStringLiteral("&Preferences…")))->trigger();
        EXPECT_EQ(stayed_open, step.stays_open);
        EXPECT_EQ(config.database.path, step.stored);
        // Read through the pointer the window was given, so the new records have to arrive in the
        // same resolver object.
        EXPECT_EQ(resolver->record_count(), step.records);
    }
    // A refused store is reported inside the dialog and not in a separate box.
    EXPECT_TRUE(boxes.titles.isEmpty()) << boxes.texts.join(u'|').toStdString();
}

// The Milongas tab shows the evening being recorded, and lets go of its file before the recorder
// gives the file its final name.
TEST_F(ControlWindowTest, MilongasTabFollowsTheLiveEveningAndLetsGoAtClose)
{
    config.milonga_name = QStringLiteral("Practica");
    config.session.log_dir = dir.filePath(QStringLiteral("sessions"));
    // Made here because the recorder needs it before build(), which then keeps it.
    tracker = std::make_unique<TandaTracker>(bus, config);
    SessionRecorder recorder(bus, config, *tracker, new_session_db_path(config.session));
    build(&recorder);
    StatsPanel* panel = window->stats_panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(window->tabs()->widget(2), panel);
    EXPECT_TRUE(panel->is_live_shown());

    ResolvedTrack track;
    track.title = QStringLiteral("Tema");
    track.orchestra = QStringLiteral("Francisco Canaro");
    track.genre = QStringLiteral("tango");
    Q_EMIT bus.track_resolved(track);
    // The first track opens the first tanda, and the tree shows it without a refresh being asked
    // for.
    EXPECT_EQ(panel->tanda_tree()->topLevelItemCount(), 1);

    // Read before closing, because the path changes when the recorder renames its file.
    const QString live = recorder.db_path();
    window->close();
    // The panel must have closed its database by now; on some systems a file that is still open
    // cannot be renamed.
    EXPECT_FALSE(panel->has_open_db());
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(u'|').toStdString();
    EXPECT_FALSE(QFileInfo::exists(live)); // renamed after the evening
    EXPECT_EQ(quits, 1);
}

// Closing the window is the normal end of the evening, so it has to do the full shutdown by
// itself.
TEST_F(ControlWindowTest, ClosingStopsListenersAndQuitsOnce)
{
    build();
    Q_EMIT bus.listener_start_requested(QStringLiteral("virtualdj"));
    window->show();
    display->show();
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(virtualdj.is_running());
    EXPECT_TRUE(window->is_shut_down());
    EXPECT_EQ(quits, 1);
    // A second shutdown must do nothing; the quit count stays at one.
    window->shutdown();
    EXPECT_EQ(quits, 1);
}

TEST_F(ControlWindowTest, RecordingProblemsStayInViewAndShutdownProblemsAreShown)
{
    // A name too long for any file system: the readable name cannot be given at the end.
    config.milonga_name = QString(300, u'x');
    config.session.log_dir = dir.filePath(QStringLiteral("sessions"));
    tracker = std::make_unique<TandaTracker>(bus, config);
    SessionRecorder recorder(bus, config, *tracker, new_session_db_path(config.session));
    // Short times keep the test quick: a blocked write gives up after 20 ms, and the next attempt
    // follows about 20 ms later.
    recorder.retry_timer().setInterval(20);
    recorder.session_factory()->set_busy_timeout(20);
    build(&recorder);
    window->show();
    auto* warning = window->findChild<QLabel*>(QStringLiteral("recording_warning"));
    ASSERT_TRUE(warning);
    // The window is shown before this check, because a child of a hidden window reports itself as
    // not visible in any case.
    EXPECT_FALSE(warning->isVisible());

    ResolvedTrack track;
    track.title = QStringLiteral("Tema");
    track.genre = QStringLiteral("tango");
    {
        // Another program holds the file's write lock: the track waits, and the DJ sees it.
        SQLite::Database other(recorder.db_path().toStdString(), SQLite::OPEN_READWRITE);
        // The lock lasts until the end of this block, where closing the connection rolls the
        // transaction back and lets the recorder write again.
        other.exec("BEGIN EXCLUSIVE");
        Q_EMIT bus.track_resolved(track);
        EXPECT_TRUE(warning->isVisible());
        EXPECT_TRUE(warning->text().contains(QStringLiteral("1 track(s) waiting")));
    }
    // The retry timer needs the event loop, which this wait keeps running. The warning goes away
    // once the waiting track is written, with up to 5 seconds allowed for slow machines.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !warning->isVisible(); }, 5000));
    EXPECT_EQ(recorder.backlog(), 0);

    const QString live = recorder.db_path();
    window->close();
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_TRUE(boxes.texts[0].contains(QStringLiteral("could not be renamed")));
    // The box has to name the file as it is on disk, because that is the name the DJ will have to
    // look for.
    EXPECT_TRUE(boxes.texts[0].contains(QFileInfo(live).fileName()));
    // A failed rename is reported but must not keep the application from ending.
    EXPECT_EQ(quits, 1);
}

// Relies on the test platform offering a single screen. The toggle is checked along with the
// display, as the two have to agree.
TEST_F(ControlWindowTest, OneScreenLeavesTheDisplayWindowed)
{
    build();
    window->init_secondary_display();
    EXPECT_FALSE(display->is_fullscreen());
    EXPECT_FALSE(window->fullscreen_toggle()->isChecked());
}

// The names come from a static function, so no window is built. An unknown name is returned
// unchanged rather than left blank.
TEST_F(ControlWindowTest, ListenerNames)
{
    EXPECT_EQ(ControlWindow::listener_display_name(QStringLiteral("auto")),
              QStringLiteral("Automatic"));
    EXPECT_EQ(ControlWindow::listener_display_name(QStringLiteral("virtualdj")),
              QStringLiteral("VirtualDJ"));
    EXPECT_EQ(ControlWindow::listener_display_name(QStringLiteral("other")),
              QStringLiteral("other"));
}

} // namespace
