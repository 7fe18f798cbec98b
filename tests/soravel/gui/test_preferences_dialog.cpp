/*
 * Drives the preferences dialog through its widgets and then compares the Config in memory, the
 * settings file and the dialog result with what was expected. The fixture points the configuration
 * and data folders into a temporary directory and replaces pickers, warnings and folder opening
 * with hooks that record their arguments. A test normally adjusts config and hooks, calls
 * save_initial() to fix the baseline, then open(), edits widgets and presses a button. That order
 * matters, because the baseline is a snapshot and the hooks are handed over when the dialog is
 * built. The last test needs no dialog: it checks which effect flags result from two
 * configurations.
 */
#include "soravel/gui/preferences/preferences_dialog.h"

#include "printers.h"
#include "soravel/config.h"
#include "soravel/gui/preferences/preferences_effects.h"
#include "soravel/logging_setup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>

using namespace soravel;
using namespace soravel::gui;
using namespace Qt::StringLiterals;

namespace {

// Finds the entry by its item data, the stored code, so the shown label does not matter.
// findData() gives -1 for a code that is not offered; the ASSERT then leaves only this helper, and
// the calling test goes on with the selection unchanged.
void pick_code(QComboBox* combo, const QString& code)
{
    const int index = combo->findData(code);
    ASSERT_GE(index, 0) << code.toStdString();
    combo->setCurrentIndex(index);
}

// The labels come in list order, so comparing them also checks the order in which choices are
// offered.
QStringList item_texts(const QComboBox* combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    return texts;
}

// Config is a fixture member because the dialog writes the accepted settings back into it; it
// outlives the dialogs, which are locals of the test bodies.
class PreferencesDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Set before anything asks for Config::path(), which follows this variable.
        qputenv("SORAVEL_CONFIG_DIR", dir.filePath(QStringLiteral("config")).toUtf8());
        qputenv("SORAVEL_DATA_DIR", dir.filePath(QStringLiteral("data")).toUtf8());
        store_file = dir.filePath(QStringLiteral("store.db"));
        QFile store(store_file);
        ASSERT_TRUE(store.open(QIODevice::WriteOnly));
        // Gives the database tests a path that exists and can be read. No tables are written, and
        // this fixture installs no check_store hook; tests about loading a store supply their own.
        store.write("SQLite format 3");
        store.close();

        // Every field holds a value the dialog can move away from.
        config.language = QStringLiteral("fr");
        config.session.log_dir = QStringLiteral("/old/sessions");
        config.display.orchestra_images_dir = QStringLiteral("/old/pictures");
        config.display.bg_opacity = 90;
        config.transform.rules = {{QStringLiteral("Orq."), QStringLiteral("Orquesta"), true}};

