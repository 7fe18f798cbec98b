/*
 * Shows the DJ applications' settings in a form, writes each accepted edit into the shared Config,
 * saves it and then signals the change. refresh_from_config carries values the other way, with
 * signals blocked so that loading is not taken for editing. The edit handlers compare the form
 * with the Config first and do nothing when both agree. A Traktor HTML import runs on a background
 * thread from start_import to finish_import, and m_import_thread being set is what marks it as
 * running.
 */
#include "soravel/gui/setup/listener_settings.h"

#include "soravel/gui/setup/settings_save.h"

#include "metadata/traktor/collection.h"
#include "metadata/traktor/html_export.h"
#include "soravel/app_bus.h"
#include "soravel/i18n.h"
#include "soravel/logging_setup.h"
#include "soravel/qt_worker.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QThread>
#include <QVBoxLayout>

namespace soravel::gui {

namespace {

const QString READ_ONLY_STYLE = QStringLiteral(
    "QLineEdit { color: #796f5e; background-color: #1e1912; border-color: #241d15; }");

// The order must match the order of the items added to the combo box, because an index into this
// list is used directly as the combo box index. Index 0 is also the fallback for an unknown key.
const QStringList ACTIVE_KEYS = {QStringLiteral("auto"), QStringLiteral("traktor"),
                                 QStringLiteral("virtualdj")};
// As with ACTIVE_KEYS, the positions double as combo box indexes, and an unknown mode falls back
// to index 0, broadcast.
const QStringList MODE_KEYS = {QStringLiteral("broadcast"), QStringLiteral("file"),
                               QStringLiteral("nml")};

QLineEdit* read_only_field(const QString& text, QWidget* parent)
{
    auto* field = new QLineEdit(text, parent);
    field->setReadOnly(true);
    field->setStyleSheet(READ_ONLY_STYLE);
    // With the cursor at the start, a path wider than the field shows its beginning.
    field->setCursorPosition(0);
    return field;
}

// The result is for display only: a missing path comes back as translated text, so it must not be
// used to open a file.
QString shown_path(const QString& path)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return soravel::tr(QStringLiteral("(not found)"));
    return QDir::toNativeSeparators(path);
}

// The shipped defaults open real dialogs and the real cache.
ListenerSettingsHooks with_defaults(ListenerSettingsHooks hooks)
{
    // Only hooks left empty are filled in, so a caller can replace one and keep the rest. After
    // this the widget calls them without checking for an empty function.
    if (!hooks.choose_file)
        hooks.choose_file = [](QWidget* parent, const QString& title) {
            return QFileDialog::getOpenFileName(parent, title);
        };
    if (!hooks.notify)
        hooks.notify = [](QWidget* parent, bool ok, const QString& title, const QString& text) {
            // Not modal: a DJ in the middle of an evening is never stopped by a report.
            auto* box = new QMessageBox(ok ? QMessageBox::Information : QMessageBox::Warning, title,
                                        text, QMessageBox::Ok, parent);
            // Nobody keeps a pointer to the box, so it deletes itself when closed. open() returns
            // at once and the code after the notification goes on.
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->open();
        };
    if (!hooks.import_html)
        hooks.import_html = [](const QString& path) { return metadata::import_html(path); };
    return hooks;
}

} // namespace

