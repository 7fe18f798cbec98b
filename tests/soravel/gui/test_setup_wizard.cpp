/*
 * Drives the setup wizard through its page methods, buttons and keys, and checks what it shows,
 * what it changes in the configuration and what ends up on disk. Pages 0 to 3 are the welcome,
 * language, listener and tanda pages, and moving on from page 3 finishes the dialog. The wizard
 * works directly on the fixture's configuration, while the active language and the two environment
 * variables belong to the whole process and are reset after each test. Detection and warnings go
 * through hooks, so a test sets its detected applications before it creates the wizard and reads
 * the warnings from a list.
 */
#include "soravel/gui/wizard/setup_wizard.h"

#include "soravel/config.h"
#include "soravel/gui/setup/cycle_table.h"
#include "soravel/i18n.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace soravel;
using namespace soravel::gui;

namespace {

// Expected texts hold arrows, dashes and accents, so the literals are decoded explicitly as UTF-8.
QString u(const char* text)
{
    return QString::fromUtf8(text);
}

// Compared with the label character by character, line breaks included, so a change of wording in
// the wizard has to be made here too.
const char* const TANDA_TEXT =
    "A milonga is organised in tandas separated by cortinas.\nThe cycle below defines the "
    "sequence of tanda genres.\nDouble-click a genre to change it. Drag rows to reorder.";

// Each test writes into a configuration folder of its own, in English.
class SetupWizardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Set before a wizard exists or a configuration is saved, so files go below the temporary
        // folder. The subfolders are just named here, not created, which lets one test put a plain
        // file in the place of "config".
        qputenv("SORAVEL_CONFIG_DIR", dir.filePath(QStringLiteral("config")).toUtf8());
        qputenv("SORAVEL_DATA_DIR", dir.filePath(QStringLiteral("data")).toUtf8());
        set_language(QStringLiteral("en"));
        config.language = QStringLiteral("en");
        // The list is read when the hook is called, not now, so a test can still fill it after
        // SetUp.
        hooks.detect = [this] { return detected; };
        // Collecting the text in place of opening a message box keeps a failed save from stopping
        // the test in a modal dialog.
        hooks.warn = [this](QWidget*, const QString& text) { warnings << text; };
    }
    void TearDown() override
    {
        qunsetenv("SORAVEL_CONFIG_DIR");
        qunsetenv("SORAVEL_DATA_DIR");
        // Tests switch the language of the whole process; without this a later test could start in
        // French or Spanish.
        set_language(QStringLiteral("en"));
    }

    // The hooks capture the fixture, which outlives the wizard because tests hold it in a local
    // variable.
    std::unique_ptr<SetupWizard> make()
    {
        return std::make_unique<SetupWizard>(config, nullptr, hooks);
    }

    // Walks page by page as a user would, so the pages in between are entered and built too. It
    // stops on reaching the target, so going to page 3 does not finish the wizard; a test calls
    // go_next() once more for that.
    static void go_to(SetupWizard& wizard, int page)
    {
        while (wizard.current_page() < page)
            wizard.go_next();
        while (wizard.current_page() > page)
            wizard.go_back();
        ASSERT_EQ(wizard.current_page(), page);
    }

    static void choose_language(SetupWizard& wizard, const char* code)
    {
        QComboBox* combo = wizard.language_combo();
        // Looks the language up by its stored code, since the visible names need not match it. An
        // unknown code gives -1 and fails here.
        const int index = combo->findData(u(code));
        ASSERT_GE(index, 0) << code;
        // Qt reports a change of index only if the index differs, so choosing the entry that is
        // already current sends no signal.
        combo->setCurrentIndex(index);
    }

    // Searches a single page, because names such as "page_header" occur on several. The result is
    // null if the page has no such label, for instance because it has not been built yet.
    static QLabel* label(SetupWizard& wizard, int page, const char* name)
    {
        return wizard.pages()->widget(page)->findChild<QLabel*>(u(name));
    }

    // The radios and the keys are parallel lists: the radio at index 1 belongs to the key at index
    // 1. With no radio checked the result is an empty string.
    static QString checked_key(const SetupWizard& wizard)
    {
        for (int i = 0; i < wizard.listener_radios().size(); ++i) {
            if (wizard.listener_radios().at(i)->isChecked())
                return wizard.listener_keys().at(i);
        }
        return {};
    }

    // Declared first and so destroyed last; the folder and what the tests wrote into it go with
    // it.
    QTemporaryDir dir;
    // Shared with the wizard, which changes it in place. Tests therefore look here for unsaved
    // choices and use Config::load() for what reached the disk.
    Config config;
    QStringList detected;
    QStringList warnings;
    SetupWizardHooks hooks;
};

