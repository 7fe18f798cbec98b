/*
 * Lays out and paints a horizontal strip of tanda genres, the middle one largest and brightest and
 * its neighbours shrinking and darkening outwards. carousel_layout turns state, pane size, font
 * metrics and margins into finished positions, and paintEvent draws just what it returns. Bus
 * signals and setters change the stored inputs and ask for a repaint, which computes the layout
 * anew, so there is no cached geometry to invalidate. Until a tanda state arrives, a single
 * welcome line takes the place of the strip.
 */
#include "soravel/gui/display/views/carousel_view.h"

#include "metadata/numeric.h"
#include "soravel/app_bus.h"
#include "soravel/gui/fonts.h"
#include "soravel/i18n.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace soravel::gui {

namespace {

const QColor BACKGROUND(12, 14, 22);
const QColor AMBER(232, 183, 101);
// Point sizes as fractions of the pane height, indexed by distance from the centre: a height of
// 200 gives 60, 46, 34 and 24.
constexpr std::array<double, 4> SIZE_RATIOS{0.3, 0.23, 0.17, 0.12};
const std::array<QColor, 4> DISTANCE_COLOURS{QColor(255, 255, 255), QColor(185, 215, 250),
                                             QColor(100, 160, 225), QColor(45, 95, 185)};
constexpr int MIN_POINT_SIZE = 6;
constexpr int MIN_WELCOME_POINT_SIZE = 8;
// The usual output has seven entries, so index 3 is the middle and the distances run 3, 2, 1, 0,
// 1, 2, 3.
constexpr int CENTRE_INDEX = 3;
constexpr int MAX_DISTANCE = 3;

using metadata::floor_div;
using metadata::round_half_even_int;

// Measuring against the device that will be painted keeps the computed widths in step with the
// drawn text; a null device falls back to Qt's default metrics.
QFontMetrics metrics(const QFont& font, const QPaintDevice* device)
{
    return device ? QFontMetrics(font, device) : QFontMetrics(font);
}

} // namespace

QString carousel_label(const QString& genre, const QString& closing_message)
{
    // The comparisons are exact and case-sensitive: "tango" would pass through unchanged.
    if (genre == u"Tango")
        return QStringLiteral("Tangos");
    if (genre == u"Vals")
        return QStringLiteral("Valses");
    if (genre == u"Milonga")
        return QStringLiteral("Milongas");
    if (genre == u"Closing")
        return closing_message;
    return genre; // Cortina, Cumparsita and any genre of a custom cycle read as named
}