ListenerSettingsWidget::ListenerSettingsWidget(AppBus& bus, Config& config,
                                               ListenerSettingsHooks hooks, QWidget* parent)
    : QWidget(parent), m_bus(bus), m_config(config), m_hooks(with_defaults(std::move(hooks)))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(soravel::tr(QStringLiteral("Active listener:")), this));
    m_active = new QComboBox(this);
    m_active->addItem(soravel::tr(QStringLiteral("Automatic")), ACTIVE_KEYS[0]);
    m_active->addItem(QStringLiteral("Traktor"), ACTIVE_KEYS[1]);
    m_active->addItem(QStringLiteral("VirtualDJ"), ACTIVE_KEYS[2]);
    top->addWidget(m_active, 1);
    layout->addLayout(top);

    m_app_tabs = new QTabWidget(this);
    m_app_tabs->addTab(build_traktor_tab(), QStringLiteral("Traktor"));
    m_app_tabs->addTab(build_virtualdj_tab(), QStringLiteral("VirtualDJ"));
    layout->addWidget(m_app_tabs);

    m_message = new QLabel(this);
    m_message->setWordWrap(true);
    // Messages can carry exception text and paths, and plain text keeps characters such as < from
    // being read as markup.
    m_message->setTextFormat(Qt::PlainText);
    m_message->hide();
    layout->addWidget(m_message);

    // The form is filled before the edit handlers are connected and after both tabs are built,
    // since it touches widgets of the Traktor tab.
    refresh_from_config();

    connect(m_active, &QComboBox::currentIndexChanged, this,
            &ListenerSettingsWidget::on_active_chosen);
    connect(m_mode, &QComboBox::currentIndexChanged, this, &ListenerSettingsWidget::on_mode_chosen);
    connect(m_file_path, &QLineEdit::editingFinished, this,
            &ListenerSettingsWidget::on_file_path_edited);
    connect(m_port, &QSpinBox::editingFinished, this, &ListenerSettingsWidget::on_port_edited);
    // Connecting one of the two radio buttons is enough: they exclude each other, so each switch
    // toggles this one exactly once. With both connected the handler would run twice.
    connect(m_use_html, &QRadioButton::toggled, this, &ListenerSettingsWidget::on_source_toggled);
    connect(m_html_path, &QLineEdit::editingFinished, this,
            &ListenerSettingsWidget::on_html_path_edited);
    connect(m_html_browse, &QPushButton::clicked, this, [this] {
        const QString chosen =
            m_hooks.choose_file(this, soravel::tr(QStringLiteral("Select Traktor HTML export")));
        if (chosen.isEmpty())
            return;
        m_html_path->setText(chosen);
        // setText does not emit editingFinished, so the handler is called by hand to store the
        // chosen path.
        on_html_path_edited();
    });
    connect(m_file_browse, &QPushButton::clicked, this, [this] {
        const QString chosen = m_hooks.choose_file(
            this, soravel::tr(QStringLiteral("Select the file Traktor writes")));
        if (chosen.isEmpty())
            return;
        m_file_path->setText(chosen);
        on_file_path_edited();
    });
    // The form follows the listener that started, but the Config is left alone: with "auto" stored
    // and a start reported for "traktor", the combo box shows Traktor while "auto" remains stored.
    connect(&m_bus, &AppBus::listener_started, this,
            [this](const QString& key) { select_active_silently(key); });
}

ListenerSettingsWidget::~ListenerSettingsWidget()
{
    if (m_import_thread) {
        // The import cannot be interrupted; a thread destroyed while running ends the process,
        // so it is given its time and, if it still runs, left to finish on its own.
        m_import_thread->quit();
        // The wait blocks for up to ten seconds. Taking the parent away afterwards keeps the base
        // class, which deletes its children, from destroying a thread that is still running.
        if (!m_import_thread->wait(10000))
            m_import_thread->setParent(nullptr);
        else
            delete m_import_thread;
    }
}

