/*
 * Checks the tree of tandas and tracks from its plain functions up to the widget. The first tests
 * feed tables of rows to the functions for order, summaries, cell texts and column widths, without
 * a widget or database. The rest build a TandaTree on a session file from the fixture, act on it
 * through items, mouse events or its own methods, and compare what it shows with what is stored.
 * Changes written straight to the database reach the tree at the next refresh or load_session, and
 * a refresh hold or open cell editor delays both. Tests that depend on geometry show the widget
 * first and let the event loop run.
 */
#include "soravel/config.h"
#include "soravel/gui/milongas/column_filters.h"
#include "soravel/gui/milongas/tanda_tree.h"
#include "soravel/gui/milongas/tanda_tree_header.h"
#include "soravel/gui/milongas/tree_order.h"
#include "soravel/session/database.h"
#include "soravel/session/editor.h"
#include "soravel/session/schema.h"
#include "tanda_tree_fixture.h"

#include "tanda_tree_fixture.h"

#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTabWidget>
#include <gtest/gtest.h>

namespace soravel::gui {
namespace {

using namespace tree_fixture;

// ---- pure rules ---------------------------------------------------------------------------------

// "t0 r1 …": tandas and tanda-less rows by their index in the lists given.
QString order_text(const std::vector<TopLevelEntry>& order)
{
    // The letter tells which of the two input lists the index refers to, so t1 and r1 can stand in
    // one text without confusion.
    QStringList parts;
    for (const TopLevelEntry& entry : order)
        parts << (entry.is_tanda ? u"t" : u"r") + QString::number(entry.index);
    return parts.join(u' ');
}

TEST(TreeOrder, PlacesTandaLessRowsAfterTheTandaTheyWerePlayedIn)
{
    struct Case {
        const char* name;
        QStringList tanda_starts; // in sequence order
        QStringList row_times;    // in loading order
        const char* expected;
    };
    // Four starts a quarter of an hour apart give most cases the same background, so a case
    // differs by its row times alone.
    const QStringList evening = texts({"2024-05-18 21:00:00.000000", "2024-05-18 21:15:00.000000",
                                       "2024-05-18 21:30:00.000000", "2024-05-18 21:45:00.000000"});
    // A row follows the tanda with the latest start that is not after the row's own time, wherever
    // that tanda stands. With starts 21:30, 21:00, 21:15 and 21:45, a row from 21:44 belongs to
    // 21:30, which is index 0, so the result is t0 r0 t1 t2 t3. Tandas themselves are not sorted
    // by time, and rows without such a tanda go to the front.
    const Case cases[] = {
        {"tandas alone keep the DJ's order, whatever their times",
         texts({"2024-05-18 22:00:00.000000", "2024-05-18 21:00:00.000000"}),
         {},
         "t0 t1"},
        {"a separator played in tanda 3's time follows tanda 3", evening,
         texts({"2024-05-18 21:44:00.000000"}), "t0 t1 t2 r0 t3"},
        {"tanda 3 dragged to the top takes its separator along",
         texts({"2024-05-18 21:30:00.000000", "2024-05-18 21:00:00.000000",
                "2024-05-18 21:15:00.000000", "2024-05-18 21:45:00.000000"}),
         texts({"2024-05-18 21:44:00.000000"}), "t0 r0 t1 t2 t3"},
        {"a row older than every tanda comes first", evening, texts({"2024-05-18 20:59:59.999999"}),
         "r0 t0 t1 t2 t3"},
        {"a row played at a tanda's start belongs to that tanda", evening,
         texts({"2024-05-18 21:15:00.000000"}), "t0 t1 r0 t2 t3"},
        {"a row after the last tanda follows it", evening, texts({"2024-05-19 01:00:00.000000"}),
         "t0 t1 t2 t3 r0"},
        {"rows of one tanda are in time order", evening,
         texts({"2024-05-18 21:20:00.000000", "2024-05-18 21:16:00.000000"}), "t0 t1 r1 r0 t2 t3"},
        {"equal times keep the loading order", evening,
         texts({"2024-05-18 21:20:00.000000", "2024-05-18 21:20:00.000000"}), "t0 t1 r0 r1 t2 t3"},
        {"microseconds tell rows apart", evening,
         texts({"2024-05-18 21:20:00.000002", "2024-05-18 21:20:00.000001"}), "t0 t1 r1 r0 t2 t3"},
        {"of two tandas started together the later in sequence anchors",
         texts({"2024-05-18 21:00:00.000000", "2024-05-18 21:00:00.000000"}),
         texts({"2024-05-18 21:05:00.000000"}), "t0 t1 r0"},
        {"a row without a readable time comes first", evening, texts({"", "yesterday"}),
         "r0 r1 t0 t1 t2 t3"},
        {"a tanda without a readable start anchors nothing",
         texts({"2024-05-18 21:00:00.000000", "garbled"}), texts({"2024-05-18 21:20:00.000000"}),
         "t0 r0 t1"},
        {"other spellings of a time compare by the time they mean",
         texts({"2024-05-18T21:00:00.5", "2024-05-18 21:00:01"}),
         texts({"2024-05-18 21:00:00.400000", "2024-05-18T21:00:00.600"}), "r0 t0 r1 t1"},
        {"no tanda at all: every row first, in time order",
         {},
         texts({"2024-05-18 21:10:00.000000", "2024-05-18 21:05:00.000000"}),
         "r1 r0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Comparing the whole order as one text makes a failure show every position at once, not
        // just the first that differs.
        EXPECT_EQ(order_text(top_level_order(c.tanda_starts, c.row_times)), u(c.expected));
    }
}

Track row(const char* orchestra, std::initializer_list<const char*> singers, bool cortina = false)
{
    // Singers are stored in the encoded list form the database uses, so the summary has to decode
    // them as it would for a real row. Fields that are not set here keep their defaults.
    Track track;
    track.orchestra = u(orchestra);
    track.singers = encode_string_list(texts(singers));
    track.is_cortina = cortina;
    return track;
}

TEST(TreeOrder, SummarisesATandaFromItsSongs)
{
    struct Case {
        const char* name;
        std::vector<Track> children;
        const char* orchestra;
        const char* singers;
    };
    // An orchestra without a value is a different state from an empty or blank text; the cases
    // hold all three to make sure none of them is counted.
    Track null_orchestra;
    null_orchestra.orchestra.reset();
    Track bad_singers = row("Canaro", {});
    // The encoded list is overwritten with text that cannot be decoded, to show that one bad cell
    // does not spoil the summary of the other rows.
    bad_singers.singers = u("not json");
    // In the tie, Biagi and Canaro have two songs each and Biagi wins because its first song comes
    // earlier. In the cortina case, Cortina Band has two rows against one for Biagi, yet Biagi
    // wins, as cortinas are skipped before counting. The same skip keeps singer X out of the
    // summary.
    const Case cases[] = {
        {"no rows", {}, "", ""},
        {"the most frequent orchestra",
         {row("Biagi", {}), row("Canaro", {}), row("Canaro", {})},
         "Canaro",
         ""},
        {"a tie goes to the orchestra met first",
         {row("Biagi", {}), row("Canaro", {}), row("Canaro", {}), row("Biagi", {})},
         "Biagi",
         ""},
        {"cortinas do not count",
         {row("Biagi", {"A"}), row("Cortina Band", {"X"}, true), row("Cortina Band", {}, true)},
         "Biagi",
         "A"},
        {"empty orchestras do not count",
         {row("", {}), row("  ", {}), null_orchestra, row("Biagi", {})},
         "Biagi",
         ""},
        {"singers once each, in order of first appearance",
         {row("D'Arienzo", {"Echagüe", "Mauré"}), row("D'Arienzo", {"Mauré"}),
          row("D'Arienzo", {"Laborde", ""})},
         "D'Arienzo",
         "Echagüe; Mauré; Laborde"},
        {"a singers cell that is no list holds none",
         {bad_singers, row("Canaro", {"Maida"})},
         "Canaro",
         "Maida"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both summaries run on the same rows, so each case also shows that what rules a row out
        // for one is right for the other.
        EXPECT_EQ(dominant_orchestra(c.children), u(c.orchestra));
        EXPECT_EQ(singers_summary(c.children), u(c.singers));
    }
}

TEST(TreeRows, SplitsTypedSingers)
{
    struct Case {
        const char* typed;
        QStringList singers;
    };
    // The semicolon is the separator; a comma stays within a name, so "Castillo, Alberto" is one
    // singer. Spaces around names are trimmed and empty pieces dropped, which turns " Echagüe
    // ;Mauré; " into two singers and a text of blanks into none.
    const Case cases[] = {
        {"", {}},
        {"  ", {}},
        {"Roberto Maida", texts({"Roberto Maida"})},
        {" Echagüe ;Mauré; ", texts({"Echagüe", "Mauré"})},
        {";;Famá;; ;", texts({"Famá"})},
        {"Castillo, Alberto", texts({"Castillo, Alberto"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(split_singers(u(c.typed)), c.singers);
    }
}

TEST(TreeOrder, ListsSongsByNumberThenCortinas)
{
    // The order is optional because songs may lack a number; such songs and cortinas need the
    // session sequence to settle their place.
    const auto make = [](qint64 id, std::optional<int> order, bool cortina, int sequence) {
        Track t;
        t.id = id;
        t.order_in_tanda = order;
        t.is_cortina = cortina;
        t.session_sequence = sequence;
        return t;
    };
    // The rows arrive out of order on purpose, and cortina 5 has a smaller sequence than cortina
    // 1, so sorting by id would give a wrong result.
    const std::vector<Track> rows{make(1, std::nullopt, true, 1),  make(2, 3, false, 2),
                                  make(3, std::nullopt, false, 3), make(4, 1, false, 4),
                                  make(5, std::nullopt, true, 0),  make(6, 2, false, 6)};
    std::vector<qint64> ids;
    for (const Track& t : tanda_children_order(rows))
        ids.push_back(t.id);
    // Songs 4, 6 and 2 carry the numbers 1, 2 and 3 and come first. Song 3 has no number and
    // follows them. The cortinas end the list by session sequence, 5 with 0 before 1 with 1.
    EXPECT_EQ(ids, (std::vector<qint64>{4, 6, 2, 3, 5, 1}));

    // The same vector collects the second result, so the first one has to be emptied out.
    ids.clear();
    for (const Track& t : loose_rows_order(rows))
        ids.push_back(t.id);
    // Loose rows ignore the tanda number: song 2, numbered 3, now comes before song 4, numbered 1.
    // Cortinas still follow the songs.
    EXPECT_EQ(ids, (std::vector<qint64>{2, 3, 4, 6, 5, 1}));
}

TEST(TreeRows, ShowsEachCellAsTheDjReadsIt)
{
    struct Case {
        const char* name;
        Track track;
        const char* expected; // the six cells joined by "|"
    };
    // The number, year and date vary between cases; the other fields are fixed so that an
    // unexpected change in their cells shows up as well.
    const auto song = [](std::optional<int> order, std::optional<int> year,
                         std::optional<QString> date) {
        Track t;
        t.title = u("Poema");
        t.orchestra = u("Francisco Canaro");
        t.genre = u("tango");
        t.singers = encode_string_list({u("Roberto Maida")});
        t.order_in_tanda = order;
        t.year = year;
        t.date = std::move(date);
        return t;
    };
    Track cortina;
    cortina.is_cortina = true;
    cortina.genre = u("cortina");
    // The copy is taken after the genre is set, so the two cortinas differ by the title and
    // nothing else.
    Track titled_cortina = cortina;
    titled_cortina.title = u("Let It Be");
    // Orchestra and singers have no value here, and must come out as empty cells rather than as
    // some placeholder.
    Track bare;
    bare.title = u("Sin datos");
    bare.orchestra.reset();
    bare.singers.reset();
    // The cells run in the order number, genre, date, name, orchestra and singers. A missing value
    // leaves its cell empty but keeps the separator, so a value that slips into the neighbouring
    // column fails the comparison.
    const Case cases[] = {
        {"a date wins over the year", song(2, 1935, u("1935-06-13")),
         "2|Tango|1935-06-13|Poema|Francisco Canaro|Roberto Maida"},
        {"only a year", song(1, 1935, std::nullopt),
         "1|Tango|1935|Poema|Francisco Canaro|Roberto Maida"},
        {"an empty date falls back to the year", song(1, 1935, u("")),
         "1|Tango|1935|Poema|Francisco Canaro|Roberto Maida"},
        {"year 0 is no year", song(1, 0, std::nullopt),
         "1|Tango||Poema|Francisco Canaro|Roberto Maida"},
        {"a tanda-less song has no number", song(std::nullopt, std::nullopt, std::nullopt),
         "|Tango||Poema|Francisco Canaro|Roberto Maida"},
        {"a cortina without title", cortina, "—|Cortina||Cortina||"},
        {"a cortina keeps its title", titled_cortina, "—|Cortina||Let It Be||"},
        {"nothing known but the title", bare, "|||Sin datos||"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(track_row_texts(c.track).join(u'|'), u(c.expected));
    }

    // A tanda's number, genre, year and name come from its own record, while orchestra and singers
    // are worked out from the tracks passed along.
    Tanda tanda;
    tanda.sequence = 4;
    tanda.genre = u("milonga");
    tanda.name = u("Milongas de Canaro");
    tanda.year = 1937;
    EXPECT_EQ(
        tanda_row_texts(tanda, {row("Canaro", {"Famá"}), row("Canaro", {"Maida"})}).join(u'|'),
        u("4|Milonga|1937|Milongas de Canaro|Canaro|Famá; Maida"));
    tanda.year.reset();
    // With no year and no tracks, the three cells that depend on them are empty; the number, genre
    // and name remain.
    EXPECT_EQ(tanda_row_texts(tanda, {}).join(u'|'), u("4|Milonga||Milongas de Canaro||"));
}

TEST(TreeRows, DefaultWidthsGiveNameTheRest)
{
    struct Case {
        const char* name;
        int viewport;
        QMap<int, int> expected; // column → width; empty when nothing is laid out
    };
    // Content widths: Date 90, Genre 80, Orchestra 150, Singers 120 (440 with "#" at 72: 512).
    const QMap<int, int> content{
        {COL_DATE, 90}, {COL_GENRE, 80}, {COL_ORCHESTRA, 150}, {COL_SINGERS, 120}};
    // Name gets what is left after the fixed 72 and the content widths: 1000 - 72 - 440 = 488. At
    // 600 only 88 would remain, 32 short of the minimum 120, so Singers drops from 120 to 88. At
    // 400 the shortfall is 232: Singers gives 80, Orchestra 110 and Genre 40, each reaching 40,
    // and Date gives the last 2.
    const Case cases[] = {
        {"room for everything",
         1000,
         {{COL_DATE, 90},
          {COL_GENRE, 80},
          {COL_ORCHESTRA, 150},
          {COL_SINGERS, 120},
          {COL_NAME, 488}}},
        {"exactly 120 left",
         632,
         {{COL_DATE, 90},
          {COL_GENRE, 80},
          {COL_ORCHESTRA, 150},
          {COL_SINGERS, 120},
          {COL_NAME, 120}}},
        {"the shortfall comes out of Singers first",
         600,
         {{COL_DATE, 90},
          {COL_GENRE, 80},
          {COL_ORCHESTRA, 150},
          {COL_SINGERS, 88},
          {COL_NAME, 120}}},
        {"then Orchestra, Genre and Date, none below 40",
         400,
         {{COL_DATE, 88},
          {COL_GENRE, 40},
          {COL_ORCHESTRA, 40},
          {COL_SINGERS, 40},
          {COL_NAME, 120}}},
        {"Name keeps 120 even when nothing more can give",
         250,
         {{COL_DATE, 40},
          {COL_GENRE, 40},
          {COL_ORCHESTRA, 40},
          {COL_SINGERS, 40},
          {COL_NAME, 120}}},
        {"a viewport not laid out yet", 199, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The 72 for the number column is passed separately and does not appear in the result. At
        // a viewport of 250 the widths add up to 352 with it, so the columns may be wider than the
        // view. At 199 the map is empty, which tells the caller to set no widths.
        EXPECT_EQ(default_column_widths(c.viewport, 72, content), c.expected);
    }
}

// ---- the widget on session files ----------------------------------------------------------------

TEST_F(TandaTreeTest, ShowsTandasWithTheirTracksAndSeparatorsByTime)
{
    TandaTree tree(config);
    load(tree);
    // Tracks are listed with two spaces in front of their name, so this one comparison checks both
    // the order and which row is whose child.
    EXPECT_EQ(rows_of(tree),
              texts({"Canaro", "  Poema", "  Invierno", "  Cortina", "Valses", "  Desde el alma",
                     "  Pabellón de las rosas", "Noche de Di Sarli", "  Bahía Blanca", "Let It Be",
                     "Milongas", "  Reliquias porteñas"}));

    // Dragging tanda 3 to the top takes the separator played during it along.
    reorder_tanda(file.db(), t3, t1.id);
    tree.refresh();
    // The pattern keeps names that do not begin with a space, which are the top-level rows.
    EXPECT_EQ(rows_of(tree).filter(QRegularExpression(u("^\\S"))),
              texts({"Noche de Di Sarli", "Let It Be", "Canaro", "Valses", "Milongas"}));

    // A row older than every tanda opens the list.
    const Track early = file.song(std::nullopt, "Early", "Someone", "tango", "20:59:00");
    tree.refresh();
    // This song starts at 20:59, before the first tanda, so it has no tanda to follow and takes
    // index 0.
    EXPECT_EQ(tree.topLevelItem(0)->text(COL_NAME), u("Early"));
}

TEST_F(TandaTreeTest, ShowsARowWhoseTandaIsGoneAtTheTopLevel)
{
    Track lost = file.song(std::nullopt, "Lost", "Somebody", "tango", "21:09:00");
    // No tanda in the fixture is given this id, so the track refers to a parent the tree cannot
    // find. Without a rule for this case the track would not be shown at all.
    lost.tanda_id = 9999;
    file.db().write([&] { file.db().update_track(lost); });
    TandaTree tree(config);
    load(tree);
    QTreeWidgetItem* item = track_item(tree, lost);
    ASSERT_TRUE(item);
    EXPECT_FALSE(item->parent());
    // Its time of 21:09 places it by the same rule as a tanda-less row: directly after the tanda
    // being played then, t2.
    EXPECT_EQ(tree.indexOfTopLevelItem(item), tree.indexOfTopLevelItem(tanda_item(tree, t2)) + 1);
}

TEST_F(TandaTreeTest, GivesEachKindOfRowItsCellsAndLook)
{
    TandaTree tree(config);
    load(tree);

    QTreeWidgetItem* tanda = tanda_item(tree, t1);
    ASSERT_TRUE(tanda);
    EXPECT_EQ(tanda->text(COL_ORDER), u("1"));
    EXPECT_EQ(tanda->text(COL_GENRE), u("Tango"));
    EXPECT_EQ(tanda->text(COL_ORCHESTRA), u("Francisco Canaro"));
    EXPECT_EQ(tanda->text(COL_SINGERS), u("Roberto Maida"));
    // The row's kind and id are stored as item data on the number column, which is what lets code
    // find a row again after the items have been rebuilt.
    EXPECT_EQ(tanda->data(COL_ORDER, TandaTree::KIND_ROLE).toString(), u("tanda"));
    EXPECT_EQ(tanda->data(COL_ORDER, TandaTree::ID_ROLE).toLongLong(), t1.id);
    for (int column = 0; column < TREE_COLUMN_COUNT; ++column)
        EXPECT_TRUE(tanda->font(column).bold()) << column;
    // The colour is read from the tree's own role rather than the usual item background, so a
    // change to how rows are painted has to keep filling this role.
    EXPECT_EQ(tanda->data(COL_ORDER, TandaTree::BACKGROUND_ROLE).value<QColor>(),
              QColor(u("#2a2420")));
    EXPECT_EQ(tanda->foreground(COL_GENRE).color(), QColor(u("#c8a870")));
    // Tandas accept drops and songs do not, as the check on the first song further down confirms.
    EXPECT_TRUE(tanda->flags() & Qt::ItemIsDropEnabled);

    // The cortina lies after the songs, with a dash, the word Cortina and italics.
    ASSERT_EQ(tanda->childCount(), 3);
    const QTreeWidgetItem* cortina = tanda->child(2);
    EXPECT_EQ(TandaTree::key_of(cortina), (RowKey{RowKey::Kind::Track, t1_cortina.id}));
    EXPECT_EQ(cortina->text(COL_ORDER), u("—"));
    EXPECT_EQ(cortina->text(COL_GENRE), u("Cortina"));
    for (int column = 0; column < TREE_COLUMN_COUNT; ++column)
        EXPECT_TRUE(cortina->font(column).italic()) << column;
    EXPECT_EQ(cortina->data(COL_ORDER, TandaTree::BACKGROUND_ROLE).value<QColor>(),
              QColor(u("#2a2420")));
    // No brush means the cortina carries no genre colour of its own, unlike the tango, vals and
    // milonga rows checked in this test.
    EXPECT_EQ(cortina->foreground(COL_GENRE).style(), Qt::NoBrush);

    // Songs alternate by their place in the tanda; date before year.
    const QTreeWidgetItem* first = track_item(tree, poema);
    const QTreeWidgetItem* second = track_item(tree, invierno);
    // The first and second song of a tanda get different shades. Counting starts within the tanda,
    // so rows elsewhere in the tree do not shift the pattern.
    EXPECT_EQ(first->data(COL_ORDER, TandaTree::BACKGROUND_ROLE).value<QColor>(),
              QColor(u("#1b1712")));
    EXPECT_EQ(second->data(COL_ORDER, TandaTree::BACKGROUND_ROLE).value<QColor>(),
              QColor(u("#221c15")));
    EXPECT_EQ(first->text(COL_DATE), u("1935-06-13"));
    EXPECT_EQ(second->text(COL_DATE), u("1937"));
    EXPECT_FALSE(first->font(COL_NAME).bold() || first->font(COL_NAME).italic());
    EXPECT_FALSE(first->flags() & Qt::ItemIsDropEnabled);
    // With the tanda's #c8a870 above, these two cover the three dance genres, each with its own
    // colour in the genre cell.
    EXPECT_EQ(track_item(tree, desde)->foreground(COL_GENRE).color(), QColor(u("#7fd8cc")));
    EXPECT_EQ(track_item(tree, reliquias)->foreground(COL_GENRE).color(), QColor(u("#e07070")));

    // The separator is a cortina row of its own at the top level.
    const QTreeWidgetItem* loose = track_item(tree, separator);
    EXPECT_FALSE(loose->parent());
    EXPECT_EQ(loose->text(COL_ORDER), u("—"));
    EXPECT_TRUE(loose->font(COL_NAME).italic());
}

TEST_F(TandaTreeTest, HighlightsTheLiveTandaOnlyWhileRecording)
{
    const QColor live(u("#3a2f1c"));
    TandaTree tree(config);
    // The live tanda may be announced before any session is loaded; the tree remembers the id and
    // applies it when the rows are built.
    tree.note_live_tanda(t4.id);
    load(tree, true);
    // The flag given to load marks the session as being recorded. Both conditions must hold for
    // the highlight: that flag and a matching id.
    EXPECT_EQ(tanda_item(tree, t4)->data(COL_ORDER, TandaTree::BACKGROUND_ROLE).value<QColor>(),
              live);
    EXPECT_NE(tanda_item(tree, t3)->data(COL_ORDER, TandaTree::BACKGROUND_ROLE).value<QColor>(),
              live);

    // The mark moves at the next rebuild, not before.
    tree.note_live_tanda(t3.id);
    EXPECT_EQ(tanda_item(tree, t4)->data(COL_ORDER, TandaTree::BACKGROUND_ROLE).value<QColor>(),
              live);
    tree.refresh();
    EXPECT_EQ(tanda_item(tree, t3)->data(COL_ORDER, TandaTree::BACKGROUND_ROLE).value<QColor>(),
              live);

    // The noted id is still t3, so it is the flag alone that takes the highlight away here.
    load(tree, false);
    EXPECT_NE(tanda_item(tree, t3)->data(COL_ORDER, TandaTree::BACKGROUND_ROLE).value<QColor>(),
              live);
}

TEST_F(TandaTreeTest, FiltersRowsAndKeepsTheirTandasInView)
{
    struct Case {
        const char* name;
        std::vector<std::pair<int, const char*>> filters;
        QStringList visible;
    };
    // A row must match every filtered column by itself. A matching track brings its tanda into
    // view even if the tanda does not match, as with the cortina under Canaro. The reverse does
    // not hold: "noche" matches the tanda Noche de Di Sarli and leaves its track hidden.
    const Case cases[] = {
        {"no filter shows everything", {}, {}},
        {"a tanda's name alone shows the tanda without its tracks",
         {{COL_NAME, "noche"}},
         texts({"Noche de Di Sarli"})},
        {"one title shows that track and its tanda only",
         {{COL_NAME, "invierno"}},
         texts({"Canaro", "  Invierno"})},
        {"a tanda-less row shows when it matches",
         {{COL_GENRE, "cortina"}},
         texts({"Canaro", "  Cortina", "Let It Be"})},
        {"a genre shows its tandas and tracks",
         {{COL_GENRE, "vals"}},
         texts({"Valses", "  Desde el alma", "  Pabellón de las rosas"})},
        {"both columns must match",
         {{COL_GENRE, "tango"}, {COL_ORCHESTRA, "canaro"}},
         texts({"Canaro", "  Poema", "  Invierno"})},
        {"nothing matches both", {{COL_GENRE, "vals"}, {COL_ORCHESTRA, "canaro"}}, {}},
    };
    TandaTree tree(config);
    load(tree);
    // The unfiltered list is taken from the tree itself, as an empty expectation in the table
    // would otherwise mean both everything and nothing.
    const QStringList everything = rows_of(tree);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ColumnPatterns patterns;
        for (const auto& [column, text] : c.filters)
            patterns.insert(column, compile_pattern(u(text), DEFAULT_PATTERN_MODE));
        // One tree goes through all cases without being reset, so each call must replace the
        // earlier patterns instead of adding to them.
        tree.apply_filter(patterns);
        EXPECT_EQ(rows_of(tree, true), c.filters.empty() ? everything : c.visible);
        // A rebuild keeps the filter on.
        tree.refresh();
        EXPECT_EQ(rows_of(tree, true), c.filters.empty() ? everything : c.visible);
    }
}

TEST_F(TandaTreeTest, ARebuildKeepsSelectionCurrentRowAndScrollPosition)
{
    // Enough open tandas to scroll.
    std::vector<Track> songs;
    for (int i = 0; i < 30; ++i) {
        // Starts run from 22:00 to 22:29, a minute apart, which puts these tandas after the
        // fixture's own. The byte array is a named variable because the pointers passed on below
        // must stay valid.
        const QByteArray start = QTime(22, 0).addSecs(i * 60).toString(u("HH:mm:ss")).toUtf8();
        const Tanda tanda = file.tanda("tango", "Later", start.constData(), true);
        for (int s = 0; s < 3; ++s)
            songs.push_back(file.song(tanda.id, "Song", "Orquesta", "tango", start.constData()));
    }
    TandaTree tree(config);
    // A small window that is really shown is needed, since a hidden tree has no dependable scroll
    // range.
    tree.resize(600, 300);
    tree.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));
    load(tree);
    QTest::qWait(10);

    tanda_item(tree, t2)->setSelected(true);
    // There are three songs per tanda, so entries 40 and 41 are the second and third song of the
    // fourteenth added tanda.
    track_item(tree, songs[40])->setSelected(true);
    // NoUpdate moves the current row without touching the selection. The two then differ, and the
    // rebuild has to restore each by itself.
    tree.setCurrentItem(track_item(tree, songs[41]), 0, QItemSelectionModel::NoUpdate);
    tree.verticalScrollBar()->setValue(tree.verticalScrollBar()->maximum() / 2);
    const int scroll = tree.verticalScrollBar()->value();
    // If everything fitted in the window, the scroll check below would compare zero with zero and
    // prove nothing.
    ASSERT_GT(scroll, 0);

    // A row that moves every other row down must not move the selection with it.
    file.song(std::nullopt, "Early", "Someone", "tango", "20:00:00");
    tree.refresh();
    // Every row has moved down by one, so restoring by position would pick the neighbours; the
    // selection must be kept by kind and id.
    EXPECT_EQ(tree.selected_keys().size(), 2u);
    EXPECT_TRUE(tanda_item(tree, t2)->isSelected());
    EXPECT_TRUE(track_item(tree, songs[40])->isSelected());
    EXPECT_EQ(tree.currentItem(), track_item(tree, songs[41]));
    EXPECT_FALSE(track_item(tree, songs[41])->isSelected());
    EXPECT_EQ(tree.verticalScrollBar()->value(), scroll);

    // A load shows the session afresh.
    load(tree);
    EXPECT_TRUE(tree.selected_keys().empty());
}

TEST_F(TandaTreeTest, StoresOnlyTheDjsExpansions)
{
    {
        TandaTree tree(config);
        load(tree);
        EXPECT_FALSE(tanda_item(tree, t2)->isExpanded());
        // As a click on the arrow does.
        tanda_item(tree, t2)->setExpanded(true);
        // The state is read back from the session file, so this shows that expanding an item
        // stores it at once.
        EXPECT_TRUE(file.is_open(t2.id));
        tanda_item(tree, t2)->setExpanded(false);
        EXPECT_FALSE(file.is_open(t2.id));
        tanda_item(tree, t3)->setExpanded(true);

        // Someone else changes the stored states: the rebuild shows them and writes nothing back.
        SessionDb other = file.factory()->handle();
        // Copies are passed on so that the fixture's own tanda objects stay as they were set up.
        Tanda third = t3;
        set_tanda_open(other, third, false);
        Tanda first = t1;
        set_tanda_open(other, first, true);
        tree.refresh();
        EXPECT_FALSE(tanda_item(tree, t3)->isExpanded());
        EXPECT_TRUE(tanda_item(tree, t1)->isExpanded());
        // Applying stored states during a rebuild expands and collapses items just as a click
        // does. If those changes were taken for the DJ's, they would be written back, so the
        // stored values are checked again afterwards.
        EXPECT_FALSE(file.is_open(t3.id));
        EXPECT_TRUE(file.is_open(t1.id));
    }
    // After a restart the stored states come back.
    const QString path = file.path();
    file.close();
    SessionFactoryPtr reopened = init_db(path);
    TandaTree tree(config);
    tree.load_session(reopened->handle(), file.session_id(), false);
    // The values expected are those last stored through the other handle or by hand: t1 open, t2
    // closed again and t3 closed.
    EXPECT_TRUE(tanda_item(tree, t1)->isExpanded());
    EXPECT_FALSE(tanda_item(tree, t2)->isExpanded());
    EXPECT_FALSE(tanda_item(tree, t3)->isExpanded());
    reopened->close();
}

TEST_F(TandaTreeTest, ExpandAllOpensThenClosesEveryTandaWhateverWasDoneByHand)
{
    TandaTree tree(config);
    tree.resize(700, 400);
    tree.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));
    load(tree);
    // One tanda is open and three are closed, so the first click must open all of them instead of
    // flipping each one.
    tanda_item(tree, t2)->setExpanded(true);
    TandaTreeHeader* header = tree.tree_header();
    const QPoint strip = header->strip_rect().center();
    const std::vector<Tanda> tandas{t1, t2, t3, t4};

    // The click goes to the header's viewport, the child widget that receives mouse events in Qt's
    // scroll areas.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, strip);
    EXPECT_TRUE(header->expand_all());
    for (const Tanda& t : tandas) {
        SCOPED_TRACE(t.name.toStdString());
        EXPECT_TRUE(tanda_item(tree, t)->isExpanded());
        EXPECT_TRUE(file.is_open(t.id));
    }

    // One row is closed by hand before the second click. The direction comes from the header's own
    // state and not from the rows, so the click closes all tandas and does not open t1 again.
    tanda_item(tree, t1)->setExpanded(false);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, strip);
    EXPECT_FALSE(header->expand_all());
    for (const Tanda& t : tandas) {
        SCOPED_TRACE(t.name.toStdString());
        EXPECT_FALSE(tanda_item(tree, t)->isExpanded());
        EXPECT_FALSE(file.is_open(t.id));
    }
}

TEST_F(TandaTreeTest, RebuildsWaitForTheGestureUnderWay)
{
    struct Case {
        const char* name;
        // Starting a gesture returns the function that ends it, so the same checks can run between
        // the two for gestures of very different kinds.
        std::function<std::function<void()>(TandaTree&)> begin; // gives the way to end it
    };
    const Case cases[] = {
        {"a cell editor",
         [](TandaTree& tree) -> std::function<void()> {
             QTreeWidgetItem* item = tree.topLevelItem(0);
             tree.setCurrentItem(item);
             tree.editItem(item, COL_NAME);
             auto* editor = tree.viewport()->findChild<QLineEdit*>();
             EXPECT_TRUE(editor);
             EXPECT_TRUE(tree.gesture_active());
             // Escape closes the editor without keeping any text, so the rebuild that follows is
             // caused by the refresh held back and not by an edit.
             return [editor] { QTest::keyClick(editor, Qt::Key_Escape); };
         }},
        {"a held gesture (context menu, drag)",
         [](TandaTree& tree) -> std::function<void()> {
             // A std::function must be copyable, so the hold is kept behind a shared pointer:
             // copies of the closing function then refer to one and the same hold.
             auto hold = std::make_shared<TandaTree::RefreshHold>(tree.hold_refresh());
             // Assigning an empty hold releases the one in place while the shared pointer itself
             // stays valid.
             return [hold]() mutable { *hold = TandaTree::RefreshHold(); };
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TandaTree tree(config);
        tree.resize(700, 400);
        tree.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));
        load(tree);
        const int rows_before = tree.topLevelItemCount();
        QTreeWidgetItem* first = tree.topLevelItem(0);
        const std::function<void()> end = c.begin(tree);

        // A live track arrives in the middle of it.
        const Track live = file.song(std::nullopt, "Live", "Somebody", "tango", "23:59:00");
        tree.refresh();
        // The refresh is remembered rather than dropped, and the row count and first item show
        // that nothing was rebuilt. Replacing items now would pull the row away from under the
        // open editor.
        EXPECT_TRUE(tree.refresh_pending());
        EXPECT_EQ(tree.topLevelItemCount(), rows_before);
        EXPECT_EQ(tree.topLevelItem(0), first);
        EXPECT_TRUE(tree.gesture_active());

        end();
        // The delayed rebuild does not have to happen inside the call that ends the gesture, so
        // the event loop runs until it is done, for two seconds at most.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !tree.refresh_pending(); }, 2000));
        EXPECT_EQ(tree.topLevelItemCount(), rows_before + 1);
        EXPECT_TRUE(track_item(tree, live));
        // The file is shared by both cases, so the extra track is removed to give the next one the
        // same starting rows.
        file.db().write([&] { file.db().delete_track(live.id); });
    }
}

TEST_F(TandaTreeTest, ALoadDuringAGestureWaitsAndWins)
{
    // The second file is declared before the tree and therefore outlives it, as the tree ends up
    // showing that file's session.
    SessionFile other;
    const Tanda only = other.tanda("vals", "Other evening", "20:00:00");
    TandaTree tree(config);
    load(tree);
    {
        const TandaTree::RefreshHold hold = tree.hold_refresh();
        tree.load_session(other.db(), other.session_id(), false);
        // A refresh asked for after the load must not take its place: the load is the larger
        // request and has to survive until the hold ends.
        tree.refresh();
        // Both the rows and the session id still belong to the old session, so callers do not see
        // a new id together with old rows.
        EXPECT_TRUE(tanda_item(tree, t1));
        EXPECT_EQ(tree.session_id(), file.session_id());
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return !tree.refresh_pending(); }, 2000));
    // One row from the other file proves that the load went through, since a mere refresh would
    // have shown the first evening again.
    EXPECT_EQ(rows_of(tree), texts({"Other evening"}));
    EXPECT_EQ(tree.topLevelItem(0)->data(COL_ORDER, TandaTree::ID_ROLE).toLongLong(), only.id);
}

TEST_F(TandaTreeTest, CellEditorsReachBeyondTheirRow)
{
    TandaTree tree(config);
    tree.resize(700, 400);
    tree.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));
    load(tree);
    QTreeWidgetItem* item = tanda_item(tree, t2);
    const QRect cell = tree.visualItemRect(item);
    tree.editItem(item, COL_NAME);
    // The editor is a child of the tree's viewport, so its geometry can be compared directly with
    // the item's rectangle, which uses the same coordinates.
    auto* editor = tree.viewport()->findChild<QLineEdit*>();
    ASSERT_TRUE(editor);
    // The editor is 6 pixels taller than the row at each end, 12 in all, while staying centred on
    // it.
    EXPECT_EQ(editor->geometry().top(), cell.top() - 6);
    EXPECT_EQ(editor->geometry().bottom(), cell.bottom() + 6);
}

