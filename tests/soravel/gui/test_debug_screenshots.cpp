// Renders the debug console's three tabs after an evening's first lookups, into PNG files a
// reviewer can look at (scripts/screenshots.sh).
#include "soravel/app_bus.h"
#include "soravel/config.h"
#include "soravel/gui/debug/debug_window.h"
#include "soravel/gui/trace_history.h"
#include "soravel/resolver.h"
#include "soravel/tanda.h"

#include "idle_listener.h"
#include "screenshots.h"
#include "small_resolver.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <gtest/gtest.h>

#include <memory>

using namespace soravel;
using namespace soravel::gui;

namespace {

// Feeds a debug window over the bus as a run of plays would, then saves a picture of each tab. The
// pictures are checked for being non-null and written; nothing compares their content.
TEST(DebugScreenshots, StatusLookupAndProbe)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    // Set before the config, the resolver and the window exist, so that a lookup of these folders
    // finds the scratch ones.
    qputenv("SORAVEL_CONFIG_DIR", tmp.filePath(QStringLiteral("config")).toUtf8());
    qputenv("SORAVEL_DATA_DIR", tmp.filePath(QStringLiteral("data")).toUtf8());

    Config config;
    config.listeners.active = QStringLiteral("traktor");
    // The shipped store when it has been built, so the figures and candidates are the real ones.
    std::unique_ptr<MetadataResolver> resolver;
    const QString shipped = QStringLiteral(SORAVEL_BUILD_DATA_DIR "/recordings.db");
    if (QFileInfo::exists(shipped)) {
        // The path goes into the config first, because the resolver is built from it.
        config.database.path = shipped;
        resolver = std::make_unique<MetadataResolver>(config);
        resolver->load();
    } else {
        resolver = make_small_resolver(QDir(tmp.path()), config);
    }
    AppBus bus;
    TandaTracker tracker(bus, config);
    IdleListener traktor(QStringLiteral("traktor"));
    IdleListener virtualdj(QStringLiteral("virtualdj"));
    const DebugWindow::Listeners listeners{{QStringLiteral("traktor"), &traktor},
                                           {QStringLiteral("virtualdj"), &virtualdj}};
    // Declared after the bus, tracker, resolver and listeners it is given, so it is destroyed
    // before them. The resolver is passed as a plain pointer and stays owned here.
    DebugWindow window(bus, config, tracker, resolver.get(), listeners);
    window.resize(900, 700);
    traktor.start();
    Q_EMIT bus.listener_started(QStringLiteral("traktor"));

    // A tanda, a cortina and the next tanda under way; one input the store does not know.
    const RawTrack plays[] = {
        {QStringLiteral("Flor Modelo"), QStringLiteral("Orquesta Ejemplo"), {}},
        {QStringLiteral("T- Gallo ciego - Osvaldo Pugliese - - 1959"), {}, {}},
        {QStringLiteral("C- *** Interludio ***"), {}, {}},
        {QStringLiteral("Poema"), QStringLiteral("Francisco Canaro"), {}},
        {QStringLiteral("Nada"), QStringLiteral("Di Sarli"), {}},
    };
    for (const RawTrack& raw : plays) {
        // One explain call yields both halves: the trace goes to the lookup history, the track to
        // those who follow the tanda. Cortinas travel on a signal of their own.
        auto [track, trace] = resolver->explain(raw);
        Q_EMIT bus.debug_trace(trace);
        if (track.is_cortina)
            Q_EMIT bus.cortina_detected(track);
        else
            Q_EMIT bus.track_resolved(track);
    }
    window.title_field()->setText(QStringLiteral("Poema"));
    window.artist_field()->setText(QStringLiteral("Canaro"));
    window.resolve_button()->click();
    // Without a probe result the third picture would have nothing to show.
    ASSERT_TRUE(window.probe_trace());

    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QDir dir = screenshot_dir();
    const char* names[] = {"debug_status.png", "debug_lookup.png", "debug_probe.png"};
    for (int tab = 0; tab < 3; ++tab) {
        SCOPED_TRACE(names[tab]);
        window.tabs()->setCurrentIndex(tab);
        // Runs the event loop for a moment, so that layout and painting after the tab change can
        // finish before the grab.
        QTest::qWait(20);
        const QImage image = window.grab().toImage();
        ASSERT_FALSE(image.isNull());
        EXPECT_TRUE(image.save(dir.filePath(QString::fromUtf8(names[tab]))));
    }
    // The oldest lookup, picked in the list, as a supporter would.
    window.tabs()->setCurrentIndex(1);
    // The newest entry is on top, so with five lookups in rows 0 to 4 the last row is the first
    // play, Flor Modelo.
    window.history_list()->setCurrentRow(4);
    QTest::qWait(20);
    EXPECT_TRUE(
        window.grab().toImage().save(dir.filePath(QStringLiteral("debug_lookup_oldest.png"))));
    // Five plays and one probe leave five entries, because a probe does not enter the history.
    EXPECT_EQ(window.history_list()->count(), 5);
    traktor.stop();
}

} // namespace
