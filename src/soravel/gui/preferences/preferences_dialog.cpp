/*
 * Shows the application's settings on four tabs and writes them back when the DJ presses OK. The
 * constructor builds each tab with its widgets already filled from m_config, then sizes the window
 * around them. Until OK the edits live in the widgets alone, so Cancel has nothing to undo.
 * accept() copies m_config, has store() read the widgets into the copy, checks a changed database
 * path, and only then saves the copy and assigns it to m_config. m_config is a reference, so that
 * assignment is what the caller sees.
 */
#include "soravel/gui/preferences/preferences_dialog.h"

#include "soravel/config.h"
#include "soravel/gui/control/stylesheet.h"
#include "soravel/gui/setup/settings_save.h"
#include "soravel/gui/shown_text.h"
#include "soravel/gui/style.h"
#include "soravel/i18n.h"
#include "soravel/logging_setup.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace soravel::gui {

namespace {

const QString NOTE_STYLE = QStringLiteral("color: #796f5e; font-size: 11px;");
const QString REGEX_MODE = QStringLiteral("regex");
const QString GLOB_MODE = QStringLiteral("glob");

// A code typed into the file by hand is shown, not laid out: a few dozen characters say enough.
constexpr qsizetype MAX_CODE_LABEL = 40;

// These values index the columns of m_rules, so the header titles set in build_display_tab() must
// follow the same order.
enum RuleColumn { ON_COLUMN = 0, FIND_COLUMN = 1, REPLACE_COLUMN = 2 };
constexpr int ON_COLUMN_WIDTH = 36;
constexpr int FIND_COLUMN_WIDTH = 170;
constexpr int HEADER_PADDING = 8; // TABLE_STYLE's padding at each side of a header title
constexpr int DEFAULT_WIDTH = 640;
// Wide enough for every English label on one line.
constexpr int MAX_LABEL_WIDTH = 300;

QLabel* note(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    // Without this the label would guess the format, and text that looks like markup would be
    // rendered as such.
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(NOTE_STYLE);
    return label;
}

// Puts widgets side by side in one form field. The form grows its fields to the full width, so the
// stretch here takes up the spare room and the widgets keep their own size. The layout reparents
// each widget to the new row.
QWidget* row_of(QWidget* parent, std::initializer_list<QWidget*> widgets, bool stretch_between)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    bool first = true;
    for (QWidget* widget : widgets) {
        // With two widgets and stretch_between set, the one stretch goes before the second, which
        // pushes them to opposite ends: the debug check box sits left and its button right.
        // Without it, the stretch comes after the last widget and all are packed to the left.
        if (!first && stretch_between)
            layout->addStretch(1);
        layout->addWidget(widget);
        first = false;
    }
    if (!stretch_between)
        layout->addStretch(1);
    return row;
}

// Selects `code` in a combo box of codes. A code the box does not offer (a hand-edited file, a
// newer version's value) gets an entry of its own, so OK keeps it unless the DJ picks another.
void select_code(QComboBox* combo, const QString& code)
{
    // findData() gives -1 for a code that is not offered. With the four languages, a code such as
    // "de" is appended as the fifth entry, and count() - 1 = 4 selects it. The offered entries
    // must therefore be added before this is called, or a known code would be entered twice.
    int index = combo->findData(code);
    if (index < 0) {
        combo->addItem(PreferencesDialog::unknown_code_label(code), code);
        index = combo->count() - 1;
    }
    combo->setCurrentIndex(index);
}

QFormLayout* new_form(QWidget* page)
{
    auto* form = new QFormLayout(page);
    // Wrappers made by row_of() are stretched too, but their inner stretch absorbs the extra
    // width.
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    // Translated labels run long: a field that no longer fits beside its label goes below it.
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    form->setVerticalSpacing(8);
    return form;
}

