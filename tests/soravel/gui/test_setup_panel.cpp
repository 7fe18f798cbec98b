/*
 * Checks the setup panel together with the bus, the display window and the settings file it works
 * with. Tests prepare config and hooks, call build(), operate a widget or emit a signal by hand,
 * then look at the signals sent, the state of the widgets and what Config::load() reads back.
 * Listeners are played by the test, which emits on the bus what a listener would announce. Some
 * saves are immediate and others delayed, so tests of the delayed ones also look at
 * save_pending().
 */
#include "soravel/gui/setup/setup_panel.h"

#include "soravel/app_bus.h"
#include "soravel/config.h"
#include "soravel/gui/control/listener_controller.h"
#include "soravel/gui/display/display_window.h"
#include "soravel/gui/setup/cycle_table.h"
#include "soravel/tanda.h"
#include "test_files.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using namespace soravel;
using namespace soravel::gui;

namespace {

class SetupPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        qputenv("SORAVEL_CONFIG_DIR", dir.filePath(QStringLiteral("config")).toUtf8());
        qputenv("SORAVEL_DATA_DIR", dir.filePath(QStringLiteral("data")).toUtf8());
        // Keeps the folders handed to the listener settings inside the temporary directory instead
        // of the real home of whoever runs the tests.
        hooks.folders.home = dir.filePath(QStringLiteral("home"));
        hooks.folders.app_data = dir.filePath(QStringLiteral("appdata"));
        // Success and text are folded into one string, so a test can compare both at once.
        hooks.notify = [this](QWidget*, bool ok, const QString&, const QString& text) {
            notices << (ok ? QStringLiteral("ok: ") : QStringLiteral("fail: ")) + text;
        };
    }

    // The panel takes the display and the tracker, so it is built last. Changes to config and
    // hooks belong before this call.
    void build()
    {
        tracker = std::make_unique<TandaTracker>(bus, config);
        display = std::make_unique<DisplayWindow>(bus, config, nullptr, false);
        panel = std::make_unique<SetupPanel>(bus, config, display.get(), *tracker, hooks);
    }

    // What a restart would read.
    Config saved() const { return Config::load(); }

    static void finish_editing(QLineEdit* field, const QString& text)
    {
        field->setText(text);
        // setText() does not emit editingFinished(), so the helper emits it to stand for leaving
        // the field.
        Q_EMIT field->editingFinished();
    }

    QTemporaryDir dir;
    AppBus bus;
    Config config;
    ListenerSettingsHooks hooks;
    QStringList notices;
    std::unique_ptr<TandaTracker> tracker;
    std::unique_ptr<DisplayWindow> display;
    // Declared last and so destroyed first, while the display, tracker, config and bus it was
    // given still exist.
    std::unique_ptr<SetupPanel> panel;
};

TEST_F(SetupPanelTest, EventFieldsAreSavedAndAnnouncedOnlyWhenChanged)
{
    config.dj_name = QStringLiteral("Ana");
    build();
    QSignalSpy names(&bus, &AppBus::dj_name_changed);

    Q_EMIT panel->venue_field()->editingFinished();
    EXPECT_EQ(names.count(), 0) << "leaving a field unchanged sends nothing";
    EXPECT_FALSE(QFileInfo::exists(Config::path())) << "and writes nothing";

    finish_editing(panel->venue_field(), QStringLiteral("Salón Canning"));
    ASSERT_EQ(names.count(), 1);
    // The signal carries the DJ name even though the venue was the field that changed.
    EXPECT_EQ(names.at(0).at(0).toString(), QStringLiteral("Ana"));
    EXPECT_EQ(saved().venue, QStringLiteral("Salón Canning"));
    // Editing one field saves the whole configuration, including the name that was set in memory
    // alone.
    EXPECT_EQ(saved().dj_name, QStringLiteral("Ana"));
}

TEST_F(SetupPanelTest, StartKeyForAutomatic)
{
    struct Case {
        QString active;
        QStringList detected;
        QString expected;
    };
    // With "auto", a single detected program is used, none falls back to "traktor", and "traktor"
    // is taken when both are found. An explicit choice stands even if another program is detected.
    const Case cases[] = {
        {QStringLiteral("auto"), {QStringLiteral("virtualdj")}, QStringLiteral("virtualdj")},
        {QStringLiteral("auto"), {}, QStringLiteral("traktor")},
        {QStringLiteral("auto"),
         {QStringLiteral("traktor"), QStringLiteral("virtualdj")},
         QStringLiteral("traktor")},
        {QStringLiteral("virtualdj"), {QStringLiteral("traktor")}, QStringLiteral("virtualdj")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.active.toStdString() + " / " + c.detected.join(u',').toStdString());
        EXPECT_EQ(ListenerController::start_key(c.active, c.detected), c.expected);
    }
}