TEST_F(TandaTreeTest, SizesColumnsOnLoadAndKeepsNameFilling)
{
    TandaTree tree(config);
    tree.resize(900, 400);
    tree.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));
    QHeaderView* header = tree.header();
    // These are the widths before any session is loaded; the load that follows replaces the date
    // width with one fitted to the content.
    EXPECT_EQ(header->sectionSize(COL_ORDER), 72);
    EXPECT_EQ(header->sectionSize(COL_DATE), 90);
    EXPECT_EQ(header->minimumSectionSize(), 24);
    load(tree);
    QTest::qWait(10);

    for (const int column : {COL_DATE, COL_GENRE, COL_ORCHESTRA, COL_SINGERS})
        EXPECT_EQ(header->sectionSize(column), tree.content_width(column)) << column;
    const auto total = [&] {
        int sum = 0;
        for (int column = 0; column < TREE_COLUMN_COUNT; ++column)
            sum += header->sectionSize(column);
        return sum;
    };
    // The sections fill the viewport exactly, so there is neither a gap at the right nor a need to
    // scroll sideways.
    EXPECT_EQ(total(), tree.viewport()->width());

    // Another column grows: Name gives the room back.
    header->resizeSection(COL_GENRE, header->sectionSize(COL_GENRE) + 40);
    // Genre has grown by 40, so an unchanged total means that Name has become 40 narrower. The
    // same sum after the resize shows Name taking up the new room.
    EXPECT_EQ(total(), tree.viewport()->width());
    tree.resize(1000, 400);
    EXPECT_EQ(total(), tree.viewport()->width());

    // Never below a useful width: then the others spill over.
    const int name = header->sectionSize(COL_NAME);
    // Singers grows by the full width of Name, which would leave Name with nothing. Name must keep
    // its width instead, and the sum is then allowed to exceed the viewport.
    header->resizeSection(COL_SINGERS, header->sectionSize(COL_SINGERS) + name);
    EXPECT_EQ(header->sectionSize(COL_NAME), name);

    // A plain refresh keeps the DJ's widths.
    header->resizeSection(COL_DATE, 200);
    // Fitting columns to their content belongs to loading a session. A refresh happens while the
    // DJ is working and must leave a width set by hand alone.
    tree.refresh();
    QTest::qWait(10);
    EXPECT_EQ(header->sectionSize(COL_DATE), 200);
}

