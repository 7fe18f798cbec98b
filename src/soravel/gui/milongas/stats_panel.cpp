/*
 * Drives a panel that lists recorded sessions, opens the database of the selected one and shows
 * its tandas and statistics, with export, rename and delete around it. A background scan reads the
 * summaries and posts them in batches to the GUI thread; a generation number, raised by a rescan,
 * marks older results as stale. Selecting an entry closes the database open before, then opens the
 * new one or borrows the recorder's connection, and the tree and the figures are both loaded from
 * that handle. Before the open file is renamed or deleted it must be closed, and the list is
 * rebuilt afterwards.
 */
#include "soravel/gui/milongas/stats_panel.h"

#include "metadata/error.h"
#include "soravel/app_bus.h"
#include "soravel/config.h"
#include "soravel/gui/geometry.h"
#include "soravel/gui/milongas/bar_list.h"
#include "soravel/gui/milongas/folding_row.h"
#include "soravel/gui/milongas/stat_card.h"
#include "soravel/gui/milongas/tanda_tree.h"
#include "soravel/gui/prompts.h"
#include "soravel/gui/shown_text.h"
#include "soravel/gui/style.h"
#include "soravel/i18n.h"
#include "soravel/qt_worker.h"
#include "soravel/session/export.h"
#include "soravel/session/naming.h"
#include "soravel/session/recorder.h"
#include "soravel/session/report.h"
#include "soravel/session/schema.h"
#include "soravel/session/stats.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QLoggingCategory>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStandardPaths>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QThread>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>

namespace soravel::gui {

namespace {

Q_LOGGING_CATEGORY(lcStats, "soravel.gui.control.stats")

// Item data of a list entry: the file's path; the live entry has none and is marked instead.
constexpr int PATH_ROLE = Qt::UserRole;
constexpr int LIVE_ROLE = Qt::UserRole + 1;

// Longest file stem shown in the list; the full path is in the entry's tool tip.
constexpr qsizetype MAX_STEM = 60;
// The summary line takes the event name as the DJ typed it.
constexpr qsizetype MAX_EVENT_NAME = 80;

const QString TOOL_BUTTON_STYLE =
    QStringLiteral("QPushButton { padding: 2px 6px; min-width: 22px; }");

// One export button. The key is the format name handed to export_session and also the file
// extension proposed there; the label goes through translation only when `translated` is set.
struct ExportFormat {
    const char* key;
    const char* button;
    bool translated;
};

const ExportFormat EXPORT_FORMATS[] = {
    {"csv", "CSV", false},
    {"txt", "Text", false},
    {"m3u8", "M3U8", false},
    {"html", SORAVEL_TR_NOOP("Report"), true},
};

void reveal_in_file_manager(const QString& path)
{
    // Started detached and never waited for: a file manager that is slow to come up (or never
    // returns, as some do) must not freeze the evening's window.
#if defined(Q_OS_MACOS)
    QProcess::startDetached(QStringLiteral("open"), {QStringLiteral("-R"), path});
#elif defined(Q_OS_WIN)
    QProcess explorer;
    explorer.setProgram(QStringLiteral("explorer"));
    // Explorer reads "/select," and the path as one argument, quoted its own way.
    explorer.setNativeArguments(QStringLiteral("/select,\"") + QDir::toNativeSeparators(path) +
                                QLatin1Char('"'));
    explorer.startDetached();
#else
    // Opens the folder that holds the file, without selecting the file in it.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
#endif
}

// Wraps an entry's text within the room the theme's item padding leaves: the style measures the
// wrapped text without that padding, and the last words would then be elided.
class WrappingDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // A rect 260 pixels wide is measured as 260 - 2 * 8 = 244, so the text wraps in the
    // measurement where it will wrap when painted. The floor of 40 keeps the width positive for a
    // rect narrower than the padding.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem narrower(option);
        narrower.rect.setWidth(std::max(40, option.rect.width() - 2 * ITEM_PADDING));
        return QStyledItemDelegate::sizeHint(narrower, index);
    }

    static constexpr int ITEM_PADDING = 8; // the horizontal item padding of the table style
};

// Fills the hooks the caller left empty with real dialogs, so that the panel can call them without
// testing first. `scan` and `run_started` are not filled here: start_scan and the constructor
// supply their own fallbacks.
StatsPanelHooks with_defaults(StatsPanelHooks hooks)
{
    if (!hooks.confirm) {
        hooks.confirm = [](QWidget* parent, const QString& title, const QString& text) {
            return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No) ==
                   QMessageBox::Yes;
        };
    }
    if (!hooks.inform) {
        hooks.inform = [](QWidget* parent, const QString& title, const QString& text) {
            QMessageBox::information(parent, title, text);
        };
    }
    if (!hooks.warn) {
        hooks.warn = [](QWidget* parent, const QString& title, const QString& text) {
            QMessageBox::warning(parent, title, text);
        };
    }
    if (!hooks.ask_text) {
        hooks.ask_text = prompt_text;
    }
    if (!hooks.ask_item) {
        hooks.ask_item = [](QWidget* parent, const QString& title, const QString& label,
                            const QStringList& items) -> std::optional<int> {
            bool ok = false;
            const QString chosen =
                QInputDialog::getItem(parent, title, label, items, 0, false, &ok);
            if (!ok)
                return std::nullopt;
            // The dialog returns the text, so it is mapped back to its index; of two equal texts
            // the first would be taken.
            return static_cast<int>(items.indexOf(chosen));
        };
    }
    if (!hooks.save_file) {
        hooks.save_file = [](QWidget* parent, const QString& title, const QString& proposed,
                             const QString& filter) {
            // Gives an empty string when the dialog is cancelled, which export_session takes as
            // "do nothing".
            return QFileDialog::getSaveFileName(parent, title, proposed, filter);
        };
    }
    if (!hooks.reveal)
        hooks.reveal = reveal_in_file_manager;
    return hooks;
}