TEST_F(SetupPanelTest, ChoosingVirtualDjHidesStartAndStop)
{
    build();
    panel->show();
    ListenerSettingsWidget* settings = panel->listener_settings();
    QSignalSpy active(settings, &ListenerSettingsWidget::active_changed);

    // Entry 2 is "virtualdj" and entry 1, used further down, is Traktor. The tabs below have no
    // automatic entry, so they are one lower: 1 and 0.
    settings->active_combo()->setCurrentIndex(2);
    EXPECT_EQ(active.count(), 1);
    EXPECT_EQ(saved().listeners.active, QStringLiteral("virtualdj"));
    EXPECT_EQ(settings->app_tabs()->currentIndex(), 1);
    EXPECT_FALSE(panel->start_button()->isVisibleTo(panel.get()));

    settings->active_combo()->setCurrentIndex(1);
    EXPECT_TRUE(panel->start_button()->isVisibleTo(panel.get()));
    EXPECT_EQ(settings->app_tabs()->currentIndex(), 0);
}

TEST_F(SetupPanelTest, StartAndStopFollowTheBus)
{
    config.listeners.active = QStringLiteral("traktor");
    build();
    QSignalSpy starts(&bus, &AppBus::listener_start_requested);
    QSignalSpy stops(&bus, &AppBus::listener_stop_requested);
    panel->start_button()->click();
    ASSERT_EQ(starts.count(), 1);
    EXPECT_EQ(starts.at(0).at(0).toString(), QStringLiteral("traktor"));

    // No listener runs here; the test announces the start itself, and the buttons must react to
    // that signal.
    Q_EMIT bus.listener_started(QStringLiteral("traktor"));
    EXPECT_FALSE(panel->start_button()->isEnabled());
    EXPECT_TRUE(panel->stop_button()->isEnabled());
    EXPECT_EQ(panel->status_label()->text(), QStringLiteral("● Running"));
    panel->stop_button()->click();
    ASSERT_EQ(stops.count(), 1);

    // An error must make Start available again, so the DJ can retry; the reason goes into the tool
    // tip.
    Q_EMIT bus.listener_error(QStringLiteral("traktor"), QStringLiteral("no file"));
    EXPECT_EQ(panel->status_label()->text(), QStringLiteral("● Error"));
    EXPECT_EQ(panel->status_label()->toolTip(), QStringLiteral("no file"));
    EXPECT_TRUE(panel->start_button()->isEnabled());
}

TEST_F(SetupPanelTest, PortChangeKeepsTheTraktorMode)
{
    config.listeners.traktor.mode = QStringLiteral("file");
    config.listeners.traktor.file_path = dir.filePath(QStringLiteral("np.txt"));
    build();
    ListenerSettingsWidget* settings = panel->listener_settings();
    QSignalSpy changed(settings, &ListenerSettingsWidget::settings_changed);

    // Leaving the field with the port unchanged must not count as an edit.
    Q_EMIT settings->port_spin()->editingFinished();
    EXPECT_EQ(changed.count(), 0) << "the same port changes nothing";

    // setValue() alone is not the end of an edit, so the signal is emitted afterwards as leaving
    // the field would do.
    settings->port_spin()->setValue(8123);
    Q_EMIT settings->port_spin()->editingFinished();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(saved().listeners.traktor.broadcast_port, 8123);
    EXPECT_EQ(saved().listeners.traktor.mode, QStringLiteral("file"));
}

TEST_F(SetupPanelTest, PickingTraktorFileModeIsStoredWithItsFile)
{
    build();
    ListenerSettingsWidget* settings = panel->listener_settings();
    const QString file = dir.filePath(QStringLiteral("np.txt"));

    settings->mode_combo()->setCurrentIndex(1);
    EXPECT_NE(saved().listeners.traktor.mode, QStringLiteral("file"))
        << "a file mode without its file is not stored";
    // Naming the file completes the choice, so mode and path are stored together. The blanks on
    // both sides must be trimmed.
    finish_editing(settings->file_path_field(), QStringLiteral("  ") + file + u' ');
    EXPECT_EQ(saved().listeners.traktor.mode, QStringLiteral("file"));
    EXPECT_EQ(saved().listeners.traktor.file_path, file);

    // After a restart the form shows what was chosen.
    config = saved();
    // The old panel must go first: build() replaces the display and tracker it was given before it
    // creates the new panel.
    panel.reset();
    build();
    EXPECT_EQ(panel->listener_settings()->mode_combo()->currentData().toString(),
              QStringLiteral("file"));
    EXPECT_EQ(panel->listener_settings()->file_path_field()->text(), file);
}

