/*
 * Pins down the carousel strip in two layers. The layout tests call a pure function that turns a
 * tanda state, the last-tanda flag, a closing message and a pane size into positions, fonts and
 * colours, and recompute the expected values from font metrics so that they hold for whichever
 * font is installed. The view tests then drive the widget through bus signals or direct setters,
 * and check its stored state, the layout it derives and the pixels it paints.
 */
#include "soravel/gui/display/views/carousel_view.h"

#include "printers.h"
#include "soravel/app_bus.h"
#include "soravel/i18n.h"

#include <QFontMetrics>
#include <QImage>
#include <QSize>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;
using soravel::TandaState;
using namespace soravel::gui;

namespace {

const QColor WHITE(255, 255, 255);
const QColor AMBER(232, 183, 101);
// Looked for in the bottom left corner of painted images, to show that the view fills its pane by
// itself.
const QColor BACKGROUND(12, 14, 22);

// Integer division toward negative infinity, the rule of every centring in the pane.
int floor_half(int a)
{
    // Plain C++ division rounds toward zero, which would shift an overflowing strip by a pixel.
    // For -5 this gives -((5 + 1) / 2) = -3 where -5 / 2 gives -2; for -4 both give -2.
    return a >= 0 ? a / 2 : -((-a + 1) / 2);
}

// The default of four tracks is what makes a song count of 2 read as "2 / 4" in the counter cases.
TandaState state_of(QStringList output, int song_count, int max_tracks = 4)
{
    TandaState s;
    s.output = std::move(output);
    s.song_count = song_count;
    s.max_tracks = max_tracks;
    return s;
}

// The default cycle Tango, Tango, Vals, Tango, Tango, Milonga seen from its first tanda.
const QStringList FIRST_TANDA{u"Tango"_s, u"Tango"_s, u"Milonga"_s, u"Tango"_s,
                              u"Tango"_s, u"Vals"_s,  u"Tango"_s};
// Differs from FIRST_TANDA only in the entry at index 3, the centre of the seven, which is what is
// playing now.
const QStringList CORTINA{u"Tango"_s, u"Tango"_s, u"Milonga"_s, u"Cortina"_s,
                          u"Tango"_s, u"Vals"_s,  u"Tango"_s};

// Marker and label are joined with nothing in between, so the blank after the bullet or the arrow
// has to come from the item's own strings.
QStringList labels_of(const CarouselLayout& l)
{
    QStringList out;
    for (const CarouselItem& item : l.items)
        out << item.marker + item.label;
    return out;
}

} // namespace

// Three genres get a plural, "Closing" is replaced by the message passed as second argument, and a
// genre without a rule of its own, such as Candombe, comes back unchanged.
TEST(CarouselLabel, GenresReadAsTheStripNamesThem)
{
    struct Case {
        QString genre;
        QString label;
    };
    const Case cases[] = {
        {u"Tango"_s, u"Tangos"_s},          {u"Vals"_s, u"Valses"_s},
        {u"Milonga"_s, u"Milongas"_s},      {u"Cortina"_s, u"Cortina"_s},
        {u"Cumparsita"_s, u"Cumparsita"_s}, {u"Closing"_s, u"Good night"_s},
        {u"Candombe"_s, u"Candombe"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.genre.toStdString());
        EXPECT_EQ(carousel_label(c.genre, u"Good night"_s), c.label);
    }
}

TEST(CarouselLayout, DefaultCycleReadsLeftToRightWithBoldWhiteCentre)
{
    const QSize pane(1920, 216);
    const CarouselLayout l = carousel_layout(state_of(FIRST_TANDA, 1), false, u"Thank you"_s, pane);

    EXPECT_FALSE(l.welcome);
    EXPECT_EQ(labels_of(l),
              (QStringList{u"• Tangos"_s, u"• Tangos"_s, u"• Milongas"_s, u"▶ Tangos"_s,
                           u"• Tangos"_s, u"• Valses"_s, u"• Tangos"_s}));
    // Distance counts steps from the centre in either direction, so colours and sizes mirror
    // around index 3. It also indexes point_sizes, which is why that array has four entries, 0 to
    // 3.
    const int distances[] = {3, 2, 1, 0, 1, 2, 3};
    const QColor colours[] = {
        QColor(45, 95, 185),   QColor(100, 160, 225), QColor(185, 215, 250), WHITE,
        QColor(185, 215, 250), QColor(100, 160, 225), QColor(45, 95, 185)};
    ASSERT_EQ(l.items.size(), 7u);
    for (size_t i = 0; i < l.items.size(); ++i) {
        SCOPED_TRACE(i);
        const CarouselItem& item = l.items[i];
        EXPECT_EQ(item.distance, distances[i]);
        EXPECT_EQ(item.colour, colours[i]);
        EXPECT_EQ(item.label_font.bold(), i == 3);
        EXPECT_EQ(item.label_font.pointSize(), l.point_sizes[static_cast<size_t>(distances[i])]);
    }
}