// Resolves links and relative parts, so that two spellings of one file compare equal. A file that
// does not exist has no canonical path and is compared as written, so comparisons have to be made
// before a file is moved or deleted.
QString comparable_path(const QString& path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

// A file with a default name reads "start · DJ · 12 tandas"; any other stem is put in front of
// that, as "friday · start · DJ · 12 tandas". A missing start shows as a question mark and a
// missing DJ name as a dash.
QString entry_text(const QString& path, const SessionSummary& summary)
{
    const QString when = summary.started_at
                             ? summary.started_at->toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                             : QStringLiteral("?");
    const QString dj =
        summary.dj_name.isEmpty() ? QStringLiteral("—") : shown_text(summary.dj_name, MAX_STEM);
    QString text = when + QStringLiteral(" · ") + dj + QStringLiteral(" · ") +
                   QString::number(summary.tanda_count) + QLatin1Char(' ') +
                   soravel::tr(QStringLiteral("tandas"));
    const QString stem = QFileInfo(path).completeBaseName();
    if (!is_default_session_name(stem))
        text = shown_text(stem, MAX_STEM) + QStringLiteral(" · ") + text;
    return text;
}

} // namespace

// The scan thread hands its batches over through this, never through the panel itself: the panel
// may be gone (or going) while a scan it gave up on still runs.
struct StatsPanel::ScanGate {
    // Held by the scan thread from the test of `target` until the batch is posted, and by the
    // panel's destructor while it clears `target`. The panel therefore cannot go away between the
    // two steps.
    std::mutex mutex;
    QObject* target = nullptr; // the panel while it lives; guarded by `mutex`
    // A copy of the panel's m_generation for the scan thread to read. It is atomic because
    // advance_generation writes it without taking the mutex.
    std::atomic<quint64> generation{0};
};

// m_run_started reads m_hooks, so m_hooks has to be declared, and thereby initialised, before it.
// The gate and the summary cache are shared pointers because the scan thread holds them too and
// may outlive the panel. The scan is started last: it fills the list at once, which loads an entry
// into the tree and the cards built above.
StatsPanel::StatsPanel(AppBus& bus, Config& config, SessionRecorder* recorder, QWidget* parent,
                       StatsPanelHooks hooks)
    : QWidget(parent), m_bus(bus), m_config(config), m_recorder(recorder),
      m_hooks(with_defaults(std::move(hooks))),
      m_run_started(m_hooks.run_started.value_or(QDateTime::currentDateTime())),
      m_gate(std::make_shared<ScanGate>()), m_cache(std::make_shared<SessionSummaryCache>())
{
    m_gate->target = this;
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setChildrenCollapsible(false);
    outer->addWidget(m_splitter);

    m_list = new QListWidget(m_splitter);
    m_list->setMinimumWidth(180);
    m_list->setStyleSheet(table_style_for(u"QListWidget"));
    m_list->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    // A DJ-named file's entry is long: it wraps instead of hiding behind a scroll bar.
    m_list->setWordWrap(true);
    m_list->setItemDelegate(new WrappingDelegate(m_list));
    // Lays the entries out again when the list changes width, so that the height of wrapped
    // entries follows.
    m_list->setResizeMode(QListView::Adjust);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(m_list, &QListWidget::currentItemChanged, this, &StatsPanel::on_current_changed);
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // The menu is a child of the panel and would stay until the panel goes; the pointer
        // deletes it once exec returns. A click beside the entries gives a null item, which
        // context_menu_for accepts.
        const std::unique_ptr<QMenu> menu(context_menu_for(m_list->itemAt(pos)));
        menu->exec(m_list->viewport()->mapToGlobal(pos));
    });

    auto* right = new QWidget(m_splitter);
    auto* right_layout = new QVBoxLayout(right);
    right_layout->setContentsMargins(0, 0, 0, 0);
    m_tabs = new QTabWidget(right);
    m_tabs->addTab(build_tandas_page(), soravel::tr(QStringLiteral("Tandas")));
    m_tabs->addTab(build_statistics_page(), soravel::tr(QStringLiteral("Statistics")));
    right_layout->addWidget(m_tabs, 1);
    right_layout->addWidget(build_export_row());

    m_splitter->addWidget(m_list);
    m_splitter->addWidget(right);
    // The list keeps its width when the panel is resized, and the tabs take up the difference.
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    persist_splitter(m_splitter, QStringLiteral("milongas"), m_config, {260, 700});

    if (m_recorder) {
        // The recorder connected first, so each handler sees the rows already committed.
        connect(&m_bus, &AppBus::track_resolved, this, [this] { on_live_event(); });
        connect(&m_bus, &AppBus::cortina_detected, this, [this] { on_live_event(); });
        connect(&m_bus, &AppBus::track_corrected, this, [this] { on_live_event(); });
    }
    start_scan();
}

StatsPanel::~StatsPanel()
{
    {
        // Done before anything else is torn down: from here on a scan that wants to hand over a
        // batch finds no target and is told to stop, so nothing more is posted to this panel.
        const std::lock_guard lock(m_gate->mutex);
        m_gate->target = nullptr;
    }
    // The rest is stopped here, while the tree and the other child widgets still exist;
    // close_open_db calls into the tree to end an import before the database under it is closed.
    cancel_pending_scan();
    close_import_dialog();
    close_open_db();
}

QWidget* StatsPanel::build_tandas_page()
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    auto* tools = new QHBoxLayout;
    m_add = new QPushButton(QStringLiteral("+"), page);
    m_add->setToolTip(soravel::tr(QStringLiteral("Add an empty tanda")));
    m_remove = new QPushButton(QStringLiteral("−"), page);
    m_remove->setToolTip(soravel::tr(QStringLiteral("Delete the selected tanda(s)")));
    for (QPushButton* button : {m_add, m_remove}) {
        button->setMaximumWidth(30);
        button->setStyleSheet(TOOL_BUTTON_STYLE);
        tools->addWidget(button);
    }
    tools->addStretch(1);
    m_summary = new QLabel(page);
    m_summary->setTextFormat(Qt::PlainText);
    m_summary->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_summary->setStyleSheet(QStringLiteral("color: #b3a896; font-size: 11px;"));
    tools->addWidget(m_summary);
    layout->addLayout(tools);

    m_tree = new TandaTree(m_config, page);
    layout->addWidget(m_tree, 1);
    auto* hint = new QLabel(
        soravel::tr(QStringLiteral("Drag tracks to reorder or move between tandas. Drop audio "
                                   "files or folders here to import.")),
        page);
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color: #796f5e; font-size: 11px;"));
    layout->addWidget(hint);

    connect(m_add, &QPushButton::clicked, this, &StatsPanel::add_tanda);
    connect(m_remove, &QPushButton::clicked, this, [this] {
        // Without an open database there is no session to delete from, so the click is ignored.
        if (m_db)
            m_tree->remove_selected_tandas();
    });
    // The tree reports its own edits; what is left to do here is to compute the figures again from
    // the database.
    connect(m_tree, &TandaTree::changed, this, &StatsPanel::refresh_statistics);
    connect(m_tree, &TandaTree::import_started, this, &StatsPanel::on_import_started);
    connect(m_tree, &TandaTree::import_progress, this, &StatsPanel::on_import_progress);
    connect(m_tree, &TandaTree::import_complete, this, &StatsPanel::on_import_complete);
    connect(m_tree, &TandaTree::import_failed, this, &StatsPanel::on_import_failed);
    return page;
}

