#include "soravel/gui/control/live_panel.h"

#include "metadata/debug/trace.h"
#include "soravel/app_bus.h"
#include "soravel/config.h"
#include "soravel/gui/display/display_window.h"
#include "soravel/gui/geometry.h"
#include "soravel/gui/shown_text.h"
#include "soravel/i18n.h"
#include "soravel/resolver.h"
#include "soravel/trace_render.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLoggingCategory>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QTextBrowser>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace soravel::gui {

namespace {

Q_LOGGING_CATEGORY(lcLive, "soravel.gui.live")

constexpr int HEADER_PADDING = 8;

const QString DASH = QStringLiteral("—");

// Candidate columns that keep the width given: rank, genre and year.
// Rank and year hold two and four digits: every pixel beyond that is taken from the title.
constexpr int RANK_WIDTH = 44;
constexpr int GENRE_COLUMN_WIDTH = 80;
constexpr int YEAR_WIDTH = 64;
enum Column { RANK, GENRE, TITLE, YEAR, ORCHESTRA, SINGERS };

// The candidate table keeps its own monospaced look; the shared TABLE_STYLE is for edit tables.
const QString CANDIDATE_TABLE_STYLE = QStringLiteral(
    "QTableWidget { background-color: #1b1712; alternate-background-color: #241d16;"
    " color: #7fd8cc; font-family: 'SF Mono', Menlo, monospace; font-size: 13px; border: none;"
    " outline: none; gridline-color: transparent;"
    " selection-background-color: #e8b765; selection-color: #1b1712; }"
    " QHeaderView::section { background-color: #1b1712; color: #a08a6a;"
    " font-family: 'SF Mono', Menlo, monospace; font-size: 12px; padding: 5px 10px; border: none;"
    " border-bottom: 1px solid #796f5e; text-align: left; }"
    " QTableWidget::item { padding: 5px 10px; border: none; }"
    " QTableWidget::item:selected { background-color: #e8b765; color: #1b1712; }");

// The title as the exception lookup of later plays sees it: the pipeline joined artist and
// title into the raw input, so the artist's part comes off again.
QString looked_up_title(const metadata::ResolutionTrace& trace)
{
    if (trace.artist.isEmpty())
        return trace.raw_input;
    const QString prefix = trace.artist + QStringLiteral(" - ");
    if (trace.raw_input.startsWith(prefix))
        return trace.raw_input.mid(prefix.size());
    return trace.raw_input;
}

QTableWidgetItem* cell(const QString& text)
{
    auto* item = new QTableWidgetItem(shown_text(text));
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

} // namespace

int side_column_width(int content_width, int free_width, int title_width)
{
    return std::min(content_width, std::max(SIDE_COLUMN_MIN, (free_width - title_width) / 2));
}

FeedbackPanel::FeedbackPanel(AppBus& bus, MetadataResolver* resolver, DisplayWindow* display,
                             QWidget* parent)
    : QWidget(parent), m_bus(bus), m_resolver(resolver), m_display(display)
{
    m_list = new TraceHistoryList(this);

    m_header = new QTextBrowser(this);
    m_header->setOpenLinks(false);
    m_header->setOpenExternalLinks(false);
    // The header grows with its text, so a scroll bar would only make its width (and with it
    // the text's height) flip back and forth.
    m_header->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(m_header->document()->documentLayout(),
            &QAbstractTextDocumentLayout::documentSizeChanged, m_header,
            [this](const QSizeF& size) {
                m_header->setFixedHeight(int(size.height()) + HEADER_PADDING);
            });
    m_header->setHtml(render_feedback_header(nullptr));

    m_table = new QTableWidget(0, 6, this);
    m_table->setHorizontalHeaderLabels(
        {soravel::tr(QStringLiteral("#")), soravel::tr(QStringLiteral("Genre")),
         soravel::tr(QStringLiteral("Title")), soravel::tr(QStringLiteral("Year")),
         soravel::tr(QStringLiteral("Orchestra")), soravel::tr(QStringLiteral("Singers"))});
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->setVisible(false);
    m_table->setAlternatingRowColors(true);
    m_table->setShowGrid(false);
    QHeaderView* columns = m_table->horizontalHeader();
    columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The title is what the DJ reads to pick a candidate: it takes the room left over, while
    // orchestra and singers get what their text needs up to a share of it, and are elided
    // beyond that (fit_columns).
    columns->setSectionResizeMode(RANK, QHeaderView::Fixed);
    columns->setSectionResizeMode(GENRE, QHeaderView::Fixed);
    columns->setSectionResizeMode(TITLE, QHeaderView::Stretch);
    columns->setSectionResizeMode(YEAR, QHeaderView::Fixed);
    columns->setSectionResizeMode(ORCHESTRA, QHeaderView::Interactive);
    columns->setSectionResizeMode(SINGERS, QHeaderView::Interactive);
    m_table->setColumnWidth(RANK, RANK_WIDTH);
    m_table->setColumnWidth(GENRE, GENRE_COLUMN_WIDTH);
    m_table->setColumnWidth(YEAR, YEAR_WIDTH);
    m_table->setTextElideMode(Qt::ElideRight);
    m_table->setWordWrap(false);
    m_table->setStyleSheet(CANDIDATE_TABLE_STYLE);
    m_table->installEventFilter(this);

    auto* right = new QVBoxLayout;
    right->addWidget(m_header);
    right->addWidget(m_table, 1);

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(m_list);
    layout->addLayout(right, 1);

    connect(m_list, &QListWidget::currentRowChanged, this, &FeedbackPanel::select_history);
    connect(m_table, &QTableWidget::cellClicked, this,
            [this](int row, int) { click_candidate(row); });
    connect(&m_bus, &AppBus::debug_trace, this, &FeedbackPanel::add_trace);
}

bool FeedbackPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_table && event->type() == QEvent::Resize)
        fit_columns();
    return QWidget::eventFilter(watched, event);
}