TEST_F(SetupWizardTest, NavigationRowFollowsThePage)
{
    struct Case {
        int page;
        const char* step;
        const char* next;
        bool back;
        bool skip;
    };
    const Case cases[] = {
        {0, "", "Next →", false, true},
        {1, "Step 1 of 3", "Next →", true, false},
        {2, "Step 2 of 3", "Next →", true, false},
        {3, "Step 3 of 3", "Finish", true, false},
    };
    auto wizard = make();
    EXPECT_EQ(wizard->windowTitle(), u("Soravel — Setup"));
    // The stack holds its full number of pages from the start, although the later ones get their
    // content when first entered.
    EXPECT_EQ(wizard->pages()->count(), SetupWizard::PAGE_COUNT);
    // Forwards, then backwards through the same pages.
    for (const bool forwards : {true, false}) {
        for (int n = 0; n < 4; ++n) {
            // Forwards visits pages 0, 1, 2, 3. Backwards, 3 - n gives 3, 2, 1, 0, starting on the
            // page where the first pass ended.
            const Case& c = cases[forwards ? n : 3 - n];
            SCOPED_TRACE(testing::Message() << (forwards ? "forwards " : "backwards ") << c.page);
            go_to(*wizard, c.page);
            EXPECT_EQ(wizard->step_label()->text(), u(c.step));
            EXPECT_EQ(wizard->next_button()->text(), u(c.next));
            EXPECT_EQ(wizard->back_button()->isEnabled(), c.back);
            // The wizard is not shown in this test, so isVisible() would be false for every
            // button. isHidden() tells whether the button itself was hidden.
            EXPECT_EQ(!wizard->skip_button()->isHidden(), c.skip);
        }
    }
}

TEST_F(SetupWizardTest, LaterPagesAreBuiltOnceWhenFirstEntered)
{
    auto wizard = make();
    EXPECT_FALSE(wizard->listener_page_built());
    EXPECT_FALSE(wizard->tanda_page_built());
    EXPECT_TRUE(wizard->listener_radios().isEmpty());
    EXPECT_EQ(wizard->cycle_table(), nullptr);
    go_to(*wizard, 2);
    EXPECT_TRUE(wizard->listener_page_built());
    EXPECT_FALSE(wizard->tanda_page_built());
    go_to(*wizard, 3);
    ASSERT_TRUE(wizard->cycle_table());
    QWidget* listener_page = wizard->pages()->widget(2);
    QWidget* tanda_page = wizard->pages()->widget(3);
    // The extra row is a marker: a table built a second time would be back at the default number
    // of rows.
    wizard->cycle_table()->append_row(QStringLiteral("Vals"), 5);
    go_to(*wizard, 0);
    go_to(*wizard, 3);
    EXPECT_EQ(wizard->pages()->widget(2), listener_page);
    EXPECT_EQ(wizard->pages()->widget(3), tanda_page);
    EXPECT_EQ(wizard->cycle_table()->rowCount(), DEFAULT_CYCLE.size() + 1);
}

