// Renders the Control window's Live tab after a real lookup on the shipped recordings store, and
// the display beside it, into PNG files a reviewer can look at (scripts/screenshots.sh).
#include "soravel/app_bus.h"
#include "soravel/config.h"
#include "soravel/gui/control/about_dialog.h"
#include "soravel/gui/control/control_window.h"
#include "soravel/gui/control/live_panel.h"
#include "soravel/gui/display/display_canvas.h"
#include "soravel/gui/display/display_window.h"
#include "soravel/gui/display/views/clock_view.h"
#include "soravel/gui/setup/setup_panel.h"
#include "soravel/resolver.h"
#include "soravel/tanda.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "screenshots.h"

using namespace soravel;
using namespace soravel::gui;

namespace {

// No listener runs here: the test asks the resolver itself and puts each answer on the bus, which
// is how the windows learn of it. The pictures are grabbed from the widgets, so nothing depends on
// what else is on the screen.
TEST(ControlScreenshots, LiveTabAfterALookup)
{
    const QString store = QStringLiteral(SORAVEL_BUILD_DATA_DIR "/recordings.db");
    // The store is a build product. Without it there is nothing to look up, so the test is skipped
    // rather than failed.
    if (!QFileInfo::exists(store))
        GTEST_SKIP() << "no shipped store built at " << store.toStdString();
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    // Set before the config and the windows exist, so that whatever reads these variables finds
    // the temporary directory and not the user's own files.
    qputenv("SORAVEL_CONFIG_DIR", tmp.filePath(QStringLiteral("config")).toUtf8());
    qputenv("SORAVEL_DATA_DIR", tmp.filePath(QStringLiteral("data")).toUtf8());

    Config config;
    config.database.path = store;
    config.dj_name = QStringLiteral("DJ Ejemplo");
    config.venue = QStringLiteral("Salón Canning");
    config.milonga_name = QStringLiteral("Milonga de los Lunes");
    AppBus bus;
    MetadataResolver resolver(config);
    // A truncated or nearly empty store stops the test here, before it can produce a picture of
    // failed lookups.
    ASSERT_GT(resolver.load(), 15000);
    TandaTracker tracker(bus, config);
    DisplayWindow display(bus, config, nullptr, false);
    // A fixed time keeps the clock in the picture the same from run to run.
    display.canvas()->clock()->set_fixed_time(QTime(22, 41, 12));
    ControlHooks hooks;
    // Does nothing, so that a quit asked for by the window cannot end the test program.
    hooks.quit_application = [] {};
    ControlWindow control(bus, config, &display, tracker, &resolver, nullptr, hooks);
    control.resize(1040, 660);
    display.resize(1280, 720);

    const RawTrack plays[] = {
        {QStringLiteral("Poema"), QStringLiteral("Francisco Canaro"), {}},
        {QStringLiteral("Pena mulata"), QStringLiteral("Carlos Di Sarli"), {}},
    };
    // The windows already exist at this point; signals sent before they were built would have been
    // lost. Each lookup sends its trace first and then one track signal, chosen by whether the
    // track is a cortina.
    for (const RawTrack& raw : plays) {
        auto [track, trace] = resolver.explain(raw);
        Q_EMIT bus.debug_trace(trace);
        if (track.is_cortina)
            Q_EMIT bus.cortina_detected(track);
        else
            Q_EMIT bus.track_resolved(track);
    }
    control.show();
    display.show();
    // Gives the event loop time to lay out and paint before the grabs.
    QTest::qWait(50);

    // Two plays must give two history entries; a picture of an empty panel would otherwise be
    // saved without complaint.
    EXPECT_EQ(control.live_panel()->feedback()->history_list()->count(), 2);
    EXPECT_GT(control.live_panel()->feedback()->candidate_table()->rowCount(), 0);

    const QDir dir = screenshot_dir();
    const QImage control_image = control.grab().toImage();
    const QImage display_image = display.grab().toImage();
    ASSERT_FALSE(control_image.isNull());
    ASSERT_FALSE(display_image.isNull());
    EXPECT_TRUE(control_image.save(dir.filePath(QStringLiteral("control_live.png"))));
    EXPECT_TRUE(display_image.save(dir.filePath(QStringLiteral("display_after_lookup.png"))));

    // Declared after its parent window, so it is destroyed first and the parent does not delete a
    // stack object.
    AboutDialog about(&control);
    about.show();
    QTest::qWait(20);
    EXPECT_TRUE(about.grab().toImage().save(dir.filePath(QStringLiteral("about.png"))));
}

// Both Setup sub-tabs as a DJ sets up an evening, with the Mini View beside them.
TEST(ControlScreenshots, SetupTabs)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    qputenv("SORAVEL_CONFIG_DIR", tmp.filePath(QStringLiteral("config")).toUtf8());
    qputenv("SORAVEL_DATA_DIR", tmp.filePath(QStringLiteral("data")).toUtf8());

    Config config;
    config.dj_name = QStringLiteral("DJ Ejemplo");
    config.venue = QStringLiteral("Salón Canning");
    config.milonga_name = QStringLiteral("Milonga de los Lunes");
    config.listeners.active = QStringLiteral("traktor");
    config.listeners.traktor.mode = QStringLiteral("file");
    // The path lies in the temporary directory, and the test does not create the file.
    config.listeners.traktor.file_path = tmp.filePath(QStringLiteral("nowplaying.txt"));
    AppBus bus;
    TandaTracker tracker(bus, config);
    DisplayWindow display(bus, config, nullptr, false);
    display.canvas()->clock()->set_fixed_time(QTime(22, 41, 12));
    display.resize(1280, 720);
    ControlHooks hooks;
    hooks.quit_application = [] {};
    ListenerSettingsHooks settings;
    // Folder lookups are pointed at the temporary directory, so the picture does not depend on
    // what is installed on the machine.
    settings.folders.home = tmp.filePath(QStringLiteral("home"));
    settings.folders.app_data = tmp.filePath(QStringLiteral("appdata"));
    // Runs with neither a resolver nor a session recorder; both pointers are null.
    ControlWindow control(bus, config, &display, tracker, nullptr, nullptr, hooks, settings);
    control.resize(1040, 660);
    control.tabs()->setCurrentWidget(control.setup_panel());
    display.show();
    control.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&control));
    // Just the signal is sent, as no listener is registered with this window.
    Q_EMIT bus.listener_started(QStringLiteral("traktor"));
    QTest::qWait(50);

    const QDir dir = screenshot_dir();
    SetupPanel* setup = control.setup_panel();
    setup->inner_tabs()->setCurrentIndex(0);
    QTest::qWait(20);
    EXPECT_TRUE(
        control.grab().toImage().save(dir.filePath(QStringLiteral("control_setup_event.png"))));

    setup->inner_tabs()->setCurrentIndex(1);
    // The mini view is asked for through its button, so the pointer is checked before it is used.
    // A grab covers one widget with its children, hence a separate picture for the mini view.
    setup->mini_view_button()->click();
    ASSERT_NE(setup->mini_view(), nullptr);
    QTest::qWait(50);
    EXPECT_TRUE(
        control.grab().toImage().save(dir.filePath(QStringLiteral("control_setup_display.png"))));
    EXPECT_TRUE(
        setup->mini_view()->grab().toImage().save(dir.filePath(QStringLiteral("mini_view.png"))));
}

} // namespace
