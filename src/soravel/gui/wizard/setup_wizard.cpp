/*
 * Runs the setup dialog: a stack of four pages for welcome, language, DJ application and tanda
 * cycle, with one row of navigation buttons below. A language choice goes into the config and the
 * running interface at once, while the application and the cycle are copied into the config only
 * by finish(). The constructor notes the earlier values, which done() uses to take back the
 * language of a cancelled run and the two change queries use for comparison. The last two pages
 * start as empty placeholders and are built by go_next() after the language is settled. Finishing
 * and skipping both save the config and accept the dialog.
 */
#include "soravel/gui/wizard/setup_wizard.h"

#include "soravel/config.h"
#include "soravel/gui/control/about_dialog.h"
#include "soravel/gui/control/stylesheet.h"
#include "soravel/gui/setup/cycle_table.h"
#include "soravel/i18n.h"
#include "soravel/logging_setup.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace soravel::gui {

namespace {

constexpr int WIZARD_WIDTH = 580;
constexpr int WIZARD_MIN_HEIGHT = 520;
constexpr int ICON_SIZE = 80;
// These numbers are positions in m_stack, with the welcome page at 0, so they must follow the
// order in which the constructor adds the pages.
constexpr int LANGUAGE_PAGE = 1;
constexpr int LISTENER_PAGE = 2;
constexpr int TANDA_PAGE = 3;

// Dynamic property that ties a radio button to its listener key; finish() and listener_keys() read
// the key back from it, so the visible label can change freely.
const char* const KEY_PROPERTY = "listener_key";

// The code is what the config stores and compares; the label is only shown. Both are read as
// UTF-8.
struct Choice {
    const char* code;
    const char* label;
};

// The language names are each written in their own language, so only "System default" changes.
constexpr Choice LANGUAGES[] = {
    {"system", SORAVEL_TR_NOOP("System default")}, {"en", "English"}, {"fr", "Français"}, {"es", "Español"}};
// The order here is the order of the rows, and the first entry is the one checked when nothing
// else matches.
constexpr Choice LISTENERS[] = {{"traktor", "Traktor"}, {"virtualdj", "VirtualDJ"}};

const char* const STEPS[] = {SORAVEL_TR_NOOP("Select your preferred language"),
                             SORAVEL_TR_NOOP("Choose your DJ application"),
                             SORAVEL_TR_NOOP("Review the tanda cycle")};

// Style sheets win over fonts set on a widget, so the wizard's type is set here, after the theme.
const QString WIZARD_STYLE = QStringLiteral(R"CSS(
QLabel#page_header { font-family: Georgia; font-size: 18pt; color: #f4d79a; }
QLabel#welcome_title { font-family: Georgia; font-size: 24pt; color: #f4d79a; }
QLabel#welcome_text { color: #b3a896; font-size: 13px; }
QLabel#welcome_steps { color: #d9c9ae; font-size: 13px; }
QLabel#description { color: #b3a896; }
QLabel#tanda_description { color: #b3a896; font-size: 12px; }
QLabel#note { color: #796f5e; font-size: 11px; }
QLabel#detected_hint { color: #8fbf7f; }
QLabel#step_label { color: #796f5e; font-size: 11px; }
QRadioButton#listener_radio { padding: 4px 0; }
QPushButton#skip_button { padding: 4px 10px; }
QPushButton#table_button { padding: 2px 8px; min-width: 24px; }
QFrame#separator { background-color: #2c2419; border: none; }
)CSS");

// The object name is what the selectors in WIZARD_STYLE match, so a renamed label loses its look.
// Plain text keeps characters such as "<" in a translation from being read as markup.
QLabel* make_label(const QString& object_name, QWidget* parent, bool wrap = false)
{
    auto* label = new QLabel(parent);
    label->setObjectName(object_name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrap);
    return label;
}

QVBoxLayout* page_column(QWidget* page)
{
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(56, 44, 56, 24);
    column->setSpacing(0);
    return column;
}

// Returns an empty string when the icon file does not exist; the welcome page then simply starts
// with its title.
QString find_icon()
{
    const QString path =
        QDir(AboutDialog::default_icon_dir()).filePath(QStringLiteral("Soravel_128.png"));
    return QFileInfo::exists(path) ? path : QString();
}

// The table the active code stands for, as current_language() would report it after
// set_language(code).
QString language_of(const QString& code)
{
    // Codes without a table of their own fall back to English: "system" on a machine whose
    // system_language() is "de" gives "en", and "fr" stays "fr".
    const QString resolved = code == u"system" ? system_language() : code;
    return resolved == u"fr" || resolved == u"es" ? resolved : QStringLiteral("en");
}

} // namespace

