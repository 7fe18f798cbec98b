/*
 * Builds a three-tab diagnostic window and keeps it current from the application bus. Traces
 * arriving on the bus go into a history list, whose selected row is rendered beside it and can be
 * copied as JSON. The probe tab sends typed text to the resolver and renders the trace that comes
 * back. The status page is redrawn lazily: bus signals, tab changes and show events all pass
 * through one method, which marks the page stale and renders it only when it is in view. Without a
 * resolver the window still opens, but probing does nothing and the status page stays at its
 * placeholder.
 */
#include "soravel/gui/debug/debug_window.h"

#include "metadata/debug/trace.h"
#include "soravel/app_bus.h"
#include "soravel/config.h"
#include "soravel/gui/control/stylesheet.h"
#include "soravel/gui/trace_history.h"
#include "soravel/i18n.h"
#include "soravel/listeners/base.h"
#include "soravel/resolver.h"
#include "soravel/tanda.h"
#include "soravel/trace_render.h"
#include "soravel/version.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QTabWidget>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <exception>

namespace soravel::gui {

namespace {

Q_LOGGING_CATEGORY(lcDebugConsole, "soravel.gui.debug")

constexpr int MIN_WIDTH = 760;
constexpr int MIN_HEIGHT = 620;

// The view is returned without a parent; the layout it is added to hands it to the tab page, which
// then owns it. With link opening off, a click on a link cannot navigate away and replace the
// rendered page.
QTextBrowser* browser(const QString& html)
{
    auto* view = new QTextBrowser;
    view->setOpenLinks(false);
    view->setOpenExternalLinks(false);
    view->setHtml(html);
    return view;
}

// A button at the right end of its own row, under the view it acts on.
QHBoxLayout* button_row(QPushButton* button)
{
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(button);
    return row;
}

} // namespace

// The bus, config and listeners map are kept as references and the resolver as a plain pointer, so
// all of them must outlive the window. The tracker is read only here; later states come from
// tanda_changed.
DebugWindow::DebugWindow(AppBus& bus, const Config& config, TandaTracker& tracker,
                         MetadataResolver* resolver, const Listeners& listeners, QWidget* parent)
    : QWidget(parent, Qt::Window), m_bus(bus), m_config(config), m_resolver(resolver),
      m_listeners(listeners)
{
    // Opened on first use, usually mid-evening: start from where the carousel already is.
    if (bus.last_tanda())
        m_tanda = tracker.state();

    setWindowTitle(soravel::tr(QStringLiteral("Soravel — Debug Console")));
    setMinimumSize(MIN_WIDTH, MIN_HEIGHT);
    setStyleSheet(STYLESHEET);

    m_tabs = new QTabWidget(this);
    m_tabs->addTab(build_status_tab(), soravel::tr(QStringLiteral("Status")));
    m_tabs->addTab(build_lookup_tab(), soravel::tr(QStringLiteral("Lookup")));
    m_tabs->addTab(build_probe_tab(), soravel::tr(QStringLiteral("Probe")));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);

    // Connected after the tabs are added, because adding the first one already emits
    // currentChanged. The handler covers changes that came in while another tab was in front.
    connect(m_tabs, &QTabWidget::currentChanged, this, [this] {
        if (m_status_stale)
            status_changed();
    });
    // The history list must exist by now, since add_trace uses it unchecked.
    connect(&bus, &AppBus::debug_trace, this, &DebugWindow::add_trace);
    connect(&bus, &AppBus::tanda_changed, this, [this](const TandaState& state) {
        m_tanda = state;
        status_changed();
    });
    connect(&bus, &AppBus::listener_started, this, &DebugWindow::status_changed);
    connect(&bus, &AppBus::listener_stopped, this, &DebugWindow::status_changed);
    connect(&bus, &AppBus::listener_error, this, &DebugWindow::status_changed);
}

QWidget* DebugWindow::build_status_tab()
{
    m_status = browser(render_trace(nullptr));
    m_refresh = new QPushButton(soravel::tr(QStringLiteral("Refresh")));
    connect(m_refresh, &QPushButton::clicked, this, &DebugWindow::refresh_status);

    auto* tab = new QWidget;
    auto* layout = new QVBoxLayout(tab);
    layout->addWidget(m_status, 1);
    layout->addLayout(button_row(m_refresh));
    return tab;
}

QWidget* DebugWindow::build_lookup_tab()
{
    m_list = new TraceHistoryList;
    m_trace_view = browser(render_trace(nullptr));
    m_copy = new QPushButton(soravel::tr(QStringLiteral("Copy trace as JSON")));
    connect(m_list, &QListWidget::currentRowChanged, this, &DebugWindow::select_history);
    connect(m_copy, &QPushButton::clicked, this, &DebugWindow::copy_trace_json);

    auto* right = new QVBoxLayout;
    right->addWidget(m_trace_view, 1);
    right->addLayout(button_row(m_copy));
    auto* tab = new QWidget;
    auto* layout = new QHBoxLayout(tab);
    layout->addWidget(m_list);
    layout->addLayout(right, 1);
    return tab;
}