CarouselLayout carousel_layout(const std::optional<TandaState>& state, bool last_tanda,
                               const QString& closing_message, const QSize& size,
                               const QPaintDevice* device, const QMargins& strip_margins)
{
    CarouselLayout layout;
    layout.size = size;
    const int w = size.width();
    const int h = size.height();
    const int free_left = strip_margins.left();
    const int free_width = w - strip_margins.left() - strip_margins.right();
    // A text wider than the free width gets a negative offset and overhangs both sides about
    // equally: 140 in a free width of 100 starts at -20.
    const auto centred = [&](int advance) {
        return free_left + floor_div(free_width - advance, 2);
    };

    if (!state) {
        CarouselText welcome;
        welcome.text = CarouselView::WELCOME_LINE;
        welcome.font = display_font(std::max(MIN_WELCOME_POINT_SIZE, round_half_even_int(h * 0.3)),
                                    false, true);
        welcome.colour = DISTANCE_COLOURS[0];
        const QFontMetrics fm = metrics(welcome.font, device);
        // Unlike a centred text, a welcome line that is too wide keeps its beginning visible and
        // loses its end.
        welcome.x = std::max(free_left, centred(fm.horizontalAdvance(welcome.text)));
        welcome.baseline = floor_div(h, 2) + floor_div(fm.ascent(), 2);
        layout.welcome = welcome;
        return layout;
    }

    const QStringList& output = state->output;
    // A lone entry sits at index 0, which would count as distance 3; this flag gives it the centre
    // style instead.
    const bool single = output.size() == 1;

    std::array<QFont, 4> fonts;
    for (int d = 0; d <= MAX_DISTANCE; ++d) {
        layout.point_sizes[d] = std::max(MIN_POINT_SIZE, round_half_even_int(h * SIZE_RATIOS[d]));
        fonts[d] = display_font(layout.point_sizes[d], false, d == 0);
    }
    layout.separator_font = fonts[MAX_DISTANCE];
    const QFontMetrics separator = metrics(layout.separator_font, device);
    layout.gap = std::max(8, round_half_even_int(h * 0.12));

    const QColor centre_colour = last_tanda ? AMBER : DISTANCE_COLOURS[0];
    const QString centre_marker = QStringLiteral("▶ ");
    const QString other_marker = QStringLiteral("• ");

    struct Measured {
        int marker_advance;
        int label_advance;
    };
    // The start position depends on the total width, so a first pass measures and a second one
    // places. Both use these same advances, which keeps the strip as wide as was assumed when
    // centring it.
    std::vector<Measured> measured;
    for (qsizetype i = 0; i < output.size(); ++i) {
        CarouselItem item;
        // Outputs longer than the usual seven keep their outer entries at the farthest style.
        item.distance =
            single ? 0 : std::min<int>(MAX_DISTANCE, std::abs(static_cast<int>(i) - CENTRE_INDEX));
        item.label = carousel_label(output.at(i), closing_message);
        item.marker = (single || i == CENTRE_INDEX) ? centre_marker : other_marker;
        item.label_font = fonts[item.distance];
        item.colour = item.distance == 0 ? centre_colour : DISTANCE_COLOURS[item.distance];
        // The marker is measured in the separator font, not the label's, because paintEvent draws
        // it in that font.
        measured.push_back({separator.horizontalAdvance(item.marker),
                            metrics(item.label_font, device).horizontalAdvance(item.label)});
        layout.items.push_back(item);
    }

    // Gaps lie only between entries, so seven entries add six of them.
    for (size_t i = 0; i < measured.size(); ++i)
        layout.total_width += measured[i].marker_advance + measured[i].label_advance +
                              (i + 1 < measured.size() ? layout.gap : 0);

    const bool counter_shown = state->song_count > 0 && output.size() > 1;
    // With a counter below, the strip moves up by a tenth of the height: 200 gives 100 - 20 = 80.
    // The lower limit matters on tiny panes: a height of 10 gives 5 - 1 = 4, which is raised to
    // the minimum point size of 6.
    layout.strip_y = counter_shown
                         ? std::max(floor_div(h, 2) - round_half_even_int(h * 0.1), layout.point_sizes[0])
                         : floor_div(h, 2);
    // For a strip of 600 in a pane of 500, a left margin of 100 centres it at 0 and the clamp
    // moves it to 100. A right margin of 100 centres it at -100 and the clamp moves it to -200,
    // ending at 400. Without margins both ends are cut.
    layout.start_x = centred(layout.total_width);
    // Too wide for the free width: the end beside the obstacle stays clear, the far end is cut.
    if (strip_margins.left() > 0)
        layout.start_x = std::max(layout.start_x, free_left);
    else if (strip_margins.right() > 0)
        layout.start_x = std::min(layout.start_x, free_left + free_width - layout.total_width);
    // Half of ascent minus descent below strip_y centres the font's height on that line: ascent 30
    // and descent 10 put the baseline 10 lower, so the text spans 20 above to 20 below. Labels use
    // the same formula with their own metrics, so all sizes share one middle line.
    layout.marker_baseline =
        layout.strip_y + floor_div(separator.ascent() - separator.descent(), 2);

    int x = layout.start_x;
    for (size_t i = 0; i < layout.items.size(); ++i) {
        CarouselItem& item = layout.items[i];
        item.marker_x = x;
        x += measured[i].marker_advance;
        item.label_x = x;
        const QFontMetrics fm = metrics(item.label_font, device);
        item.label_baseline = layout.strip_y + floor_div(fm.ascent() - fm.descent(), 2);
        x += measured[i].label_advance;
        if (i + 1 < layout.items.size())
            x += layout.gap;
    }

    const QFont small_font = display_font(std::max(MIN_POINT_SIZE, round_half_even_int(h * 0.12)));
    const QFontMetrics small = metrics(small_font, device);
    // This is a baseline, hence the added ascent: the top of the small text lies 0.22 of the
    // height below the strip's middle line.
    const int below_strip = layout.strip_y + round_half_even_int(h * 0.22) + small.ascent();

    if (counter_shown) {
        CarouselText counter;
        counter.text = QStringLiteral("♩ ") + QString::number(state->song_count) +
                       QStringLiteral(" / ") + QString::number(state->max_tracks);
        counter.font = small_font;
        counter.colour = centre_colour;
        counter.x = centred(small.horizontalAdvance(counter.text));
        counter.baseline = below_strip;
        layout.counter = counter;
    }

    if (last_tanda && output.size() > 1) {
        CarouselText line;
        line.text = QStringLiteral("★  ") + soravel::tr(QStringLiteral("Last tanda"));
        line.font = small_font;
        line.colour = AMBER;
        line.x = centred(small.horizontalAdvance(line.text));
        // The line takes the counter's place when there is no counter and drops one text height
        // plus 2 pixels when there is. The limit below keeps its descenders 2 pixels clear of the
        // pane's bottom edge.
        int baseline = below_strip;
        if (counter_shown)
            baseline += small.height() + 2;
        line.baseline = std::min(baseline, h - small.descent() - 2);
        layout.last_tanda_line = line;
    }

    return layout;
}