// The earlier values are copied before any page can touch the config. The stored language and the
// active one are kept apart because they can differ, for instance while a change made in
// Preferences waits for a restart.
SetupWizard::SetupWizard(Config& config, QWidget* parent, SetupWizardHooks hooks)
    : QDialog(parent), m_config(config), m_hooks(std::move(hooks)),
      m_previous_language(config.language), m_previous_active_language(current_language()),
      m_previous_cycle(config.tanda.cycle), m_previous_cycle_max(config.tanda.cycle_max)
{
    // After these two defaults both hooks can be called without a check. A caller may pass its own
    // to replace the detection or the message box.
    if (!m_hooks.detect)
        m_hooks.detect = [] { return detect_dj_apps(); };
    if (!m_hooks.warn) {
        m_hooks.warn = [](QWidget* owner, const QString& text) {
            QMessageBox::warning(owner, soravel::tr(QStringLiteral("Soravel — Setup")), text);
        };
    }

    setObjectName(QStringLiteral("setup_wizard"));
    setStyleSheet(STYLESHEET + WIZARD_STYLE);
    setFixedWidth(WIZARD_WIDTH);
    setMinimumHeight(WIZARD_MIN_HEIGHT);
    setWindowModality(Qt::ApplicationModal);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 12);
    outer->setSpacing(0);

    m_stack = new QStackedWidget(this);
    // The order of these four calls gives the pages their indexes.
    m_stack->addWidget(build_welcome_page());
    m_stack->addWidget(build_language_page());
    // Built when first entered, so that they come up in the language just chosen.
    m_stack->addWidget(new QWidget(m_stack));
    m_stack->addWidget(new QWidget(m_stack));
    outer->addWidget(m_stack, 1);

    auto* separator = new QFrame(this);
    separator->setObjectName(QStringLiteral("separator"));
    separator->setFixedHeight(1);
    outer->addWidget(separator);
    outer->addSpacing(8);

    auto* nav = new QHBoxLayout;
    nav->setContentsMargins(16, 0, 16, 0);
    nav->setSpacing(6);
    m_skip = new QPushButton(this);
    m_skip->setObjectName(QStringLiteral("skip_button"));
    // Push buttons in a QDialog are auto-default unless told otherwise, and a focused one would
    // then take Enter away from Next.
    m_skip->setAutoDefault(false);
    // The step label stays centred when Skip Setup leaves the row.
    QSizePolicy keep = m_skip->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    m_skip->setSizePolicy(keep);
    m_step = make_label(QStringLiteral("step_label"), this);
    m_step->setAlignment(Qt::AlignCenter);
    m_back = new QPushButton(this);
    m_back->setAutoDefault(false);
    m_next = new QPushButton(this);
    // Enter moves on, whichever field of the page has the focus.
    m_next->setDefault(true);
    nav->addWidget(m_skip);
    nav->addStretch(1);
    nav->addWidget(m_step);
    nav->addStretch(1);
    nav->addWidget(m_back);
    nav->addWidget(m_next);
    outer->addLayout(nav);

    connect(m_skip, &QPushButton::clicked, this, &SetupWizard::skip);
    connect(m_back, &QPushButton::clicked, this, &SetupWizard::go_back);
    connect(m_next, &QPushButton::clicked, this, &SetupWizard::go_next);

    // Fills in the texts that the page builders left empty. It ends in show_page(), which uses the
    // navigation buttons and the step label, so it can only run once they all exist.
    retranslate();
    show_page(0);
    m_next->setFocus();
}