// Walks the strip the way a painter would, carrying x from item to item, and so proves that items
// neither overlap nor leave stray space. Markers are measured in the separator font and labels in
// their own, so using one font for both would break the sums.
TEST(CarouselLayout, ItemsFollowEachOtherAndTheStripIsCentred)
{
    const QSize pane(1920, 216);
    const CarouselLayout l = carousel_layout(state_of(FIRST_TANDA, 2), false, u"Thank you"_s, pane);
    const QFontMetrics separator(l.separator_font);
    EXPECT_EQ(l.separator_font.pointSize(), l.point_sizes[3]);

    int x = l.start_x;
    for (size_t i = 0; i < l.items.size(); ++i) {
        SCOPED_TRACE(i);
        const CarouselItem& item = l.items[i];
        EXPECT_EQ(item.marker_x, x);
        EXPECT_EQ(item.label_x, x + separator.horizontalAdvance(item.marker));
        const QFontMetrics fm(item.label_font);
        // strip_y is the middle line of the text, not its baseline. With an ascent of 40 and a
        // descent of 10 the baseline lies 15 below it, and the text then reaches 25 px both up and
        // down.
        EXPECT_EQ(item.label_baseline, l.strip_y + floor_half(fm.ascent() - fm.descent()));
        // The gap belongs between items only; adding it after the last one would make the total
        // width too large and push the centred strip to the left.
        x = item.label_x + fm.horizontalAdvance(item.label) + (i + 1 < l.items.size() ? l.gap : 0);
    }
    EXPECT_EQ(x - l.start_x, l.total_width);
    EXPECT_EQ(l.start_x, floor_half(pane.width() - l.total_width));
    EXPECT_EQ(l.marker_baseline, l.strip_y + floor_half(separator.ascent() - separator.descent()));
}

// Sizes are shares of the pane height with a lower bound. At 35 px, 0.3 × 35 = 10.5 becomes 10,
// and at 150 px, 0.23 × 150 = 34.5 becomes 34; rounding halves up would give 11 and 35. The width
// of 800 plays no part.
TEST(CarouselLayout, SizesFollowThePaneHeightRoundingTiesToEven)
{
    struct Case {
        int height;
        std::array<int, 4> points;
        int gap;
    };
    const Case cases[] = {
        {30, {9, 7, 6, 6}, 8},       // minimums
        {35, {10, 8, 6, 6}, 8},      // 10.5 → 10
        {150, {45, 34, 26, 18}, 18}, // 34.5 → 34
        {216, {65, 50, 37, 26}, 26},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        const CarouselLayout l =
            carousel_layout(state_of(FIRST_TANDA, 1), false, u"Thank you"_s, QSize(800, c.height));
        EXPECT_EQ(l.point_sizes, c.points);
        EXPECT_EQ(l.gap, c.gap);
    }
}

// Only the height sets the font sizes, so a narrow pane cuts the strip at both ends instead of
// shrinking it, and start_x turns negative.
TEST(CarouselLayout, StripWiderThanThePaneIsCentredNotShrunk)
{
    const QSize narrow(200, 216);
    const CarouselLayout wide =
        carousel_layout(state_of(FIRST_TANDA, 1), false, u"x"_s, {1920, 216});
    const CarouselLayout l = carousel_layout(state_of(FIRST_TANDA, 1), false, u"x"_s, narrow);

    EXPECT_EQ(l.point_sizes, wide.point_sizes);
    EXPECT_EQ(l.total_width, wide.total_width);
    ASSERT_GT(l.total_width, narrow.width());
    EXPECT_LT(l.start_x, 0);
    EXPECT_EQ(l.start_x, floor_half(narrow.width() - l.total_width));
    // The part cut off on the left is -start_x. An odd overflow cannot be split evenly: a strip of
    // 1001 px in 200 px starts at -401, which leaves 400 cut on the right, so a difference of 1 is
    // allowed.
    const int cut_right = l.start_x + l.total_width - narrow.width();
    EXPECT_LE(std::abs(cut_right - -l.start_x), 1);
}