// The Milongas tab loads the live evening before the DJ ever opens it: the widths must wait until
// the tree is on screen, not be worked out for a hidden widget's default size.
TEST_F(TandaTreeTest, ATreeLoadedWhileHiddenSizesItsColumnsWhenShown)
{
    QTabWidget tabs;
    tabs.resize(1000, 500);
    // The tab widget takes ownership of both pages, which is why they are created with new and not
    // deleted here.
    auto* front = new QWidget;
    tabs.addTab(front, u("Live"));
    auto* tree = new TandaTree(config);
    tabs.addTab(tree, u("Milongas"));
    tabs.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tabs));
    // The first page is in front at this moment, so the tree is hidden while its rows are built.
    load(*tree);
    QTest::qWait(10);

    // Bringing the page to the front gives the tree its real size, and this is when the widths
    // must be worked out. From here on they have to meet the same rules as for a tree loaded on
    // screen.
    tabs.setCurrentWidget(tree);
    QTest::qWait(10);
    QHeaderView* header = tree->header();
    for (const int column : {COL_DATE, COL_GENRE, COL_ORCHESTRA, COL_SINGERS})
        EXPECT_EQ(header->sectionSize(column), tree->content_width(column)) << column;
    int sum = 0;
    for (int column = 0; column < TREE_COLUMN_COUNT; ++column)
        sum += header->sectionSize(column);
    EXPECT_EQ(sum, tree->viewport()->width());
}

