// An evening on the dancers' screen: bus events in the order a night brings them, and what each
// pane of the main window and of a Mini View opened mid-run shows after every one of them.

#include "soravel/gui/display/display_canvas.h"
#include "soravel/gui/display/display_window.h"

#include "printers.h"
#include "soravel/app_bus.h"
#include "soravel/config.h"
#include "soravel/gui/display/views/artwork_view.h"
#include "soravel/gui/display/views/carousel_view.h"
#include "soravel/gui/display/views/clock_view.h"
#include "soravel/gui/display/views/track_view.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTest>
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace soravel::gui {
namespace {

QString q(const char* text)
{
    return QString::fromUtf8(text);
}

// What a reader of the label sees: markup is rendered when the label reads it as rich text, so
// a tag that leaks into rich text disappears from this string.
QString seen(const QLabel* label)
{
    // A label left on AutoText decides by content, so the same guess is made here with Qt's own
    // function.
    const QString text = label->text();
    const bool rich = label->textFormat() == Qt::RichText ||
                      (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    if (!rich)
        return text;
    QTextDocument document;
    // Parsing also decodes entities: an escaped name comes back with its angle brackets, while the
    // same name left unescaped would be taken for a tag and go missing from the result.
    document.setHtml(text);
    // Rich text folds runs of blanks; only the words are compared for it.
    return document.toPlainText().simplified();
}

// The carousel's centre item with its marker, or the welcome line of the idle screen.
QString carousel_centre(const CarouselLayout& layout)
{
    // The welcome line is tried first, so it wins over the items. Otherwise the item at distance 0
    // gives a string such as "▶ Tangos", and a layout without such an item gives an empty one.
    if (layout.welcome)
        return layout.welcome->text;
    for (const CarouselItem& item : layout.items) {
        if (item.distance == 0)
            return item.marker + item.label;
    }
    return {};
}

TandaState tanda(const QStringList& output, int song, int max)
{
    TandaState s;
    s.output = output;
    s.song_count = song;
    s.max_tracks = max;
    return s;
}

// In these seven-slot lists the entry at index 3 is the one playing, and the steps below expect it
// at the carousel's centre: Tango here, Cortina and Vals in the next two. Moving an entry changes
// the expected centre text.
const QStringList FIRST_TANDA{q("Tango"), q("Tango"), q("Milonga"), q("Tango"),
                              q("Tango"), q("Vals"),  q("Tango")};
const QStringList CORTINA_SLOT{q("Tango"), q("Milonga"), q("Tango"), q("Cortina"),
                               q("Vals"),  q("Tango"),   q("Tango")};
const QStringList VALS_TANDA{q("Milonga"), q("Tango"), q("Tango"),  q("Vals"),
                             q("Tango"),   q("Tango"), q("Milonga")};
// A custom cycle whose genre name came from the DJ's configuration file.
const QStringList MARKUP_TANDA{q("Tango"), q("Tango"), q("Vals"),   q("<b>Chacarera</b>"),
                               q("Tango"), q("Tango"), q("Milonga")};

// Leaves the date unset, so the last line of the track pane has to come from the year alone.
ResolvedTrack recording(const char* title, const char* orchestra, const char* genre,
                        QStringList singers, int year)
{
    ResolvedTrack t;
    t.title = q(title);
    t.orchestra = q(orchestra);
    t.genre = q(genre);
    t.singers = std::move(singers);
    t.year = year;
    return t;
}

const ResolvedTrack PENSALO =
    recording("Pensalo bien", "Osvaldo Pugliese", "tango", {q("Jorge Maciel")}, 1959);
// Has no singers, so its fourth line must become empty when it follows a track that had one.
const ResolvedTrack RECUERDO = recording("Recuerdo", "Osvaldo Pugliese", "tango", {}, 1944);
const ResolvedTrack DESDE_EL_ALMA = recording("Desde el alma", "Francisco Canaro", "vals",
                                              {q("Roberto Maida"), q("Ernesto Famá")}, 1935);

ResolvedTrack cortina()
{
    ResolvedTrack t;
    t.title = q("Rock Around the Clock");
    t.orchestra = q("Bill Haley");
    t.genre = q("cortina");
    t.is_cortina = true;
    return t;
}

// Every text field filled by a tag editor that thought it was writing HTML.
ResolvedTrack markup_track()
{
    ResolvedTrack t;
    t.title = q("<img src=/etc/passwd>");
    t.orchestra = q("<b>Orquesta</b> & <i>Típica</i>");
    t.genre = q("tango");
    // With both genres set, the pane is expected to show the sub-genre rather than "tango".
    t.sub_genre = q("<u>Cumparsita</u>");
    t.singers = {q("<b>Ana</b>"), q("<script>x</script>")};
    // The year stays unset here, the reverse of recording(), so the last line must show the date
    // text as it was typed.
    t.date = q("<i>1942</i>");
    return t;
}

// Used both as the configured DJ name and as the expected text of the name pane, so the two cannot
// drift apart.
const QString DJ = q("DJ <b>Ana</b>");
// The welcome texts as derived from the venue, milonga and DJ names that SetUp() puts in the
// configuration; a change to those names has to be made here too.
const QString WELCOME_TITLE = q("Welcome at Salon <Uno>");
const QString WELCOME_LINE = q("Tonight for the Milonga del Sur we welcome DJ <b>Ana</b>");
const QString IDLE_LINE = CarouselView::WELCOME_LINE;

using Lines = std::array<QString, 5>;

// The five entries are title, orchestra, genre, singers and year, the order in which
// expect_screen() walks the labels. Objects at this level are initialised from top to bottom, so
// this one must stay below the two strings it copies.
const Lines WELCOME{WELCOME_TITLE, WELCOME_LINE, {}, {}, {}};
const Lines PENSALO_LINES{q("Pensalo bien"), q("Osvaldo Pugliese"), q("tango"), q("Jorge Maciel"),
                          q("1959")};
const Lines RECUERDO_LINES{q("Recuerdo"), q("Osvaldo Pugliese"), q("tango"), {}, q("1944")};
// The track's genre is "cortina" in lower case, but the pane is expected to write "Cortina".
// Singers and year are unset, which leaves the last two lines empty.
const Lines CORTINA_LINES{q("Rock Around the Clock"), q("Bill Haley"), q("Cortina"), {}, {}};
// Several singers are joined by a comma and two blanks. These lines are compared exactly, so both
// blanks count.
const Lines ALMA_LINES{q("Desde el alma"), q("Francisco Canaro"), q("vals"),
                       q("Roberto Maida,  Ernesto Famá"), q("1935")};
const Lines MARKUP_LINES{q("<img src=/etc/passwd>"), q("<b>Orquesta</b> & <i>Típica</i>"),
                         q("<u>Cumparsita</u>"), q("<b>Ana</b>,  <script>x</script>"),
                         q("<i>1942</i>")};

// One screenful, as the dancers read it.
struct Screen {
    // A field that a step leaves out keeps its default and is still checked: leaving out the
    // artwork claims that no picture is on show, and leaving out the message claims that the
    // overlay is hidden.
    Lines track{};
    bool welcome_form = false; // title and orchestra read as rich text only on a welcome
    QString carousel{};        // centre item with its marker, or the idle line
    QString counter{};         // empty when no counter is drawn
    bool last_tanda = false;
    bool artwork = false;
    QString message{}; // empty while the overlay is hidden
    bool blackout = false;
    bool showing_welcome = false;
    QString dj = DJ;
    // Holds the names from the pane table in expect_screen(). A misspelt name matches no pane
    // there, and the pane that really is hidden then fails its check.
    QStringList hidden{}; // panes the layout takes off the screen
};

// Compares the whole screen rather than the pane an event is aimed at, so a side effect on another
// pane shows up at the step that caused it.
void expect_screen(DisplayWindow& window, const Screen& s)
{
    DisplayCanvas& canvas = *window.canvas();
    const TrackView& track = *canvas.track();
    const std::array<const QLabel*, 5> labels{track.title_label(), track.orchestra_label(),
                                              track.genre_label(), track.singers_label(),
                                              track.year_label()};
    for (std::size_t i = 0; i < labels.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "track line " << i);
        // On a welcome the first two labels are rich text, for which seen() folds blanks, so the
        // expected text is folded the same way. The other three lines are compared as they stand.
        const bool folded = s.welcome_form && i < 2;
        EXPECT_EQ(seen(labels[i]), folded ? s.track[i].simplified() : s.track[i]);
    }
    // The format is checked besides the text because a title without markup reads the same in
    // both. A label left in rich text after a welcome would otherwise go unnoticed until a title
    // with a tag arrived.
    const Qt::TextFormat head = s.welcome_form ? Qt::RichText : Qt::PlainText;
    EXPECT_EQ(track.title_label()->textFormat(), head);
    EXPECT_EQ(track.orchestra_label()->textFormat(), head);

    const CarouselLayout carousel = canvas.carousel()->current_layout();
    EXPECT_EQ(carousel_centre(carousel), s.carousel);
    // A layout without a counter is turned into an empty string, which is how Screen states that
    // none is drawn.
    EXPECT_EQ(carousel.counter ? carousel.counter->text : QString(), s.counter);
    // Tests that the line is there, not how it is worded.
    EXPECT_EQ(carousel.last_tanda_line.has_value(), s.last_tanda);

    const ArtworkView& artwork = *canvas.artwork();
    // The picture is read in the background.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !artwork.loading(); }, 5000));
    EXPECT_EQ(artwork.has_image(), s.artwork);
    // isHidden() reports the label's own state and not that of its parents, so a pane that the
    // layout has taken away does not change the answer.
    EXPECT_EQ(!artwork.image_label()->isHidden(), s.artwork);

    // Qt still counts a widget as visible when another one covers it, so a step can expect the
    // message and the blackout at the same time.
    EXPECT_EQ(canvas.message_overlay()->isVisible(), !s.message.isEmpty());
    // The label's text is compared while a message is expected; what it holds once the overlay is
    // hidden is left open.
    if (!s.message.isEmpty()) {
        EXPECT_EQ(seen(canvas.message_label()), s.message);
    }
    EXPECT_EQ(canvas.blackout_layer()->isVisible(), s.blackout);
    EXPECT_EQ(canvas.showing_welcome(), s.showing_welcome);
    EXPECT_EQ(seen(canvas.dj_name()->label()), s.dj);

    struct Pane {
        const char* name;
        const QWidget* widget;
    };
    const Pane panes[] = {
        {"clock", canvas.clock()},     {"carousel", canvas.carousel()}, {"track", canvas.track()},
        {"dj_name", canvas.dj_name()}, {"artwork", canvas.artwork()},
    };
    for (const auto& [name, pane] : panes) {
        SCOPED_TRACE(name);
        // Works in both directions: a listed pane must be hidden, and one that is not listed must
        // not be.
        EXPECT_EQ(pane->isHidden(), s.hidden.contains(QString::fromLatin1(name)));
    }
}

class DisplaySequenceTest : public ::testing::Test {
protected:
    // The photos and the configuration are prepared before the window, which is given both at
    // construction. If one of the fatal checks here fails, GoogleTest skips the test body, so the
    // tests can rely on the main window being there.
    void SetUp() override
    {
        ASSERT_TRUE(images.isValid());
        // One photo per orchestra that has one; Bill Haley and the markup orchestra have none.
        for (const char* name : {"Osvaldo Pugliese.png", "Francisco Canaro.png"}) {
            // A small plain picture is enough, since the checks ask whether an image is present
            // and not what it looks like. The file name is the orchestra's name as the tracks
            // spell it, which ties a track to its photo.
            QImage photo(40, 30, QImage::Format_RGB32);
            photo.fill(Qt::darkRed);
            ASSERT_TRUE(photo.save(QDir(images.path()).filePath(q(name))));
        }
        config.venue = q("Salon <Uno>");
        config.milonga_name = q("Milonga del Sur");
        config.dj_name = DJ;
        config.show_credits = false;
        config.display.orchestra_images_dir = images.path();
        config.display.artwork_source = q("orchestra");

        // The last argument is the one that differs from the Mini View, which passes false; both
        // windows share the bus and the configuration.
        main = std::make_unique<DisplayWindow>(bus, config, nullptr, false, true);
        main->resize(1280, 720);
        main->show();
    }

    // The Mini View of the Setup tab: a second, non-interactive window opened mid-run.
    void open_mini_view()
    {
        // No bus signal is sent on opening, so the new window must find out by itself what is
        // playing. The step that calls this expects it to match the main window at once.
        mini = std::make_unique<DisplayWindow>(bus, config, nullptr, false, false);
        mini->resize(480, 270);
        mini->show();
    }

    // What the Setup tab and Preferences do to every open window.
    void for_each_window(const std::function<void(DisplayWindow&)>& action)
    {
        // The main window exists from SetUp() on, whereas the Mini View is null until a step opens
        // it.
        action(*main);
        if (mini)
            action(*mini);
    }

    // Members are destroyed in reverse order, so both windows go before the configuration, the bus
    // and the picture directory they were built with. Keep the windows last.
    QTemporaryDir images;
    AppBus bus;
    Config config;
    std::unique_ptr<DisplayWindow> main;
    std::unique_ptr<DisplayWindow> mini;
};

// The steps form one running story on the same windows, and each expected screen includes what
// earlier steps left behind, such as a message, the last-tanda marker or a changed layout. Moving,
// adding or removing a step can therefore change what later ones should expect.
TEST_F(DisplaySequenceTest, AnEveningFollowsTheBusOnEveryPane)
{
    // Captured by reference in a step below, so it has to outlive the loop that runs the steps.
    LayoutConfig without_track_and_clock;
    without_track_and_clock.track.visible = false;
    without_track_and_clock.clock.visible = false;

    struct Step {
        const char* name;
        std::function<void()> event;
        Screen screen;
    };
    const std::vector<Step> steps = {
        {"start-up shows the derived welcome, names escaped",
         [] {},
         {.track = WELCOME, .welcome_form = true, .carousel = IDLE_LINE, .showing_welcome = true}},
        {"first track of the first tanda",
         [&] {
             // Song 1 of at most 4 gives the counter "♩ 1 / 4", and the Tango in the middle slot
             // is expected in the plural, as "▶ Tangos".
             Q_EMIT bus.tanda_changed(tanda(FIRST_TANDA, 1, 4));
             Q_EMIT bus.track_resolved(PENSALO);
         },
         {.track = PENSALO_LINES,
          .carousel = q("▶ Tangos"),
          .counter = q("♩ 1 / 4"),
          .artwork = true}},
        {"the DJ announces the last tanda during its first song",
         [&] { Q_EMIT bus.last_tanda_changed(true); },
         {.track = PENSALO_LINES,
          .carousel = q("▶ Tangos"),
          .counter = q("♩ 1 / 4"),
          .last_tanda = true,
          .artwork = true}},
        {"welcome message clears track, carousel and artwork",
         [&] { Q_EMIT bus.display_cleared(); },
         {.track = WELCOME, .welcome_form = true, .carousel = IDLE_LINE, .showing_welcome = true}},
        {"new preferences while idle keep the picture off the welcome",
         [&] { for_each_window([](DisplayWindow& w) { w.canvas()->reload_artwork(); }); },
         {.track = WELCOME, .welcome_form = true, .carousel = IDLE_LINE, .showing_welcome = true}},
        {"current track brings everything back, last-tanda marker included",
         [&] { Q_EMIT bus.display_show_current(); },
         {.track = PENSALO_LINES,
          .carousel = q("▶ Tangos"),
          .counter = q("♩ 1 / 4"),
          .last_tanda = true,
          .artwork = true}},
        {"second track of the last tanda",
         [&] {
             // The last-tanda signal is not repeated, so the marker has to survive a change of
             // song within the tanda. The orchestra is the same as before, so its photo stays too.
             Q_EMIT bus.tanda_changed(tanda(FIRST_TANDA, 2, 4));
             Q_EMIT bus.track_resolved(RECUERDO);
         },
         {.track = RECUERDO_LINES,
          .carousel = q("▶ Tangos"),
          .counter = q("♩ 2 / 4"),
          .last_tanda = true,
          .artwork = true}},
        {"a message with markup is shown as typed",
         [&] { Q_EMIT bus.display_message(q("<b>Raffle</b> <img src=/etc/passwd>"), 0); },
         {.track = RECUERDO_LINES,
          .carousel = q("▶ Tangos"),
          .counter = q("♩ 2 / 4"),
          .last_tanda = true,
          .artwork = true,
          .message = q("<b>Raffle</b> <img src=/etc/passwd>")}},
        {"blackout covers the message without ending it",
         [&] { Q_EMIT bus.display_blackout(true); },
         {.track = RECUERDO_LINES,
          .carousel = q("▶ Tangos"),
          .counter = q("♩ 2 / 4"),
          .last_tanda = true,
          .artwork = true,
          .message = q("<b>Raffle</b> <img src=/etc/passwd>"),
          .blackout = true}},
        {"cortina under the blackout",
         [&] {
             // A song count of 0 means no counter is drawn. The track pane, carousel and artwork
             // must follow the music even though the blackout covers them, while the message and
             // the last-tanda marker stay.
             Q_EMIT bus.tanda_changed(tanda(CORTINA_SLOT, 0, 4));
             Q_EMIT bus.cortina_detected(cortina());
         },
         {.track = CORTINA_LINES,
          .carousel = q("▶ Cortina"),
          .last_tanda = true,
          .message = q("<b>Raffle</b> <img src=/etc/passwd>"),
          .blackout = true}},
        {"blackout off: the message is still there",
         [&] { Q_EMIT bus.display_blackout(false); },
         {.track = CORTINA_LINES,
          .carousel = q("▶ Cortina"),
          .last_tanda = true,
          .message = q("<b>Raffle</b> <img src=/etc/passwd>")}},
        {"empty message dismisses it",
         [&] { Q_EMIT bus.display_message(QString(), 0); },
         {.track = CORTINA_LINES, .carousel = q("▶ Cortina"), .last_tanda = true}},
        {"first track of the next tanda ends the last-tanda marker",
         [&] {
             // No signal switches the marker off: it has to go when a new tanda starts at song 1
             // after the cortina. The limit drops from 4 to 3 in the same signal, giving "♩ 1 /
             // 3".
             Q_EMIT bus.tanda_changed(tanda(VALS_TANDA, 1, 3));
             Q_EMIT bus.track_resolved(DESDE_EL_ALMA);
         },
         {.track = ALMA_LINES,
          .carousel = q("▶ Valses"),
          .counter = q("♩ 1 / 3"),
          .artwork = true}},
        {"a Mini View opened mid-run starts from what is playing",
         [&] { open_mini_view(); },
         {.track = ALMA_LINES,
          .carousel = q("▶ Valses"),
          .counter = q("♩ 1 / 3"),
          .artwork = true}},
        {"custom welcome is escaped and leaves the picture",
         [&] {
             // The first line becomes the title. The others are trimmed, the blank one is dropped
             // and the rest are joined by a dot, giving "from all of us · & friends" on the second
             // line. Unlike display_cleared, this keeps the artwork.
             Q_EMIT bus.display_welcome(q("Happy birthday <Ana>\n\n  from all of us \n& friends"));
         },
         {.track = {q("Happy birthday <Ana>"), q("from all of us · & friends"), {}, {}, {}},
          .welcome_form = true,
          .carousel = IDLE_LINE,
          .artwork = true,
          .showing_welcome = true}},
        {"editing the event names does not overwrite a custom welcome",
         [&] {
             // The DJ name pane is expected to keep its old text as well: refreshing the welcome
             // does not rename the DJ there, which the step with dj_name_changed does.
             for_each_window([](DisplayWindow& w) {
                 w.canvas()->refresh_welcome(q("Salon Dos"), q("Otra"), q("Otro DJ"));
             });
         },
         {.track = {q("Happy birthday <Ana>"), q("from all of us · & friends"), {}, {}, {}},
          .welcome_form = true,
          .carousel = IDLE_LINE,
          .artwork = true,
          .showing_welcome = true}},
        {"current track after the custom welcome",
         [&] { Q_EMIT bus.display_show_current(); },
         {.track = ALMA_LINES,
          .carousel = q("▶ Valses"),
          .counter = q("♩ 1 / 3"),
          .artwork = true}},
        {"layout change hides the track pane and the clock",
         [&] {
             // The expected track lines stay filled in, because the labels can be read while their
             // pane is hidden.
             for_each_window([&](DisplayWindow& w) { w.apply_layout(without_track_and_clock); });
         },
         {.track = ALMA_LINES,
          .carousel = q("▶ Valses"),
          .counter = q("♩ 1 / 3"),
          .artwork = true,
          .hidden = {q("track"), q("clock")}}},
        {"markup in every field of a track and a custom genre stays literal",
         [&] {
             // Sent while the track pane is still hidden, so its labels must be updated out of
             // sight; the next step brings the pane back without sending the track again. The
             // custom genre gets no plural ending, unlike Tango, and the artwork goes because this
             // orchestra has no photo.
             Q_EMIT bus.tanda_changed(tanda(MARKUP_TANDA, 2, 3));
             Q_EMIT bus.track_resolved(markup_track());
         },
         {.track = MARKUP_LINES,
          .carousel = q("▶ <b>Chacarera</b>"),
          .counter = q("♩ 2 / 3"),
          .hidden = {q("track"), q("clock")}}},
        {"layout restored",
         [&] { for_each_window([](DisplayWindow& w) { w.apply_layout(LayoutConfig{}); }); },
         {.track = MARKUP_LINES, .carousel = q("▶ <b>Chacarera</b>"), .counter = q("♩ 2 / 3")}},
        {"a DJ name with markup is shown as typed",
         [&] { Q_EMIT bus.dj_name_changed(q("<img src=/etc/passwd>")); },
         {.track = MARKUP_LINES,
          .carousel = q("▶ <b>Chacarera</b>"),
          .counter = q("♩ 2 / 3"),
          .dj = q("<img src=/etc/passwd>")}},
        {"closing with a closing message in markup",
         [&] {
             // The closing text is set before the tanda that needs it. The single entry "Closing"
             // then stands for that text at the carousel's centre, and the track pane keeps the
             // last track.
             Q_EMIT bus.closing_message_changed(q("<h1>Gracias</h1>"));
             Q_EMIT bus.tanda_changed(tanda({q("Closing")}, 0, 3));
         },
         {.track = MARKUP_LINES,
          .carousel = q("▶ <h1>Gracias</h1>"),
          .dj = q("<img src=/etc/passwd>")}},
    };

    // The checks inside are mostly non-fatal, so a failing step does not stop the later ones, and
    // the traces name the step and the window. When several steps fail, start with the first,
    // since its state carries on.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.event();
        {
            SCOPED_TRACE("main window");
            expect_screen(*main, step.screen);
        }
        // Tested after the event has run, so the step that opens the Mini View already checks it.
        if (mini) {
            SCOPED_TRACE("Mini View");
            expect_screen(*mini, step.screen);
        }
    }
}

// The edge lies between 2,147,483 and 2,147,484 seconds: in milliseconds the first gives
// 2,147,483,000 and still fits an int, whose maximum is 2,147,483,647, while the second is 353 too
// large. Nothing here waits for a timer to run out; the interval it was set to is the evidence.
TEST_F(DisplaySequenceTest, AMessageLongerThanTheTimerCanCountStillEnds)
{
    struct Case {
        int seconds;
        int interval_ms;
    };
    // The longest interval a timer holds is about 24.8 days: anything longer is cut to it rather
    // than wrapping to a negative interval that would never fire.
    const Case cases[] = {{5, 5000},
                          {2'147'483, 2'147'483'000},
                          {2'147'484, std::numeric_limits<int>::max()},
                          {std::numeric_limits<int>::max(), std::numeric_limits<int>::max()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        // Each message replaces the one before without a dismissal in between, so the timer must
        // take the new interval while it is still running for the old message.
        Q_EMIT bus.display_message(q("Raffle at midnight"), c.seconds);
        QTimer& timer = main->canvas()->message_timer();
        EXPECT_TRUE(main->canvas()->message_overlay()->isVisible());
        ASSERT_TRUE(timer.isActive());
        // interval() returns the length that was set and not the time left, so an exact comparison
        // does not depend on how fast the test runs.
        EXPECT_EQ(timer.interval(), c.interval_ms);
    }
}

} // namespace
} // namespace soravel::gui