// What is drawn under the strip, and in which colour, for the states the evening goes through.
TEST(CarouselLayout, CounterAndLastTandaLine)
{
    struct Case {
        const char* name;
        QStringList output;
        int song_count;
        bool flag;
        QString centre; // marker and label of the centre item
        QColor centre_colour;
        std::optional<QString> counter;
        bool last_line;
    };
    // The counter needs a song count above zero and does not appear for the cumparsita even at
    // song 1. The flag turns the centre amber in both flagged tandas and the cumparsita, but the
    // cumparsita gets no extra line, so colour and line have to be decided separately.
    const Case cases[] = {
        {"cortina", CORTINA, 0, false, u"▶ Cortina"_s, WHITE, std::nullopt, false},
        {"cortina of the last tanda", CORTINA, 0, true, u"▶ Cortina"_s, AMBER, std::nullopt, true},
        {"second of four", FIRST_TANDA, 2, false, u"▶ Tangos"_s, WHITE, u"♩ 2 / 4"_s, false},
        {"second of four, last tanda", FIRST_TANDA, 2, true, u"▶ Tangos"_s, AMBER, u"♩ 2 / 4"_s,
         true},
        {"cumparsita", {u"Cumparsita"_s}, 1, false, u"▶ Cumparsita"_s, WHITE, std::nullopt, false},
        {"cumparsita with flag",
         {u"Cumparsita"_s},
         1,
         true,
         u"▶ Cumparsita"_s,
         AMBER,
         std::nullopt,
         false},
        {"closing", {u"Closing"_s}, 0, false, u"▶ Hasta pronto"_s, WHITE, std::nullopt, false},
    };
    const int h = 216;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CarouselLayout l =
            carousel_layout(state_of(c.output, c.song_count), c.flag, u"Hasta pronto"_s, {1920, h});
        // A single entry is its own centre at index 0; the seven-entry lists have theirs at index
        // 3.
        const size_t centre = c.output.size() == 1 ? 0 : 3;
        ASSERT_EQ(l.items.size(), static_cast<size_t>(c.output.size()));
        EXPECT_EQ(l.items[centre].marker + l.items[centre].label, c.centre);
        EXPECT_EQ(l.items[centre].colour, c.centre_colour);
        // Next comes the height of the strip: a tenth of 216 is 21.6, rounded to 22, so with a
        // counter the middle line moves from 108 to 86.
        EXPECT_TRUE(l.items[centre].label_font.bold());

        // With a counter the strip rises by a tenth of the pane.
        EXPECT_EQ(l.strip_y, c.counter ? h / 2 - 22 : h / 2);

        // Counter and last-tanda line share one small font, so either can supply the metrics. The
        // default font is a filler for cases with neither line, where the values computed from it
        // are not compared with anything.
        const QFont small = l.counter           ? l.counter->font
                            : l.last_tanda_line ? l.last_tanda_line->font
                                                : QFont();
        const QFontMetrics fm(small);
        // Adding the ascent turns the top of the text line into its baseline. With a counter this
        // is 86 + 48 = 134 plus the ascent, without one 108 + 48 = 156 plus the ascent.
        const int below_strip = l.strip_y + 48 + fm.ascent(); // 0.22 × 216 = 47.52
        ASSERT_EQ(l.counter.has_value(), c.counter.has_value());
        if (c.counter) {
            EXPECT_EQ(l.counter->text, *c.counter);
            EXPECT_EQ(l.counter->colour, c.centre_colour);
            EXPECT_EQ(l.counter->font.pointSize(), 26);
            EXPECT_FALSE(l.counter->font.bold());
            EXPECT_EQ(l.counter->baseline, below_strip);
            EXPECT_EQ(l.counter->x, floor_half(1920 - fm.horizontalAdvance(*c.counter)));
        }
        ASSERT_EQ(l.last_tanda_line.has_value(), c.last_line);
        if (c.last_line) {
            // The expected text goes through the same translation call, so the check does not
            // depend on the language in use.
            EXPECT_EQ(l.last_tanda_line->text, u"★  "_s + soravel::tr(u"Last tanda"_s));
            EXPECT_EQ(l.last_tanda_line->colour, AMBER);
            // A line below the counter, but never under the pane's bottom edge.
            const int expected = c.counter ? below_strip + fm.height() + 2 : below_strip;
            // The limit leaves room for the descent and 2 px more below the baseline, so letters
            // with tails are not cut by the pane's edge.
            EXPECT_EQ(l.last_tanda_line->baseline, std::min(expected, h - fm.descent() - 2));
            if (c.counter) {
                // Even when the bottom limit pulls the last line up, it must not climb to the
                // counter's baseline or above it.
                EXPECT_GT(l.last_tanda_line->baseline, l.counter->baseline);
            }
            EXPECT_EQ(l.last_tanda_line->x,
                      floor_half(1920 - fm.horizontalAdvance(l.last_tanda_line->text)));
        }
    }
}