        // Title and start path are joined with '|' so that one string comparison covers both. An
        // empty `chosen` plays the part of a cancelled picker. The lambda reads it through `this`
        // at click time, so a test can change the answer while the dialog is open.
        hooks.choose_file = [this](QWidget*, const QString& title, const QString& start) {
            asked << title + u'|' + start;
            return chosen;
        };
        // Both pickers log into `asked`; the title is what tells a folder request from a file
        // request.
        hooks.choose_folder = hooks.choose_file;
        hooks.warn = [this](QWidget*, const QString&, const QString& text) { warned << text; };
        hooks.open_folder = [this](const QString& folder) {
            opened << folder;
            // The return value tells the dialog whether the folder could be opened.
            return open_works;
        };
    }

    void TearDown() override
    {
        // The environment belongs to the process, not to the fixture. Left set, the variables
        // would point later tests at a temporary directory that has been removed.
        qunsetenv("SORAVEL_CONFIG_DIR");
        qunsetenv("SORAVEL_DATA_DIR");
    }

    // Saves the starting settings, as the file a running application would have.
    void save_initial()
    {
        config.save();
        // Memory and file are recorded together, after the save. Call this after the last change
        // to config and before open(), or expect_untouched() will compare with the wrong starting
        // point.
        initial = config;
        initial_file = file_bytes();
        // file_bytes() returns an empty array for a file it cannot open. Without this check, a
        // baseline that was never written would compare equal to a file that is still absent.
        ASSERT_FALSE(initial_file.isEmpty());
    }

    // Builds the dialog on the fixture's config and hooks, without showing it. Hooks have to be in
    // place before this call.
    std::unique_ptr<PreferencesDialog> open()
    {
        return std::make_unique<PreferencesDialog>(config, nullptr, hooks);
    }

    static void press(PreferencesDialog& dialog, QDialogButtonBox::StandardButton which)
    {
        // click() emits its signals before it returns, so the result can be checked on the next
        // line without running the event loop.
        dialog.button_box()->button(which)->click();
    }

    static QByteArray file_bytes()
    {
        QFile file(Config::path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The TOML comparison shows what differs when it fails, and the equality check backs it up.
    // The result is tested as "not Accepted" rather than Rejected, so that the helper serves both
    // a cancelled dialog and one that stayed open after a refused OK.
    void expect_untouched(const PreferencesDialog& dialog) const
    {
        EXPECT_EQ(config.to_toml(), initial.to_toml());
        EXPECT_TRUE(config == initial);
        EXPECT_EQ(file_bytes(), initial_file);
        EXPECT_NE(dialog.result(), QDialog::Accepted);
    }

    // The settings in memory and in the file are `wanted`, and the dialog was accepted.
    void expect_stored(const PreferencesDialog& dialog, const Config& wanted) const
    {
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(config.to_toml(), wanted.to_toml());
        // Reads the file back through Config::load(), so this covers writing and parsing together.
        // Comparing whole configurations is what catches a field that changed along with the
        // intended one.
        EXPECT_EQ(Config::load().to_toml(), wanted.to_toml());
    }

    // Deletes its folder when the fixture is destroyed, which happens after TearDown().
    QTemporaryDir dir;
    QString store_file;
    Config config;
    Config initial;
    QByteArray initial_file;
    PreferencesHooks hooks;
    QString chosen;
    QStringList asked;
    QStringList opened;
    QStringList warned;
    bool open_works = true;
};

// One field at a time: OK stores it (and only it) and writes the file; Cancel stores nothing.
TEST_F(PreferencesDialogTest, EachFieldIsStoredOnOkAndNothingOnCancel)
{
    // `change` edits the widgets and `wanted` makes the matching edit on a copy of the baseline.
    // Keep the two in step when adding a field.
    struct Case {
        const char* name;
        std::function<void(PreferencesDialog&)> change;
        std::function<void(Config&)> wanted;
    };
    // The "nothing" case checks that OK without an edit reproduces the baseline. The path cases
    // type blanks around the text and expect them gone: "  /new/s  " is stored as "/new/s", and
    // "/new/p" followed by a space and a tab as "/new/p".
    const Case cases[] = {
        {"nothing", [](PreferencesDialog&) {}, [](Config&) {}},
        {"language", [](PreferencesDialog& d) { pick_code(d.language_combo(), u"es"_s); },
         [](Config& c) { c.language = u"es"_s; }},
        {"credits", [](PreferencesDialog& d) { d.credits_check()->setChecked(false); },
         [](Config& c) { c.show_credits = false; }},
        {"session folder",
         [](PreferencesDialog& d) { d.session_folder_row()->field()->setText(u"  /new/s  "_s); },
         [](Config& c) { c.session.log_dir = u"/new/s"_s; }},
        {"debug logging", [](PreferencesDialog& d) { d.debug_check()->setChecked(true); },
         [](Config& c) { c.debug_logging = true; }},
        {"filter mode", [](PreferencesDialog& d) { d.regex_radio()->setChecked(true); },
         [](Config& c) { c.filter_pattern_mode = u"regex"_s; }},
        {"minimum score", [](PreferencesDialog& d) { d.min_score_spin()->setValue(80); },
         [](Config& c) { c.resolver.min_score = 80; }},
        {"cumparsita", [](PreferencesDialog& d) { d.cumparsita_check()->setChecked(false); },
         [](Config& c) { c.traditional.cumparsita_as_closing = false; }},
        {"learning", [](PreferencesDialog& d) { d.learning_check()->setChecked(false); },
         [](Config& c) { c.learning.enabled = false; }},
        {"cortinas", [](PreferencesDialog& d) { d.cortinas_separate_radio()->setChecked(true); },
         [](Config& c) { c.traditional.cortinas_as_separators = true; }},
        {"database",
         [this](PreferencesDialog& d) { d.database_row()->field()->setText(store_file + u" "_s); },
         [this](Config& c) { c.database.path = store_file; }},
        {"artwork source", [](PreferencesDialog& d) { pick_code(d.artwork_combo(), u"track"_s); },
         [](Config& c) { c.display.artwork_source = u"track"_s; }},
        {"orchestra folder",
         [](PreferencesDialog& d) { d.orchestra_folder_row()->field()->setText(u"/new/p \t"_s); },
         [](Config& c) { c.display.orchestra_images_dir = u"/new/p"_s; }},
        {"opacity", [](PreferencesDialog& d) { d.opacity_slider()->setValue(73); },
         [](Config& c) { c.display.bg_opacity = 73; }},
        {"rule edited",
         [](PreferencesDialog& d) { d.rules_table()->item(0, 2)->setText(u"Orquesta típica"_s); },
         [](Config& c) { c.transform.rules[0].replace = u"Orquesta típica"_s; }},
        {"rule switched off", [](PreferencesDialog& d) { d.rule_check(0)->setChecked(false); },
         [](Config& c) { c.transform.rules[0].enabled = false; }},
        {"rule added",
         [](PreferencesDialog& d) {
             // The baseline has one rule in row 0, so the added one is row 1. Column 1 holds the
             // Find text and column 2 the Replace text.
             d.add_rule_button()->click();
             d.rules_table()->item(1, 1)->setText(u"Sexteto"_s);
             d.rules_table()->item(1, 2)->setText(u"Sext."_s);
         },
         [](Config& c) {
             // The switch of the new row is not touched above, so `true` here also checks that an
             // added rule starts enabled.
             c.transform.rules.append({u"Sexteto"_s, u"Sext."_s, true});
         }},
        {"rule removed",
         [](PreferencesDialog& d) {
             // Remove acts on the current row, so one has to be selected first.
             d.rules_table()->setCurrentCell(0, 1);
             d.remove_rule_button()->click();
         },
         [](Config& c) { c.transform.rules.clear(); }},
    };
    save_initial();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool ok : {false, true}) {
            SCOPED_TRACE(ok ? "OK" : "Cancel");
            // An OK pass changes both memory and file, so both are put back before the next dialog
            // opens. The save is asserted because a failure would leave the previous case's file
            // in place and confuse the comparison.
            config = initial;
            ASSERT_NO_THROW(config.save());
            auto dialog = open();
            c.change(*dialog);
            press(*dialog, ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel);
            if (!ok) {
                // Cancel is judged against the unchanged baseline, so `wanted` is not applied on
                // this pass.
                expect_untouched(*dialog);
                continue;
            }
            // Starts from the full baseline and applies one edit. In the opacity case the baseline
            // has 90, the slider is moved to 73, and the expected copy differs from `initial` in
            // bg_opacity alone.
            Config wanted = initial;
            c.wanted(wanted);
            expect_stored(*dialog, wanted);
            // isHidden() is used because the dialog is not shown here: isVisible() would be false
            // even for a label that has a message to show.
            EXPECT_TRUE(dialog->message_label()->isHidden());
            EXPECT_TRUE(warned.isEmpty());
        }
    }
}