// Themes a finished form's labels and wraps a long one onto two lines instead of letting it push
// the fields out of the window (French labels run half as long again as English ones). The form
// sizes its label column from single-line widths, so a wrapped label is given its width and
// height outright. The form also lines every field up after its widest label, even in a row it
// could wrap, so the widget holding it is kept wide enough for each field beside that column; a
// path row, which reads well below its label, is left to wrap.
void finish_form(QFormLayout* form)
{
    mark_form_labels(form);
    QWidget* owner = form->parentWidget();
    // The size hints read below depend on the theme's fonts and paddings, which apply only once
    // the widgets are polished.
    owner->ensurePolished();
    int label_column = 0;
    int widest_field = 0;
    // Gathers the widest label and the widest field over all rows. A note spans its row and has no
    // label item, hence the null checks.
    for (int row = 0; row < form->rowCount(); ++row) {
        QLayoutItem* label_item = form->itemAt(row, QFormLayout::LabelRole);
        if (auto* label = label_item ? qobject_cast<QLabel*>(label_item->widget()) : nullptr) {
            if (label->sizeHint().width() > MAX_LABEL_WIDTH) {
                label->setWordWrap(true);
                label->setFixedWidth(MAX_LABEL_WIDTH);
                label->setMinimumHeight(label->heightForWidth(MAX_LABEL_WIDTH));
            }
            // The cap matters for a label wrapped just above: one that asked for 420 pixels counts
            // as at most 300 here, while one of 180 counts in full.
            label_column = qMax(label_column, qMin(label->sizeHint().width(), MAX_LABEL_WIDTH));
        }
        QLayoutItem* field_item = form->itemAt(row, QFormLayout::FieldRole);
        QWidget* field = field_item ? field_item->widget() : nullptr;
        if (field && !qobject_cast<PathRow*>(field))
            widest_field = qMax(widest_field, field->minimumSizeHint().width());
    }
    const QMargins inner = form->contentsMargins();
    // A group box keeps room for its frame and title in its own contents margins, so these count
    // on top of the layout's.
    const QMargins outer = owner->contentsMargins();
    // For example, layout margins of 9 + 9, no outer margins, a 300 pixel label column, a spacing
    // of 6 and a 150 pixel field give 474. The spacing is held at zero or above because a style
    // may report -1 for it.
    owner->setMinimumWidth(inner.left() + inner.right() + outer.left() + outer.right() +
                           label_column + qMax(0, form->horizontalSpacing()) + widest_field);
}

// The shipped defaults open real dialogs and the real file manager.
PreferencesHooks with_defaults(PreferencesHooks hooks)
{
    // Only these two hooks are filled in. An empty chooser is passed on to PathRow, which falls
    // back to the platform's dialog, and an empty check_store is tested for in accept() before it
    // is called.
    if (!hooks.warn)
        hooks.warn = [](QWidget* parent, const QString& title, const QString& text) {
            // open() returns at once, so the box has to outlive this call; it is created on the
            // heap and deletes itself when closed.
            auto* box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
            box->setTextFormat(Qt::PlainText);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->open();
        };
    if (!hooks.open_folder)
        hooks.open_folder = [](const QString& folder) {
            return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
        };
    return hooks;
}

} // namespace

// build_general_tab() pairs these codes with its labels by position, so a code moved or inserted
// here needs the same change there, or a label would store another language's code.
const QStringList PreferencesDialog::LANGUAGE_CODES = {
    QStringLiteral("system"), QStringLiteral("en"), QStringLiteral("fr"), QStringLiteral("es")};

// Paired by position with the labels in build_display_tab(), under the same rule as the language
// codes.
const QStringList PreferencesDialog::ARTWORK_SOURCES = {
    QStringLiteral("disabled"), QStringLiteral("orchestra"), QStringLiteral("track"),
    QStringLiteral("orchestra_track"), QStringLiteral("track_orchestra")};

// The checks run from general to specific and the first that fails gives the text: a folder exists
// but is not a file, so it stops at the second. The last one really opens the file for reading,
// and the QFile closes it again when the statement ends.
std::optional<QString> store_file_problem(const QString& path)
{
    const QFileInfo info(path);
    const QString shown = QDir::toNativeSeparators(path);
    if (!info.exists())
        return soravel::fill(soravel::tr(QStringLiteral("The database file does not exist:\n{0}")),
                             {shown});
    if (!info.isFile())
        return soravel::fill(soravel::tr(QStringLiteral("The database path is not a file:\n{0}")),
                             {shown});
    if (QFile file(path); !file.open(QIODevice::ReadOnly))
        return soravel::fill(soravel::tr(QStringLiteral("The database file cannot be read:\n{0}")),
                             {shown});
    return std::nullopt;
}

QString PreferencesDialog::unknown_code_label(const QString& code)
{
    // An empty code is shown as a pair of quotes, since an entry with no text would look like a
    // gap in the list.
    return code.isEmpty() ? QStringLiteral("\"\"") : shown_text(code, MAX_CODE_LABEL);
}