TEST(CarouselLayout, CrampedPaneKeepsTheStripLowEnoughAndTheLastLineInside)
{
    struct Case {
        int height;
        int strip_y;
    };
    // Below 15 px the centre font's size wins over the raised centre line.
    const Case cases[] = {{10, 6}, {30, 12}, {60, 24}};
    // At 30 px the strip sits at 15 - 3 = 12 and at 60 px at 30 - 6 = 24. At 10 px the same rule
    // would give 5 - 1 = 4, but 6 is expected because the centre text needs that much room above
    // it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        const CarouselLayout l =
            carousel_layout(state_of(FIRST_TANDA, 2), true, u"x"_s, QSize(800, c.height));
        EXPECT_EQ(l.strip_y, c.strip_y);
        ASSERT_TRUE(l.last_tanda_line);
        const QFontMetrics fm(l.last_tanda_line->font);
        EXPECT_LE(l.last_tanda_line->baseline, c.height - fm.descent() - 2);
    }
    // The loop accepts a baseline anywhere above the limit. At 30 px the counter and the line
    // below it do not fit, so here the limit itself must be the result, which shows that the line
    // is moved up and no further than needed.
    const CarouselLayout l =
        carousel_layout(state_of(FIRST_TANDA, 2), true, u"x"_s, QSize(800, 30));
    const QFontMetrics fm(l.last_tanda_line->font);
    EXPECT_EQ(l.last_tanda_line->baseline, 30 - fm.descent() - 2);
}

TEST(CarouselLayout, AbsentStateShowsOnlyTheWelcomeLine)
{
    struct Case {
        QSize pane;
        int point_size;
    };
    // At 20 px, 0.3 × 20 = 6 is raised to the minimum of 8. The 40 px wide pane keeps 65 points,
    // since the width does not shrink this text either.
    const Case cases[] = {{{1920, 216}, 65}, {{1920, 20}, 8}, {{40, 216}, 65}};
    for (const Case& c : cases) {
        // Packs both dimensions into one number for the failure message: 19200216 reads as 1920 by
        // 216.
        SCOPED_TRACE(c.pane.width() * 10000 + c.pane.height());
        // The flag is set on purpose: without a state it must not bring up the last-tanda line.
        const CarouselLayout l = carousel_layout(std::nullopt, true, u"x"_s, c.pane);
        ASSERT_TRUE(l.welcome);
        EXPECT_TRUE(l.items.empty());
        EXPECT_FALSE(l.counter);
        EXPECT_FALSE(l.last_tanda_line);
        EXPECT_EQ(l.welcome->text, u"Soravel Display Application"_s);
        EXPECT_EQ(l.welcome->font.pointSize(), c.point_size);
        EXPECT_TRUE(l.welcome->font.bold());
        EXPECT_EQ(l.welcome->colour, WHITE);
        const QFontMetrics fm(l.welcome->font);
        // Unlike the strip, a welcome text wider than the pane starts at 0 and loses only its
        // right end, so its beginning stays readable.
        EXPECT_EQ(l.welcome->x,
                  std::max(0, floor_half(c.pane.width() - fm.horizontalAdvance(l.welcome->text))));
        EXPECT_EQ(l.welcome->baseline, c.pane.height() / 2 + fm.ascent() / 2);
    }
}

class CarouselViewTest : public ::testing::Test {
protected:
    // The bus is declared first because members are built in order and destroyed in reverse, so it
    // exists before the view that refers to it and outlives it.
    soravel::AppBus bus;
    CarouselView view{bus};
};

// Each check follows its emit directly, without running an event loop, so the view must take in a
// signal before the emit returns.
TEST_F(CarouselViewTest, FollowsTheBus)
{
    EXPECT_FALSE(view.state());
    EXPECT_EQ(view.closing_message(), u"Thank you"_s);

    Q_EMIT bus.tanda_changed(state_of(FIRST_TANDA, 1));
    ASSERT_TRUE(view.state());
    EXPECT_EQ(*view.state(), state_of(FIRST_TANDA, 1));

    Q_EMIT bus.closing_message_changed(u"Hasta pronto"_s);
    EXPECT_EQ(view.closing_message(), u"Hasta pronto"_s);
    // An empty message is not shown as blank; it brings back the built-in "Thank you".
    Q_EMIT bus.closing_message_changed(QString());
    EXPECT_EQ(view.closing_message(), u"Thank you"_s);

    // The closing label is worked out from the message the view holds now, so the default restored
    // just above has to appear in the strip.
    view.update_state(state_of({u"Closing"_s}, 0));
    view.resize(800, 100);
    EXPECT_EQ(labels_of(view.current_layout()), QStringList{u"▶ Thank you"_s});

    Q_EMIT bus.last_tanda_changed(true);
    EXPECT_TRUE(view.last_tanda());
    Q_EMIT bus.last_tanda_changed(false);
    EXPECT_FALSE(view.last_tanda());
}