// The edits are all pending in one dialog here, so a widget that wrote its value straight into
// config, or a Cancel that undid only part of them, would be noticed.
TEST_F(PreferencesDialogTest, CancelAfterEditingEveryFieldStoresNothing)
{
    save_initial();
    auto dialog = open();
    pick_code(dialog->language_combo(), u"en"_s);
    dialog->credits_check()->setChecked(false);
    dialog->session_folder_row()->field()->setText(u"/x"_s);
    dialog->debug_check()->setChecked(true);
    dialog->regex_radio()->setChecked(true);
    dialog->min_score_spin()->setValue(10);
    dialog->cumparsita_check()->setChecked(false);
    dialog->learning_check()->setChecked(false);
    dialog->cortinas_separate_radio()->setChecked(true);
    dialog->database_row()->field()->setText(store_file);
    pick_code(dialog->artwork_combo(), u"disabled"_s);
    dialog->orchestra_folder_row()->field()->setText(u"/y"_s);
    dialog->opacity_slider()->setValue(5);
    dialog->add_rule_button()->click();
    // Row 1 is the rule just added below the baseline's own; its Replace text is left blank, so an
    // incomplete row is pending too.
    dialog->rules_table()->item(1, 1)->setText(u"a"_s);
    press(*dialog, QDialogButtonBox::Cancel);
    expect_untouched(*dialog);
}