// A real-sized Traktor export, as the HTML export writes its track table.
QByteArray traktor_export(int rows)
{
    QByteArray html = "<html><body><table class=\"border\"><tr><th>#</th><th>Title</th>"
                      "<th>Artist</th><th>Remixer</th><th>Producer</th><th>Release</th>"
                      "<th>Mix</th><th>Label</th><th>Genre</th></tr>\n";
    // Numbers run from 1 to `rows`, giving each track its own title: "Poema 1", "Poema 2" and so
    // on.
    for (int i = 1; i <= rows; ++i)
        html += "<tr><td>" + QByteArray::number(i) + "</td><td>Poema " + QByteArray::number(i) +
                "</td><td>Canaro, Francisco</td><td></td><td></td><td></td><td></td><td></td>"
                "<td>Tango</td></tr>\n";
    return html + "</table></body></html>\n";
}

TEST_F(SetupPanelTest, HtmlImportRunsInTheBackground)
{
    const QString export_path = dir.filePath(QStringLiteral("collection.html"));
    // 8000 rows keep the import busy long enough for the 1 ms timer below to fire while it runs.
    write_file(export_path, traktor_export(8000));
    config.listeners.traktor.metadata_source = QStringLiteral("html");
    hooks.choose_file = [export_path](QWidget*, const QString&) { return export_path; };
    build();
    ListenerSettingsWidget* settings = panel->listener_settings();
    QSignalSpy done(settings, &ListenerSettingsWidget::import_finished);

    int ticks_while_importing = 0;
    QTimer clock;
    clock.setInterval(1);
    // The timer fires only when the event loop gets its turn. An import that blocked this thread
    // would leave the counter at zero.
    QObject::connect(&clock, &QTimer::timeout, [&] {
        if (settings->import_running())
            ++ticks_while_importing;
    });
    clock.start();

    settings->html_browse()->click();
    EXPECT_TRUE(settings->import_running());
    EXPECT_FALSE(settings->html_browse()->isEnabled()) << "busy while importing";
    // wait() runs the event loop until the signal arrives; 60 seconds is the upper limit, not the
    // expected time.
    ASSERT_TRUE(done.wait(60000));
    EXPECT_TRUE(done.at(0).at(0).toBool()) << done.at(0).at(1).toString().toStdString();
    EXPECT_GT(ticks_while_importing, 0) << "the event loop ran during the import";
    EXPECT_TRUE(settings->html_browse()->isEnabled());
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices.first(), QStringLiteral("ok: Imported 8000 tracks from Traktor metadata."));
    // The path of the export is stored as well, not just its tracks.
    EXPECT_EQ(saved().listeners.traktor.metadata_path, export_path);
}

TEST_F(SetupPanelTest, FailedImportIsReported)
{
    config.listeners.traktor.metadata_source = QStringLiteral("html");
    build();
    ListenerSettingsWidget* settings = panel->listener_settings();
    // Created before the path is entered, because finishing the field is what starts the import.
    QSignalSpy done(settings, &ListenerSettingsWidget::import_finished);
    finish_editing(settings->html_path_field(), dir.filePath(QStringLiteral("missing.html")));
    ASSERT_TRUE(done.wait(10000));
    EXPECT_FALSE(done.at(0).at(0).toBool());
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices.first().startsWith(QStringLiteral("fail: Import failed: ")));
}

TEST_F(SetupPanelTest, CycleEditsApplyButNeverAnEmptyCycle)
{
    build();
    CycleTable* table = panel->cycle_table();
    ASSERT_EQ(table->rowCount(), DEFAULT_CYCLE.size());

    // Each click removes the top row until the table is empty. The removal that would empty the
    // cycle is not applied, so the table ends with no rows while config and file still hold one
    // entry.
    while (table->rowCount() > 0) {
        table->setCurrentCell(0, 0);
        panel->remove_row_button()->click();
    }
    EXPECT_EQ(config.tanda.cycle.size(), 1) << "the last non-empty cycle is kept";
    EXPECT_EQ(saved().tanda.cycle.size(), 1);

    panel->add_row_button()->click();
    ASSERT_EQ(table->rowCount(), 1);
    // A row added to the empty table starts as "Tango" with a maximum of 3 and replaces the entry
    // that was kept.
    EXPECT_EQ(saved().tanda.cycle, QStringList{QStringLiteral("Tango")});
    EXPECT_EQ(saved().tanda.cycle_max, QList<int>{3});
}