QWidget* StatsPanel::build_statistics_page()
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    m_card_row = new FoldingRow(6, page);
    // Runs in parallel with m_cards, which must not have more entries than there are captions.
    // refresh_statistics fills the cards by the same index, so a new order here needs the same
    // order there. The first two are counts and start at 0; the others are durations and start as
    // a dash.
    const char* const captions[] = {SORAVEL_TR_NOOP("Tandas"),    SORAVEL_TR_NOOP("Tracks"),
                                    SORAVEL_TR_NOOP("Duration"),  SORAVEL_TR_NOOP("Avg Tanda"),
                                    SORAVEL_TR_NOOP("Avg Gap"),   SORAVEL_TR_NOOP("Avg Cortina")};
    for (size_t i = 0; i < m_cards.size(); ++i) {
        m_cards[i] = new StatCard(soravel::tr(QString::fromLatin1(captions[i])),
                                  i < 2 ? QStringLiteral("0") : QStringLiteral("—"));
        m_card_row->add(m_cards[i]);
    }
    layout->addWidget(m_card_row);
    layout->addSpacing(8);

    // Ten orchestras need more height than a small window gives: the charts scroll then.
    auto* scroll = new QScrollArea(page);
    scroll->setFrameShape(QFrame::NoFrame);
    // The charts widget follows the width of the viewport, so the row inside it is resized with
    // the window and can fold; just the height is left to scroll.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* charts = new QWidget(scroll);
    auto* charts_layout = new QVBoxLayout(charts);
    charts_layout->setContentsMargins(0, 0, 0, 0);
    auto* columns = new FoldingRow(16, charts);
    // Builds one column with its heading and returns the bar list, which refresh_statistics fills
    // later. The column is created without a parent because FoldingRow::add takes it as its child.
    const auto add_column = [&](const char* title) {
        auto* column = new QWidget;
        auto* stack = new QVBoxLayout(column);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(6);
        auto* heading = new QLabel(soravel::tr(QString::fromLatin1(title)), column);
        heading->setStyleSheet(QStringLiteral("color: #c8953e; font-weight: bold;"));
        stack->addWidget(heading);
        auto* bars = new BarList(column);
        stack->addWidget(bars);
        // Takes up the spare height below the bars, so that a column with few bars keeps its
        // heading level with its neighbours.
        stack->addStretch(1);
        columns->add(column);
        return bars;
    };
    m_genres = add_column(SORAVEL_TR_NOOP("Genre Breakdown"));
    m_orchestras = add_column(SORAVEL_TR_NOOP("Top Orchestras"));
    m_decades = add_column(SORAVEL_TR_NOOP("Decade Distribution"));
    charts_layout->addWidget(columns);
    charts_layout->addStretch(1);
    scroll->setWidget(charts);
    layout->addWidget(scroll, 1);
    return page;
}

QWidget* StatsPanel::build_export_row()
{
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 0);
    for (const ExportFormat& format : EXPORT_FORMATS) {
        const QString label = QString::fromLatin1(format.button);
        auto* button = new QPushButton(format.translated ? soravel::tr(label) : label, row);
        // Captured by value in the slot below, since the click comes long after this loop has
        // ended.
        const QString key = QString::fromLatin1(format.key);
        connect(button, &QPushButton::clicked, this, [this, key] { export_session(key); });
        layout->addWidget(button);
        m_export_buttons.emplace_back(key, button);
    }
    layout->addStretch(1);
    return row;
}

// Looks the button up by its untranslated key, such as "csv", and returns null for a format that
// has no button.
QPushButton* StatsPanel::export_button(const QString& format) const
{
    for (const auto& [key, button] : m_export_buttons) {
        if (key == format)
            return button;
    }
    return nullptr;
}

// ---- the session list ---------------------------------------------------------------------------

quint64 StatsPanel::advance_generation()
{
    // Makes whatever an earlier scan still sends stale. Both copies have to move together: the
    // scan thread tests the one in the gate before it posts a batch, and the GUI thread tests
    // m_generation again when the batch arrives.
    ++m_generation;
    m_gate->generation.store(m_generation);
    return m_generation;
}