TEST_F(PreferencesDialogTest, RulesAreRebuiltInRowOrderWithoutRowsLackingFindText)
{
    // Cleared before the baseline is taken, so the rows added below are the complete list.
    config.transform.rules.clear();
    save_initial();
    auto dialog = open();
    QTableWidget* table = dialog->rules_table();
    struct Row {
        const char* find;
        const char* replace;
        bool on;
    };
    // Rows 0 and 3 have no Find text and must be dropped, row 0 even though it has a Replace text
    // and is switched on. Rows 1 and 2 remain in that order; an empty Replace or a switched-off
    // rule is no reason to drop a row.
    const Row rows[] = {
        {"", "lost", true}, {"Di Sarli", "", false}, {" b ", " c ", true}, {"", "", false}};
    for (const Row& row : rows) {
        dialog->add_rule_button()->click();
        // A new rule goes to the end, so its index is the row count minus one, taken after the
        // click.
        const int r = table->rowCount() - 1;
        table->item(r, 1)->setText(QString::fromUtf8(row.find));
        table->item(r, 2)->setText(QString::fromUtf8(row.replace));
        dialog->rule_check(r)->setChecked(row.on);
    }
    press(*dialog, QDialogButtonBox::Ok);
    Config wanted = initial;
    // Find and Replace are kept exactly as typed: blanks can be what a rule replaces.
    wanted.transform.rules = {{u"Di Sarli"_s, QString(), false}, {u" b "_s, u" c "_s, true}};
    expect_stored(*dialog, wanted);
}

TEST_F(PreferencesDialogTest, AddRuleOpensTheFindCellAndOkKeepsTextStillBeingTyped)
{
    config.transform.rules.clear();
    save_initial();
    auto dialog = open();
    dialog->show();
    // The cell editor is a real child widget of the table, so the window is put on screen before
    // Add is clicked.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    dialog->add_rule_button()->click();
    QTableWidget* table = dialog->rules_table();
    EXPECT_EQ(table->currentRow(), 0);
    EXPECT_EQ(table->currentColumn(), 1);
    EXPECT_TRUE(dialog->rule_check(0)->isChecked());
    // Item views create their editors as children of the viewport, which is why the search starts
    // there.
    auto* editor = table->viewport()->findChild<QLineEdit*>();
    ASSERT_TRUE(editor) << "the Find cell is open for typing";
    editor->setText(u"Orq. Típica"_s);

    // The typed text is still in the editor, not in the table item, and click() moves no focus
    // that would commit it. The dialog has to commit it before it reads the rows; otherwise Find
    // would be empty and the rule would be dropped like any row without Find text.
    press(*dialog, QDialogButtonBox::Ok);
    Config wanted = initial;
    // The Replace cell was not touched and counts as an empty replacement.
    wanted.transform.rules = {{u"Orq. Típica"_s, QString(), true}};
    expect_stored(*dialog, wanted);
}

TEST_F(PreferencesDialogTest, RemoveWithoutACurrentRowRemovesNothing)
{
    save_initial();
    auto dialog = open();
    // An invalid index leaves the table without a current cell, so currentRow() is -1. The single
    // baseline rule must survive the click.
    dialog->rules_table()->setCurrentIndex(QModelIndex());
    dialog->remove_rule_button()->click();
    EXPECT_EQ(dialog->rules_table()->rowCount(), 1);
}