// Creates the labels without text; retranslate_welcome() supplies it, now and after each language
// change. The page has no parent here, as the stack takes ownership when it is added.
QWidget* SetupWizard::build_welcome_page()
{
    auto* page = new QWidget;
    auto* column = page_column(page);

    if (const QString path = find_icon(); !path.isEmpty()) {
        const QPixmap pixmap(path);
        // A file that exists but cannot be decoded gives a null pixmap, and the page then does
        // without the picture and its spacing.
        if (!pixmap.isNull()) {
            auto* icon = new QLabel(page);
            icon->setObjectName(QStringLiteral("welcome_icon"));
            icon->setAlignment(Qt::AlignHCenter);
            icon->setPixmap(
                pixmap.scaled(ICON_SIZE, ICON_SIZE, Qt::KeepAspectRatio, Qt::SmoothTransformation));
            column->addWidget(icon);
            column->addSpacing(20);
        }
    }
    m_welcome_title = make_label(QStringLiteral("welcome_title"), page);
    m_welcome_title->setAlignment(Qt::AlignHCenter);
    column->addWidget(m_welcome_title);
    column->addSpacing(20);
    m_welcome_text = make_label(QStringLiteral("welcome_text"), page, true);
    m_welcome_text->setAlignment(Qt::AlignHCenter);
    column->addWidget(m_welcome_text);
    column->addSpacing(20);
    // Style sheets have no line height for labels; the rich-text engine has.
    m_welcome_steps = make_label(QStringLiteral("welcome_steps"), page);
    // Replaces the plain text format set by make_label(), so whatever goes into this label must be
    // escaped.
    m_welcome_steps->setTextFormat(Qt::RichText);
    column->addWidget(m_welcome_steps);
    column->addStretch(1);
    return page;
}

QWidget* SetupWizard::build_language_page()
{
    auto* page = new QWidget;
    auto* column = page_column(page);
    m_language_header = make_label(QStringLiteral("page_header"), page);
    column->addWidget(m_language_header);
    column->addSpacing(24);
    m_language_text = make_label(QStringLiteral("description"), page, true);
    column->addWidget(m_language_text);
    column->addSpacing(16);

    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    m_language_label = make_label(QStringLiteral("language_label"), page);
    m_language = new QComboBox(page);
    m_language->setFixedWidth(240);
    // Stays at 0, "System default", when the config holds a code that is not in the list.
    int selected = 0;
    for (const Choice& choice : LANGUAGES) {
        const QString code = QString::fromUtf8(choice.code);
        // The count before the item is added is the index it will get: for "fr" two items are
        // already in, so selected becomes 2.
        if (code == m_config.language)
            selected = m_language->count();
        m_language->addItem(soravel::tr(QString::fromUtf8(choice.label)), code);
    }
    m_language->setCurrentIndex(selected);
    m_language_label->setBuddy(m_language);
    row->addWidget(m_language_label);
    row->addWidget(m_language);
    row->addStretch(1);
    column->addLayout(row);
    column->addSpacing(12);
    m_language_note = make_label(QStringLiteral("note"), page, true);
    column->addWidget(m_language_note);
    column->addStretch(1);

    // Connected only after the list is filled and preselected. The first addItem() already moves
    // the index from -1 to 0, which could otherwise overwrite the stored language and call
    // retranslate() before the navigation widgets exist.
    connect(m_language, &QComboBox::currentIndexChanged, this, &SetupWizard::on_language_chosen);
    return page;
}

// Sets its translated texts while building, unlike the first two pages, so a language change means
// building it anew. Detection runs again each time.
QWidget* SetupWizard::build_listener_page()
{
    auto* page = new QWidget;
    auto* column = page_column(page);
    auto* header = make_label(QStringLiteral("page_header"), page);
    header->setText(soravel::tr(QStringLiteral("Select DJ Application")));
    column->addWidget(header);
    column->addSpacing(16);

    const QStringList detected = m_hooks.detect();
    auto* note = make_label(QStringLiteral("description"), page, true);
    if (detected.isEmpty()) {
        note->setText(soravel::tr(
            QStringLiteral("No DJ application was detected. Please select one manually.")));
    } else if (detected.size() == 1) {
        note->setText(
            soravel::tr(QStringLiteral("One DJ application was detected on this computer.")));
    } else {
        note->setText(soravel::tr(
            QStringLiteral("Several DJ applications were detected — choose the one you use.")));
    }
    column->addWidget(note);
    column->addSpacing(20);

    // A single detected application wins over the stored one: with only "virtualdj" found and
    // "traktor" stored, VirtualDJ is checked. With none or several found, the stored key decides.
    const QString preselect = detected.size() == 1 ? detected.first() : m_config.listeners.active;
    auto* group = new QButtonGroup(page);
    group->setExclusive(true);
    // On a rebuild the list still points to the radio buttons of the old page, which is about to
    // be deleted.
    m_radios.clear();
    bool first_row = true;
    for (const Choice& choice : LISTENERS) {
        const QString key = QString::fromUtf8(choice.code);
        if (!first_row)
            column->addSpacing(12);
        first_row = false;
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        auto* radio = new QRadioButton(QString::fromUtf8(choice.label), page);
        radio->setObjectName(QStringLiteral("listener_radio"));
        radio->setProperty(KEY_PROPERTY, key);
        radio->setChecked(key == preselect);
        group->addButton(radio);
        m_radios.append(radio);
        row->addWidget(radio);
        if (detected.contains(key)) {
            auto* hint = make_label(QStringLiteral("detected_hint"), page);
            hint->setText(soravel::tr(QStringLiteral("detected on this machine")));
            hint->setProperty(KEY_PROPERTY, key);
            row->addWidget(hint);
        }
        row->addStretch(1);
        column->addLayout(row);
    }
    // "auto", or a key no radio has: the first application.
    if (!group->checkedButton())
        m_radios.first()->setChecked(true);
    column->addStretch(1);
    return page;
}