// `config` is kept by reference and must outlive the dialog. The hooks are completed before the
// body runs, because the tabs hand the choosers to their path rows while being built.
PreferencesDialog::PreferencesDialog(Config& config, QWidget* parent, PreferencesHooks hooks)
    : QDialog(parent), m_config(config), m_hooks(with_defaults(std::move(hooks)))
{
    setWindowTitle(soravel::tr(QStringLiteral("Preferences")));
    setSizeGripEnabled(true);
    // Set before the tabs are built, because finish_form() measures their widgets with the theme
    // applied.
    setStyleSheet(STYLESHEET);

    m_tabs = new QTabWidget(this);
    m_tabs->addTab(build_general_tab(), soravel::tr(QStringLiteral("General")));
    m_tabs->addTab(build_matching_tab(), soravel::tr(QStringLiteral("Matching")));
    m_tabs->addTab(build_database_tab(), soravel::tr(QStringLiteral("Database")));
    m_tabs->addTab(build_display_tab(), soravel::tr(QStringLiteral("Display")));

    m_message = new QLabel(this);
    m_message->setWordWrap(true);
    m_message->setTextFormat(Qt::PlainText);
    m_message->hide();

    // OK goes to the override below, which may return without closing the dialog. Cancel goes to
    // QDialog's own reject(), which closes it without touching m_config.
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &PreferencesDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &PreferencesDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs, 1);
    layout->addWidget(m_message);
    layout->addWidget(m_buttons);
    // An explicit minimum would otherwise let the window shrink below what its longest
    // translated row needs, and below the height its wrapped notes take at that width. Sizes are
    // taken with the theme applied: its paddings widen every field.
    ensurePolished();
    // If the layout needs 560 by 430, the minimum becomes 560 by 460; if the wrapped notes then
    // take 480 at a width of 560, it ends as 560 by 480. The width must be settled first, since
    // the height follows from it.
    QSize minimum = QSize(520, 460).expandedTo(layout->minimumSize());
    minimum.setHeight(qMax(minimum.height(), layout->totalHeightForWidth(minimum.width())));
    setMinimumSize(minimum);
    // Wide enough that a path beside its label shows whole.
    const int width = qMax(DEFAULT_WIDTH, minimumWidth());
    // The height is worked out again for the opening width, where wrapped text may take fewer
    // lines than at the minimum width.
    resize(width, qMax(minimumHeight(), layout->totalHeightForWidth(width)));
}

QWidget* PreferencesDialog::build_general_tab()
{
    auto* page = new QWidget(this);
    QFormLayout* form = new_form(page);

    m_language = new QComboBox(page);
    m_language->addItem(soravel::tr(QStringLiteral("System default")), LANGUAGE_CODES[0]);
    m_language->addItem(soravel::tr(QStringLiteral("English")), LANGUAGE_CODES[1]);
    m_language->addItem(soravel::tr(QStringLiteral("Français")), LANGUAGE_CODES[2]);
    m_language->addItem(soravel::tr(QStringLiteral("Español")), LANGUAGE_CODES[3]);
    // Comes after the four entries, so that only a code outside them gets an entry of its own.
    select_code(m_language, m_config.language);
    form->addRow(soravel::tr(QStringLiteral("Language:")), row_of(page, {m_language}, false));
    form->addRow(
        note(soravel::tr(QStringLiteral("Restart the Soravel app to apply the language change.")),
             page));

    m_credits = new QCheckBox(page);
    m_credits->setChecked(m_config.show_credits);
    form->addRow(soravel::tr(QStringLiteral("Show application credits in welcome message:")),
                 m_credits);

    m_session_dir =
        new PathRow(PathRow::Kind::Folder, m_config.session.log_dir, m_hooks.choose_folder, page);
    form->addRow(soravel::tr(QStringLiteral("Session files folder:")), m_session_dir);
    form->addRow(note(
        soravel::tr(QStringLiteral("Leave blank to use the default: new sessions are recorded\n"
                                   "locally; past sessions are still browsed/exported from\n"
                                   "Documents/Soravel Sessions. Set a folder here to use it\n"
                                   "for both.")),
        page));

    m_debug = new QCheckBox(page);
    m_debug->setChecked(m_config.debug_logging);
    m_open_log = new QPushButton(soravel::tr(QStringLiteral("Open log folder")), page);
    connect(m_open_log, &QPushButton::clicked, this, &PreferencesDialog::open_log_folder);
    form->addRow(soravel::tr(QStringLiteral("Verbose diagnostic logging:")),
                 row_of(page, {m_debug, m_open_log}, true));
    form->addRow(note(soravel::tr(QStringLiteral(
                          "Only needed when asked to help diagnose a problem. Written to\n"
                          "a log file in the application's data folder, not the console.")),
                      page));

    m_glob = new QRadioButton(soravel::tr(QStringLiteral("Glob")), page);
    m_regex = new QRadioButton(soravel::tr(QStringLiteral("Regex")), page);
    // row_of() moves both buttons to a new parent; the group keeps them exclusive whatever widget
    // they sit in.
    auto* modes = new QButtonGroup(page);
    modes->addButton(m_glob);
    modes->addButton(m_regex);
    (m_config.filter_pattern_mode == REGEX_MODE ? m_regex : m_glob)->setChecked(true);
    form->addRow(soravel::tr(QStringLiteral("Filter pattern:")),
                 row_of(page, {m_glob, m_regex}, false));
    // Plain text is found anywhere, but a glob with wildcards of its own must match the whole
    // cell, as in the shell; the note says so rather than warn of a glob that is never anchored
    // at one end only.
    m_filter_note =
        note(soravel::tr(QStringLiteral(
                 "How column filters (double-click a header, e.g. in the Milongas\n"
                 "tab's Tandas view) read typed text. Glob: plain text is found\n"
                 "anywhere, a pattern with its own *, ? or [..] must match the whole\n"
                 "value. Regex: searched anywhere. Invalid patterns match as plain text.")),
             page);
    form->addRow(m_filter_note);

    finish_form(form);
    return page;
}