// A new recordings store is trimmed and checked before anything is stored; a store that cannot
// be used leaves the running one in memory and in the file, and the dialog open.
TEST_F(PreferencesDialogTest, ANewRecordingsStoreIsCheckedBeforeItIsStored)
{
    ASSERT_TRUE(QDir(dir.path()).mkpath(u"a_folder"_s));
    QFile unreadable(dir.filePath(u"unreadable.db"_s));
    ASSERT_TRUE(unreadable.open(QIODevice::WriteOnly));
    unreadable.close();
    ASSERT_TRUE(unreadable.setPermissions(QFileDevice::WriteOwner));
    // Permission bits do not stop a privileged user, so the test tries to read the file instead of
    // assuming it cannot. If reading works, the "unreadable file" case expects the store to be
    // accepted and the hook to be asked.
    const bool can_refuse_reading = !QFile(unreadable.fileName()).open(QIODevice::ReadOnly);

    struct Case {
        const char* name;
        QString typed;
        // No value means the store loads, and a text is the reason to show. The word "throw" is a
        // marker that makes the hook below throw instead of returning.
        std::optional<QString> hook_error;
        const char* error_part; // empty: accepted
        // The hook comes after the checks on the path itself. A blank path, a missing file, a
        // folder or an unreadable file must be settled without calling it.
        bool hook_asked;
    };
    const QString missing = dir.filePath(u"missing.db"_s);
    const Case cases[] = {
        {"readable file, trailing blanks", store_file + u"  "_s, std::nullopt, "", true},
        {"cleared back to the shipped store", u"   "_s, std::nullopt, "", false},
        {"missing file", missing, std::nullopt, "does not exist", false},
        {"a folder", dir.filePath(u"a_folder"_s), std::nullopt, "not a file", false},
        {"unreadable file", unreadable.fileName(), std::nullopt,
         can_refuse_reading ? "cannot be read" : "", can_refuse_reading ? false : true},
        {"store that does not load", store_file, u"no recordings table"_s, "no recordings table",
         true},
        // A loader that throws is an answer too: the exception stays inside the dialog.
        {"store whose loader throws", store_file, u"throw"_s, "schema 7 unknown", true},
    };
    // Differs from the typed paths, so every case counts as a change of store; an unchanged path
    // would skip the check.
    config.database.path = u"/the/running/store.db"_s;
    save_initial();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An accepted case leaves its own path in config, so memory is reset here. The file is
        // reset at the end of the loop.
        config = initial;
        QStringList checked;
        // Installed before open() and renewed for each case, since it refers to this round's
        // `checked` and `c`.
        hooks.check_store = [&](const QString& path) {
            checked << path;
            // An optional without a value compares unequal to any string, so no separate test for
            // it is needed.
            if (c.hook_error == u"throw"_s)
                throw std::runtime_error("schema 7 unknown");
            return c.hook_error;
        };
        auto dialog = open();
        dialog->database_row()->field()->setText(c.typed);
        press(*dialog, QDialogButtonBox::Ok);
        // The second case types three blanks, which trim to an empty path: that is stored without
        // asking the hook.
        const QString wanted_path = c.typed.trimmed();
        // Comparing the whole list checks the number of calls as well as the argument: one call
        // with the trimmed path, or none.
        EXPECT_EQ(checked, c.hook_asked ? QStringList{wanted_path} : QStringList{});
        // Tests the first character, so "" marks a case that must be accepted.
        if (*c.error_part) {
            expect_untouched(*dialog);
            EXPECT_FALSE(dialog->message_label()->isHidden());
            EXPECT_TRUE(dialog->message_label()->text().contains(QString::fromUtf8(c.error_part)))
                << dialog->message_label()->text().toStdString();
            EXPECT_EQ(dialog->tabs()->currentIndex(), 2) << "the Database tab is shown";
            continue;
        }
        Config wanted = initial;
        wanted.database.path = wanted_path;
        expect_stored(*dialog, wanted);
        config = initial;
        // Puts the baseline back into the file, because a later refused case compares the file
        // bytes with `initial_file`. Refused cases skip this, as they must not have written
        // anything.
        ASSERT_NO_THROW(config.save());
    }
    ASSERT_TRUE(unreadable.setPermissions(QFileDevice::WriteOwner | QFileDevice::ReadOwner));
}