// Starts the scan in the background and returns at once. Its batches come in through on_scan_batch
// and its end through on_scan_complete, both on the GUI thread and both carrying the generation
// taken here.
void StatsPanel::start_scan()
{
    const quint64 generation = advance_generation();
    m_scan_clock.start();
    // The live entry shows (and is selected) at once; past sessions follow batch by batch.
    show_sessions({});
    auto scan = m_hooks.scan;
    if (!scan) {
        // The cache is held by the shared pointer, so a scan that was left running still has it
        // after the panel is gone.
        scan = [cache = m_cache](const SessionConfig& config, const SummarySink& deliver) {
            scan_session_summaries_in_batches(config, deliver, {}, cache.get());
        };
    }
    // The folders, the scan function and the gate are copied into the thread's function, which
    // does not capture `this`: it may still be running when the panel no longer exists, and the
    // configuration may change on the GUI thread meanwhile.
    const SessionConfig folders = m_config.session;
    const std::shared_ptr<ScanGate> gate = m_gate;
    // Remembers which scan m_scan_thread belongs to, so that the late end of an older scan does
    // not stop the thread of a newer one.
    m_scan_thread_generation = generation;
    m_scan_thread = run_in_background(
        [scan, folders, gate, generation] {
            qulonglong delivered = 0;
            scan(folders, [&](SessionSummaries batch) {
                const std::lock_guard lock(gate->mutex);
                // A stale scan stops at once instead of reading files nobody will see.
                if (!gate->target || gate->generation.load() != generation)
                    return false;
                // Counted before the batch is moved into the posted call, which leaves it empty.
                delivered += batch.size();
                auto* panel = static_cast<StatsPanel*>(gate->target);
                // Posted while the panel is known to live; a panel destroyed before the batch
                // arrives takes the batch with it.
                QMetaObject::invokeMethod(
                    panel,
                    [panel, generation, summaries = std::move(batch)] {
                        panel->on_scan_batch(generation, summaries);
                    },
                    Qt::QueuedConnection);
                // Tells the scan to carry on with the next batch; false above ends it.
                return true;
            });
            return QVariant::fromValue(delivered);
        },
        this,
        [this, generation](const QVariant& result) {
            // The thread is let go before the result is looked at, because on_scan_complete
            // returns early for a stale scan and the thread has to go in that case as well.
            finish_scan_thread(generation);
            on_scan_complete(generation, result.toULongLong());
        },
        [this, generation](const QString& message) {
            finish_scan_thread(generation);
            // After a failure the entries already listed stay. The failure of a stale scan is not
            // logged, as its result would have been dropped anyway.
            if (generation == m_generation)
                qCWarning(lcStats, "Session scan failed: %s", qUtf8Printable(message));
        });
}

// Does nothing when cancel_pending_scan has already taken the thread over, or when the member now
// belongs to another scan.
void StatsPanel::finish_scan_thread(quint64 generation)
{
    // The call has returned by now; the thread only idles until it is told to quit.
    if (!m_scan_thread || m_scan_thread_generation != generation)
        return;
    // The order matters: quit ends the thread's event loop, wait lets the thread come to its end,
    // and the object is given up for deletion after that.
    m_scan_thread->quit();
    m_scan_thread->wait(SCAN_STOP_WAIT_MS);
    m_scan_thread->deleteLater();
    m_scan_thread = nullptr;
}

void StatsPanel::cancel_pending_scan()
{
    // Comes before the wait, since the raised generation is what makes the scan stop at its next
    // batch.
    advance_generation();
    if (!m_scan_thread)
        return;
    // Taken out of the member at once, so that a finish callback arriving later finds no thread
    // and does not clean up a second time.
    QThread* thread = std::exchange(m_scan_thread, nullptr);
    // The scan stops when it next hands a batch over (a few dozen milliseconds); a file that
    // takes longer to read is given its time and, past that, the scan is left to finish on its
    // own (a thread destroyed while running would take the process down).
    thread->quit();
    if (thread->wait(SCAN_STOP_WAIT_MS)) {
        delete thread;
        return;
    }
    qCWarning(lcStats, "Session scan still running after %d ms; its result will be ignored",
              SCAN_STOP_WAIT_MS);
    // Without a parent the thread object is not deleted along with the panel while it still runs;
    // it is set to delete itself when the thread has finished.
    thread->setParent(nullptr);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
}

void StatsPanel::on_scan_batch(quint64 generation, const SessionSummaries& batch)
{
    // Tested again although the scan thread did so before posting: a rescan may have started while
    // this batch waited in the event queue, and its sessions would then be listed twice.
    if (generation != m_generation)
        return;
    // Read before the batch goes in, as appending must not count. The selection made below is not
    // blocked, so it loads the session through on_current_changed.
    const bool had_current = m_list->currentItem() != nullptr;
    append_entries(batch);
    // Without a live entry the newest session is shown as soon as it is listed; otherwise the
    // DJ's selection stays where it is while the list grows below it.
    if (!had_current && m_list->count() > 0)
        m_list->setCurrentRow(0);
}

// Logs the end of a stale scan too, but acts on the current one only. The first current scan to
// finish also clears away the empty sessions; that waits until here because it needs the complete
// list of summaries.
void StatsPanel::on_scan_complete(quint64 generation, qulonglong delivered)
{
    qCInfo(lcStats, "Session scan finished: %llu session(s) in %.2fs", delivered,
           m_scan_clock.elapsed() / 1000.0);
    if (generation != m_generation)
        return;
    if (!m_empty_cleaned) {
        m_empty_cleaned = true;
        // The DJ may have picked an empty evening while the list filled: its file is let go
        // first, so that it can be removed everywhere.
        bool closed = false;
        // The live session is left open here, even when it has no tandas yet: its connection
        // belongs to the recorder.
        if (m_path && !m_live) {
            for (const auto& [path, summary] : m_summaries) {
                if (summary.tanda_count == 0 && comparable_path(path) == comparable_path(*m_path)) {
                    close_open_db();
                    closed = true;
                    break;
                }
            }
        }
        // The result holds the sessions still to be listed, so a smaller count than before means
        // that files have gone.
        const SessionSummaries kept =
            delete_empty_sessions(m_summaries, live_path(), m_run_started);
        // A session closed above has to be loaded again even if no file was deleted, and
        // rebuilding the list does that. show_sessions emits sessions_listed itself, hence the
        // return: the signal would otherwise be sent twice.
        if (closed || kept.size() != m_summaries.size()) {
            show_sessions(kept);
            return;
        }
    }
    Q_EMIT sessions_listed();
}

// Scans on the GUI thread, so the list is up to date when this returns, which rename and remove
// rely on. The generation is advanced first so that batches of a background scan still under way
// are dropped instead of being added to the new list.
void StatsPanel::refresh_sessions()
{
    advance_generation();
    SessionSummaries summaries;
    try {
        summaries = scan_session_summaries(m_config.session, m_cache.get());
    } catch (const std::exception& e) {
        // The summaries are still empty after a failure, so the list is rebuilt with the live
        // entry alone, if there is one.
        qCWarning(lcStats, "Session scan failed: %s", e.what());
    }
    show_sessions(summaries);
}