void FeedbackPanel::fit_columns()
{
    const int free_width =
        m_table->viewport()->width() - RANK_WIDTH - GENRE_COLUMN_WIDTH - YEAR_WIDTH;
    const QHeaderView* columns = m_table->horizontalHeader();
    // Public on the item view, protected on the table.
    const QAbstractItemView* view = m_table;
    const int title = view->sizeHintForColumn(TITLE);
    for (const int column : {ORCHESTRA, SINGERS}) {
        const int content =
            std::max(view->sizeHintForColumn(column), columns->sectionSizeHint(column));
        m_table->setColumnWidth(column, side_column_width(content, free_width, title));
    }
}

void FeedbackPanel::add_trace(const TracePtr& trace)
{
    m_list->add_trace(trace);
}

void FeedbackPanel::select_history(int row)
{
    const TracePtr trace = m_list->trace_at(row);
    if (!trace)
        return;
    m_current = trace;
    m_selected = 0;
    m_header->setHtml(render_feedback_header(m_current.get()));
    fill_table();
}

void FeedbackPanel::fill_table()
{
    m_table->setRowCount(0);
    if (!m_current)
        return;
    const auto& scored = m_current->scored;
    const int rows = std::min(int(scored.size()), ROWS);
    m_table->setRowCount(rows);
    for (int i = 0; i < rows; ++i) {
        const metadata::ScoredCandidate& c = scored[std::size_t(i)];
        m_table->setItem(i, 0, cell(QString::number(i + 1)));
        m_table->setItem(i, 1, cell(c.genre.isEmpty() ? DASH : c.genre));
        m_table->setItem(i, 2, cell(c.title));
        m_table->setItem(i, 3, cell(c.year ? QString::number(*c.year) : DASH));
        m_table->setItem(i, 4, cell(c.orchestra));
        m_table->setItem(i, 5,
                         cell(c.singers.isEmpty() ? soravel::tr(QStringLiteral("instrumental"))
                                                  : c.singers.join(QStringLiteral(", "))));
    }
    fit_columns();
    if (rows > 0)
        m_table->selectRow(0);
}