QWidget* DebugWindow::build_probe_tab()
{
    m_artist = new QLineEdit;
    m_artist->setPlaceholderText(soravel::tr(QStringLiteral("Artist (optional)…")));
    m_title = new QLineEdit;
    m_title->setPlaceholderText(soravel::tr(QStringLiteral("Title…")));
    m_resolve = new QPushButton(soravel::tr(QStringLiteral("Resolve")));
    m_probe_view = browser(render_trace(nullptr));
    connect(m_resolve, &QPushButton::clicked, this, &DebugWindow::probe);
    connect(m_artist, &QLineEdit::returnPressed, this, &DebugWindow::probe);
    connect(m_title, &QLineEdit::returnPressed, this, &DebugWindow::probe);

    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(soravel::tr(QStringLiteral("Artist:"))));
    row->addWidget(m_artist, 1);
    row->addWidget(new QLabel(soravel::tr(QStringLiteral("Title:"))));
    // Spare width is shared 1 to 2 between the fields: of 300 pixels, the artist gets 100 and the
    // title 200, as far as their minimum widths allow.
    row->addWidget(m_title, 2);
    row->addWidget(m_resolve);
    auto* tab = new QWidget;
    auto* layout = new QVBoxLayout(tab);
    layout->addLayout(row);
    layout->addWidget(m_probe_view, 1);
    return tab;
}

void DebugWindow::add_trace(const TracePtr& trace)
{
    m_list->add_trace(trace);
}

void DebugWindow::select_history(int row)
{
    // Qt reports row -1 when the selection goes away; if the list has no trace for a row, the view
    // keeps the last one shown.
    if (const TracePtr trace = m_list->trace_at(row))
        m_trace_view->setHtml(render_trace(trace.get()));
}

void DebugWindow::copy_trace_json()
{
    const TracePtr trace = m_list->current_trace();
    if (!trace)
        return;
    QGuiApplication::clipboard()->setText(QString::fromUtf8(metadata::trace_to_json(*trace)));
}

void DebugWindow::probe()
{
    if (!m_resolver)
        return;
    // A title of blanks alone counts as empty, whereas an empty artist is passed on as it is.
    const QString title = m_title->text().trimmed();
    if (title.isEmpty())
        return;
    RawTrack raw;
    raw.title = title;
    raw.artist = m_artist->text().trimmed();
    try {
        // If the resolver throws, the assignment never happens, so m_probe and the view both keep
        // the previous result and still agree. The exception is caught here because it must not
        // travel through Qt's event loop.
        m_probe = m_resolver->probe(raw).second;
    } catch (const std::exception& e) {
        qCWarning(lcDebugConsole) << "probe failed:" << e.what();
        return;
    }
    m_probe_view->setHtml(render_trace(m_probe.get()));
}

// For example, a listener starting while the Probe tab is open only sets the flag. Moving to
// Lookup comes back here and still draws nothing; moving to Status draws the page and clears the
// flag.
void DebugWindow::status_changed()
{
    m_status_stale = true;
    // The view's parent is the tab page, because the page's layout reparented it. Wrapping the
    // view in another widget would make this comparison fail, and the page would then be drawn
    // only by the Refresh button.
    if (isVisible() && m_tabs->currentWidget() == m_status->parentWidget())
        refresh_status();
}

// The button calls this directly, so it redraws whether or not the page is stale.
void DebugWindow::refresh_status()
{
    m_status_stale = false;
    if (!m_resolver) {
        m_status->setHtml(render_trace(nullptr));
        return;
    }
    // Gathered afresh on each call, so nothing is carried over from an earlier refresh. The config
    // goes in as a pointer to the caller's object, not as a copy.
    StatusInfo info;
    info.db_path = m_config.db_path();
    info.record_count = m_resolver->record_count();
    for (const auto& [genre, count] : m_resolver->genre_counts())
        info.genre_counts.emplace_back(genre, count);
    info.config = &m_config;
    for (const auto& [name, listener] : m_listeners)
        info.listeners.emplace_back(name, listener);
    info.active = m_config.listeners.active;
    info.tanda = m_tanda;
    info.userdata = m_resolver->userdata();
    info.learned = m_resolver->learned_db();
    info.version = QString::fromUtf8(VERSION);
    info.build = QString::fromUtf8(BUILD);
    m_status->setHtml(render_status(info));
}

// Qt already counts the window as visible when this event arrives, so the visibility test in
// status_changed passes and the page is drawn at once if its tab is in front.
void DebugWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Shown again after a while: the stores may have grown without any signal saying so.
    status_changed();
}

} // namespace soravel::gui
