#pragma once

#include "soravel/session/database.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QProgressDialog;
class QPushButton;
class QSplitter;
class QTabWidget;
class QThread;

namespace soravel {
class AppBus;
class SessionRecorder;
struct Config;
struct SessionConfig;
} // namespace soravel

namespace soravel::gui {

class BarList;
class StatCard;
class FoldingRow;
class TandaTree;

// The dialogs and outside programs the panel uses, replaceable so that a test never meets a modal
// loop or a file manager. Empty members take the real dialogs.
struct StatsPanelHooks {
    // A Yes/No question; true for Yes.
    std::function<bool(QWidget* parent, const QString& title, const QString& text)> confirm;
    std::function<void(QWidget* parent, const QString& title, const QString& text)> inform;
    std::function<void(QWidget* parent, const QString& title, const QString& text)> warn;
    // The text typed, or nothing when cancelled.
    std::function<std::optional<QString>(QWidget* parent, const QString& title,
                                         const QString& label, const QString& text)>
        ask_text;
    // The index of the choice, or nothing when cancelled.
    std::function<std::optional<int>(QWidget* parent, const QString& title, const QString& label,
                                     const QStringList& items)>
        ask_item;
    // The file to write, or empty when cancelled.
    std::function<QString(QWidget* parent, const QString& title, const QString& proposed,
                          const QString& filter)>
        save_file;
    // Shows the file in the desktop's file manager; must not wait for it.
    std::function<void(const QString& path)> reveal;
    // Reads the summaries of the past sessions off the GUI thread, handing them to `deliver` in
    // list order a batch at a time, and stops when `deliver` says false (the scan went stale).
    // Default: the session folders, read through the panel's cache of summaries.
    std::function<void(const SessionConfig& config, const SummarySink& deliver)> scan;
    // When this run began: files touched since are never removed as empty or small, they may be
    // another evening that has just started. Default: when the panel was built.
    std::optional<QDateTime> run_started;
};

// The Milongas tab: the live session and the past session files on the left, the selected
// session's Tandas tree and Statistics on the right, exports below. It manages the files
// themselves (reveal, rename, delete, removal of small sessions) and keeps the live session's view
// current as tracks arrive. Past sessions are listed by a background scan, batch by batch, so the
// newest appear at once even with years of evenings in the folder.
class StatsPanel : public QWidget {
    Q_OBJECT
public:
    // Cancelling a scan waits at most this long for its thread.
    static constexpr int SCAN_STOP_WAIT_MS = 3000;
    static constexpr int IMPORT_DIALOG_THRESHOLD = 5;

    StatsPanel(AppBus& bus, Config& config, SessionRecorder* recorder, QWidget* parent = nullptr,
               StatsPanelHooks hooks = {});
    ~StatsPanel() override;

    // At window close, in this order, before the recorder's finalize: a late scan result is
    // ignored, and no handle of the panel stays open on the live file.
    void cancel_pending_scan();
    void release_open_db();

    // Lists the sessions again at once, on this thread; a background result still on its way is
    // dropped. Only files that changed since they were last read are read again, so this stays
    // quick with years of evenings in the folder.
    void refresh_sessions();

    // The session list's context menu for `item` (none: empty space); the caller owns it.
    QMenu* context_menu_for(QListWidgetItem* item);
    void reveal_entry(QListWidgetItem* item);
    void rename_entry(QListWidgetItem* item);
    void delete_entry(QListWidgetItem* item);
    void remove_small_sessions();
    void add_tanda();
    // "csv", "txt", "m3u8" or "html".
    void export_session(const QString& format);

    bool scan_running() const { return m_scan_thread != nullptr; }
    bool has_open_db() const { return m_db.has_value(); }
    bool is_live_shown() const { return m_db.has_value() && m_live; }
    const std::optional<QString>& current_path() const { return m_path; }
    const std::optional<qint64>& current_session_id() const { return m_session_id; }
    const SessionSummaries& summaries() const { return m_summaries; }

    QListWidget* session_list() const { return m_list; }
    QSplitter* splitter() const { return m_splitter; }
    QTabWidget* inner_tabs() const { return m_tabs; }
    TandaTree* tanda_tree() const { return m_tree; }
    QLabel* summary_label() const { return m_summary; }
    QPushButton* add_tanda_button() const { return m_add; }
    QPushButton* delete_tanda_button() const { return m_remove; }
    const std::array<StatCard*, 6>& cards() const { return m_cards; }
    FoldingRow* card_row() const { return m_card_row; }
    BarList* genre_bars() const { return m_genres; }
    BarList* orchestra_bars() const { return m_orchestras; }
    BarList* decade_bars() const { return m_decades; }
    QPushButton* export_button(const QString& format) const;
    QProgressDialog* import_dialog() const { return m_import_dialog; }

Q_SIGNALS:
    // The session list was rebuilt (and the selected session loaded again).
    void sessions_listed();

private:
    QWidget* build_tandas_page();
    QWidget* build_statistics_page();
    QWidget* build_export_row();

    void start_scan();
    quint64 advance_generation();
    void finish_scan_thread(quint64 generation);
    void on_scan_batch(quint64 generation, const SessionSummaries& batch);
    void on_scan_complete(quint64 generation, qulonglong delivered);
    void show_sessions(const SessionSummaries& summaries);
    void append_entries(const SessionSummaries& summaries);
    void show_empty_state();
    bool is_live_path(const QString& path) const;
    QString live_path() const;

    void on_current_changed();
    void load_entry(QListWidgetItem* item);
    void close_open_db();
    void reload();
    void on_live_event();
    std::optional<qint64> live_tanda();
    void note_live_tanda();
    void refresh_statistics();
    void reset_statistics();

    void on_import_started(int total);
    void on_import_progress(int done, int total);
    void on_import_complete(int imported, int skipped);
    void on_import_failed(const QString& message);
    void close_import_dialog();

    void reveal(const QString& path);
    void rename(const QString& path);
    void remove(const QString& path);

    AppBus& m_bus;
    Config& m_config;
    SessionRecorder* m_recorder;
    StatsPanelHooks m_hooks;
    QDateTime m_run_started;

    // The selected session. A past session has a factory of its own, closed when the panel moves
    // away from it; the live one borrows the recorder's.
    SessionFactoryPtr m_factory;
    std::optional<SessionDb> m_db;
    bool m_live = false;
    std::optional<qint64> m_session_id;
    std::optional<QString> m_path;

    SessionSummaries m_summaries;
    // Moved on by every scan start, every synchronous refresh and by cancellation; a background
    // result counts only while its generation is still the current one.
    quint64 m_generation = 0;
    // What the scan thread may see of the panel: the generation, and whom to hand batches to.
    struct ScanGate;
    std::shared_ptr<ScanGate> m_gate;
    std::shared_ptr<SessionSummaryCache> m_cache;
    bool m_empty_cleaned = false;
    QThread* m_scan_thread = nullptr;
    quint64 m_scan_thread_generation = 0;
    QElapsedTimer m_scan_clock;

    QSplitter* m_splitter = nullptr;
    QListWidget* m_list = nullptr;
    QTabWidget* m_tabs = nullptr;
    TandaTree* m_tree = nullptr;
    QLabel* m_summary = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_remove = nullptr;
    FoldingRow* m_card_row = nullptr;
    std::array<StatCard*, 6> m_cards{};
    BarList* m_genres = nullptr;
    BarList* m_orchestras = nullptr;
    BarList* m_decades = nullptr;
    std::vector<std::pair<QString, QPushButton*>> m_export_buttons;
    QProgressDialog* m_import_dialog = nullptr;
};

} // namespace soravel::gui