QWidget* PreferencesDialog::build_matching_tab()
{
    auto* page = new QWidget(this);
    QFormLayout* form = new_form(page);

    m_min_score = new QSpinBox(page);
    // The range comes before the value: a spin box starts with a maximum of 99, so a saved 100
    // would be cut to 99. A saved score outside the range is brought to the nearer end, and OK
    // then stores that.
    m_min_score->setRange(0, 100);
    m_min_score->setValue(m_config.resolver.min_score);
    form->addRow(soravel::tr(QStringLiteral("Minimum match score (0–100):")),
                 row_of(page, {m_min_score}, false));

    m_cumparsita = new QCheckBox(page);
    m_cumparsita->setChecked(m_config.traditional.cumparsita_as_closing);
    form->addRow(soravel::tr(QStringLiteral("Treat “La Cumparsita” as closing tanda:")),
                 m_cumparsita);

    m_learning = new QCheckBox(page);
    m_learning->setChecked(m_config.learning.enabled);
    form->addRow(soravel::tr(QStringLiteral("Learn from corrections:")), m_learning);

    auto* cortinas = new QWidget(page);
    auto* cortinas_layout = new QVBoxLayout(cortinas);
    cortinas_layout->setContentsMargins(0, 0, 0, 0);
    m_cortinas_end = new QRadioButton(
        soravel::tr(QStringLiteral("Add cortinas at the end of last tanda")), cortinas);
    m_cortinas_separate =
        new QRadioButton(soravel::tr(QStringLiteral("Use cortinas as tanda separators")), cortinas);
    // Keeps exactly one of the two checked, so store() needs to read only m_cortinas_separate.
    auto* group = new QButtonGroup(cortinas);
    group->addButton(m_cortinas_end);
    group->addButton(m_cortinas_separate);
    (m_config.traditional.cortinas_as_separators ? m_cortinas_separate : m_cortinas_end)
        ->setChecked(true);
    cortinas_layout->addWidget(m_cortinas_end);
    cortinas_layout->addWidget(m_cortinas_separate);
    form->addRow(soravel::tr(QStringLiteral("Cortinas in the tanda list:")), cortinas);

    finish_form(form);
    return page;
}

QWidget* PreferencesDialog::build_database_tab()
{
    auto* page = new QWidget(this);
    QFormLayout* form = new_form(page);
    m_database =
        new PathRow(PathRow::Kind::File, m_config.database.path, m_hooks.choose_file, page);
    form->addRow(soravel::tr(QStringLiteral("Database file:")), m_database);
    // The only field here is a path row, which finish_form() leaves out of the widest field, so
    // the page's minimum width comes from the label column and margins alone.
    finish_form(form);
    return page;
}

