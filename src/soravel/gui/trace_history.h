#pragma once

#include "soravel/models.h"

#include <QListWidget>

#include <deque>

namespace soravel::metadata {
struct ResolutionTrace;
}

namespace soravel::gui {

// How a lookup reads in a history list: its result's genre ("?" without one) in a nine-character
// column, a space and the raw input, all cut to sixty characters.
QString history_entry(const metadata::ResolutionTrace& trace);

// The recent lookups, oldest first in memory and newest on top in the list, so that the Live
// tab and the debug console keep and show them alike. Row r (0 at the top) is the r-th newest.
class TraceHistoryList : public QListWidget {
    Q_OBJECT
public:
    static constexpr int CAPACITY = 50;

    explicit TraceHistoryList(QWidget* parent = nullptr);

    // Keeps the trace, drops the oldest beyond the capacity and makes the new top row current:
    // currentRowChanged(0) once, none for the row shuffles on the way.
    void add_trace(const TracePtr& trace);

    // The trace of row r; null outside the history.
    TracePtr trace_at(int row) const;
    // The trace of the current row; null when no row is current.
    TracePtr current_trace() const { return trace_at(currentRow()); }

    const std::deque<TracePtr>& traces() const { return m_traces; }

private:
    std::deque<TracePtr> m_traces;
};

} // namespace soravel::gui