QString StatsPanel::live_path() const
{
    return m_recorder ? m_recorder->db_path() : QString();
}

// Compares resolved paths, so the live file is recognised through a link or another spelling as
// well. Without a recorder no path is live.
bool StatsPanel::is_live_path(const QString& path) const
{
    return m_recorder && comparable_path(path) == comparable_path(m_recorder->db_path());
}

// Rebuilds the whole list and puts the selection back: the live entry is found by its mark,
// another one by its path. The entry selected in the end is always loaded again, even if it is the
// same as before, which brings back a session that was closed for a rename or delete.
void StatsPanel::show_sessions(const SessionSummaries& summaries)
{
    const QListWidgetItem* previous = m_list->currentItem();
    const bool had_current = previous != nullptr;
    const bool was_live = had_current && previous->data(LIVE_ROLE).toBool();
    // Copied out now, because clearing the list deletes the item that `previous` points to.
    const QString previous_path = had_current ? previous->data(PATH_ROLE).toString() : QString();

    // Emptied before `summaries` is read, so m_summaries itself must never be passed in;
    // append_entries fills it again.
    m_summaries.clear();
    {
        // Emptying and filling the list changes the current item several times, and each change
        // would load a session. With the signals blocked, load_entry below does it once.
        const QSignalBlocker block(m_list);
        m_list->clear();
        if (m_recorder) {
            const QString name = m_config.milonga_name.isEmpty()
                                     ? soravel::tr(QStringLiteral("Untitled"))
                                     : shown_text(m_config.milonga_name, MAX_EVENT_NAME);
            auto* live = new QListWidgetItem(
                soravel::fill(soravel::tr(QStringLiteral("● Live — {0}")), {name}), m_list);
            live->setData(LIVE_ROLE, true);
            live->setToolTip(QDir::toNativeSeparators(m_recorder->db_path()));
        }
        append_entries(summaries);

        // The fallback when the former entry is gone, for instance after a delete or a rename: the
        // live entry if there is one, else the first session.
        int row = 0;
        if (had_current) {
            for (int i = 0; i < m_list->count(); ++i) {
                const QListWidgetItem* item = m_list->item(i);
                const bool live = item->data(LIVE_ROLE).toBool();
                if (was_live ? live
                             : (!live && item->data(PATH_ROLE).toString() == previous_path)) {
                    row = i;
                    break;
                }
            }
        }
        if (m_list->count() > 0)
            m_list->setCurrentRow(row);
    }
    if (m_list->count() == 0)
        show_empty_state();
    else
        load_entry(m_list->currentItem());
    Q_EMIT sessions_listed();
}

// Adds the sessions to the list and to m_summaries in step. The live file is left out of both, as
// it already has its entry at the top; code that walks m_summaries therefore sees past sessions.
void StatsPanel::append_entries(const SessionSummaries& summaries)
{
    // Resolved once for the whole batch, since each resolution asks the file system.
    const QString live = m_recorder ? comparable_path(m_recorder->db_path()) : QString();
    for (const auto& [path, summary] : summaries) {
        if (m_recorder && comparable_path(path) == live)
            continue;
        auto* item = new QListWidgetItem(entry_text(path, summary), m_list);
        item->setData(PATH_ROLE, path);
        item->setToolTip(QDir::toNativeSeparators(path));
        m_summaries.emplace_back(path, summary);
    }
}

void StatsPanel::show_empty_state()
{
    close_open_db();
    m_session_id.reset();
    m_path.reset();
    // Needed although close_open_db clears the tree as well: it returns before doing so when
    // nothing was open.
    m_tree->load_session(std::nullopt, std::nullopt, false);
    // With no database open this resets the cards, the charts and the summary line.
    refresh_statistics();
}

void StatsPanel::on_current_changed()
{
    // When there is no current item the session shown stays as it is; show_empty_state is what
    // clears it.
    if (QListWidgetItem* item = m_list->currentItem())
        load_entry(item);
}

// ---- the session shown --------------------------------------------------------------------------

void StatsPanel::load_entry(QListWidgetItem* item)
{
    // The former session is let go first, so its file is released even if opening the new one
    // fails.
    close_open_db();
    m_session_id.reset();
    if (!item)
        return;
    try {
        if (item->data(LIVE_ROLE).toBool()) {
            // After finalize the recorder's connection is closed for good.
            if (!m_recorder || !m_recorder->session_factory() ||
                !m_recorder->session_factory()->is_open()) {
                show_empty_state();
                return;
            }
            // The live session is read through the recorder's own connection. m_factory stays
            // empty in this case, and that is how close_open_db knows that the connection is not
            // its to close.
            m_db.emplace(m_recorder->session_factory()->handle());
            m_live = true;
            m_path = m_recorder->db_path();
        } else {
            const QString path = item->data(PATH_ROLE).toString();
            // Set before the file is opened, so that the warning below can name it if opening
            // fails.
            m_path = path;
            // m_factory owns the connection that m_db works on, so it has to be kept for as long
            // as m_db is.
            m_factory = init_db(path);
            m_db.emplace(m_factory->handle());
            m_live = false;
        }
        // A database without a session row stays open, but with no id; live_tanda then reports no
        // tanda.
        if (const std::optional<Session> session = m_db->first_session())
            m_session_id = session->id;
    } catch (const std::exception& e) {
        qCWarning(lcStats, "Cannot open the session %s: %s",
                  qUtf8Printable(m_path.value_or(QString())), e.what());
        // Undoes an opening that got halfway, such as a connection made before the read failed.
        // The reload below then finds no database and clears the tree and the figures.
        close_open_db();
    }
    reload();
}

// Lets go of the open database, if any; a second call changes nothing. m_path and m_session_id are
// kept, so a caller that wants those forgotten too uses release_open_db or resets them itself.
void StatsPanel::close_open_db()
{
    if (!m_db && !m_factory)
        return;
    // The tree must not keep a handle on a file that is about to be closed, renamed or deleted;
    // an import into it is stopped and waited for, and never reports back, so its dialog goes too.
    m_tree->shut_down_import();
    m_tree->load_session(std::nullopt, std::nullopt, false);
    close_import_dialog();
    // The handle goes before the connection it works on.
    m_db.reset();
    // A past session's own connection is closed, which releases the file (an open file cannot be
    // renamed or deleted on some systems); the recorder's stays in use for the rest of the run.
    if (m_factory) {
        m_factory->close();
        m_factory.reset();
    }
    m_live = false;
}