// Built once per run. From then on the table itself holds the DJ's edits, and the config sees them
// only in finish().
QWidget* SetupWizard::build_tanda_page()
{
    auto* page = new QWidget;
    auto* column = page_column(page);
    m_tanda_header = make_label(QStringLiteral("page_header"), page);
    m_tanda_header->setText(soravel::tr(QStringLiteral("Tanda Cycle")));
    column->addWidget(m_tanda_header);
    column->addSpacing(8);
    m_tanda_text = make_label(QStringLiteral("tanda_description"), page, true);
    m_tanda_text->setText(soravel::tr(QStringLiteral(
        "A milonga is organised in tandas separated by cortinas.\nThe cycle below defines the "
        "sequence of tanda genres.\nDouble-click a genre to change it. Drag rows to reorder.")));
    column->addWidget(m_tanda_text);
    column->addSpacing(12);

    m_table = new CycleTable(page);
    QList<CycleEntry> rows;
    // The counts are read through max_for(), not by indexing cycle_max, because a config may leave
    // counts out.
    for (int i = 0; i < m_config.tanda.cycle.size(); ++i)
        rows.append(CycleEntry{m_config.tanda.cycle.at(i), m_config.tanda.max_for(i)});
    m_table->set_rows(rows);
    column->addWidget(m_table, 1);
    column->addSpacing(8);

    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    m_genre = new QComboBox(page);
    m_genre->addItems(GENRES);
    m_add_row = new QPushButton(QStringLiteral("+"), page);
    m_remove_row = new QPushButton(QStringLiteral("−"), page);
    for (QPushButton* button : {m_add_row, m_remove_row}) {
        button->setObjectName(QStringLiteral("table_button"));
        button->setAutoDefault(false);
    }
    row->addWidget(m_genre);
    row->addWidget(m_add_row);
    row->addWidget(m_remove_row);
    row->addStretch(1);
    column->addLayout(row);

    connect(m_add_row, &QPushButton::clicked, this,
            [this] { m_table->append_row(m_genre->currentText(), DEFAULT_MAX_TRACKS); });
    connect(m_remove_row, &QPushButton::clicked, this, [this] { m_table->remove_current_row(); });
    return page;
}

// Swaps the page at the index without moving the others. For index 2 the new page is inserted at
// 2, the old one slides to 3 and the tanda page to 4; removing the old one brings the tanda page
// back to 3.
void SetupWizard::replace_page(int index, QWidget* page)
{
    QWidget* old = m_stack->widget(index);
    const bool current = m_stack->currentIndex() == index;
    m_stack->insertWidget(index, page);
    m_stack->removeWidget(old);
    // When the replaced page was showing, the stack followed it to its shifted place and then
    // moved on to a neighbour, so the index has to be set again.
    if (current)
        m_stack->setCurrentIndex(index);
    // removeWidget() only takes the page out of the stack and does not delete it.
    old->deleteLater();
}

int SetupWizard::current_page() const
{
    return m_stack->currentIndex();
}