CarouselView::CarouselView(AppBus& bus, QWidget* parent)
    : QWidget(parent), m_closing_message(DEFAULT_CLOSING_MESSAGE)
{
    connect(&bus, &AppBus::tanda_changed, this,
            [this](const TandaState& state) { update_state(state); });
    connect(&bus, &AppBus::last_tanda_changed, this, &CarouselView::set_last_tanda);
    connect(&bus, &AppBus::closing_message_changed, this, &CarouselView::set_closing_message);
}

// An empty state brings the welcome line back and leaves the last-tanda flag as it was.
void CarouselView::update_state(const std::optional<TandaState>& state)
{
    m_state = state;
    // The first song of the next tanda ends the announced last one.
    if (m_last_tanda && m_state && m_state->song_count == 1)
        m_last_tanda = false;
    update();
}

void CarouselView::prime(const AppBus& bus)
{
    // The cached state is old news, not the first song of a new tanda: the last-tanda flag the DJ
    // set during that song must survive "Current Track" (and the first song of the next tanda
    // reaches this pane through tanda_changed anyway).
    if (bus.last_tanda()) {
        m_state = bus.last_tanda();
        update();
    }
}

void CarouselView::set_closing_message(const QString& text)
{
    m_closing_message = text.isEmpty() ? DEFAULT_CLOSING_MESSAGE : text;
    update();
}

void CarouselView::set_strip_margins(const QMargins& margins)
{
    // Setting equal margins again costs no repaint.
    if (margins == m_strip_margins)
        return;
    m_strip_margins = margins;
    update();
}

// Both rectangles must be in the same coordinates. The margin reaches from the carousel's edge to
// the obstacle's far side, giving up any sliver between them: a carousel at 0 with width 1000 and
// an obstacle at 50 with width 200 give a left margin of 250. An obstacle centred exactly on the
// carousel counts as being on the right.
QMargins strip_margins_beside(const QRect& carousel, const QRect& obstacle)
{
    const QRect covered = carousel.intersected(obstacle);
    if (covered.isEmpty())
        return {};
    if (obstacle.center().x() < carousel.center().x())
        return {covered.x() + covered.width() - carousel.x(), 0, 0, 0};
    return {0, 0, carousel.x() + carousel.width() - covered.x(), 0};
}

void CarouselView::set_last_tanda(bool on)
{
    m_last_tanda = on;
    update();
}

// Passing the widget as the device makes the measurements match what paintEvent draws on it.
CarouselLayout CarouselView::current_layout() const
{
    return carousel_layout(m_state, m_last_tanda, m_closing_message, size(), this, m_strip_margins);
}

void CarouselView::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    painter.fillRect(rect(), BACKGROUND);

    const CarouselLayout l = current_layout();
    const auto draw_text = [&painter](const CarouselText& text) {
        painter.setFont(text.font);
        painter.setPen(text.colour);
        painter.drawText(QPoint(text.x, text.baseline), text.text);
    };

    // A layout with a welcome line has no items, counter or last-tanda line, so nothing else
    // remains to be drawn.
    if (l.welcome) {
        draw_text(*l.welcome);
        return;
    }
    for (const CarouselItem& item : l.items) {
        painter.setPen(item.colour);
        painter.setFont(l.separator_font);
        painter.drawText(QPoint(item.marker_x, l.marker_baseline), item.marker);
        painter.setFont(item.label_font);
        painter.drawText(QPoint(item.label_x, item.label_baseline), item.label);
    }
    if (l.counter)
        draw_text(*l.counter);
    if (l.last_tanda_line)
        draw_text(*l.last_tanda_line);
}

} // namespace soravel::gui