QWidget* ListenerSettingsWidget::build_traktor_tab()
{
    auto* page = new QWidget(this);
    auto* form = new QFormLayout(page);

    m_mode = new QComboBox(page);
    m_mode->addItem(soravel::tr(QStringLiteral("Broadcast (Audio Recorder)")), MODE_KEYS[0]);
    m_mode->addItem(soravel::tr(QStringLiteral("Now-playing text file")), MODE_KEYS[1]);
    m_mode->addItem(soravel::tr(QStringLiteral("History playlist (NML)")), MODE_KEYS[2]);
    form->addRow(soravel::tr(QStringLiteral("Track source:")), m_mode);

    // The port and the file controls each sit in a widget of their own, so update_mode_rows can
    // enable or disable a whole row with one call.
    m_port_row = new QWidget(page);
    auto* port_layout = new QHBoxLayout(m_port_row);
    port_layout->setContentsMargins(0, 0, 0, 0);
    m_port = new QSpinBox(m_port_row);
    m_port->setRange(1, 65535);
    // Typing 8000 does not report 8, 80 and 800 as values on the way.
    m_port->setKeyboardTracking(false);
    port_layout->addWidget(m_port);
    port_layout->addStretch(1);
    form->addRow(soravel::tr(QStringLiteral("Broadcast port:")), m_port_row);

    m_file_row = new QWidget(page);
    auto* file_layout = new QHBoxLayout(m_file_row);
    file_layout->setContentsMargins(0, 0, 0, 0);
    m_file_path = new QLineEdit(m_file_row);
    m_file_browse = new QPushButton(soravel::tr(QStringLiteral("Browse…")), m_file_row);
    file_layout->addWidget(m_file_path, 1);
    file_layout->addWidget(m_file_browse);
    form->addRow(soravel::tr(QStringLiteral("File:")), m_file_row);

    auto* meta = new QGroupBox(soravel::tr(QStringLiteral("Traktor metadata")), page);
    auto* meta_layout = new QVBoxLayout(meta);
    meta_layout->setSpacing(8);
    auto* collection_row = new QHBoxLayout;
    collection_row->addWidget(new QLabel(soravel::tr(QStringLiteral("Collection file:")), meta));
    m_collection = read_only_field(QString(), meta);
    collection_row->addWidget(m_collection, 1);
    meta_layout->addLayout(collection_row);
    m_use_nml = new QRadioButton(soravel::tr(QStringLiteral("Use Traktor Metadata")), meta);
    m_use_html = new QRadioButton(soravel::tr(QStringLiteral("Import Metadata as HTML")), meta);
    // The group makes the two buttons exclude each other, which on_source_toggled relies on when
    // it reads only the HTML button.
    auto* group = new QButtonGroup(meta);
    group->addButton(m_use_nml);
    group->addButton(m_use_html);
    meta_layout->addWidget(m_use_nml);
    meta_layout->addWidget(m_use_html);
    auto* html_row = new QHBoxLayout;
    html_row->setContentsMargins(22, 0, 0, 0);
    m_html_path = new QLineEdit(meta);
    m_html_browse = new QPushButton(soravel::tr(QStringLiteral("Browse…")), meta);
    html_row->addWidget(m_html_path, 1);
    html_row->addWidget(m_html_browse);
    meta_layout->addLayout(html_row);
    form->addRow(meta);
    return page;
}

QWidget* ListenerSettingsWidget::build_virtualdj_tab()
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    auto* group = new QGroupBox(soravel::tr(QStringLiteral("VirtualDJ data")), page);
    auto* inner = new QVBoxLayout(group);
    inner->setSpacing(4);
    // The VirtualDJ paths are looked up once, while the page is built; refresh_from_config does
    // not look again.
    const QString root = QDir::cleanPath(m_hooks.folders.app_data + QStringLiteral("/VirtualDJ"));
    inner->addWidget(new QLabel(soravel::tr(QStringLiteral("History directory:")), group));
    m_history = read_only_field(shown_path(root + QStringLiteral("/History")), group);
    inner->addWidget(m_history);
    inner->addSpacing(6);
    inner->addWidget(new QLabel(soravel::tr(QStringLiteral("Database file:")), group));
    m_database = read_only_field(shown_path(root + QStringLiteral("/database.xml")), group);
    inner->addWidget(m_database);
    layout->addWidget(group);
    layout->addStretch(1);
    return page;
}