QWidget* PreferencesDialog::build_display_tab()
{
    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);

    auto* images = new QGroupBox(soravel::tr(QStringLiteral("Background Images")), page);
    // The form belongs to the group box and not to the page, so finish_form() sets the minimum
    // width on the group box.
    QFormLayout* form = new_form(images);
    m_artwork = new QComboBox(images);
    m_artwork->addItem(soravel::tr(QStringLiteral("Disabled (no artwork)")), ARTWORK_SOURCES[0]);
    m_artwork->addItem(soravel::tr(QStringLiteral("Orchestra folder only")), ARTWORK_SOURCES[1]);
    m_artwork->addItem(soravel::tr(QStringLiteral("Track cover art only")), ARTWORK_SOURCES[2]);
    m_artwork->addItem(soravel::tr(QStringLiteral("Orchestra, then track")), ARTWORK_SOURCES[3]);
    m_artwork->addItem(soravel::tr(QStringLiteral("Track, then orchestra")), ARTWORK_SOURCES[4]);
    select_code(m_artwork, m_config.display.artwork_source);
    form->addRow(soravel::tr(QStringLiteral("Cover art source:")),
                 row_of(images, {m_artwork}, false));

    m_orchestra_dir = new PathRow(PathRow::Kind::Folder, m_config.display.orchestra_images_dir,
                                  m_hooks.choose_folder, images);
    form->addRow(soravel::tr(QStringLiteral("Orchestra images folder:")), m_orchestra_dir);

    auto* opacity_row = new QWidget(images);
    auto* opacity_layout = new QHBoxLayout(opacity_row);
    opacity_layout->setContentsMargins(0, 0, 0, 0);
    m_opacity = new QSlider(Qt::Horizontal, opacity_row);
    m_opacity->setRange(0, 100);
    m_opacity_label = new QLabel(opacity_row);
    // A fixed width keeps the slider from changing length as the text goes from "9%" to "100%".
    m_opacity_label->setFixedWidth(40);
    m_opacity_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    connect(m_opacity, &QSlider::valueChanged, this,
            [this](int value) { m_opacity_label->setText(QString::number(value) + u'%'); });
    m_opacity->setValue(m_config.display.bg_opacity);
    // A new slider already stands at 0, so setting a saved opacity of 0 emits no valueChanged and
    // the label would stay blank without this line. It reads the slider and not the config, so it
    // shows the value after clamping to 0–100.
    m_opacity_label->setText(QString::number(m_opacity->value()) + u'%');
    opacity_layout->addWidget(m_opacity, 1);
    opacity_layout->addWidget(m_opacity_label);
    form->addRow(soravel::tr(QStringLiteral("Image opacity:")), opacity_row);
    finish_form(form);
    column->addWidget(images);

    auto* rules = new QGroupBox(soravel::tr(QStringLiteral("Text Transformation Rules")), page);
    auto* rules_layout = new QVBoxLayout(rules);
    rules_layout->addWidget(
        note(soravel::tr(QStringLiteral(
                 "Rules are applied to track title and orchestra name before display.")),
             rules));
    m_rules = new QTableWidget(0, 3, rules);
    // Applied before the header is measured below, since the width of the "On" title depends on
    // the font in use.
    m_rules->setStyleSheet(TABLE_STYLE);
    m_rules->setHorizontalHeaderLabels({soravel::tr(QStringLiteral("On")),
                                        soravel::tr(QStringLiteral("Find")),
                                        soravel::tr(QStringLiteral("Replace"))});
    m_rules->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_rules->setSelectionMode(QAbstractItemView::SingleSelection);
    m_rules->verticalHeader()->hide();
    QHeaderView* header = m_rules->horizontalHeader();
    header->setSectionResizeMode(ON_COLUMN, QHeaderView::Fixed);
    // A translated title ("Activé") may need more than the check box does.
    header->ensurePolished();
    // A title 12 pixels wide needs 12 + 16 = 28, so the column keeps its 36; one of 40 needs 56
    // and widens it.
    const int on_title =
        header->fontMetrics().horizontalAdvance(m_rules->horizontalHeaderItem(ON_COLUMN)->text()) +
        2 * HEADER_PADDING;
    header->resizeSection(ON_COLUMN, qMax(ON_COLUMN_WIDTH, on_title));
    header->resizeSection(FIND_COLUMN, FIND_COLUMN_WIDTH);
    header->setStretchLastSection(true);
    for (const TextRule& rule : m_config.transform.rules)
        add_rule_row(rule.find, rule.replace, rule.enabled);
    rules_layout->addWidget(m_rules, 1);

    auto* buttons = new QHBoxLayout;
    m_add_rule = new QPushButton(soravel::tr(QStringLiteral("Add rule")), rules);
    m_remove_rule = new QPushButton(soravel::tr(QStringLiteral("Remove")), rules);
    for (QPushButton* button : {m_add_rule, m_remove_rule}) {
        button->setStyleSheet(SMALL_BUTTON_STYLE);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    rules_layout->addLayout(buttons);
    connect(m_add_rule, &QPushButton::clicked, this, &PreferencesDialog::add_rule);
    connect(m_remove_rule, &QPushButton::clicked, this, &PreferencesDialog::remove_rule);
    column->addWidget(rules, 1);
    return page;
}

