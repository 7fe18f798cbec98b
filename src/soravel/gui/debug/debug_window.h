#pragma once

#include "soravel/models.h"

#include <QWidget>

#include <map>
#include <optional>

class QLineEdit;
class QPushButton;
class QTabWidget;
class QTextBrowser;

namespace soravel {
class AppBus;
class BaseListener;
class MetadataResolver;
class TandaTracker;
struct Config;
} // namespace soravel

namespace soravel::gui {

class TraceHistoryList;

// The hidden console for the DJ or a supporter: the state of the resolution machinery, the last
// lookups decision by decision, and a probe that shows how any title and artist would resolve,
// without the evening learning from it.
class DebugWindow : public QWidget {
    Q_OBJECT
public:
    using Listeners = std::map<QString, BaseListener*>;

    // The listeners map is read at every status refresh, so listeners registered later show up.
    DebugWindow(AppBus& bus, const Config& config, TandaTracker& tracker,
                MetadataResolver* resolver, const Listeners& listeners, QWidget* parent = nullptr);

    void add_trace(const TracePtr& trace);
    // Shows the lookup of history row r (0: the newest).
    void select_history(int row);
    // The selected lookup's JSON form to the clipboard; nothing without a selection.
    void copy_trace_json();
    // Resolves the typed title and artist and shows why; nothing without a title or resolver.
    void probe();
    // Renders the status page now.
    void refresh_status();

    QTabWidget* tabs() const { return m_tabs; }
    QTextBrowser* status_view() const { return m_status; }
    QPushButton* refresh_button() const { return m_refresh; }
    TraceHistoryList* history_list() const { return m_list; }
    QTextBrowser* trace_view() const { return m_trace_view; }
    QPushButton* copy_button() const { return m_copy; }
    QLineEdit* artist_field() const { return m_artist; }
    QLineEdit* title_field() const { return m_title; }
    QPushButton* resolve_button() const { return m_resolve; }
    QTextBrowser* probe_view() const { return m_probe_view; }
    TracePtr probe_trace() const { return m_probe; }
    const std::optional<TandaState>& tanda() const { return m_tanda; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* build_status_tab();
    QWidget* build_lookup_tab();
    QWidget* build_probe_tab();
    void status_changed();

    AppBus& m_bus;
    const Config& m_config;
    MetadataResolver* m_resolver;
    const Listeners& m_listeners;
    std::optional<TandaState> m_tanda;
    TracePtr m_probe;
    // The status page counts rows in the learning stores: it is drawn only while someone can
    // see it, and drawn on sight when something changed meanwhile.
    bool m_status_stale = true;

    QTabWidget* m_tabs = nullptr;
    QTextBrowser* m_status = nullptr;
    QPushButton* m_refresh = nullptr;
    TraceHistoryList* m_list = nullptr;
    QTextBrowser* m_trace_view = nullptr;
    QPushButton* m_copy = nullptr;
    QLineEdit* m_artist = nullptr;
    QLineEdit* m_title = nullptr;
    QPushButton* m_resolve = nullptr;
    QTextBrowser* m_probe_view = nullptr;
};

} // namespace soravel::gui