void ListenerSettingsWidget::refresh_from_config()
{
    // The blockers last until the function returns. Without them, setting a stored value could run
    // an edit handler and write the settings while half the form still holds old values.
    const QSignalBlocker b1(m_active), b2(m_mode), b3(m_port), b4(m_use_html), b5(m_use_nml),
        b6(m_html_path), b7(m_file_path);
    select_active_silently(m_config.listeners.active);
    const auto& tk = m_config.listeners.traktor;
    // indexOf gives -1 for an unknown mode, which becomes 0, so the form shows broadcast while the
    // stored text stays as it is.
    m_mode->setCurrentIndex(std::max(0, static_cast<int>(MODE_KEYS.indexOf(tk.mode))));
    m_file_path->setText(tk.file_path);
    // A stored port outside the range is shown at the nearest limit, for example 70000 as 65535.
    // The Config keeps 70000 until on_port_edited sees the difference.
    m_port->setValue(std::clamp(tk.broadcast_port, 1, 65535));
    QString collection;
    // A failed search must not stop the form from loading: the path stays empty and is shown as
    // not found.
    try {
        collection = metadata::discover_collection(m_hooks.folders.home);
    } catch (const std::exception& e) {
        qCWarning(lcApp, "Traktor collection search failed: %s", e.what());
    }
    m_collection->setText(shown_path(collection));
    const bool html = tk.metadata_source == u"html";
    m_use_html->setChecked(html);
    // The checked button of an exclusive group cannot be unchecked directly. Going from HTML back
    // to NML therefore works through this line, which checks the other button.
    m_use_nml->setChecked(!html);
    m_html_path->setText(tk.metadata_path);
    // The blocked signals did not update the enabled rows, so it is done here.
    update_mode_rows();
}

void ListenerSettingsWidget::update_mode_rows()
{
    const bool html = m_use_html->isChecked();
    // The HTML path is locked while an import runs, so callers must set or clear m_import_thread
    // before they call this method.
    const bool busy = m_import_thread != nullptr;
    m_html_path->setEnabled(html && !busy);
    m_html_browse->setEnabled(html && !busy);
    const QString mode = m_mode->currentData().toString();
    // The file row serves both the text file and the NML mode; only broadcast uses the port
    // instead.
    m_file_row->setEnabled(mode != u"broadcast");
    m_port_row->setEnabled(mode == u"broadcast");
}

void ListenerSettingsWidget::select_active_silently(const QString& key)
{
    const int index = std::max(0, static_cast<int>(ACTIVE_KEYS.indexOf(key)));
    {
        // The blocker keeps on_active_chosen from storing a selection the user did not make. Its
        // scope ends before the tab is switched, so the tab widget still behaves normally.
        const QSignalBlocker block(m_active);
        m_active->setCurrentIndex(index);
    }
    // Automatic has no tab of its own and shows the Traktor one.
    m_app_tabs->setCurrentIndex(ACTIVE_KEYS[index] == u"virtualdj" ? 1 : 0);
}

bool ListenerSettingsWidget::save()
{
    return save_settings(m_config, m_message);
}

void ListenerSettingsWidget::show_message(const QString& text, bool error)
{
    show_settings_message(m_message, text, error);
}

void ListenerSettingsWidget::on_active_chosen(int index)
{
    const QString key = m_active->itemData(index).toString();
    // The tab is switched before the comparison, so it follows the choice even when the stored key
    // is already the same.
    m_app_tabs->setCurrentIndex(key == u"virtualdj" ? 1 : 0);
    if (key == m_config.listeners.active)
        return;
    // The Config changes before the signal goes out, because receivers read the active key from
    // there. The result of the save is not used: after a failed write the new key still applies in
    // memory and is still announced.
    m_config.listeners.active = key;
    save();
    Q_EMIT active_changed(key);
}

void ListenerSettingsWidget::on_mode_chosen(int index)
{
    const QString mode = m_mode->itemData(index).toString();
    // This comes before the early returns, because the file row must be usable for the user to
    // name the file that the new mode is waiting for.
    update_mode_rows();
    auto& tk = m_config.listeners.traktor;
    if (mode == tk.mode)
        return;
    // A file mode without its file cannot run: the choice is kept in the form until a file is
    // named, so the stored mode stays one that works.
    if (mode != u"broadcast" && m_file_path->text().trimmed().isEmpty()) {
        show_message(soravel::tr(QStringLiteral("Choose the file Traktor writes.")), false);
        return;
    }
    tk.mode = mode;
    // The path is stored together with the mode, so both reach the file in one save.
    tk.file_path = m_file_path->text().trimmed();
    save();
    Q_EMIT settings_changed();
}