// For a file about to be renamed or deleted: with m_path forgotten as well, later comparisons
// cannot match a path that no longer exists.
void StatsPanel::release_open_db()
{
    close_open_db();
    m_session_id.reset();
    m_path.reset();
}

// Shows whatever load_entry left open. With no database the same calls clear the tree and reset
// the figures, so a failed opening needs no path of its own.
void StatsPanel::reload()
{
    // Noted before the load, so that the load's one rebuild already shows the live tanda.
    if (m_db && m_live)
        note_live_tanda();
    m_tree->load_session(m_db, m_session_id, m_db && m_live);
    refresh_statistics();
}

void StatsPanel::note_live_tanda()
{
    // A failure to read the live tanda is logged and goes no further, so that reload and
    // on_live_event still show the rest of the session.
    try {
        m_tree->note_live_tanda(live_tanda());
    } catch (const std::exception& e) {
        qCWarning(lcStats, "Cannot read the live tanda: %s", e.what());
    }
}

// The live tanda is the first one without an end time. The result is empty when all have ended, or
// when no session is open.
std::optional<qint64> StatsPanel::live_tanda()
{
    if (!m_db || !m_session_id)
        return std::nullopt;
    for (const Tanda& tanda : m_db->tandas(*m_session_id)) {
        if (!tanda.ended_at)
            return tanda.id;
    }
    return std::nullopt;
}

void StatsPanel::on_live_event()
{
    // While a past session is shown there is nothing to update; the live one is read in full when
    // its entry is selected.
    if (!m_live || !m_db)
        return;
    note_live_tanda();
    m_tree->refresh();
    refresh_statistics();
}

void StatsPanel::reset_statistics()
{
    m_summary->clear();
    // The same starting texts as in build_statistics_page: zero for the two counts, a dash for the
    // durations.
    for (size_t i = 0; i < m_cards.size(); ++i)
        m_cards[i]->set_value(i < 2 ? QStringLiteral("0") : QStringLiteral("—"));
    // The texts have become shorter, so more cards may fit side by side again.
    m_card_row->reflow();
    for (BarList* bars : {m_genres, m_orchestras, m_decades})
        bars->set_items({});
}

void StatsPanel::refresh_statistics()
{
    // Without a session nothing of another one may stay on screen.
    if (!m_db) {
        reset_statistics();
        return;
    }
    try {
        // Both reads come before any widget is touched, so a database that fails to answer does
        // not leave the figures half changed.
        const SessionStats stats = compute_stats(*m_db);
        const std::optional<Session> session = m_db->first_session();
        QStringList parts;
        const QString name = session ? session->milonga_name.value_or(QString()) : QString();
        parts << (name.isEmpty() ? soravel::tr(QStringLiteral("Untitled"))
                                 : shown_text(name, MAX_EVENT_NAME));
        if (session) {
            // A start time that cannot be parsed is left out of the line, which then goes from the
            // name straight to the counts.
            if (const auto started = parse_timestamp(session->started_at))
                parts << started->toString(QStringLiteral("yyyy-MM-dd"));
        }
        parts << QString::number(stats.tanda_count) + QLatin1Char(' ') +
                     soravel::tr(QStringLiteral("tandas"));
        parts << QString::number(stats.track_count) + QLatin1Char(' ') +
                     soravel::tr(QStringLiteral("tracks"));
        // Joined it reads like "Name  ·  date  ·  12 tandas  ·  48 tracks".
        m_summary->setText(parts.join(QStringLiteral("  ·  ")));

        m_cards[0]->set_value(QString::number(stats.tanda_count));
        m_cards[1]->set_value(QString::number(stats.track_count));
        m_cards[2]->set_value(format_hms(stats.duration_s));
        m_cards[3]->set_value(format_hms(stats.avg_tanda_duration_s));
        m_cards[4]->set_value(format_hms(stats.avg_gap_s));
        m_cards[5]->set_value(format_hms(stats.avg_cortina_length_s));
        // A new text changes the minimum width of a card but does not resize the row, so the
        // number of columns has to be worked out again by hand.
        m_card_row->reflow();
        m_genres->set_items(stats.genre_items);
        m_orchestras->set_items(stats.orchestra_items);
        m_decades->set_items(stats.decade_items);
    } catch (const std::exception& e) {
        qCWarning(lcStats, "Cannot compute the statistics of %s: %s",
                  qUtf8Printable(m_path.value_or(QString())), e.what());
    }
}

// ---- tandas and imports -------------------------------------------------------------------------

void StatsPanel::add_tanda()
{
    if (!m_db)
        return;
    // The keys stand in the same order as the translated choices below, so that the index picked
    // selects the key: the second choice, index 1, gives "vals" in whatever language the list is
    // shown.
    static const char* const GENRE_KEYS[] = {"tango", "vals", "milonga"};
    const QStringList choices{soravel::tr(QStringLiteral("Tango")),
                              soravel::tr(QStringLiteral("Vals")),
                              soravel::tr(QStringLiteral("Milonga"))};
    const std::optional<int> chosen =
        m_hooks.ask_item(this, soravel::tr(QStringLiteral("Add Tanda")),
                         soravel::tr(QStringLiteral("Genre:")), choices);
    // Besides a cancelled dialog this catches an index outside the list, such as the -1 that a
    // failed text search returns, before it is used on the array.
    if (!chosen || *chosen < 0 || *chosen >= choices.size())
        return;
    m_tree->add_empty_tanda(QString::fromLatin1(GENRE_KEYS[*chosen]));
}