TEST_F(SetupPanelTest, ZoomDragSavesOnceTheHandRests)
{
    build();
    QSlider* zoom = panel->zoom_slider();
    // Marks the slider as held, which is how a drag in progress is told from a single change.
    zoom->setSliderDown(true);
    for (int v = 80; v <= 150; v += 10)
        zoom->setValue(v);
    // The eight steps from 80 to 150 change the label at once, but the file must not exist until
    // the slider is let go.
    EXPECT_FALSE(QFileInfo::exists(Config::path())) << "no write on every step of a drag";
    EXPECT_TRUE(panel->save_pending());
    EXPECT_EQ(panel->zoom_label()->text(), QStringLiteral("150%"));
    zoom->setSliderDown(false);
    Q_EMIT zoom->sliderReleased();
    EXPECT_EQ(saved().display.track_zoom, 150);
}

TEST_F(SetupPanelTest, PaneDraggedOnTheDisplayIsSaved)
{
    build();
    LayoutConfig moved = config.layout;
    moved.clock.x = 0.5;
    // Emitted by hand in place of dragging a pane with the mouse.
    Q_EMIT display->canvas()->layout_changed(moved);
    EXPECT_EQ(display->canvas()->current_layout(), moved);
    EXPECT_TRUE(panel->save_pending());
    // The save is delayed, so the event loop has to run; the macro polls for up to 3 seconds and
    // goes on as soon as nothing is pending.
    QTRY_VERIFY_WITH_TIMEOUT(!panel->save_pending(), 3000);
    EXPECT_DOUBLE_EQ(saved().layout.clock.x, 0.5);
}

TEST_F(SetupPanelTest, MiniViewTogglesAndKeepsItsOwnLook)
{
    build();
    // A style sheet passes down to child widgets, so the loud background would reach the mini view
    // if it were a child of the panel.
    panel->setStyleSheet(QStringLiteral("QWidget { background: red; }"));
    panel->mini_view_button()->click();
    DisplayWindow* mini = panel->mini_view();
    ASSERT_NE(mini, nullptr);
    EXPECT_TRUE(mini->isVisible());
    EXPECT_FALSE(mini->canvas()->interactive());
    EXPECT_EQ(mini->parentWidget(), nullptr) << "no inherited style sheet";
    EXPECT_EQ(panel->mini_view_button()->text(), QStringLiteral("Hide Mini View"));
    panel->mini_view_button()->click();
    // The same pointer is used after the second click: the mini view is hidden, not deleted.
    EXPECT_FALSE(mini->isVisible());
    EXPECT_EQ(panel->mini_view_button()->text(), QStringLiteral("Show Mini View"));
}

TEST_F(SetupPanelTest, HideToggleFollowsTheDisplay)
{
    build();
    display->show();
    panel->mini_view_button()->click();
    // Closed from the window itself rather than through the toggle, so the panel has to learn of
    // it and bring its button and the mini view into line.
    display->close();
    EXPECT_TRUE(panel->hide_toggle()->isChecked());
    EXPECT_EQ(panel->hide_toggle()->text(), QStringLiteral("Show"));
    EXPECT_TRUE(panel->mini_view()->offline_banner()->isVisible());
    panel->hide_toggle()->click();
    EXPECT_TRUE(display->isVisible());
    EXPECT_EQ(panel->hide_toggle()->text(), QStringLiteral("Hide"));
}

TEST_F(SetupPanelTest, FailedSaveIsShownInThePanel)
{
    // A configuration folder that cannot be created: its parent is a file.
    write_file(dir.filePath(QStringLiteral("blocked")), "x");
    // Changed after SetUp() set a folder that works; the save fails because the parent is a plain
    // file.
    qputenv("SORAVEL_CONFIG_DIR", dir.filePath(QStringLiteral("blocked/config")).toUtf8());
    build();
    // isVisible() is true only when the parents are shown too, so the panel has to be on screen
    // for the message check.
    panel->show();
    finish_editing(panel->dj_name_field(), QStringLiteral("Ana"));
    EXPECT_TRUE(panel->message_label()->isVisible());
    EXPECT_TRUE(panel->message_label()->text().startsWith(QStringLiteral("Settings not saved")));
    EXPECT_EQ(config.dj_name, QStringLiteral("Ana")) << "the evening goes on with the new name";
}

} // namespace

namespace {

TEST_F(SetupPanelTest, EscapeLeavesFullScreenAndTheToggleFollows)
{
    build();
    display->show();
    panel->fullscreen_toggle()->click();
    ASSERT_TRUE(display->is_fullscreen());
    EXPECT_EQ(panel->fullscreen_toggle()->text(), QStringLiteral("Normal"));
    // The key goes straight to the display, not through the panel, so the toggle can change only
    // if the panel follows the window's state.
    QTest::keyClick(display.get(), Qt::Key_Escape);
    EXPECT_FALSE(display->is_fullscreen());
    EXPECT_FALSE(panel->fullscreen_toggle()->isChecked());
    EXPECT_EQ(panel->fullscreen_toggle()->text(), QStringLiteral("Fullscreen"));
}

} // namespace
