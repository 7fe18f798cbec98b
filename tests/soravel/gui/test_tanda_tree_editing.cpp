// The DJ's edits in the Tandas tree, on session files written by the session editor.
#include "soravel/gui/control/stylesheet.h"
#include "soravel/gui/milongas/cell_edit.h"
#include "soravel/gui/milongas/edit_track_dialog.h"
#include "soravel/gui/milongas/tanda_tree.h"
#include "soravel/gui/milongas/tree_order.h"
#include "soravel/session/editor.h"
#include "soravel/session/schema.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "screenshots.h"
#include "tanda_tree_fixture.h"

namespace soravel::gui {
namespace {

using namespace tree_fixture;

// ---- pure rules ---------------------------------------------------------------------------------

TEST(CellEditRules, ReadsYearsAndDatesStrictly)
{
    // `year` is the exact result expected from parse_year, empty where the text must be turned
    // down, while `date` only says whether parse_date gives a value at all.
    struct Case {
        const char* text;
        std::optional<int> year;
        bool date;
    };
    // The bounds 1850 and 2100 are themselves accepted, and one step beyond either is not. Spaces
    // are not trimmed here, and digits outside ASCII do not count. A date may have a one-digit
    // month or day but not a three-digit day, and the day must exist: 1940 is a leap year, so its
    // 29 February passes, and that of 1941 does not.
    const Case cases[] = {
        {"1850", 1850, false},      {"2100", 2100, false},     {"1849", {}, false},
        {"2101", {}, false},        {"41", {}, false},         {"19411", {}, false},
        {" 1941", {}, false},       {"١٩٤١", {}, false},       {"1941-05-12", {}, true},
        {"1941-5-2", {}, true},     {"1941-02-29", {}, false}, {"1940-02-29", {}, true},
        {"41-05-12", {}, false},    {"1941/05/12", {}, false}, {"1941-13-01", {}, false},
        {"1941-05-012", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_year(u(c.text)), c.year);
        EXPECT_EQ(parse_date(u(c.text)).has_value(), c.date);
    }
}

TEST(CellEditRules, PlacesANewTandaByWhereTheMenuOpened)
{
    // Three tanda rows 20 high at 0, 100 and 200 (children and tanda-less rows in between).
    const std::vector<RowSpan> rows{{0, 20}, {100, 20}, {200, 20}};
    // `before` is the index of the tanda row that the new tanda goes in front of; no value means
    // it goes after the last one.
    struct Case {
        const char* name;
        int y;
        std::optional<size_t> before;
    };
    // Only the top quarter of a row counts as before it. For the row at 100, 20 high, that is 5
    // pixels: y = 104 falls inside and gives 1, y = 105 is past it and gives 2. A point between
    // rows, such as 60, goes before the next tanda row below, and past the quarter of the last row
    // there is nothing left to go before.
    const Case cases[] = {
        {"above the first", -5, 0},
        {"in the top quarter of a tanda row", 104, 1},
        {"lower on it", 105, 2},
        {"over the children of the first", 60, 1},
        {"on the last row, low", 215, std::nullopt},
        {"below everything", 400, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(new_tanda_slot(rows, c.y), c.before);
    }
    // With no tanda rows there is nothing to go before, so the answer is the same as for the end
    // of the list.
    EXPECT_EQ(new_tanda_slot({}, 10), std::nullopt);
}

TEST(CellEditRules, TakesTheMostFrequentSongGenre)
{
    // Builds a track with just the two fields that the genre count looks at.
    const auto song = [](const char* genre, bool cortina = false) {
        Track t;
        t.genre = u(genre);
        t.is_cortina = cortina;
        return t;
    };
    EXPECT_EQ(dominant_genre({song("vals"), song("tango"), song("vals")}), u("vals"));
    // One each is a tie, and the genre that comes first in the list wins it.
    EXPECT_EQ(dominant_genre({song("tango"), song("vals")}), u("tango"));
    // Cortinas are left out of the count: two of them do not outvote a single milonga.
    EXPECT_EQ(dominant_genre({song("cortina", true), song("cortina", true), song("milonga")}),
              u("milonga"));
    // An empty genre is no vote either, so nothing remains to choose from and the caller gets no
    // value.
    EXPECT_EQ(dominant_genre({song(""), song("cortina", true)}), std::nullopt);
}

TEST(TrackFormRules, WritesWhatTheDjLeftInTheForm)
{
    // The genre "closing" is deliberately not one of the entries in the form's list, so the cases
    // can tell a genre the DJ picked from one the list merely could not show.
    Track closing;
    closing.title = u("Poema");
    closing.genre = u("closing");
    closing.year = 1935;
    closing.date = u("1935-06-13");
    Track cortina = closing;
    cortina.genre = u("tango");
    cortina.is_cortina = true;

    // Each case opens the form on `track`, lets `change` play the DJ, and compares the two states
    // of the form. A case that expects a refusal has no `check`, as there is no edit to look at.
    struct Case {
        const char* name;
        Track track;
        std::function<void(TrackForm&)> change;
        const char* refusal; // text of the warning, or empty
        std::function<void(const TrackFormEdit&)> check;
    };
    // The cases fix the positions in the genre list that they use: 0 is tango, 1 is vals and 3 is
    // Cortina. Cortina is an entry of that list but ends up in the separate `cortina` flag, not
    // just in the genre text.
    const Case cases[] = {
        {"an unlisted genre is kept when the DJ leaves the list alone", closing, [](TrackForm&) {},
         "",
         [](const TrackFormEdit& e) {
             // An unset genre means that the field is not written, so the stored "closing"
             // survives even though the list has no such entry.
             EXPECT_FALSE(e.fields.genre);
             EXPECT_FALSE(e.cortina);
             EXPECT_EQ(e.fields.title, u("Poema"));
             // The year is an optional inside an optional: the outer one says that the year is to
             // be written, the inner one holds the value.
             EXPECT_EQ(e.fields.year, std::optional<std::optional<int>>(1935));
             EXPECT_EQ(e.fields.date, u("1935-06-13"));
         }},
        {"a genre picked is written", closing, [](TrackForm& f) { f.genre_index = 1; }, "",
         [](const TrackFormEdit& e) { EXPECT_EQ(e.fields.genre, u("vals")); }},
        {"an empty year clears it", closing, [](TrackForm& f) { f.year = u(" "); }, "",
         [](const TrackFormEdit& e) {
             // The outer optional is set and the inner one is empty, which means write "no year".
             // An unset outer optional would instead leave the stored year alone. The date works
             // differently: emptying its text keeps what is stored, and clearing it takes
             // clear_date.
             ASSERT_TRUE(e.fields.year);
             EXPECT_FALSE(*e.fields.year);
         }},
        {"a two-digit year is refused", closing, [](TrackForm& f) { f.year = u("41"); },
         "Year must be 4 digits.", nullptr},
        {"a year past 2100 is refused", closing, [](TrackForm& f) { f.year = u("2101"); },
         "Year must be 4 digits.", nullptr},
        {"an empty date leaves the stored one", closing, [](TrackForm& f) { f.date.clear(); }, "",
         [](const TrackFormEdit& e) { EXPECT_FALSE(e.fields.date); }},
        {"a wrong date is cleared on request", closing,
         [](TrackForm& f) {
             // June has 30 days, so this text would be refused by itself, as a later case shows.
             // With clear_date set the text is not judged, and an empty date is written.
             f.date = u("1935-06-31");
             f.clear_date = true;
         },
         "", [](const TrackFormEdit& e) { EXPECT_EQ(e.fields.date, QString()); }},
        {"a date that is no day is refused", closing,
         [](TrackForm& f) { f.date = u("1935-06-31"); }, "Use yyyy-mm-dd.", nullptr},
        {"picking Cortina marks the track", closing, [](TrackForm& f) { f.genre_index = 3; }, "",
         [](const TrackFormEdit& e) { EXPECT_EQ(e.cortina, true); }},
        {"a cortina opens on Cortina and stays one", cortina, [](TrackForm&) {}, "",
         [](const TrackFormEdit& e) {
             // The form opened on Cortina and was accepted there. Nothing differs from the opened
             // state, so neither the flag nor the genre is written, although the track's stored
             // genre is "tango".
             EXPECT_FALSE(e.cortina);
             EXPECT_FALSE(e.fields.genre);
         }},
        {"a cortina given a dance genre is one no more", cortina,
         [](TrackForm& f) { f.genre_index = 0; }, "",
         [](const TrackFormEdit& e) {
             // Moving off the Cortina entry has to write both parts: the flag is taken away and
             // the genre picked is set. An edit of the genre alone would leave a cortina with a
             // dance genre.
             EXPECT_EQ(e.cortina, false);
             EXPECT_EQ(e.fields.genre, u("tango"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The untouched form is kept beside the edited copy, because track_form_edit finds out
        // what the DJ changed by comparing the two.
        const TrackForm opened = track_form(c.track);
        TrackForm accepted = opened;
        c.change(accepted);
        const TrackFormEdit edit = track_form_edit(opened, accepted);
        // Without a refusal this compares an empty string with the empty text of the case, so a
        // case that expects none also fails when a warning turns up.
        EXPECT_EQ(edit.refusal ? edit.refusal->text : QString(), u(c.refusal));
        if (c.check)
            c.check(edit);
    }
}

// ---- the tree on session files ------------------------------------------------------------------

// "text" or "text (off)" for each entry, "-" for a separator, a submenu as "text[entry|entry]".
QString describe(const QMenu& menu)
{
    QStringList entries;
    for (const QAction* action : menu.actions()) {
        // A separator is tested for first, since its own text would say nothing in the result.
        QString entry = action->isSeparator() ? u("-") : action->text();
        // Submenus are described by the same function. A submenu that is switched off gets its
        // mark after the bracket, as in "Move to Tanda[] (off)".
        if (action->menu())
            entry += u"[" + describe(*action->menu()) + u"]";
        if (!action->isEnabled())
            entry += u" (off)";
        entries << entry;
    }
    return entries.join(u'|');
}

// Searches depth first and goes into submenus, so "4 — Milongas" is found inside "Move to Tanda".
// The title of a submenu is never matched itself. If the text is not in the menu the result is
// null, which the menu hook passes on just like a menu closed without a choice, so a misspelt
// entry shows up as an action that did nothing.
QAction* find_action(const QMenu& menu, const QString& text)
{
    for (QAction* action : menu.actions()) {
        if (action->menu()) {
            if (QAction* inner = find_action(*action->menu(), text))
                return inner;
        } else if (action->text() == text) {
            return action;
        }
    }
    return nullptr;
}

// Runs a shown tree with each modal step replaced by a hook. A test sets the answers beforehand in
// `pick`, `typed`, `choice` or `fill_dialog`, triggers the action, and then reads what was
// offered, asked and changed.
class TandaTreeEditing : public HookedTreeTest {
protected:
    void SetUp() override
    {
        HookedTreeTest::SetUp();
        make_tree();
        TandaTreeEditHooks hooks;
        // Takes the place of the menu's own event loop. The menu is described first, then
        // `during_menu` may alter the session, and only then is the action returned, so the tree
        // gets a choice made from a menu that may be out of date.
        hooks.run_menu = [this](QMenu& menu, const QPoint&) -> QAction* {
            shown = describe(menu);
            if (during_menu)
                during_menu();
            return pick.isEmpty() ? nullptr : find_action(menu, pick);
        };
        // An unset `typed` stands for Cancel, which differs from an empty text: that one is an
        // answer and is written.
        hooks.ask_text = [this](QWidget*, const QString& title, const QString& label,
                                const QString& text) {
            asked << title + u": " + label + u" " + text;
            return typed;
        };
        // The answer is an index into `items`, so 2 in "Tango,Vals,Milonga" is Milonga. No value
        // stands for Cancel.
        hooks.ask_choice = [this](QWidget*, const QString& title, const QString& label,
                                  const QStringList& items) {
            asked << title + u": " + label + u" " + items.join(u',');
            return choice;
        };
        // Without a `fill_dialog` the dialog counts as cancelled. Otherwise the form is read,
        // changed and put back before accept() is called.
        hooks.run_track_dialog = [this](EditTrackDialog& dialog) {
            if (!fill_dialog)
                return false;
            TrackForm form = dialog.form();
            fill_dialog(form);
            dialog.set_form(form);
            dialog.accept();
            // The result is read back instead of returning true, because accept() can refuse the
            // form and leave the dialog open. A refused form then reaches the tree as not
            // accepted.
            return dialog.result() == QDialog::Accepted;
        };
        tree->set_edit_hooks(hooks);
        // The size matters to tests that open the menu at y = 680 and rely on that point being
        // empty space below the rows.
        tree->resize(800, 700);
        tree->show();
        // Row rectangles are used as pointer positions later, so the window has to be really on
        // screen before the tests ask for them.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(tree.get()));
        load(*tree);
        // A child of a collapsed row has no visible rectangle, so menu_on could not hit the tracks
        // without this.
        tree->expandAll();
        // Created last so that loading the session is not counted among the changes.
        changed = std::make_unique<QSignalSpy>(tree.get(), &TandaTree::changed);
    }

    // Opens the menu on the row (or at a point of the viewport) and picks `entry`.
    void menu_on(QTreeWidgetItem* item, const char* entry)
    {
        // A failed ASSERT leaves only this helper, not the test that called it. The test goes on
        // without any menu having been opened.
        ASSERT_TRUE(item);
        menu_at(tree->visualItemRect(item).center(), entry);
    }
    void menu_at(const QPoint& pos, const char* entry)
    {
        // Has to be set before the menu opens, because the hook reads it while show_context_menu
        // is still running.
        pick = u(entry);
        tree->show_context_menu(pos);
    }

    std::unique_ptr<QSignalSpy> changed;
    QString shown;
    // Stays set until the next menu call. Empty means that the menu is closed without a choice.
    QString pick;
    std::optional<QString> typed;
    std::optional<int> choice;
    std::function<void(TrackForm&)> fill_dialog;
    // What happens elsewhere while the menu is open.
    std::function<void()> during_menu;
};

TEST_F(TandaTreeEditing, WritesOrRefusesACommittedCellByRowAndColumn)
{
    // Rows are named by key and not by item pointer, since an accepted edit may rebuild the items.
    const RowKey T1{RowKey::Kind::Tanda, t1.id}, T2{RowKey::Kind::Tanda, t2.id};
    const auto track_key = [](const Track& t) { return RowKey{RowKey::Kind::Track, t.id}; };
    SessionDb& db = file.db();
    // `writes` says whether `changed` is to be emitted, exactly once. `cell_after` is what the
    // cell shows in the end, for a refused text the value it had before; null skips that
    // comparison.
    struct Case {
        const char* name;
        RowKey key;
        int column;
        const char* typed;
        const char* warning; // empty: none
        bool writes;
        const char* cell_after;
        std::function<void()> check;
    };
    // The cases run in order on one session and build on each other. The second one takes away the
    // custom name set by the first, and the refused dates on `invierno` expect the "1941-5-12"
    // accepted just before them.
    const Case cases[] = {
        {"a tanda name, trimmed, sticks", T1, COL_NAME, "  Canaro con Maida ", "", true,
         "Canaro con Maida", [&] { EXPECT_TRUE(db.tanda(t1.id)->is_name_custom); }},
        {"an empty tanda name gives back the computed one", T1, COL_NAME, "", "", true, nullptr,
         [&] {
             // The text of the computed name is not fixed here, only that it is no longer the one
             // typed in the case before.
             EXPECT_FALSE(db.tanda(t1.id)->is_name_custom);
             EXPECT_NE(db.tanda(t1.id)->name, u("Canaro con Maida"));
         }},
        {"a two-digit tanda year", T2, COL_DATE, "41", "Invalid Year: Year must be 4 digits.",
         false, "", nullptr},
        {"a tanda year past 2100", T2, COL_DATE, "2101", "Invalid Year: Year must be 4 digits.",
         false, "", nullptr},
        {"a tanda year", T2, COL_DATE, "1942", "", true, "1942",
         [&] { EXPECT_TRUE(db.tanda(t2.id)->is_date_custom); }},
        {"an emptied tanda year", T2, COL_DATE, " ", "", true, "",
         [&] { EXPECT_FALSE(db.tanda(t2.id)->year); }},
        {"a tanda's genre is not typed into", T1, COL_GENRE, "Vals", "", false, "Tango",
         [&] { EXPECT_EQ(db.tanda(t1.id)->genre, u("tango")); }},
        {"an empty title is accepted", track_key(invierno), COL_NAME, " ", "", true, "",
         [&] { EXPECT_EQ(db.track(invierno.id)->title, QString()); }},
        {"a genre outside the list", track_key(desde), COL_GENRE, "Foxtrot",
         "Invalid Genre: Genre must be one of: tango, vals, milonga, cortina, cumparsita", false,
         "Vals", nullptr},
        {"a genre in capitals", track_key(bahia), COL_GENRE, "VALS", "", true, "Vals",
         [&] { EXPECT_EQ(db.track(bahia.id)->genre, u("vals")); }},
        {"cortina as genre marks a cortina", track_key(pabellon), COL_GENRE, "cortina", "", true,
         "Cortina",
         [&] {
             // A cortina has no number among the songs, so marking the track also has to take its
             // place in the order away.
             EXPECT_TRUE(db.track(pabellon.id)->is_cortina);
             EXPECT_FALSE(db.track(pabellon.id)->order_in_tanda);
         }},
        {"a dance genre on a cortina unmarks it", track_key(t1_cortina), COL_GENRE, "milonga", "",
         true, "Milonga", [&] { EXPECT_FALSE(db.track(t1_cortina.id)->is_cortina); }},
        {"a year over a full date shows the year", track_key(poema), COL_DATE, "1941", "", true,
         "1941",
         [&] {
             // The track had a full date. If it stayed, it would contradict the year just typed,
             // so a bare year empties it. value_or lets both a missing and an empty stored date
             // pass.
             EXPECT_EQ(db.track(poema.id)->year, 1941);
             EXPECT_EQ(db.track(poema.id)->date.value_or(QString()), QString());
         }},
        {"a full date brings its year", track_key(invierno), COL_DATE, "1941-5-12", "", true,
         "1941-5-12", [&] { EXPECT_EQ(db.track(invierno.id)->year, 1941); }},
        {"a date in another notation", track_key(invierno), COL_DATE, "12/05/1941",
         "Invalid Date: Use yyyy-mm-dd or a 4-digit year.", false, "1941-5-12", nullptr},
        {"a year out of range is no date either", track_key(invierno), COL_DATE, "1849",
         "Invalid Date: Use yyyy-mm-dd or a 4-digit year.", false, "1941-5-12", nullptr},
        {"an emptied track date changes nothing", track_key(invierno), COL_DATE, "", "", false,
         "1941-5-12", [&] { EXPECT_EQ(db.track(invierno.id)->date, u("1941-5-12")); }},
        {"an orchestra, trimmed, and the tanda follows", track_key(reliquias), COL_ORCHESTRA,
         " Juan D'Arienzo ", "", true, "Juan D'Arienzo",
         [&] { EXPECT_EQ(tanda_item(*tree, t4)->text(COL_ORCHESTRA), u("Juan D'Arienzo")); }},
        {"singers split on semicolons", track_key(reliquias), COL_SINGERS, " Mauré ;; Echagüe;", "",
         true, "Mauré; Echagüe", nullptr},
        {"a track's number is not typed into", track_key(poema), COL_ORDER, "7", "", false, "1",
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Warnings pile up across cases, so both records are emptied before each edit.
        warned.clear();
        changed->clear();
        QTreeWidgetItem* item = tree->item_for(c.key);
        ASSERT_TRUE(item);
        // Setting the text emits the same item change as a committed cell editor, without the need
        // to open one. Events are then processed so that whatever the edit has queued is done
        // before the checks.
        item->setText(c.column, u(c.typed));
        QCoreApplication::processEvents();
        EXPECT_EQ(warned.join(u'|'), u(c.warning));
        EXPECT_EQ(changed->count(), c.writes ? 1 : 0);
        // Looked up again, as the item from before the edit may have been replaced by a refresh.
        item = tree->item_for(c.key);
        ASSERT_TRUE(item);
        if (c.cell_after) {
            EXPECT_EQ(item->text(c.column), u(c.cell_after));
        }
        if (c.check)
            c.check();
    }
}

// Covers the way through a real editor widget, which the table of cells above passes by.
TEST_F(TandaTreeEditing, KeepsWhatIsTypedIntoACellEditor)
{
    QTreeWidgetItem* item = tanda_item(*tree, t3);
    tree->setCurrentItem(item);
    tree->editItem(item, COL_NAME);
    // Item views make the open editor a child of the viewport, which is why it can be found there.
    auto* editor = tree->viewport()->findChild<QLineEdit*>();
    ASSERT_TRUE(editor);
    editor->setText(u("Di Sarli instrumental"));
    QTest::keyClick(editor, Qt::Key_Return);
    // Waits for the signal, up to 2 seconds, instead of expecting it straight after the key press.
    EXPECT_TRUE(QTest::qWaitFor([&] { return changed->count() == 1; }, 2000));
    EXPECT_EQ(file.db().tanda(t3.id)->name, u("Di Sarli instrumental"));
    EXPECT_EQ(tanda_item(*tree, t3)->text(COL_NAME), u("Di Sarli instrumental"));
    // Once the edit is through, no refresh may be left waiting that could still rebuild the rows.
    EXPECT_FALSE(tree->refresh_pending());
}

TEST_F(TandaTreeEditing, OffersTheEntriesOfTheRowUnderThePointer)
{
    // A tanda-less row above the first tanda: still nothing to merge with before it.
    const Track early = file.song(std::nullopt, "Early", "Someone", "tango", "20:50:00");
    // The song was put straight into the file, so the tree has to read it before the menus are
    // opened.
    tree->refresh();
    pick.clear();
    struct Case {
        const char* name;
        // A function rather than a point, so the position is worked out when the menu opens and
        // not when the table is built.
        std::function<QPoint()> where;
        const char* entries;
    };
    const auto on = [this](QTreeWidgetItem* item) {
        // The lambda keeps a copy of the row's key and finds the item anew on each call, so it
        // does not depend on the item pointer staying valid.
        return [this, item = RowKey(*TandaTree::key_of(item))] {
            return tree->visualItemRect(tree->item_for(item)).center();
        };
    };
    // A song is not offered its own tanda, so `poema` sees 2 to 4, while the tanda-less cortina
    // sees all four. Merging is switched off at either end of the list instead of being left out,
    // even with a loose track above the first tanda.
    const Case cases[] = {
        {"empty space", [] { return QPoint(100, 680); }, "New Tanda"},
        {"the first tanda", on(tanda_item(*tree, t1)),
         "Rename…|Delete Tanda|-|Merge with Previous (off)|Merge with Next|-|New Tanda"},
        {"the last tanda", on(tanda_item(*tree, t4)),
         "Rename…|Delete Tanda|-|Merge with Previous|Merge with Next (off)|-|New Tanda"},
        {"a song", on(track_item(*tree, poema)),
         "Edit Metadata…|Remove Track|-|Mark as Cortina|Move to Tanda[2 — Valses|3 — Noche de "
         "Di Sarli|4 — Milongas]|-|New Tanda"},
        {"a tanda-less cortina", on(track_item(*tree, separator)),
         "Edit Metadata…|Remove Track|-|Unmark as Cortina|Move to Tanda[1 — Canaro|2 — Valses|3 "
         "— Noche de Di Sarli|4 — Milongas]|-|New Tanda"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shown.clear();
        tree->show_context_menu(c.where());
        EXPECT_EQ(shown, u(c.entries));
    }
    // Opening a menu and closing it without a choice must not count as a change.
    EXPECT_EQ(changed->count(), 0);

    // The only tanda of a session: nowhere to move its songs.
    SessionFile other;
    const Tanda only = other.tanda("vals", "Alone", "20:00:00");
    const Track song = other.song(only.id, "Lágrimas", "Rodolfo Biagi", "vals", "20:00:10");
    tree->load_session(other.db(), other.session_id(), false);
    tree->expandAll();
    menu_on(track_item(*tree, song), "");
    // With no other tanda the submenu stays in place, empty and switched off.
    EXPECT_EQ(shown, u("Edit Metadata…|Remove Track|-|Mark as Cortina|Move to Tanda[] "
                       "(off)|-|New Tanda"));
}

TEST_F(TandaTreeEditing, LeavesAloneWhatChangedUnderTheDjsHands)
{
    SessionDb& db = file.db();
    SessionFile other;
    other.tanda("vals", "Other evening", "20:00:00");
    struct Case {
        const char* name;
        std::function<void()> act;
        std::function<void()> check;
    };
    // The case that loads another session comes last, because the tree does not go back to the
    // first one afterwards.
    const Case cases[] = {
        {"a cell of a row deleted meanwhile",
         [&] {
             // The item is fetched before the track is deleted behind the tree's back, so the text
             // is typed into a row that no longer has a track.
             QTreeWidgetItem* item = track_item(*tree, desde);
             db.write([&] { db.delete_track(desde.id); });
             item->setText(COL_NAME, u("Typed"));
             QCoreApplication::processEvents();
         },
         [&] { EXPECT_FALSE(track_item(*tree, desde)); }},
        {"a row deleted while the menu was open",
         [&] {
             // The deletion falls between the menu being shown and its entry being returned, so
             // the action has to look at the track again before it marks it.
             during_menu = [&] { db.write([&] { db.delete_track(bahia.id); }); };
             menu_on(track_item(*tree, bahia), "Mark as Cortina");
         },
         [&] { EXPECT_FALSE(db.track(bahia.id)); }},
        {"another session loaded while the menu was open",
         [&] {
             during_menu = [&] { tree->load_session(other.db(), other.session_id(), false); };
             menu_on(tanda_item(*tree, t1), "Delete Tanda");
             QCoreApplication::processEvents();
         },
         [&] {
             // The choice was made for the first session. It may touch neither that one nor the
             // session now shown.
             EXPECT_TRUE(db.tanda(t1.id));
             EXPECT_EQ(tree->session_id(), other.session_id());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        changed->clear();
        asked.clear();
        // Cleared so that a case does not run what an earlier one left to happen during the menu.
        during_menu = nullptr;
        c.act();
        EXPECT_EQ(changed->count(), 0);
        // The change has to be noticed before the DJ is asked: a question about a row that is gone
        // would already be a failure.
        EXPECT_TRUE(asked.isEmpty());
        EXPECT_TRUE(warned.isEmpty());
        c.check();
    }
}

TEST_F(TandaTreeEditing, MergesTandasOnlyAfterTheDjAgrees)
{
    answer = false;
    menu_on(tanda_item(*tree, t3), "Merge with Next");
    // The question names the lower tanda first and the upper one as the target, as the upper one
    // is kept in either direction of merging.
    EXPECT_EQ(asked, QStringList{u("Merge Tandas: Merge “Milongas” into “Noche de Di Sarli”? "
                                   "This cannot be undone.")});
    EXPECT_TRUE(file.db().tanda(t4.id));
    EXPECT_EQ(changed->count(), 0);

    // The separator between them is passed over and stays where it is; the upper tanda stays.
    answer = true;
    menu_on(tanda_item(*tree, t3), "Merge with Next");
    EXPECT_FALSE(file.db().tanda(t4.id));
    EXPECT_EQ(file.db().track(reliquias.id)->tanda_id, t3.id);
    EXPECT_FALSE(file.db().track(separator.id)->tanda_id);
    EXPECT_EQ(changed->count(), 1);
    // The pattern keeps the rows whose text does not begin with a space. What is left is the three
    // remaining tandas and the cortina that belongs to none.
    EXPECT_EQ(rows_of(*tree).filter(QRegularExpression(u("^\\S"))),
              texts({"Canaro", "Valses", "Noche de Di Sarli", "Let It Be"}));

    menu_on(tanda_item(*tree, t2), "Merge with Previous");
    EXPECT_FALSE(file.db().tanda(t2.id));
    EXPECT_EQ(file.db().track(pabellon.id)->tanda_id, t1.id);
    // The numbers carry on after the songs that t1 already had, so this track ends up as the
    // fourth and does not start again from its place in t2.
    EXPECT_EQ(file.db().track(pabellon.id)->order_in_tanda, 4);
    EXPECT_EQ(changed->count(), 2);
}

TEST_F(TandaTreeEditing, ActsOnTandasFromTheMenu)
{
    struct Case {
        const char* name;
        std::function<void()> act;
        int changes;
        std::function<void()> check;
    };
    SessionDb& db = file.db();
    // The cases share one session, so the deletion of t1 comes after those that still need it.
    // `asked` is not emptied between them, which is why the checks read its last entry.
    const Case cases[] = {
        {"rename cancelled",
         [&] {
             typed.reset();
             menu_on(tanda_item(*tree, t2), "Rename…");
         },
         0, [&] { EXPECT_EQ(asked.last(), u("Rename Tanda: Name: Valses")); }},
        {"rename",
         [&] {
             typed = u(" Valses de Biagi ");
             menu_on(tanda_item(*tree, t2), "Rename…");
         },
         1, [&] { EXPECT_EQ(db.tanda(t2.id)->name, u("Valses de Biagi")); }},
        {"rename to nothing gives the computed name",
         [&] {
             // An empty answer is not a cancelled one: it counts as a change and gives the name
             // back to the tree to compute.
             typed = u("");
             menu_on(tanda_item(*tree, t2), "Rename…");
         },
         1, [&] { EXPECT_FALSE(db.tanda(t2.id)->is_name_custom); }},
        {"delete answered No",
         [&] {
             answer = false;
             menu_on(tanda_item(*tree, t1), "Delete Tanda");
         },
         0,
         [&] {
             EXPECT_EQ(asked.last(), u("Delete Tanda: Delete this tanda and all of its tracks?"));
             EXPECT_TRUE(db.tanda(t1.id));
         }},
        {"delete",
         [&] {
             answer = true;
             menu_on(tanda_item(*tree, t1), "Delete Tanda");
         },
         1,
         [&] {
             EXPECT_FALSE(db.tanda(t1.id));
             // The tracks go with the tanda, its cortina among them.
             EXPECT_FALSE(db.track(t1_cortina.id));
             EXPECT_FALSE(tanda_item(*tree, t1));
         }},
        {"no entry chosen", [&] { menu_on(tanda_item(*tree, t3), ""); }, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        changed->clear();
        c.act();
        EXPECT_EQ(changed->count(), c.changes);
        if (c.check)
            c.check();
    }
}

TEST_F(TandaTreeEditing, ActsOnTracksFromTheMenu)
{
    SessionDb& db = file.db();
    struct Case {
        const char* name;
        std::function<void()> act;
        int changes;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"move to another tanda, at its end",
         [&] { menu_on(track_item(*tree, poema), "4 — Milongas"); }, 1,
         [&] {
             EXPECT_EQ(db.track(poema.id)->tanda_id, t4.id);
             // The tanda held one numbered song, so the newcomer is placed after it as number 2.
             EXPECT_EQ(db.track(poema.id)->order_in_tanda, 2);
             EXPECT_EQ(track_item(*tree, poema)->parent(), tanda_item(*tree, t4));
         }},
        {"mark as cortina", [&] { menu_on(track_item(*tree, desde), "Mark as Cortina"); }, 1,
         [&] { EXPECT_TRUE(db.track(desde.id)->is_cortina); }},
        {"unmark", [&] { menu_on(track_item(*tree, t1_cortina), "Unmark as Cortina"); }, 1,
         [&] {
             EXPECT_FALSE(db.track(t1_cortina.id)->is_cortina);
             // After the songs still numbered: the highest number plus one.
             EXPECT_EQ(track_item(*tree, t1_cortina)->text(COL_ORDER), u("3"));
         }},
        {"remove answered No",
         [&] {
             answer = false;
             menu_on(track_item(*tree, bahia), "Remove Track");
         },
         0,
         [&] {
             EXPECT_EQ(asked.last(), u("Remove Track: Remove this track from the session?"));
             EXPECT_TRUE(db.track(bahia.id));
         }},
        {"removing the last row takes its tanda",
         [&] {
             answer = true;
             // After the refusal in the case before, the same track is removed for real. It is the
             // last row of t3, and a tanda is not kept without any rows.
             menu_on(track_item(*tree, bahia), "Remove Track");
         },
         1,
         [&] {
             EXPECT_FALSE(db.track(bahia.id));
             EXPECT_FALSE(db.tanda(t3.id));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        changed->clear();
        c.act();
        EXPECT_EQ(changed->count(), c.changes);
        c.check();
    }
}

TEST_F(TandaTreeEditing, MakesATandaOfTheSelectedTracksWhereTheMenuOpened)
{
    // Two valses and a tango, picked in no particular order, the tanda row of t1 ignored.
    track_item(*tree, bahia)->setSelected(true);
    // Selected after `bahia` although it comes before it in the session, so the order of selection
    // can be told from the order of the result.
    track_item(*tree, pabellon)->setSelected(true);
    track_item(*tree, desde)->setSelected(true);
    tanda_item(*tree, t1)->setSelected(true);
    // In the top quarter of t4's row: before t4.
    const QRect t4_row = tree->visualItemRect(tanda_item(*tree, t4));
    // One pixel below the top edge is within the quarter that means before this row. The centre,
    // which menu_on uses, would put the new tanda after it.
    menu_at(QPoint(t4_row.center().x(), t4_row.top() + 1), "New Tanda");
    // Two valses against one tango settle the genre, so there is nothing to ask.
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(changed->count(), 1);

    const std::vector<Tanda> tandas = file.db().tandas(file.session_id());
    // t2 lost its last rows and went; t3 too.
    ASSERT_EQ(tandas.size(), 3u);
    // t1, the new tanda and t4 are left, so the place before t4 is index 1.
    const Tanda& made = tandas[1];
    EXPECT_EQ(made.genre, u("vals"));
    EXPECT_FALSE(made.is_name_custom);
    EXPECT_EQ(tandas[2].id, t4.id);
    std::vector<qint64> ids;
    for (const Track& t : file.db().tanda_tracks(made.id))
        ids.push_back(t.id);
    // The tracks stand in the order of the session and not in that of the selection, where `bahia`
    // came first.
    EXPECT_EQ(ids, (std::vector<qint64>{desde.id, pabellon.id, bahia.id}));
    EXPECT_TRUE(tanda_item(*tree, made));

    // Nothing to take a genre from: the DJ is asked, and Cancel makes nothing.
    tree->clearSelection();
    // The selection holds a cortina alone, and cortinas give no genre.
    track_item(*tree, separator)->setSelected(true);
    choice.reset();
    menu_at(QPoint(100, 680), "New Tanda");
    // `asked` has not been cleared in this test, so this also shows that the first New Tanda asked
    // nothing.
    EXPECT_EQ(asked, QStringList{u("New Tanda: Genre: Tango,Vals,Milonga")});
    EXPECT_EQ(file.db().tandas(file.session_id()).size(), 3u);
    EXPECT_EQ(changed->count(), 1);

    choice = 2;
    menu_at(QPoint(100, 680), "New Tanda");
    const std::vector<Tanda> after = file.db().tandas(file.session_id());
    ASSERT_EQ(after.size(), 4u);
    // The menu was opened below all the rows, so the new tanda is the last one.
    EXPECT_EQ(after.back().genre, u("milonga"));
    EXPECT_EQ(file.db().track(separator.id)->tanda_id, after.back().id);
    EXPECT_EQ(changed->count(), 2);
}

TEST_F(TandaTreeEditing, WritesTheTrackDialogInOneGo)
{
    // Cancel writes nothing.
    tree->edit_track(poema.id);
    EXPECT_EQ(changed->count(), 0);

    // Only the year is emptied. The stored date has to stay although it contains a year of its
    // own, because the two fields are written separately here. The spaces and the loose semicolon
    // check that the names are tidied before they are stored.
    fill_dialog = [](TrackForm& form) {
        form.orchestra = u(" Orquesta Típica Victor ");
        form.singers = u("Ángel Vargas; ");
        form.year.clear();
    };
    menu_on(track_item(*tree, poema), "Edit Metadata…");
    EXPECT_EQ(changed->count(), 1);
    Track stored = *file.db().track(poema.id);
    EXPECT_EQ(stored.orchestra, u("Orquesta Típica Victor"));
    EXPECT_EQ(singer_list(stored.singers), texts({"Ángel Vargas"}));
    EXPECT_FALSE(stored.year);
    EXPECT_EQ(stored.date, u("1935-06-13"));
    EXPECT_EQ(stored.genre, u("tango"));

    // A refused year keeps the dialog open: nothing written, the DJ warned.
    fill_dialog = [](TrackForm& form) { form.year = u("2101"); };
    tree->edit_track(poema.id);
    EXPECT_EQ(warned, QStringList{u("Invalid Year: Year must be 4 digits.")});
    // Still the one change from the first accepted form; the refused one adds none.
    EXPECT_EQ(changed->count(), 1);

    // Two changes in one form, clearing the date and marking a cortina, must end in a single
    // `changed`.
    fill_dialog = [](TrackForm& form) {
        form.clear_date = true;
        form.genre_index = 3;
    };
    tree->edit_track(poema.id);
    stored = *file.db().track(poema.id);
    EXPECT_EQ(stored.date.value_or(QString()), QString());
    EXPECT_TRUE(stored.is_cortina);
    // A cortina shows a dash where a song shows its number.
    EXPECT_EQ(track_item(*tree, poema)->text(COL_ORDER), u("—"));
    EXPECT_EQ(changed->count(), 2);
}

TEST(EditTrackDialog, ShowsTheTrackAsStored)
{
    struct Case {
        const char* name;
        std::optional<QString> genre;
        const char* shown;
    };
    // An unlisted genre shows "Tango" only because the list has to show something. The stored
    // genre is replaced only if the DJ moves the list to another entry.
    const Case cases[] = {
        {"a listed genre", u("milonga"), "Milonga"},
        {"no genre counts as tango", std::nullopt, "Tango"},
        {"an unlisted genre leaves the first entry", u("closing"), "Tango"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Track track;
        track.title = u("Poema");
        track.genre = c.genre;
        // Singers are stored as an encoded list, but the form shows them as one text joined with
        // "; ".
        track.singers = encode_string_list(texts({"Roberto Maida", "Ernesto Famá"}));
        track.year = 1935;
        EditTrackDialog dialog(track, nullptr);
        EXPECT_EQ(dialog.findChild<QComboBox*>()->currentText(), u(c.shown));
        EXPECT_EQ(dialog.form().singers, u("Roberto Maida; Ernesto Famá"));
        EXPECT_EQ(dialog.form().year, u("1935"));
        EXPECT_EQ(dialog.form().date, QString());
        QStringList labels;
        for (const QLabel* label : dialog.findChildren<QLabel*>())
            labels << label->text();
        EXPECT_TRUE(labels.contains(u("Singers (; separated)")));
        EXPECT_TRUE(labels.contains(u("Date (yyyy-mm-dd)")));
    }
}

TEST(EditTrackScreenshot, DialogOnTheTheme)
{
    Track track;
    track.title = u("Pabellón de las rosas");
    track.orchestra = u("Rodolfo Biagi");
    track.genre = u("vals");
    track.singers = encode_string_list(texts({"Jorge Ortiz"}));
    track.year = 1942;
    track.date = u("1942-03-05");
    EditTrackDialog dialog(track, nullptr);
    dialog.setStyleSheet(STYLESHEET);
    dialog.show();
    // The window must be on screen with the stylesheet applied before it is captured; the short
    // wait after this gives it time to finish painting.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QTest::qWait(20);
    // Checks only that the picture could be written. How the dialog looks is left to whoever opens
    // the image.
    EXPECT_TRUE(dialog.grab().save(screenshot_dir().filePath(u("edit_track_dialog.png"))));
}

} // namespace
} // namespace soravel::gui