void StatsPanel::on_import_started(int total)
{
    // A dialog left from an earlier import is removed first, since the member holds just one.
    close_import_dialog();
    // A small import gets no dialog. The member then stays null, which on_import_progress and
    // close_import_dialog both allow for.
    if (total <= IMPORT_DIALOG_THRESHOLD)
        return;
    m_import_dialog = new QProgressDialog(soravel::tr(QStringLiteral("Importing…")),
                                          soravel::tr(QStringLiteral("Cancel")), 0, total, this);
    m_import_dialog->setWindowModality(Qt::WindowModal);
    // Qt otherwise holds the dialog back until it reckons that the work will take a while.
    m_import_dialog->setMinimumDuration(0);
    // With these two on, the dialog would reset and hide itself as soon as the value reached the
    // total. It is closed by the end of the import instead, whether that is success or failure.
    m_import_dialog->setAutoClose(false);
    m_import_dialog->setAutoReset(false);
    connect(m_import_dialog, &QProgressDialog::canceled, m_tree, &TandaTree::cancel_import);
    m_import_dialog->show();
}

void StatsPanel::on_import_progress(int done, int)
{
    // For a modal progress dialog setValue also processes pending events, so other slots, even the
    // one that closes this dialog, may run before it returns. Code added after it must not count
    // on the dialog still being there.
    if (m_import_dialog)
        m_import_dialog->setValue(done);
}

void StatsPanel::close_import_dialog()
{
    if (!m_import_dialog)
        return;
    // The member is emptied first, so that a call coming back in while the dialog closes finds
    // nothing left to do.
    QProgressDialog* dialog = std::exchange(m_import_dialog, nullptr);
    // Closing must not read as the DJ cancelling.
    disconnect(dialog, &QProgressDialog::canceled, m_tree, &TandaTree::cancel_import);
    dialog->close();
    // Deleted later, not now, because this may be running inside one of the dialog's own calls,
    // such as setValue.
    dialog->deleteLater();
}

void StatsPanel::on_import_complete(int imported, int skipped)
{
    // The progress dialog goes before the message is shown, so that two modal windows do not lie
    // on top of each other.
    close_import_dialog();
    refresh_statistics();
    QString text = soravel::fill(soravel::tr(QStringLiteral("Imported {0} track(s).")),
                                 {QString::number(imported)});
    if (skipped > 0) {
        text += QLatin1Char(' ') +
                soravel::fill(soravel::tr(QStringLiteral("Skipped {0} unreadable file(s).")),
                              {QString::number(skipped)});
    }
    m_hooks.inform(this, soravel::tr(QStringLiteral("Import")), text);
}

void StatsPanel::on_import_failed(const QString& message)
{
    close_import_dialog();
    m_hooks.warn(this, soravel::tr(QStringLiteral("Import Failed")), message);
}

// ---- the files ----------------------------------------------------------------------------------

QMenu* StatsPanel::context_menu_for(QListWidgetItem* item)
{
    // Builds the menu without showing it; whoever calls this has to delete it. Without an item it
    // offers just the removal of small sessions, which concerns the whole list.
    auto* menu = new QMenu(this);
    if (item) {
        const bool live = item->data(LIVE_ROLE).toBool();
        const QString path = live ? live_path() : item->data(PATH_ROLE).toString();
#if defined(Q_OS_MACOS)
        const QString reveal_text = soravel::tr(QStringLiteral("Reveal in Finder"));
#elif defined(Q_OS_WIN)
        const QString reveal_text = soravel::tr(QStringLiteral("Show in File Explorer"));
#else
        const QString reveal_text = soravel::tr(QStringLiteral("Open Containing Folder"));
#endif
        // The actions keep the path, never the item: a rebuild of the list deletes the items.
        menu->addAction(reveal_text, this, [this, path] { reveal(path); });
        QAction* rename_action = menu->addAction(soravel::tr(QStringLiteral("Rename")), this,
                                                 [this, path] { rename(path); });
        menu->addSeparator();
        QAction* delete_action =
            menu->addAction(soravel::tr(QStringLiteral("Delete session database")), this,
                            [this, path] { remove(path); });
        menu->addSeparator();
        if (live) {
            rename_action->setEnabled(false);
            rename_action->setToolTip(
                soravel::tr(QStringLiteral("The live session can't be renamed while recording.")));
            delete_action->setEnabled(false);
            delete_action->setToolTip(
                soravel::tr(QStringLiteral("The live session can't be deleted while recording.")));
            // Menus do not show the tool tips of their actions unless told to, and the reason for
            // the greyed-out actions would stay hidden.
            menu->setToolTipsVisible(true);
        }
    }
    menu->addAction(soravel::tr(QStringLiteral("Remove sessions with one tanda or less")), this,
                    &StatsPanel::remove_small_sessions);
    return menu;
}

void StatsPanel::reveal_entry(QListWidgetItem* item)
{
    // Works for the live entry as well, unlike rename and delete, because showing the file does
    // not change it.
    if (!item)
        return;
    reveal(item->data(LIVE_ROLE).toBool() ? live_path() : item->data(PATH_ROLE).toString());
}

// Hands on a copy of the path, not the item: the rename ends in a rebuild of the list, which
// deletes the item.
void StatsPanel::rename_entry(QListWidgetItem* item)
{
    if (item && !item->data(LIVE_ROLE).toBool())
        rename(item->data(PATH_ROLE).toString());
}

void StatsPanel::delete_entry(QListWidgetItem* item)
{
    if (item && !item->data(LIVE_ROLE).toBool())
        remove(item->data(PATH_ROLE).toString());
}

void StatsPanel::reveal(const QString& path)
{
    // live_path gives an empty string when there is no recorder, and there is nothing to show
    // then.
    if (path.isEmpty())
        return;
    try {
        m_hooks.reveal(path);
    } catch (const std::exception& e) {
        qCWarning(lcStats, "Cannot show %s in the file manager: %s", qUtf8Printable(path),
                  e.what());
    }
}