void FeedbackPanel::click_candidate(int row)
{
    if (!m_current || row < 0 || row >= int(m_current->scored.size()))
        return;
    m_selected = row;
    if (row < m_table->rowCount() && m_table->currentRow() != row)
        m_table->selectRow(row);

    const metadata::ScoredCandidate& candidate = m_current->scored[std::size_t(row)];
    if (!m_resolver || candidate.record_id == 0)
        return;

    // Hold the trace: a slot connected to track_corrected may feed a new one in.
    const TracePtr trace = m_current;
    try {
        if (const auto picked = m_resolver->resolve_record(candidate.record_id)) {
            // Only the lookup playing now belongs on the dancers' screen; an older one is
            // corrected in the session alone.
            const bool newest = trace == m_list->trace_at(0);
            if (newest && m_display)
                m_display->show_track(*picked);
            // The lookup names the recorded play to correct; a cortina has none.
            if (trace->result && !trace->result->is_cortina)
                Q_EMIT m_bus.track_corrected(*picked, trace);
        }
        m_resolver->learn_correction(looked_up_title(*trace), trace->artist, candidate.record_id);
    } catch (const std::exception& e) {
        qCWarning(lcLive) << "correction failed:" << e.what();
    }
}

LivePanel::LivePanel(AppBus& bus, Config& config, DisplayWindow* display,
                     MetadataResolver* resolver, QWidget* parent)
    : QWidget(parent), m_bus(bus)
{
    m_blackout = new QPushButton(soravel::tr(QStringLiteral("Blackout")));
    m_blackout->setCheckable(true);
    m_last_tanda = new QPushButton(soravel::tr(QStringLiteral("Last Tanda")));
    m_last_tanda->setCheckable(true);
    m_current = new QPushButton(soravel::tr(QStringLiteral("Current Track")));
    m_current->setToolTip(
        soravel::tr(QStringLiteral("Show the now-playing display with the current track")));
    m_welcome = new QPushButton(soravel::tr(QStringLiteral("Welcome Message")));

    auto* overlays = new QGroupBox(soravel::tr(QStringLiteral("Display Overlays")));
    auto* overlay_layout = new QVBoxLayout(overlays);
    overlay_layout->addWidget(m_blackout);
    overlay_layout->addWidget(m_last_tanda);
    overlay_layout->addWidget(m_current);
    overlay_layout->addWidget(m_welcome);

    auto* left = new QWidget;
    auto* left_layout = new QVBoxLayout(left);
    left_layout->addWidget(overlays);
    left_layout->addStretch(1);

    m_feedback = new FeedbackPanel(bus, resolver, display);
    auto* correction = new QGroupBox(soravel::tr(QStringLiteral("Correction")));
    auto* correction_layout = new QVBoxLayout(correction);
    correction_layout->addWidget(m_feedback);

    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setChildrenCollapsible(false);
    m_splitter->addWidget(left);
    m_splitter->addWidget(correction);
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_splitter);

    // The overlay buttons need little room; the candidate table needs all it can get.
    persist_splitter(m_splitter, QStringLiteral("live"), config, {200, 740});

    // Toggled rather than clicked: unchecking from Current Track must send through here too.
    connect(m_blackout, &QPushButton::toggled, this, [this](bool on) {
        m_blackout->setText(on ? soravel::tr(QStringLiteral("Unblackout"))
                               : soravel::tr(QStringLiteral("Blackout")));
        Q_EMIT m_bus.display_blackout(on);
    });
    connect(m_last_tanda, &QPushButton::toggled, this,
            [this](bool on) { Q_EMIT m_bus.last_tanda_changed(on); });
    connect(m_current, &QPushButton::clicked, this, [this] {
        if (m_blackout->isChecked())
            m_blackout->setChecked(false);
        else
            Q_EMIT m_bus.display_blackout(false);
        Q_EMIT m_bus.display_message(QString(), 0);
        Q_EMIT m_bus.display_show_current();
    });
    connect(m_welcome, &QPushButton::clicked, this, [this] { Q_EMIT m_bus.display_cleared(); });
}

} // namespace soravel::gui