// Appends one row, for a saved rule or a new blank one. The row must be inserted first, as cells
// can only be set in a row that exists. The table takes ownership of the cell widget and the
// items. The check state lives in the check box and not in an item, so it is read through
// rule_check().
void PreferencesDialog::add_rule_row(const QString& find, const QString& replace, bool enabled)
{
    const int row = m_rules->rowCount();
    m_rules->insertRow(row);
    auto* cell = new QWidget(m_rules);
    auto* cell_layout = new QHBoxLayout(cell);
    cell_layout->setContentsMargins(0, 0, 0, 0);
    cell_layout->setAlignment(Qt::AlignCenter);
    auto* check = new QCheckBox(cell);
    check->setChecked(enabled);
    cell_layout->addWidget(check);
    m_rules->setCellWidget(row, ON_COLUMN, cell);
    // Items are editable by default; these flags leave that out, so no text editor opens behind
    // the check box, while the cell can still be selected with its row.
    auto* on_item = new QTableWidgetItem;
    on_item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    m_rules->setItem(row, ON_COLUMN, on_item);
    m_rules->setItem(row, FIND_COLUMN, new QTableWidgetItem(find));
    m_rules->setItem(row, REPLACE_COLUMN, new QTableWidgetItem(replace));
}

// Finds the check box inside the cell's wrapper widget. Gives null for a row that does not exist.
// Row numbers shift when a rule is removed, and the check box goes with its row, so look it up
// afresh instead of keeping the pointer.
QCheckBox* PreferencesDialog::rule_check(int row) const
{
    QWidget* cell = m_rules->cellWidget(row, ON_COLUMN);
    return cell ? cell->findChild<QCheckBox*>() : nullptr;
}

void PreferencesDialog::add_rule()
{
    // The new rule starts switched on but blank. If its Find text is left empty, store() drops the
    // row.
    add_rule_row(QString(), QString(), true);
    const int row = m_rules->rowCount() - 1;
    // Also makes the new row current, so Remove acts on it straight away.
    m_rules->setCurrentCell(row, FIND_COLUMN);
    m_rules->editItem(m_rules->item(row, FIND_COLUMN));
}

void PreferencesDialog::remove_rule()
{
    // -1 when no cell is current, for example in an empty table; the button then does nothing.
    const int row = m_rules->currentRow();
    if (row >= 0)
        m_rules->removeRow(row);
}

void PreferencesDialog::open_log_folder()
{
    const QString folder = log_dir();
    // The folder is created first because it may not exist yet; mkpath() also succeeds when it is
    // already there. If it fails, the file manager is not asked. No field is at fault, so the
    // message is shown without moving the focus.
    if (!QDir().mkpath(folder) || !m_hooks.open_folder(folder))
        show_problem(
            soravel::fill(soravel::tr(QStringLiteral("The log folder could not be opened:\n{0}")),
                          {QDir::toNativeSeparators(folder)}),
            nullptr);
}

// Shows the text below the tabs, where it is visible from each of them. When a field is given, its
// tab is brought to the front as well; null leaves the tab and focus alone.
void PreferencesDialog::show_problem(const QString& text, QWidget* field)
{
    show_settings_message(m_message, text, true);
    if (!field)
        return;
    // The field sits at some depth inside its page, so the page is found by ancestry. Switching
    // tabs before setting the focus puts the cursor where the DJ can see it.
    for (int i = 0; i < m_tabs->count(); ++i) {
        if (m_tabs->widget(i)->isAncestorOf(field))
            m_tabs->setCurrentIndex(i);
    }
    field->setFocus();
}