void ListenerSettingsWidget::on_file_path_edited()
{
    const QString path = m_file_path->text().trimmed();
    auto& tk = m_config.listeners.traktor;
    // The mode is read from the form, not from the Config, which completes a choice on_mode_chosen
    // held back: with broadcast stored and the text file mode selected, naming a file here stores
    // path and mode together.
    const QString mode = m_mode->currentData().toString();
    if (path == tk.file_path && mode == tk.mode)
        return;
    // An emptied field is not stored in a file mode, so the last working path stays in the Config.
    if (mode != u"broadcast" && path.isEmpty())
        return;
    tk.file_path = path;
    tk.mode = mode;
    // The hint asking for a file has been answered and goes away. This happens before the save, so
    // a message about a failed save stays visible, and an older error is left for save() to clear.
    if (m_message->isVisible() && !m_message->property("error").toBool())
        m_message->hide();
    save();
    Q_EMIT settings_changed();
}

void ListenerSettingsWidget::on_port_edited()
{
    auto& tk = m_config.listeners.traktor;
    if (m_port->value() == tk.broadcast_port)
        return;
    // Only the port: a DJ in file or NML mode keeps that mode.
    tk.broadcast_port = m_port->value();
    save();
    Q_EMIT settings_changed();
}

void ListenerSettingsWidget::on_source_toggled()
{
    // The path field must follow the buttons even when the stored source already matches.
    update_mode_rows();
    const QString source = m_use_html->isChecked() ? QStringLiteral("html") : QStringLiteral("nml");
    auto& tk = m_config.listeners.traktor;
    if (source == tk.metadata_source)
        return;
    tk.metadata_source = source;
    save();
    Q_EMIT settings_changed();
    Q_EMIT metadata_source_changed();
}

void ListenerSettingsWidget::on_html_path_edited()
{
    const QString path = m_html_path->text().trimmed();
    auto& tk = m_config.listeners.traktor;
    // editingFinished comes both on Enter and on loss of focus. The comparison keeps the second
    // one from saving and importing the same file again.
    if (path == tk.metadata_path)
        return;
    tk.metadata_path = path;
    save();
    // With NML selected the path is only stored; no import starts.
    if (m_use_html->isChecked() && !path.isEmpty())
        start_import(path);
    Q_EMIT settings_changed();
}

void ListenerSettingsWidget::start_import(const QString& path)
{
    if (m_import_thread) {
        show_message(soravel::tr(QStringLiteral("An import is already running.")), false);
        return;
    }
    show_message(soravel::tr(QStringLiteral("Importing Traktor metadata…")), false);
    // The function and the path are copied into the task, so the worker thread reads no members of
    // this widget.
    const auto import = m_hooks.import_html;
    m_import_thread = run_in_background(
        [import, path] { return QVariant(import(path)); }, this,
        [this](const QVariant& count) {
            finish_import(true, soravel::fill(soravel::tr(QStringLiteral(
                                                  "Imported {0} tracks from Traktor metadata.")),
                                              {QString::number(count.toInt())}));
        },
        [this](const QString& message) {
            finish_import(
                false, soravel::fill(soravel::tr(QStringLiteral("Import failed: {0}")), {message}));
        });
    // It must come after m_import_thread is set, or the path field would stay enabled during the
    // import.
    update_mode_rows();
}

void ListenerSettingsWidget::finish_import(bool ok, const QString& text)
{
    // The thread is asked to end and given up to three seconds, then deleted through the event
    // loop. The pointer is cleared before anything is signalled, so import_running() is already
    // false for receivers of import_finished, and update_mode_rows unlocks the path field.
    if (m_import_thread) {
        m_import_thread->quit();
        m_import_thread->wait(3000);
        m_import_thread->deleteLater();
        m_import_thread = nullptr;
    }
    update_mode_rows();
    show_message(text, !ok);
    // A failed import brings no new metadata, so only a success announces a change;
    // import_finished reports both outcomes.
    if (ok)
        Q_EMIT metadata_source_changed();
    Q_EMIT import_finished(ok, text);
    m_hooks.notify(this, ok, soravel::tr(QStringLiteral("Traktor Metadata")), text);
}

} // namespace soravel::gui
