// The display's per-frame work: the clock repaints every 33 ms on the GUI thread, the carousel and
// the track block on every event and resize. Each must stay far below a frame's 33 ms.
#include "soravel/app_bus.h"
#include "soravel/gui/display/views/carousel_view.h"
#include "soravel/gui/display/views/clock_view.h"
#include "soravel/gui/display/views/track_view.h"
#include "soravel/gui/fonts.h"
#include "soravel/models.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

using namespace soravel;
using namespace soravel::gui;

namespace {

// Renders the widget straight into an image, so it never has to be shown. The image takes the
// widget's size once, before the loop: callers must resize the widget first, and allocation stays
// out of the timing.
void paint_into(QWidget& widget, benchmark::State& state)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // Clearing is timed along with the painting; it gives every pass the same starting pixels
        // instead of the previous frame's.
        image.fill(Qt::black);
        widget.render(&image);
        benchmark::DoNotOptimize(image.bits());
    }
}

void BM_ClockPaint(benchmark::State& state)
{
    ClockView clock;
    // The benchmark argument is the side of a square in pixels, so 144 and 400 time the same clock
    // at two sizes.
    clock.resize(int(state.range(0)), int(state.range(0)));
    paint_into(clock, state);
}
BENCHMARK(BM_ClockPaint)->Arg(144)->Arg(400)->Unit(benchmark::kMicrosecond);

void BM_CarouselPaint(benchmark::State& state)
{
    AppBus bus;
    CarouselView carousel(bus);
    carousel.resize(1920, 216);
    // Set once before the loop, so the figure covers repainting an unchanged state, not
    // update_state.
    carousel.update_state(TandaState{{QStringLiteral("Tango"), QStringLiteral("Tango"),
                                      QStringLiteral("Milonga"), QStringLiteral("Tango"),
                                      QStringLiteral("Tango"), QStringLiteral("Vals"),
                                      QStringLiteral("Tango")},
                                     2,
                                     4});
    paint_into(carousel, state);
}
BENCHMARK(BM_CarouselPaint)->Unit(benchmark::kMicrosecond);

void BM_TrackRefit(benchmark::State& state)
{
    AppBus bus;
    TrackView view(bus);
    view.resize(1920, 864);
    ResolvedTrack track;
    track.title = QStringLiteral("Cuando llora la milonga por las calles del viejo arrabal porteño");
    track.orchestra = QStringLiteral("Orquesta Típica Ejemplo");
    track.genre = QStringLiteral("tango");
    track.singers = {QStringLiteral("Alberto Uno"), QStringLiteral("Carlos Dos"),
                     QStringLiteral("Roberto Tres")};
    track.year = 1942;
    view.update_track(track);
    // Title, singers and size stay the same throughout, so each pass repeats one refit of the same
    // text.
    for (auto _ : state)
        view.refit();
}
BENCHMARK(BM_TrackRefit)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // Must precede QApplication, which picks its platform plugin on construction. A non-empty
    // value from the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    install_font_substitutions();
    // QApplication has already taken Qt's own options out of argc and argv. It must also outlive
    // the run, because the benchmarks construct widgets.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