TEST_F(CarouselViewTest, PrimeStartsFromTheBusCache)
{
    // Priming from a bus that has carried nothing leaves the view without a state.
    view.prime(bus);
    EXPECT_FALSE(view.state());

    Q_EMIT bus.tanda_changed(state_of(CORTINA, 0));
    // This view is built after the signal was sent and cannot have received it, so its state can
    // only come from what the bus kept.
    soravel::gui::CarouselView late(bus);
    late.prime(bus);
    ASSERT_TRUE(late.state());
    EXPECT_EQ(*late.state(), state_of(CORTINA, 0));
}

TEST_F(CarouselViewTest, LastTandaFlagLastsUntilTheFirstSongOfTheNextTanda)
{
    struct Step {
        std::optional<TandaState> state;
        bool flag_after;
    };
    view.update_state(state_of(FIRST_TANDA, 2));
    view.set_last_tanda(true);
    // The steps run on one view and build on each other, so their order matters. The flag outlives
    // further songs, the cortina and the idle screen, falls when a song count of 1 arrives, and
    // stays down at song 2.
    const Step steps[] = {
        {state_of(FIRST_TANDA, 3), true},
        {state_of(CORTINA, 0), true},
        {std::nullopt, true}, // the idle screen does not end the tanda
        {state_of(FIRST_TANDA, 1), false},
        {state_of(FIRST_TANDA, 2), false},
    };
    int i = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(i++);
        view.update_state(s.state);
        EXPECT_EQ(view.last_tanda(), s.flag_after);
    }
}

TEST_F(CarouselViewTest, PaintsAtAnySize)
{
    struct Case {
        QSize pane;
        std::optional<TandaState> state;
    };
    // Besides tiny panes this covers a state that is present but has an empty output, which is
    // different from no state at all: there is no centre item to look up.
    const Case cases[] = {
        {{0, 0}, state_of(FIRST_TANDA, 2)},
        {{1, 1}, state_of(FIRST_TANDA, 2)},
        {{1, 1}, std::nullopt},
        {{1920, 216}, state_of(FIRST_TANDA, 2)},
        {{1920, 216}, std::nullopt},
        {{1920, 216}, state_of({u"Cumparsita"_s}, 1)},
        {{1920, 216}, state_of({}, 0)},
    };
    view.set_last_tanda(true);
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(i++);
        view.resize(c.pane);
        view.update_state(c.state);
        // A 0 by 0 QImage is null and cannot be painted on, so the image is at least one pixel
        // each way while the view keeps its real size.
        QImage image(c.pane.expandedTo(QSize(1, 1)), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        // Leaving out DrawWindowBackground means Qt does not fill the background, so the colour
        // checked below must come from the view's own painting. The transparent fill makes an
        // unpainted corner fail.
        view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        // In a pane one pixel wide the corner is also the middle and may be covered by text, so
        // only wide panes are checked.
        if (c.pane.width() > 1) {
            EXPECT_EQ(image.pixelColor(0, image.height() - 1), BACKGROUND);
        }
    }
}

TEST_F(CarouselViewTest, CentreItemIsDrawnInItsColour)
{
    view.resize(1920, 216);
    view.update_state(state_of({u"Cumparsita"_s}, 1));
    // Looks for one pixel of exactly the given colour. Antialiased edges are blends and do not
    // count, but letters this large have fully covered pixels inside.
    const auto centre_has = [this](const QColor& colour) {
        QImage image(view.size(), QImage::Format_ARGB32);
        view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y) == colour)
                    return true;
        return false;
    };
    // The cumparsita shows neither counter nor last-tanda line, so white or amber can only come
    // from the centre item, and the flag must swap one for the other completely.
    EXPECT_TRUE(centre_has(WHITE));
    EXPECT_FALSE(centre_has(AMBER));
    view.set_last_tanda(true);
    EXPECT_TRUE(centre_has(AMBER));
    EXPECT_FALSE(centre_has(WHITE));
}
