#pragma once

#include "soravel/gui/trace_history.h"
#include "soravel/models.h"

#include <QWidget>

#include <deque>

class QPushButton;
class QSplitter;
class QTableWidget;
class QTextBrowser;

namespace soravel {
class AppBus;
class MetadataResolver;
struct Config;
} // namespace soravel

namespace soravel::gui {

class DisplayWindow;

// Width of the orchestra or singers column of the candidate table: what its text needs, but no
// more than half of what the longest title leaves of the width the fixed columns leave (and never
// less than a floor), so that the title is the last to be elided.
inline constexpr int SIDE_COLUMN_MIN = 56;
int side_column_width(int content_width, int free_width, int title_width);

// Recent lookups and their ranked candidates; a click on a candidate corrects the session's row of
// that lookup, the resolver's memory and, for the track playing now, the display.
class FeedbackPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int HISTORY = TraceHistoryList::CAPACITY;
    static constexpr int ROWS = 10;

    FeedbackPanel(AppBus& bus, MetadataResolver* resolver, DisplayWindow* display,
                  QWidget* parent = nullptr);

    void add_trace(const TracePtr& trace);
    void select_history(int row);
    void click_candidate(int row);

    const std::deque<TracePtr>& history() const { return m_list->traces(); }
    TracePtr current_trace() const { return m_current; }
    int selected_index() const { return m_selected; }
    TraceHistoryList* history_list() const { return m_list; }
    QTableWidget* candidate_table() const { return m_table; }
    QTextBrowser* header() const { return m_header; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fill_table();
    void fit_columns();

    AppBus& m_bus;
    MetadataResolver* m_resolver;
    DisplayWindow* m_display;
    TracePtr m_current;
    int m_selected = 0;
    TraceHistoryList* m_list = nullptr;
    QTableWidget* m_table = nullptr;
    QTextBrowser* m_header = nullptr;
};

// The Live tab: display overlays on the left, the correction panel on the right.
class LivePanel : public QWidget {
    Q_OBJECT
public:
    LivePanel(AppBus& bus, Config& config, DisplayWindow* display,
              MetadataResolver* resolver = nullptr, QWidget* parent = nullptr);

    QPushButton* blackout_button() const { return m_blackout; }
    QPushButton* last_tanda_button() const { return m_last_tanda; }
    QPushButton* current_track_button() const { return m_current; }
    QPushButton* welcome_button() const { return m_welcome; }
    FeedbackPanel* feedback() const { return m_feedback; }
    QSplitter* splitter() const { return m_splitter; }

private:
    AppBus& m_bus;
    QPushButton* m_blackout = nullptr;
    QPushButton* m_last_tanda = nullptr;
    QPushButton* m_current = nullptr;
    QPushButton* m_welcome = nullptr;
    FeedbackPanel* m_feedback = nullptr;
    QSplitter* m_splitter = nullptr;
};

} // namespace soravel::gui