TEST_F(SetupWizardTest, EnterMovesOnAndEscapeCancels)
{
    auto wizard = make();
    // Keyboard focus needs a shown window; the key presses below go to whichever widget holds it.
    wizard->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(wizard.get()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(wizard->current_page(), 1);
    // The language list has the focus; Enter still moves on.
    EXPECT_EQ(QApplication::focusWidget(), wizard->language_combo());
    QTest::keyClick(wizard->language_combo(), Qt::Key_Return);
    EXPECT_EQ(wizard->current_page(), 2);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(wizard->result(), QDialog::Rejected);
    EXPECT_FALSE(wizard->isVisible());
    // Cancelling a first run leaves no file behind, so the next start still counts as a first run.
    EXPECT_FALSE(QFile::exists(Config::path()));
}

TEST_F(SetupWizardTest, ChoosingALanguageRetranslatesWhatIsBuilt)
{
    detected = {QStringLiteral("virtualdj")};
    auto wizard = make();
    go_to(*wizard, 1);
    choose_language(*wizard, "fr");
    EXPECT_EQ(config.language, u("fr"));
    EXPECT_EQ(current_language(), u("fr"));
    EXPECT_EQ(wizard->windowTitle(), u("Soravel — Configuration"));
    EXPECT_EQ(wizard->next_button()->text(), u("Suivant →"));
    EXPECT_EQ(wizard->step_label()->text(), u("Étape 1 sur 3"));
    EXPECT_EQ(label(*wizard, 1, "page_header")->text(), tr(u("Select Language")));
    // Comparing with tr() alone would also pass if the text came back untranslated, so it must
    // differ from the English too.
    EXPECT_NE(label(*wizard, 1, "page_header")->text(), u("Select Language"));
    EXPECT_EQ(label(*wizard, 0, "welcome_title")->text(), tr(u("Welcome to Soravel")));
    // French puts a space before the colon, here a no-break one, which a plain space in the
    // expected text would not match.
    EXPECT_EQ(label(*wizard, 1, "language_label")->text(), u("Langue\u00a0:"));

    // Built after the choice, so in French.
    go_to(*wizard, 3);
    EXPECT_EQ(wizard->next_button()->text(), u("Terminer"));
    EXPECT_EQ(label(*wizard, 2, "page_header")->text(), u("Choisir l’application de DJ"));
    EXPECT_EQ(label(*wizard, 3, "page_header")->text(), u("Cycle des tandas"));
    // Leaves one mark on each later page: an extra row in the table, and a choice that differs
    // from the detected "virtualdj". After the next switch they show which page was kept and which
    // was built again.
    wizard->cycle_table()->append_row(QStringLiteral("Milonga"), 4);
    wizard->listener_radios().first()->setChecked(true);
    QWidget* french_listener_page = wizard->pages()->widget(2);
    QWidget* tanda_page = wizard->pages()->widget(3);

    go_to(*wizard, 1);
    choose_language(*wizard, "en");
    EXPECT_EQ(current_language(), u("en"));
    EXPECT_EQ(wizard->windowTitle(), u("Soravel — Setup"));
    EXPECT_EQ(wizard->step_label()->text(), u("Step 1 of 3"));
    // The listener page is built anew, its choice back at the preselection.
    EXPECT_NE(wizard->pages()->widget(2), french_listener_page);
    // Read while the language page is still current, so the new listener page must be built during
    // the switch and not on the next visit.
    EXPECT_EQ(label(*wizard, 2, "page_header")->text(), u("Select DJ Application"));
    EXPECT_EQ(label(*wizard, 2, "detected_hint")->text(), u("detected on this machine"));
    EXPECT_EQ(checked_key(*wizard), u("virtualdj"));
    // The tanda page keeps its table and changes its words.
    EXPECT_EQ(wizard->pages()->widget(3), tanda_page);
    EXPECT_EQ(label(*wizard, 3, "page_header")->text(), u("Tanda Cycle"));
    EXPECT_EQ(label(*wizard, 3, "tanda_description")->text(), u(TANDA_TEXT));
    EXPECT_EQ(wizard->cycle_table()->rowCount(), DEFAULT_CYCLE.size() + 1);
    // The names in the list stay as they were built.
    EXPECT_EQ(wizard->language_combo()->itemText(0), u("System default"));
}

TEST_F(SetupWizardTest, ChoosingTheConfiguredLanguageAgainChangesNothing)
{
    // The stored language is Spanish while the interface still runs in English, so an unwanted
    // activation would show.
    config.language = QStringLiteral("es");
    auto wizard = make();
    EXPECT_EQ(wizard->language_combo()->currentData().toString(), u("es"));
    go_to(*wizard, 1);
    // The list already stands on this entry, so there is no change for the wizard to react to, and
    // the interface stays English until the page is left.
    choose_language(*wizard, "es");
    EXPECT_EQ(current_language(), u("en"));
    EXPECT_EQ(wizard->windowTitle(), u("Soravel — Setup"));
}

// The interface may run another language than the stored one (changed in Preferences, waiting
// for a restart): leaving the language page makes the chosen one active for the pages after it.
TEST_F(SetupWizardTest, LeavingTheLanguagePageActivatesTheChoice)
{
    config.language = QStringLiteral("es");
    auto wizard = make();
    // Passes through the language page without touching its list; leaving it is what switches the
    // interface.
    go_to(*wizard, 2);
    EXPECT_EQ(current_language(), u("es"));
    EXPECT_EQ(label(*wizard, 2, "page_header")->text(), u("Seleccionar la aplicación de DJ"));
    EXPECT_EQ(wizard->back_button()->text(), tr(u("← Back")));
    EXPECT_NE(wizard->back_button()->text(), u("← Back"));
}

TEST_F(SetupWizardTest, ListenerPageFollowsTheDetection)
{
    struct Case {
        const char* name;
        QStringList detected;
        const char* active;
        const char* checked;
        const char* note;
        QStringList hinted;
    };
    const QString traktor = QStringLiteral("traktor");
    const QString virtualdj = QStringLiteral("virtualdj");
    // A single detected application is preselected even over a configured one. With none or
    // several detected, the configured application is kept, and "auto" falls back to the first
    // radio, Traktor. The note depends just on how many were detected.
    const Case cases[] = {
        {"nothing detected",
         {},
         "auto",
         "traktor",
         "No DJ application was detected. Please select one manually.",
         {}},
        {"nothing detected, VirtualDJ configured",
         {},
         "virtualdj",
         "virtualdj",
         "No DJ application was detected. Please select one manually.",
         {}},
        {"only VirtualDJ",
         {virtualdj},
         "auto",
         "virtualdj",
         "One DJ application was detected on this computer.",
         {virtualdj}},
        {"only VirtualDJ wins over a configured Traktor",
         {virtualdj},
         "traktor",
         "virtualdj",
         "One DJ application was detected on this computer.",
         {virtualdj}},
        {"both, VirtualDJ active",
         {traktor, virtualdj},
         "virtualdj",
         "virtualdj",
         "Several DJ applications were detected — choose the one you use.",
         {traktor, virtualdj}},
        {"both, active auto",
         {traktor, virtualdj},
         "auto",
         "traktor",
         "Several DJ applications were detected — choose the one you use.",
         {traktor, virtualdj}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before finished its wizard, which wrote the file and put its choice into the
        // shared configuration. Both are reset so that each case starts from its own values.
        QFile::remove(Config::path());
        config = Config{};
        config.language = QStringLiteral("en");
        config.listeners.active = u(c.active);
        detected = c.detected;
        auto wizard = make();
        go_to(*wizard, 2);
        EXPECT_EQ(wizard->listener_keys(), (QStringList{traktor, virtualdj}));
        EXPECT_EQ(wizard->listener_radios().at(0)->text(), u("Traktor"));
        EXPECT_EQ(wizard->listener_radios().at(1)->text(), u("VirtualDJ"));
        EXPECT_EQ(checked_key(*wizard), u(c.checked));
        EXPECT_EQ(label(*wizard, 2, "description")->text(), u(c.note));
        // The hint names the application of its own row.
        QStringList hinted;
        // Collecting the keys in order also shows that no row without a detected application
        // carries a hint.
        for (QLabel* hint : wizard->pages()->widget(2)->findChildren<QLabel*>(u("detected_hint"))) {
            EXPECT_EQ(hint->text(), u("detected on this machine"));
            hinted << hint->property("listener_key").toString();
        }
        EXPECT_EQ(hinted, c.hinted);
        go_to(*wizard, 3);
        // Already on the last page, so this step finishes and saves.
        wizard->go_next();
        EXPECT_EQ(wizard->result(), QDialog::Accepted);
        // Finish stores the application itself, never "auto".
        EXPECT_EQ(Config::load().listeners.active, u(c.checked));
    }
}

TEST_F(SetupWizardTest, SkipSavesTheDefaults)
{
    // An application is detected on purpose: skipping must still store "auto" and not the detected
    // one.
    detected = {QStringLiteral("traktor")};
    ASSERT_TRUE(Config::is_first_run());
    auto wizard = make();
    wizard->skip();
    EXPECT_EQ(wizard->result(), QDialog::Accepted);
    // The defaults are written to disk as well, so a user who skips is not asked again at the next
    // start.
    EXPECT_FALSE(Config::is_first_run());
    const Config saved = Config::load();
    EXPECT_EQ(saved.listeners.active, u("auto"));
    EXPECT_EQ(saved.tanda, TandaConfig{});
    EXPECT_EQ(saved.language, u("en"));
    EXPECT_FALSE(wizard->cycle_changed());
    EXPECT_FALSE(wizard->language_changed());
}

TEST_F(SetupWizardTest, FinishSavesTheChoices)
{
    detected = {QStringLiteral("traktor"), QStringLiteral("virtualdj")};
    auto wizard = make();
    go_to(*wizard, 1);
    choose_language(*wizard, "es");
    go_to(*wizard, 2);
    wizard->listener_radios().at(1)->setChecked(true);
    go_to(*wizard, 3);
    wizard->genre_combo()->setCurrentText(QStringLiteral("Vals"));
    wizard->add_row_button()->click();
    // The language, the listener and the extra row are chosen by now, yet nothing is written until
    // the wizard finishes.
    EXPECT_FALSE(QFile::exists(Config::path()));
    wizard->go_next();
    EXPECT_EQ(wizard->result(), QDialog::Accepted);
    const Config saved = Config::load();
    EXPECT_EQ(saved.language, u("es"));
    EXPECT_EQ(saved.listeners.active, u("virtualdj"));
    EXPECT_EQ(saved.tanda.cycle, DEFAULT_CYCLE + QStringList{QStringLiteral("Vals")});
    // Parentheses matter here: they make a list of that many threes, while braces would make a
    // list of two numbers. The default maxima and the added row are all 3.
    EXPECT_EQ(saved.tanda.cycle_max, QList<int>(DEFAULT_CYCLE.size() + 1, 3));
    EXPECT_TRUE(wizard->cycle_changed());
    EXPECT_TRUE(wizard->language_changed());
    // The language from before the choice stays available after finishing, so a caller can compare
    // the two.
    EXPECT_EQ(wizard->previous_language(), u("en"));
    // Accepted: the language stays.
    EXPECT_EQ(current_language(), u("es"));
}

TEST_F(SetupWizardTest, FinishWithTheSameCycleReportsNoChange)
{
    // These maxima differ from the default of 3 per row, so losing them on the way through the
    // table would show at the end.
    config.tanda.cycle_max = {4, 4, 3, 4, 4, 3};
    auto wizard = make();
    go_to(*wizard, 3);
    // A change undone is no change.
    wizard->add_row_button()->click();
    // Rows count from 0, so the default size is the index of the row just added.
    wizard->cycle_table()->selectRow(DEFAULT_CYCLE.size());
    wizard->remove_row_button()->click();
    wizard->go_next();
    EXPECT_EQ(wizard->result(), QDialog::Accepted);
    EXPECT_FALSE(wizard->cycle_changed());
    EXPECT_EQ(Config::load().tanda.cycle_max, (QList<int>{4, 4, 3, 4, 4, 3}));
}

TEST_F(SetupWizardTest, AnEmptyCycleTableKeepsTheCycle)
{
    // A cycle other than the default one, so that falling back to the defaults could not pass for
    // keeping it.
    config.tanda.cycle = {QStringLiteral("Tango"), QStringLiteral("Milonga")};
    config.tanda.cycle_max = {4, 2};
    auto wizard = make();
    go_to(*wizard, 3);
    CycleTable* table = wizard->cycle_table();
    EXPECT_EQ(table->all_rows(),
              (QList<CycleEntry>{{QStringLiteral("Tango"), 4}, {QStringLiteral("Milonga"), 2}}));
    while (table->rowCount() > 0) {
        // The rows below move up after each removal, so row 0 is selected again until the table is
        // empty.
        table->selectRow(0);
        wizard->remove_row_button()->click();
    }
    wizard->go_next();
    EXPECT_EQ(wizard->result(), QDialog::Accepted);
    const Config saved = Config::load();
    EXPECT_EQ(saved.tanda.cycle, (QStringList{QStringLiteral("Tango"), QStringLiteral("Milonga")}));
    // The maxima must survive along with the genres, as the two lists belong together by index.
    EXPECT_EQ(saved.tanda.cycle_max, (QList<int>{4, 2}));
    EXPECT_FALSE(wizard->cycle_changed());
}

TEST_F(SetupWizardTest, PlusAddsTheChosenGenreWithThreeTracks)
{
    auto wizard = make();
    go_to(*wizard, 3);
    // The list offers as many entries as there are known genres, whatever the current cycle uses.
    EXPECT_EQ(wizard->genre_combo()->count(), GENRES.size());
    wizard->genre_combo()->setCurrentText(QStringLiteral("Milonga"));
    wizard->add_row_button()->click();
    EXPECT_EQ(wizard->cycle_table()->all_rows().last(), (CycleEntry{QStringLiteral("Milonga"), 3}));
    // Removing with nothing selected removes nothing.
    wizard->cycle_table()->setCurrentCell(-1, -1);
    wizard->remove_row_button()->click();
    EXPECT_EQ(wizard->cycle_table()->rowCount(), DEFAULT_CYCLE.size() + 1);
}

TEST_F(SetupWizardTest, CancelLeavesTheLanguageAsItWas)
{
    struct Case {
        const char* name;
        bool file_before;
    };
    const Case cases[] = {{"first run", false}, {"run again from the Control window", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(Config::path());
        config = Config{};
        config.language = QStringLiteral("en");
        config.dj_name = QStringLiteral("Ana");
        if (c.file_before)
            config.save();
        // Keeps the raw bytes of the file, or an empty array if there is none, so that a rewrite
        // with the same settings but other text would be noticed too.
        const QByteArray before = [] {
            QFile f(Config::path());
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        auto wizard = make();
        go_to(*wizard, 1);
        choose_language(*wizard, "fr");
        go_to(*wizard, 3);
        wizard->add_row_button()->click();
        // Makes sure the switch really took place; otherwise the checks after cancelling would
        // have nothing to undo.
        ASSERT_EQ(current_language(), u("fr"));
        wizard->reject();
        EXPECT_EQ(wizard->result(), QDialog::Rejected);
        EXPECT_EQ(config.language, u("en"));
        EXPECT_EQ(current_language(), u("en"));
        // The added row lived in the table alone and did not reach the configuration.
        EXPECT_EQ(config.tanda, TandaConfig{});
        // Checked apart from the content, because a missing file and an empty one both read as no
        // bytes.
        EXPECT_EQ(QFile::exists(Config::path()), c.file_before);
        QFile f(Config::path());
        EXPECT_EQ(f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray(), before);
        // What the next unrelated save writes.
        EXPECT_FALSE(config.to_toml().contains(QStringLiteral("\"fr\"")));
    }
}

// Preferences may have stored a language the running interface does not use yet; cancelling
// returns to the one the interface runs, not to the stored one.
TEST_F(SetupWizardTest, CancelReturnsToTheRunningLanguage)
{
    config.language = QStringLiteral("es");
    auto wizard = make();
    go_to(*wizard, 2);
    // Leaving the language page has activated Spanish, so cancelling has a switch to take back.
    ASSERT_EQ(current_language(), u("es"));
    wizard->reject();
    // Two values are restored separately: the stored language stays Spanish, while the running
    // interface returns to English.
    EXPECT_EQ(config.language, u("es"));
    EXPECT_EQ(current_language(), u("en"));
}

TEST_F(SetupWizardTest, AFailedSaveIsShownAndTheChoicesStay)
{
    // A file where the folder should be: nothing can be written.
    QFile blocker(dir.filePath(QStringLiteral("config")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    detected = {QStringLiteral("virtualdj")};
    auto wizard = make();
    go_to(*wizard, 3);
    wizard->go_next();
    // A failed save does not keep the wizard open: it is accepted with one warning, and the
    // choices hold in memory for the running program.
    EXPECT_EQ(wizard->result(), QDialog::Accepted);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings.first().startsWith(u("Settings not saved: ")))
        << warnings.first().toStdString();
    EXPECT_EQ(config.listeners.active, u("virtualdj"));
}

} // namespace