TEST_F(TandaTreeTest, HeaderBoundariesFitAndGuideWhileTheCellsStartFilters)
{
    TandaTree tree(config);
    tree.resize(900, 400);
    tree.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));
    load(tree);
    QTest::qWait(10);
    TandaTreeHeader* header = tree.tree_header();
    QWidget* area = header->viewport();
    const int middle = area->height() / 2;
    // The result is in viewport coordinates, the ones mouse events use, and lies one pixel beyond
    // the section's last.
    const auto right_edge = [&](int column) {
        return header->sectionViewportPosition(column) + header->sectionSize(column);
    };

    // The column is first set to 300, so the double click has a width to correct and cannot pass
    // by doing nothing.
    header->resizeSection(COL_ORCHESTRA, 300);
    // Two pixels inside the right edge counts as the boundary, so the column is fitted and no
    // filter editor opens.
    QTest::mouseDClick(area, Qt::LeftButton, {}, QPoint(right_edge(COL_ORCHESTRA) - 2, middle));
    EXPECT_EQ(header->sectionSize(COL_ORCHESTRA), tree.content_width(COL_ORCHESTRA));
    EXPECT_FALSE(header->editor());

    // Twenty pixels from the left edge is well inside the cell, where the same double click starts
    // the filter of that column.
    QTest::mouseDClick(area, Qt::LeftButton, {},
                       QPoint(header->sectionViewportPosition(COL_GENRE) + 20, middle));
    ASSERT_TRUE(header->editor());
    EXPECT_EQ(header->editing_column(), COL_GENRE);
    // The open editor is dismissed before the drag, so that the following mouse events meet the
    // plain header.
    header->cancel_editing();

    // A guide line follows a boundary being dragged, across the whole tree.
    auto* guide = tree.findChild<QWidget*>(QStringLiteral("resize_guide"));
    ASSERT_TRUE(guide);
    EXPECT_FALSE(guide->isVisible());
    // The edge is measured after the columns have been resized, because an earlier position would
    // miss the boundary.
    const QPoint edge(right_edge(COL_GENRE), middle);
    const int genre_width = header->sectionSize(COL_GENRE);
    QTest::mousePress(area, Qt::LeftButton, {}, edge);
    EXPECT_TRUE(guide->isVisible());
    EXPECT_EQ(guide->height(), tree.height());
    QTest::mouseMove(area, edge + QPoint(30, 0));
    // The guide is positioned within the tree and the mouse within the header's viewport, so the
    // point has to be translated. One pixel of tolerance covers the rounding of the centre.
    EXPECT_NEAR(guide->geometry().center().x(), area->mapTo(&tree, edge + QPoint(30, 0)).x(), 1);
    QTest::mouseRelease(area, Qt::LeftButton, {}, edge + QPoint(30, 0));
    EXPECT_FALSE(guide->isVisible());
    // Press, move and release form a single resize: the boundary was moved by 30 pixels and the
    // column has grown by the same amount.
    EXPECT_EQ(header->sectionSize(COL_GENRE), genre_width + 30);
}