TEST_F(PreferencesDialogTest, AnUnchangedStoreIsNotCheckedAgain)
{
    // The store vanished (an unplugged drive): the DJ can still change everything else.
    config.database.path = dir.filePath(u"gone.db"_s);
    save_initial();
    int checks = 0;
    // Refuses if it is asked at all, so a needless check shows up twice: in the counter and as a
    // dialog that does not accept.
    hooks.check_store = [&](const QString&) -> std::optional<QString> {
        ++checks;
        return u"never"_s;
    };
    auto dialog = open();
    dialog->opacity_slider()->setValue(10);
    press(*dialog, QDialogButtonBox::Ok);
    Config wanted = initial;
    wanted.display.bg_opacity = 10;
    // `wanted` still holds the vanished path, so this also checks that OK does not clear it.
    expect_stored(*dialog, wanted);
    EXPECT_EQ(checks, 0);
}

// A full disk or a locked file must not keep the DJ's choice from the evening: the settings apply
// to this run and the DJ is told they were not saved.
TEST_F(PreferencesDialogTest, AFailedSaveStillAppliesTheSettingsAndWarns)
{
    save_initial();
    // Taken before the variable changes, because Config::path() will then name a file in the
    // blocked folder.
    const QString saved_path = Config::path();
    // The configuration folder cannot be created under a plain file.
    QFile blocker(dir.filePath(u"blocker"_s));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // A plain file stands where a parent folder is needed, so creating the folder fails whatever
    // rights the user has. This comes after save_initial(), which needs a folder that works.
    qputenv("SORAVEL_CONFIG_DIR", dir.filePath(u"blocker/config"_s).toUtf8());
    QStringList warnings;
    // The fixture's own hook keeps the text alone; this one records the title too.
    hooks.warn = [&](QWidget*, const QString& title, const QString& text) {
        warnings << title + u'|' + text;
    };
    auto dialog = open();
    dialog->debug_check()->setChecked(true);
    press(*dialog, QDialogButtonBox::Ok);
    // expect_stored() does not fit here, since its Config::load() would look in the blocked
    // folder. Result and memory are checked directly instead.
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_TRUE(config.debug_logging);
    // Asserted because the next line reads the first element.
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].startsWith(u"Preferences|Settings not saved: "_s))
        << warnings[0].toStdString();
    // Opened through the remembered path, as file_bytes() would follow the new one. The earlier
    // settings must still be there byte for byte.
    QFile old_file(saved_path);
    ASSERT_TRUE(old_file.open(QIODevice::ReadOnly));
    EXPECT_EQ(old_file.readAll(), initial_file);
}

TEST_F(PreferencesDialogTest, BrowseReplacesThePathAndACancelledDialogLeavesIt)
{
    struct Case {
        const char* name;
        std::function<PathRow*(PreferencesDialog&)> row;
        const char* title;
    };
    const Case cases[] = {
        {"session folder", [](PreferencesDialog& d) { return d.session_folder_row(); },
         "Select folder"},
        {"database", [](PreferencesDialog& d) { return d.database_row(); }, "Select file"},
        {"orchestra folder", [](PreferencesDialog& d) { return d.orchestra_folder_row(); },
         "Select folder"},
    };
    save_initial();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto dialog = open();
        PathRow* row = c.row(*dialog);
        row->field()->setText(u"/typed/here"_s);

        // The list collects across rows, so it is emptied for each one. An empty `chosen` means
        // the picker was cancelled.
        asked.clear();
        chosen.clear();
        row->browse_button()->click();
        // The picker must start from the text in the field, although it has not been stored:
        // "Select folder|/typed/here" for the session folder.
        EXPECT_EQ(asked, QStringList{QString::fromUtf8(c.title) + u"|/typed/here"_s});
        EXPECT_EQ(row->text(), u"/typed/here"_s);

        chosen = u"/chosen/path"_s;
        row->browse_button()->click();
        EXPECT_EQ(row->text(), u"/chosen/path"_s);
        EXPECT_EQ(file_bytes(), initial_file) << "browsing stores nothing";
    }
}