void StatsPanel::rename(const QString& path)
{
    // Tested again here by path, whatever the menu has greyed out: the recorder is still writing
    // to the live file, so it must not be moved.
    if (path.isEmpty() || is_live_path(path))
        return;
    const QFileInfo info(path);
    const std::optional<QString> typed =
        m_hooks.ask_text(this, soravel::tr(QStringLiteral("Rename Session")),
                         soravel::tr(QStringLiteral("File name:")), info.completeBaseName());
    if (!typed || typed->trimmed().isEmpty())
        return;
    // What is typed is the stem, and the file stays in its folder: "friday" gives friday.db beside
    // the old name.
    const QString target = info.dir().filePath(typed->trimmed() + QLatin1String(".db"));
    // The name was left unchanged. Without this test the check below would find the file itself
    // and report it as a clash.
    if (QFileInfo(target).absoluteFilePath() == info.absoluteFilePath())
        return;
    const QString failed = soravel::tr(QStringLiteral("Rename Failed"));
    if (QFileInfo::exists(target)) {
        m_hooks.warn(this, failed,
                     soravel::tr(QStringLiteral("A session file with that name already exists.")));
        return;
    }
    // The file moves with nothing of ours open on it: its journal is folded in by the move.
    if (m_path && comparable_path(*m_path) == comparable_path(path))
        release_open_db();
    try {
        rename_session_or_throw(path, typed->trimmed());
    } catch (const std::exception& e) {
        m_hooks.warn(this, failed, QString::fromUtf8(e.what()));
    }
    // Also after a failure: the session closed above is shown again.
    refresh_sessions();
}

void StatsPanel::remove(const QString& path)
{
    // The live file is refused here too, since the recorder still has it in use.
    if (path.isEmpty() || is_live_path(path))
        return;
    const bool yes = m_hooks.confirm(
        this, soravel::tr(QStringLiteral("Delete Session")),
        soravel::fill(
            soravel::tr(QStringLiteral("Permanently delete this session database?\n\n{0}")),
            {QFileInfo(path).fileName()}));
    if (!yes)
        return;
    // This comparison has to come before the delete, while both paths can still be resolved. Other
    // sessions are not held open by the panel, so the one shown stays open when a different file
    // is deleted.
    if (m_path && comparable_path(*m_path) == comparable_path(path))
        release_open_db();
    try {
        delete_session_file(path);
    } catch (const std::exception& e) {
        m_hooks.warn(this, soravel::tr(QStringLiteral("Delete Failed")),
                     QString::fromUtf8(e.what()));
    }
    // Runs after a failure as well, so that the list matches the folders and a session closed
    // above is loaded again if its file is still there.
    refresh_sessions();
}

void StatsPanel::remove_small_sessions()
{
    const QString title = soravel::tr(QStringLiteral("Remove Small Sessions"));
    // The paths are collected first, so that the question can give their number and no file is
    // touched before the DJ agrees.
    QStringList targets;
    for (const auto& [path, summary] : m_summaries) {
        // Never the live file, nor one touched since this run began: it may be another
        // evening that has only just started.
        if (summary.tanda_count > 1 || is_live_path(path) ||
            last_session_activity(path) >= m_run_started)
            continue;
        targets << path;
    }
    if (targets.isEmpty()) {
        m_hooks.inform(
            this, title,
            soravel::tr(QStringLiteral("There are no sessions with one tanda or less.")));
        return;
    }
    const bool yes = m_hooks.confirm(
        this, title,
        soravel::fill(soravel::tr(QStringLiteral(
                          "Permanently delete {0} session(s) with one tanda or less?")),
                      {QString::number(targets.size())}));
    if (!yes)
        return;
    // One file that cannot be deleted does not stop the others; the failures are gathered by file
    // name and shown together at the end.
    QStringList failures;
    for (const QString& path : std::as_const(targets)) {
        // The session shown may be among the targets, and its file has to be closed before it is
        // deleted.
        if (m_path && comparable_path(*m_path) == comparable_path(path))
            release_open_db();
        try {
            delete_session_file(path);
        } catch (const std::exception& e) {
            failures << QFileInfo(path).fileName() + QStringLiteral(": ") +
                            QString::fromUtf8(e.what());
        }
    }
    // Once after the loop and not per file, since each refresh scans the folders again. It comes
    // before the warning, so the list is already up to date behind it.
    refresh_sessions();
    if (!failures.isEmpty()) {
        m_hooks.warn(this, soravel::tr(QStringLiteral("Some Deletions Failed")),
                     failures.join(QLatin1Char('\n')));
    }
}

void StatsPanel::export_session(const QString& format)
{
    if (!m_db) {
        m_hooks.inform(this, soravel::tr(QStringLiteral("Export")),
                       soravel::tr(QStringLiteral("No session selected.")));
        return;
    }
    // The filter here and the export function below are chosen by the keys of EXPORT_FORMATS, so a
    // new format needs an entry in all three places. An unknown key returns before any dialog
    // opens, which leaves "html" as the one case for the last branch below.
    QString filter;
    if (format == u"csv")
        filter = QStringLiteral("CSV (*.csv)");
    else if (format == u"txt")
        filter = soravel::tr(QStringLiteral("Text")) + QStringLiteral(" (*.txt)");
    else if (format == u"m3u8")
        filter = QStringLiteral("M3U8 Playlist (*.m3u8)");
    else if (format == u"html")
        filter = QStringLiteral("HTML Report (*.html)");
    else
        return;
    const QString stem = m_path ? QFileInfo(*m_path).completeBaseName() : QStringLiteral("session");
    // Proposed where the DJ keeps documents: the live folder is the application's own.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // A session in friday.db exported as CSV is proposed as friday.csv, since the key doubles as
    // the extension.
    const QString proposed = stem + QLatin1Char('.') + format;
    // When the system names no documents folder, the bare file name is proposed and the dialog
    // decides where it starts.
    const QString file =
        m_hooks.save_file(this, soravel::tr(QStringLiteral("Export Session")),
                          folder.isEmpty() ? proposed : QDir(folder).filePath(proposed), filter);
    if (file.isEmpty())
        return;
    try {
        if (format == u"csv")
            export_csv(*m_db, file);
        else if (format == u"txt")
            export_text(*m_db, file);
        else if (format == u"m3u8")
            export_m3u8(*m_db, file);
        else
            export_html(*m_db, file);
    } catch (const std::exception& e) {
        // An export that fails leaves the session open and shown as before; the DJ can try again
        // with another file.
        m_hooks.warn(this, soravel::tr(QStringLiteral("Export Failed")),
                     QString::fromUtf8(e.what()));
    }
}

} // namespace soravel::gui