// Brings the button texts, their state, the step label and the focus in line with the page. Every
// page change ends here, and so does retranslate(), since Next and the step label get their words
// only here.
void SetupWizard::show_page(int index)
{
    m_stack->setCurrentIndex(index);
    m_next->setText(index == LAST_PAGE ? soravel::tr(QStringLiteral("Finish"))
                                       : soravel::tr(QStringLiteral("Next →")));
    m_back->setEnabled(index > 0);
    m_skip->setVisible(index == 0);
    // The welcome page is not counted as a step, so the index serves as the step number unchanged.
    m_step->setText(index == 0
                        ? QString()
                        : soravel::fill(soravel::tr(QStringLiteral("Step {0} of {1}")),
                                        {QString::number(index), QString::number(LAST_PAGE)}));
    // The page's own control takes the keys; Enter still presses Next (the default button).
    QWidget* focus = m_next;
    if (index == LANGUAGE_PAGE)
        focus = m_language;
    // The list is empty until the listener page has been built, so the loop does nothing before
    // that.
    for (QRadioButton* radio : std::as_const(m_radios)) {
        if (index == LISTENER_PAGE && radio->isChecked())
            focus = radio;
    }
    focus->setFocus();
}

void SetupWizard::go_next()
{
    const int index = current_page();
    // Needed even though the combo box applies changes itself: a preselected language left
    // untouched sends no signal. It must come before the page building below, which translates its
    // texts on the spot.
    if (index == LANGUAGE_PAGE)
        activate_language(m_language->currentData().toString());
    if (index == LAST_PAGE) {
        finish();
        return;
    }
    const int next = index + 1;
    // The flags make each page come up once; going back and forward again shows the same widgets
    // with the choices made in them.
    if (next == LISTENER_PAGE && !m_listener_built) {
        replace_page(LISTENER_PAGE, build_listener_page());
        m_listener_built = true;
    } else if (next == TANDA_PAGE && !m_tanda_built) {
        replace_page(TANDA_PAGE, build_tanda_page());
        m_tanda_built = true;
    }
    show_page(next);
}

// Only changes the page. Nothing chosen so far is undone, including a language already applied.
void SetupWizard::go_back()
{
    if (current_page() > 0)
        show_page(current_page() - 1);
}

// Saves the config as it stands, with any language already chosen. Radio buttons and table rows
// are not read, because only finish() copies them.
void SetupWizard::skip()
{
    save();
    accept();
}

// Applies the language while the page is still showing. The table must be switched before
// retranslate(), which looks up every text in the active one. The file is not written until the
// wizard is finished or skipped.
void SetupWizard::on_language_chosen(int index)
{
    const QString code = m_language->itemData(index).toString();
    if (code == m_config.language)
        return;
    m_config.language = code;
    set_language(code);
    retranslate();
}

void SetupWizard::activate_language(const QString& code)
{
    // The interface may still run another language than the stored one (set in Preferences,
    // waiting for a restart); the following pages come up in the chosen one either way.
    const QString before = current_language();
    m_config.language = code;
    set_language(code);
    // Compares the active languages and not the codes: going from "en" to "system" on an English
    // system changes no text, so nothing is rebuilt.
    if (current_language() != before)
        retranslate();
}

void SetupWizard::retranslate()
{
    setWindowTitle(soravel::tr(QStringLiteral("Soravel — Setup")));
    m_skip->setText(soravel::tr(QStringLiteral("Skip Setup")));
    m_back->setText(soravel::tr(QStringLiteral("← Back")));
    retranslate_welcome();
    m_language_header->setText(soravel::tr(QStringLiteral("Select Language")));
    m_language_text->setText(soravel::tr(QStringLiteral("Choose the language for the interface.")));
    m_language_label->setText(soravel::tr(QStringLiteral("Language:")));
    m_language_note->setText(soravel::tr(
        QStringLiteral("The selected language will be applied to the following steps.")));
    // This page is rebuilt rather than reworded, since its note and hints depend on what was
    // detected. The flag check keeps the placeholder in place until the page is first entered.
    if (m_listener_built)
        replace_page(LISTENER_PAGE, build_listener_page());
    if (m_tanda_built) {
        // The table keeps the DJ's edits; only its words change.
        m_tanda_header->setText(soravel::tr(QStringLiteral("Tanda Cycle")));
        m_tanda_text->setText(soravel::tr(QStringLiteral(
            "A milonga is organised in tandas separated by cortinas.\nThe cycle below defines the "
            "sequence of tanda genres.\nDouble-click a genre to change it. Drag rows to "
            "reorder.")));
    }
    // The current index is -1 while a stack is empty, in which case the first page is meant.
    show_page(current_page() < 0 ? 0 : current_page());
}