TEST_F(PreferencesDialogTest, OpacityLabelFollowsTheSliderBeforeOk)
{
    save_initial();
    auto dialog = open();
    // The 90 comes from the fixture's config, so the label must be right before the slider first
    // moves.
    EXPECT_EQ(dialog->opacity_label()->text(), u"90%"_s);
    dialog->opacity_slider()->setValue(73);
    EXPECT_EQ(dialog->opacity_label()->text(), u"73%"_s);
    // The label follows the slider at once, while config keeps its value until OK.
    EXPECT_EQ(config.display.bg_opacity, 90);
}

// A code the dialog does not offer (a hand-edited file, a newer version) is shown and kept,
// never silently turned into a default; the DJ can still pick an offered one.
TEST_F(PreferencesDialogTest, UnknownLanguageAndArtworkCodesAreKeptUnlessAnotherIsPicked)
{
    struct Case {
        const char* name;
        std::function<QComboBox*(PreferencesDialog&)> combo;
        // Returns a reference, so one function both plants the unknown code in config and sets the
        // expected value in `wanted`.
        std::function<QString&(Config&)> field;
        QStringList offered;
        QString other;
    };
    const Case cases[] = {
        {"language",
         [](PreferencesDialog& d) { return d.language_combo(); },
         [](Config& c) -> QString& { return c.language; },
         {u"System default"_s, u"English"_s, u"Français"_s, u"Español"_s},
         u"en"_s},
        {"artwork source",
         [](PreferencesDialog& d) { return d.artwork_combo(); },
         [](Config& c) -> QString& { return c.display.artwork_source; },
         {u"Disabled (no artwork)"_s, u"Orchestra folder only"_s, u"Track cover art only"_s,
          u"Orchestra, then track"_s, u"Track, then orchestra"_s},
         u"orchestra"_s},
    };
    for (const Case& c : cases) {
        for (const QString& unknown : {u"de"_s, QString()}) {
            SCOPED_TRACE(std::string(c.name) + " " + unknown.toStdString());
            // Starts from defaults each round, so a code picked in the previous round cannot carry
            // over.
            config = Config();
            c.field(config) = unknown;
            save_initial();

            auto dialog = open();
            QComboBox* combo = c.combo(*dialog);
            // The unknown code is added after the offered ones and selected. For the language that
            // makes four offered entries plus one, with index 4 current.
            EXPECT_EQ(item_texts(combo),
                      c.offered + QStringList{PreferencesDialog::unknown_code_label(unknown)});
            EXPECT_EQ(combo->currentIndex(), combo->count() - 1);
            press(*dialog, QDialogButtonBox::Ok);
            // OK without a pick must write the unknown code back unchanged.
            expect_stored(*dialog, initial);

            // Opened on the config the first dialog just accepted, which still holds the unknown
            // code.
            auto again = open();
            pick_code(c.combo(*again), c.other);
            press(*again, QDialogButtonBox::Ok);
            Config wanted = initial;
            c.field(wanted) = c.other;
            expect_stored(*again, wanted);
        }
    }
}

TEST_F(PreferencesDialogTest, OpenLogFolderCreatesItAndStoresNothing)
{
    save_initial();
    for (const bool works : {true, false}) {
        SCOPED_TRACE(works);
        open_works = works;
        opened.clear();
        auto dialog = open();
        // Leaves an edit pending, so that a button which stored the form as a side effect would be
        // caught below.
        dialog->debug_check()->setChecked(true);
        dialog->open_log_button()->click();
        EXPECT_EQ(opened, QStringList{log_dir()});
        EXPECT_TRUE(QDir(log_dir()).exists());
        // Message hidden when the folder opened, shown when the hook reported failure.
        EXPECT_EQ(dialog->message_label()->isHidden(), works);
        EXPECT_FALSE(config.debug_logging);
        EXPECT_EQ(file_bytes(), initial_file);
    }
}

