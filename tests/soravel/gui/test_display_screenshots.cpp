/*
 * Builds fixed track and tanda values, sends them over a new bus to a new window for each pair of
 * size and state, then grabs that window and saves the grab as a PNG. The order inside the loop
 * matters: the window must be exposed before the state is played, and pending events must run
 * before the grab, or the picture could show an unfinished layout. Nothing carries over between
 * rounds except the configuration and the output directory.
 */
#include "soravel/gui/display/display_canvas.h"
#include "soravel/gui/display/display_window.h"

#include "printers.h"
#include "soravel/app_bus.h"
#include "soravel/gui/display/views/clock_view.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QTest>
#include <gtest/gtest.h>

#include "screenshots.h"

#include <functional>

// Renders the dancers' window in its main states at two screen sizes and keeps the images for a
// person to look at; the assertions only catch a window that renders nothing.
namespace soravel::gui {
namespace {

// True when a grid of samples finds a single colour and that colour is black.
bool uniformly_black(const QImage& image)
{
    for (int gy = 0; gy < 16; ++gy) {
        for (int gx = 0; gx < 16; ++gx) {
            // Samples the middle of each cell of a 16 by 16 grid: at a width of 1920 a cell is 120
            // wide, so x runs 60, 180 and so on to 1860, inside the image. A null image has no
            // pixel to read, so callers check for that first.
            const QColor c = image.pixelColor(gx * image.width() / 16 + image.width() / 32,
                                              gy * image.height() / 16 + image.height() / 32);
            if (c.red() > 16 || c.green() > 16 || c.blue() > 16)
                return false;
        }
    }
    return true;
}

ResolvedTrack long_tango()
{
    ResolvedTrack t;
    t.title = QStringLiteral("Cuando llora la milonga por las calles del viejo arrabal porteño");
    t.orchestra = QStringLiteral("Orquesta Típica Ejemplo");
    t.genre = QStringLiteral("tango");
    t.singers = {QStringLiteral("Alberto Uno"), QStringLiteral("Carlos Dos"),
                 QStringLiteral("Roberto Tres")};
    t.date = QStringLiteral("1942-03-15");
    t.year = 1942;
    return t;
}

ResolvedTrack cortina()
{
    ResolvedTrack t;
    t.title = QStringLiteral("Moonlight Serenade");
    t.orchestra = QStringLiteral("Glenn Miller");
    t.genre = QStringLiteral("cortina");
    t.is_cortina = true;
    return t;
}

// Slot 3, the middle of the seven, is the one playing. A song count of 0 puts Cortina there, while
// tanda(2) gives a Tango slot and song 2 of 4.
TandaState tanda(int song_count)
{
    TandaState s;
    s.output = {
        QStringLiteral("Tango"),   QStringLiteral("Tango"),
        QStringLiteral("Milonga"), song_count ? QStringLiteral("Tango") : QStringLiteral("Cortina"),
        QStringLiteral("Tango"),   QStringLiteral("Vals"),
        QStringLiteral("Tango")};
    s.song_count = song_count;
    s.max_tracks = 4;
    return s;
}

TEST(DisplayScreenshots, MainStatesRenderAtTwoSizes)
{
    struct State {
        const char* name;
        std::function<void(AppBus&)> play;
    };
    const State states[] = {
        {"welcome", [](AppBus&) {}},
        {"tango",
         [](AppBus& bus) {
             Q_EMIT bus.tanda_changed(tanda(2));
             Q_EMIT bus.track_resolved(long_tango());
         }},
        {"cortina",
         [](AppBus& bus) {
             Q_EMIT bus.tanda_changed(tanda(0));
             Q_EMIT bus.cortina_detected(cortina());
         }},
        {"message",
         [](AppBus& bus) {
             Q_EMIT bus.tanda_changed(tanda(2));
             Q_EMIT bus.track_resolved(long_tango());
             // Going dark and back before the message means that a blackout layer left up would
             // fail the check for black below.
             Q_EMIT bus.display_blackout(true);
             Q_EMIT bus.display_blackout(false);
             Q_EMIT bus.display_message(QStringLiteral("Last tanda before the performance"), 0);
         }},
    };
    const QSize sizes[] = {{1920, 1080}, {1280, 720}};

    Config config;
    config.venue = QStringLiteral("Salón Ejemplo");
    config.milonga_name = QStringLiteral("Milonga de los Jueves");
    config.dj_name = QStringLiteral("DJ Ejemplo");
    const QDir dir = screenshot_dir();

    for (const QSize& size : sizes) {
        for (const State& state : states) {
            SCOPED_TRACE(QStringLiteral("%1 %2x%3")
                             .arg(QString::fromUtf8(state.name))
                             .arg(size.width())
                             .arg(size.height())
                             .toStdString());
            // The window is declared after the bus it is built on, so it is destroyed first at the
            // end of each round.
            AppBus bus;
            DisplayWindow window(bus, config, nullptr, false);
            window.resize(size);
            // A fixed clock keeps the saved images comparable from one run to the next.
            window.canvas()->clock()->set_fixed_time(QTime(22, 10, 30));
            window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
            state.play(bus);
            // Font changes re-lay the panes out through posted events, as the event loop would
            // before the next paint.
            QCoreApplication::processEvents();

            const QImage image = window.grab().toImage();
            ASSERT_FALSE(image.isNull());
            // Holds at a device pixel ratio of 1; on a scaled screen a grab has more pixels than
            // the widget's size.
            EXPECT_EQ(image.size(), size);
            EXPECT_FALSE(uniformly_black(image));
            const QString file = QStringLiteral("display_%1_%2x%3.png")
                                     .arg(QString::fromUtf8(state.name))
                                     .arg(size.width())
                                     .arg(size.height());
            EXPECT_TRUE(image.save(dir.filePath(file)));
        }
    }
}

} // namespace
} // namespace soravel::gui
