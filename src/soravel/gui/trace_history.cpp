#include "soravel/gui/trace_history.h"

#include "metadata/debug/trace.h"
#include "soravel/gui/shown_text.h"

#include <QSignalBlocker>

namespace soravel::gui {

namespace {

constexpr int LIST_WIDTH = 220;
constexpr int GENRE_WIDTH = 9;
constexpr int ENTRY_LENGTH = 60;

// The candidate table's monospaced face, so that the genre column lines up. The theme pads only
// the rows that have a background of their own; every row gets the same one here, so the
// selected row does not jump sideways.
const QString LIST_STYLE =
    QStringLiteral("QListWidget { font-family: 'SF Mono', Menlo, monospace; font-size: 13px; }"
                   " QListWidget::item { padding: 4px 8px; border: 1px solid transparent; }");

} // namespace

QString history_entry(const metadata::ResolutionTrace& trace)
{
    const QString genre = trace.result ? trace.result->genre : QStringLiteral("?");
    const QString entry = genre.leftJustified(GENRE_WIDTH, QLatin1Char(' ')) + QLatin1Char(' ') +
                          shown_text(trace.raw_input, ENTRY_LENGTH);
    return entry.left(ENTRY_LENGTH);
}

TraceHistoryList::TraceHistoryList(QWidget* parent) : QListWidget(parent)
{
    setMaximumWidth(LIST_WIDTH);
    setStyleSheet(LIST_STYLE);
    // A long input is cut with an ellipsis and shown whole in its tooltip, rather than under a
    // scroll bar that moves every row's genre column out of sight.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextElideMode(Qt::ElideRight);
}

void TraceHistoryList::add_trace(const TracePtr& trace)
{
    if (!trace)
        return;
    m_traces.push_back(trace);
    while (int(m_traces.size()) > CAPACITY)
        m_traces.pop_front();

    {
        // The current row moves while rows come and go; only the final selection matters.
        const QSignalBlocker block(this);
        auto* item = new QListWidgetItem(history_entry(*trace));
        item->setToolTip(shown_text(trace->raw_input));
        insertItem(0, item);
        while (count() > CAPACITY)
            delete takeItem(count() - 1);
        setCurrentRow(0);
    }
    // Row 0 was most likely current before as well, but it holds another lookup now.
    Q_EMIT currentRowChanged(0);
}

TracePtr TraceHistoryList::trace_at(int row) const
{
    if (row < 0 || row >= int(m_traces.size()))
        return nullptr;
    return m_traces[m_traces.size() - 1 - std::size_t(row)];
}

} // namespace soravel::gui