TEST_F(TandaTreeTest, AddsAnEmptyTandaBeforeTheTopmostSelectedOne)
{
    TandaTree tree(config);
    load(tree);
    QSignalSpy changed(&tree, &TandaTree::changed);

    // A selected track stands for the tanda it lies in, here t3. With t4 selected as well, the
    // topmost of the two is t3, and the new tanda goes before it.
    track_item(tree, bahia)->setSelected(true);
    tanda_item(tree, t4)->setSelected(true);
    tree.add_empty_tanda(u("vals"));
    EXPECT_EQ(changed.count(), 1);
    const std::vector<Tanda> tandas = file.db().tandas(file.session_id());
    ASSERT_EQ(tandas.size(), 5u);
    // The order becomes t1, t2, the new tanda, t3 and t4, so it is found at index 2 and t3 moves
    // to index 3.
    EXPECT_EQ(tandas[2].name, u("Empty tanda"));
    EXPECT_EQ(tandas[2].genre, u("vals"));
    // The name is a default and must not be marked as the DJ's own.
    EXPECT_FALSE(tandas[2].is_name_custom);
    EXPECT_EQ(tandas[3].id, t3.id);
    EXPECT_TRUE(tanda_item(tree, tandas[2]));

    // Nothing selected: at the end.
    tree.clearSelection();
    tree.add_empty_tanda(u("milonga"));
    EXPECT_EQ(file.db().tandas(file.session_id()).back().genre, u("milonga"));
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(TandaTreeTest, RemovesSelectedTandasAskingOnceForThoseWithTracks)
{
    TandaTree tree(config);
    QStringList asked;
    bool answer = false;
    // The first hook records the question and returns the current value of answer, which it
    // captures by reference, so the test can change the reply later. The second one fails the test
    // as soon as it is called.
    tree.set_hooks({[&](QWidget*, const QString& title, const QString& text) {
                        asked << title + u": " + text;
                        return answer;
                    },
                    [](QWidget*, const QString&, const QString&) { ADD_FAILURE(); }});
    const Tanda empty = file.tanda("tango", "Nothing yet", "23:00:00");
    load(tree);
    QSignalSpy changed(&tree, &TandaTree::changed);

    tanda_item(tree, empty)->setSelected(true);
    tanda_item(tree, t2)->setSelected(true);
    track_item(tree, bahia)->setSelected(true); // not a tanda row: ignored
    tree.remove_selected_tandas();
    // The question names Valses alone: the empty tanda needs no consent, and the tanda of the
    // selected track is not up for removal.
    EXPECT_EQ(asked, texts({"Delete Tanda: The following tanda(s) still contain tracks. Delete "
                            "them anyway?\n\nValses"}));
    // A refusal cancels the whole removal. The four fixture tandas and the empty one are all still
    // there, although the empty one could have gone without asking.
    EXPECT_EQ(file.db().tandas(file.session_id()).size(), 5u);
    EXPECT_EQ(changed.count(), 0);

    answer = true;
    // The selection has survived the refusal, so the same call now works on the same rows with the
    // other answer.
    tree.remove_selected_tandas();
    const std::vector<Tanda> left = file.db().tandas(file.session_id());
    // Two of the five tandas are gone, and the tracks of t2 with them, as the check on one of its
    // songs shows.
    EXPECT_EQ(left.size(), 3u);
    EXPECT_FALSE(file.db().tanda(t2.id));
    EXPECT_FALSE(file.db().track(desde.id));
    EXPECT_TRUE(file.db().tanda(t3.id));
    // The signal comes once for the whole removal, not once per tanda.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(tanda_item(tree, t2));

    // A tanda that was empty when shown but has received a track since is asked about.
    asked.clear();
    answer = false;
    const Tanda filling = file.tanda("vals", "Filling up", "23:40:00");
    tree.refresh();
    tree.clearSelection();
    tanda_item(tree, filling)->setSelected(true);
    // The song is written after the last refresh, so the tree still shows this tanda without
    // children. The question can come up only if the removal looks in the database rather than at
    // the items.
    file.song(filling.id, "Just played", "Somebody", "vals", "23:41:00");
    tree.remove_selected_tandas();
    EXPECT_EQ(asked.size(), 1);
    EXPECT_TRUE(file.db().tanda(filling.id));

    // An empty tanda alone goes without a question.
    asked.clear();
    const Tanda another = file.tanda("vals", "Also empty", "23:30:00");
    tree.refresh();
    tree.clearSelection();
    tanda_item(tree, another)->setSelected(true);
    tree.remove_selected_tandas();
    // The reply is still set to refuse, so the removal also proves that it went ahead without
    // consulting the hook.
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_FALSE(file.db().tanda(another.id));
}

} // namespace
} // namespace soravel::gui