// Reads the widgets into `config`, which accept() passes as a copy, so a check that fails later
// costs nothing. Settings that have no widget here keep the values they came with.
void PreferencesDialog::store(Config& config)
{
    // The code is stored and not the label, so the saved value does not depend on the interface
    // language.
    config.language = m_language->currentData().toString();
    config.show_credits = m_credits->isChecked();
    config.session.log_dir = m_session_dir->text().trimmed();
    config.debug_logging = m_debug->isChecked();
    // A mode other than "regex" was shown as Glob when the tab was built, so it is stored as
    // "glob" from here on. The combo boxes differ: they keep a code they do not know.
    config.filter_pattern_mode = m_regex->isChecked() ? REGEX_MODE : GLOB_MODE;

    // Makes the spin box take in text that was typed but not yet turned into its value.
    m_min_score->interpretText();
    config.resolver.min_score = m_min_score->value();
    config.traditional.cumparsita_as_closing = m_cumparsita->isChecked();
    config.learning.enabled = m_learning->isChecked();
    config.traditional.cortinas_as_separators = m_cortinas_separate->isChecked();

    // Blanks around a pasted path name no file the DJ meant.
    config.database.path = m_database->text().trimmed();

    config.display.artwork_source = m_artwork->currentData().toString();
    config.display.orchestra_images_dir = m_orchestra_dir->text().trimmed();
    config.display.bg_opacity = m_opacity->value();

    QList<TextRule> rules;
    // Rules keep the order of the table. Rows finding "(live)", nothing and a single blank give
    // two rules: the second is dropped as empty, while the third stays because the text is not
    // trimmed. An empty Replace is kept.
    for (int row = 0; row < m_rules->rowCount(); ++row) {
        const QTableWidgetItem* find = m_rules->item(row, FIND_COLUMN);
        const QTableWidgetItem* replace = m_rules->item(row, REPLACE_COLUMN);
        if (!find || find->text().isEmpty())
            continue;
        const QCheckBox* check = rule_check(row);
        // A row without a check box counts as switched off.
        rules.append(
            {find->text(), replace ? replace->text() : QString(), check && check->isChecked()});
    }
    config.transform.rules = rules;
}

void PreferencesDialog::accept()
{
    // A cell still being edited holds text the DJ already sees in the table.
    m_rules->setCurrentIndex(QModelIndex());

    Config next = m_config;
    // The path comes back trimmed, so the old one is trimmed for the comparison below: a saved
    // path with a trailing blank, left untouched, does not count as new. An emptied field skips
    // the check as well.
    store(next);

    // A new store is tried before anything is stored, so a store that cannot be used never
    // replaces the running one, in memory or in the file.
    if (!next.database.path.isEmpty() && next.database.path != m_config.database.path.trimmed()) {
        const QString file = next.db_path();
        // The plain file checks come first, so check_store is handed only a file that exists and
        // opened for reading.
        std::optional<QString> problem = store_file_problem(file);
        if (!problem && m_hooks.check_store) {
            std::optional<QString> error;
            try {
                // A returned error text and a thrown exception end up the same way, as a message
                // in the dialog.
                error = m_hooks.check_store(file);
            } catch (const std::exception& e) {
                error = QString::fromUtf8(e.what());
            }
            if (error)
                problem = soravel::fill(
                    soravel::tr(QStringLiteral("The database file cannot be used: {0}")), {*error});
        }
        if (problem) {
            // Returning here skips both the save and the assignment, so m_config is unchanged and
            // the DJ's edits stay in the widgets for another try.
            show_problem(*problem, m_database->field());
            return;
        }
    }

    // The outcome is held back until m_config has been assigned, so the settings already apply by
    // the time the DJ is warned.
    const std::optional<QString> save_problem = try_save_settings(next);
    m_config = next;
    if (save_problem)
        m_hooks.warn(parentWidget(), soravel::tr(QStringLiteral("Preferences")), *save_problem);
    // Names the base class because a plain accept() would call this override again. It closes the
    // dialog with the accepted result, which is why the warning above is parented to this dialog's
    // parent.
    QDialog::accept();
}

} // namespace soravel::gui