// The theme gives form labels their own, quieter colour; a rule that names the form layout
// would never match, since a layout is not a widget.
TEST_F(PreferencesDialogTest, FormLabelsTakeTheThemeLabelColour)
{
    auto dialog = open();
    // Polishing applies the style sheet to a widget that is not on screen; before that, the
    // palette would not show the theme's colours.
    dialog->ensurePolished();
    struct Case {
        const char* name;
        QWidget* field;
    };
    // labelForField() needs the very widget that was added to the form row. The combo and the spin
    // box sit inside a container, so their parent is passed; the path rows are form fields
    // themselves.
    const Case cases[] = {
        {"language", dialog->language_combo()->parentWidget()},
        {"session folder", dialog->session_folder_row()},
        {"minimum score", dialog->min_score_spin()->parentWidget()},
        {"database", dialog->database_row()},
        {"orchestra folder", dialog->orchestra_folder_row()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* form = qobject_cast<QFormLayout*>(c.field->parentWidget()->layout());
        ASSERT_TRUE(form);
        auto* label = qobject_cast<QLabel*>(form->labelForField(c.field));
        ASSERT_TRUE(label);
        label->ensurePolished();
        EXPECT_EQ(label->palette().color(label->foregroundRole()).name(), u"#b3a896"_s);
    }
    // Notes keep their own muted colour.
    dialog->filter_note()->ensurePolished();
    const QLabel* note = dialog->filter_note();
    EXPECT_EQ(note->palette().color(note->foregroundRole()).name(), u"#796f5e"_s);
}

TEST(PreferencesEffects, FollowWhatChanged)
{
    struct Case {
        const char* name;
        std::function<void(Config&)> change;
        PreferencesEffects wanted;
    };
    // Takes a pointer to a member, so each table row can name the single flag it expects; the
    // others stay at their defaults.
    auto only = [](bool PreferencesEffects::*flag) {
        PreferencesEffects effects;
        effects.*flag = true;
        return effects;
    };
    // The values must differ from the defaults of Config, since `before` is a default one; a case
    // that repeats a default would change nothing and yield no flag.
    const Case cases[] = {
        {"nothing", [](Config&) {}, {}},
        {"database path", [](Config& c) { c.database.path = u"/x.db"_s; },
         only(&PreferencesEffects::resolver_reload)},
        {"minimum score", [](Config& c) { c.resolver.min_score = 70; },
         only(&PreferencesEffects::resolver_reload)},
        {"cumparsita", [](Config& c) { c.traditional.cumparsita_as_closing = false; },
         only(&PreferencesEffects::resolver_reload)},
        {"learning", [](Config& c) { c.learning.enabled = false; },
         only(&PreferencesEffects::resolver_reload)},
        {"cortinas", [](Config& c) { c.traditional.cortinas_as_separators = true; }, {}},
        {"filter mode", [](Config& c) { c.filter_pattern_mode = u"regex"_s; }, {}},
        {"session folder", [](Config& c) { c.session.log_dir = u"/s"_s; }, {}},
        {"rules",
         [](Config& c) {
             c.transform.rules = {{u"a"_s, u"b"_s, true}};
         },
         {}},
        {"credits", [](Config& c) { c.show_credits = false; }, only(&PreferencesEffects::welcome)},
        {"opacity", [](Config& c) { c.display.bg_opacity = 40; },
         only(&PreferencesEffects::opacity)},
        {"orchestra folder", [](Config& c) { c.display.orchestra_images_dir = u"/p"_s; },
         only(&PreferencesEffects::artwork)},
        {"artwork source", [](Config& c) { c.display.artwork_source = u"track"_s; },
         only(&PreferencesEffects::artwork)},
        {"debug logging", [](Config& c) { c.debug_logging = true; },
         only(&PreferencesEffects::log_level)},
        {"language", [](Config& c) { c.language = u"es"_s; },
         only(&PreferencesEffects::language_restart)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Config before;
        Config after = before;
        c.change(after);
        const PreferencesEffects effects = preferences_effects(before, after);
        EXPECT_TRUE(effects == c.wanted);
        // any() has to agree with the flags: false for the empty set, true as soon as one is
        // raised.
        EXPECT_EQ(effects.any(), !(c.wanted == PreferencesEffects{}));
    }
    // Two fields changed together must raise both flags, without touching an unrelated one.
    Config after;
    after.resolver.min_score = 1;
    after.display.bg_opacity = 1;
    const PreferencesEffects both = preferences_effects(Config(), after);
    EXPECT_TRUE(both.resolver_reload && both.opacity && !both.artwork);
}

} // namespace