void SetupWizard::retranslate_welcome()
{
    m_welcome_title->setText(soravel::tr(QStringLiteral("Welcome to Soravel")));
    m_welcome_text->setText(soravel::tr(QStringLiteral(
        "Soravel shows the song currently played by your DJ application —\nthe perfect tanda "
        "display for milonga events.\n\nThis wizard will guide you through a quick initial "
        "setup.")));
    // Rich text collapses ordinary blanks, so the indent needs non-breaking ones.
    const QString blanks = QStringLiteral("&nbsp;&nbsp;");
    QStringList lines;
    int number = 1;
    for (const char* step : STEPS) {
        // The label reads its content as HTML, so a translated step with "&" or "<" has to be
        // escaped before it joins the markup.
        lines << blanks + QString::number(number++) + u'.' + blanks +
                     soravel::tr(QString::fromUtf8(step)).toHtmlEscaped();
    }
    m_welcome_steps->setText(QStringLiteral("<div style=\"line-height:180%;\">") +
                             lines.join(QStringLiteral("<br>")) + QStringLiteral("</div>"));
}

// Copies the choices of the last two pages into the config, then saves and accepts. A page that
// was never built leaves its part of the config alone.
void SetupWizard::finish()
{
    for (QRadioButton* radio : std::as_const(m_radios)) {
        if (radio->isChecked()) {
            m_config.listeners.active = radio->property(KEY_PROPERTY).toString();
            break;
        }
    }
    if (m_table) {
        const QList<CycleEntry> rows = m_table->all_rows();
        // An empty table is no cycle to follow: the evening keeps the one it had.
        if (!rows.isEmpty()) {
            QStringList cycle;
            QList<int> cycle_max;
            for (const CycleEntry& row : rows) {
                cycle << row.genre;
                cycle_max << row.max_tracks;
            }
            // Both lists are replaced together and have the same length, so index i means the same
            // row in each.
            m_config.tanda.cycle = cycle;
            m_config.tanda.cycle_max = cycle_max;
        }
    }
    save();
    accept();
}

// A failed save is logged and shown but not passed on. Both callers accept the dialog afterwards,
// so the choices stay in force in memory even when the file was not written.
void SetupWizard::save()
{
    try {
        m_config.save();
    } catch (const std::exception& e) {
        qCWarning(lcApp, "Settings could not be saved: %s", e.what());
        m_hooks.warn(this, soravel::fill(soravel::tr(QStringLiteral("Settings not saved: {0}")),
                                         {QString::fromUtf8(e.what())}));
    }
}

// Accepting, cancelling, Escape and closing the window all pass through here. Only the language
// needs taking back, because the application and the cycle are written just before an accept.
void SetupWizard::done(int result)
{
    if (result == QDialog::Rejected) {
        // Nothing of a cancelled run stays: the next save elsewhere must not write its language.
        m_config.language = m_previous_language;
        // The stored code is activated only if it leads to the language that was running. With
        // "fr" stored but "en" running, set_language("fr") would switch the interface, so "en" is
        // set instead; with "system" stored and leading to the running language, "system" is set
        // again.
        if (current_language() != m_previous_active_language)
            set_language(language_of(m_previous_language) == m_previous_active_language
                             ? m_previous_language
                             : m_previous_active_language);
    }
    QDialog::done(result);
}

// Compares the stored codes, so a move from "en" to "system" counts even if the interface looks
// the same. After a cancelled run it is false, as done() has put the old code back.
bool SetupWizard::language_changed() const
{
    return m_config.language != m_previous_language;
}

bool SetupWizard::cycle_changed() const
{
    // Once this check is passed both cycles have the same length, so the loop below can use one
    // index for both.
    if (m_config.tanda.cycle != m_previous_cycle)
        return true;
    // Compared as the tracker reads them: a table that spells out the default track count is
    // the same cycle as a file that leaves it out.
    TandaConfig before = m_config.tanda;
    // The copy already has the same genres, so with the old counts it stands for the cycle as it
    // was when the wizard opened.
    before.cycle_max = m_previous_cycle_max;
    for (int i = 0; i < m_previous_cycle.size(); ++i) {
        if (before.max_for(i) != m_config.tanda.max_for(i))
            return true;
    }
    return false;
}

// Lists the keys in the order of the rows; empty until the listener page has been built.
QStringList SetupWizard::listener_keys() const
{
    QStringList keys;
    for (const QRadioButton* radio : m_radios)
        keys << radio->property(KEY_PROPERTY).toString();
    return keys;
}

} // namespace soravel::gui
