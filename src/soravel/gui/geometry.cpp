/*
 * Keeps a window's place and a splitter's pane sizes across runs, reading them from the
 * configuration when the widget is set up and writing them back after changes. On restore, a saved
 * rectangle goes through pure arithmetic that picks a screen, limits the size to it and then moves
 * the rectangle inside. On saving, move and resize events restart a timer, so a quick run of them
 * ends in one write, while close, hide and application quit write at once. The configuration is
 * held by reference on both paths, so it must outlive the widgets.
 */
#include "soravel/gui/geometry.h"

#include "metadata/numeric.h"
#include "soravel/gui/display/display_window.h"
#include "soravel/logging_setup.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QSplitter>
#include <QWidget>

#include <algorithm>
#include <exception>

namespace soravel::gui {

namespace {

// Where a window falls back to when the system reports no screen at all.
const QRect NO_SCREEN_AREA(0, 0, 1024, 768);

// Rectangles that merely touch share no pixel and count as 0. The product is taken in 64 bits so
// that large sides can't overflow an int.
qint64 overlap_area(const QRect& a, const QRect& b)
{
    const QRect common = a.intersected(b);
    return common.isEmpty() ? 0 : qint64(common.width()) * common.height();
}

bool overlaps_any(const QRect& rect, const QList<QRect>& available)
{
    return std::any_of(available.begin(), available.end(),
                       [&](const QRect& area) { return overlap_area(rect, area) > 0; });
}

// Tries the screen holding the rectangle's centre, then the one with the largest overlap, then
// falls back to `primary`.
QRect best_screen(const QRect& rect, const QList<QRect>& available, const QRect& primary)
{
    if (available.isEmpty())
        return primary;
    // QRect::center() is the midpoint of the first and last pixel; contains() includes the edges.
    const QPoint centre = rect.center();
    for (const QRect& area : available) {
        if (area.contains(centre))
            return area;
    }
    // Starting at 0 with a strict comparison keeps out screens without overlap; of two equal
    // overlaps the earlier in the list wins.
    qint64 best = 0;
    QRect chosen = primary;
    for (const QRect& area : available) {
        const qint64 overlap = overlap_area(rect, area);
        if (overlap > best) {
            best = overlap;
            chosen = area;
        }
    }
    return chosen;
}

struct ScreenAreas {
    QList<QRect> available;
    QRect primary;
};

ScreenAreas current_screen_areas()
{
    ScreenAreas areas;
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (const QScreen* screen : screens)
        areas.available.append(screen->availableGeometry());
    if (const QScreen* primary = QGuiApplication::primaryScreen())
        areas.primary = primary->availableGeometry();
    else if (!screens.isEmpty())
        areas.primary = screens.first()->availableGeometry();
    else
        areas.primary = NO_SCREEN_AREA;
    return areas;
}

QList<int> as_entry(const QRect& rect)
{
    return {rect.x(), rect.y(), rect.width(), rect.height()};
}

} // namespace

QRect sanitize_geometry(const QRect& saved, const QList<QRect>& available, const QRect& primary,
                        int min_width, int min_height)
{
    const QRect home = best_screen(saved, available, primary);
    // The screen's size is applied last and beats the minimum: a minimum width of 1200 on a screen
    // 1024 wide gives 1024.
    const int width = std::min(std::max(saved.width(), min_width), home.width());
    const int height = std::min(std::max(saved.height(), min_height), home.height());
    const QRect candidate(saved.x(), saved.y(), width, height);

    // With one 1920x1040 screen at the origin, an 800x600 window saved at (3000, 100) overlaps
    // nothing and goes to (560, 220).
    if (available.isEmpty() || !overlaps_any(candidate, available)) {
        // A monitor that was unplugged: bring the window back where the DJ can see it.
        // Halving toward minus infinity, so a window larger than a screen at a negative offset
        // is still placed consistently.
        return {primary.x() + metadata::floor_div(primary.width() - width, 2),
                primary.y() + metadata::floor_div(primary.height() - height, 2), width, height};
    }

    // Limiting the size may have moved the centre, so the screen is chosen again for the final
    // size.
    const QRect target = best_screen(candidate, available, primary);
    // Raise to the left/top edge first, then lower: a window as large as its screen ends at the
    // screen's origin rather than hanging off its far side.
    const int x =
        std::min(std::max(saved.x(), target.left()), target.left() + target.width() - width);
    // The far edge is top() + height() because QRect::bottom() is one pixel less. On a 1920x1040
    // screen, an 800x600 window saved at (1800, 900) ends at (1120, 440).
    const int y =
        std::min(std::max(saved.y(), target.top()), target.top() + target.height() - height);
    return {x, y, width, height};
}

WindowPersister::WindowPersister(QWidget* window, QString key, Config& config, QSize minimum)
    : QObject(window), m_window(window), m_key(std::move(key)), m_config(config)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(DEBOUNCE_MS);
    connect(&m_timer, &QTimer::timeout, this, &WindowPersister::flush);

    const auto entry = m_config.windows.find(m_key);
    // An entry without exactly four numbers is ignored, and the window keeps the geometry it has.
    if (entry != m_config.windows.end() && entry->second.size() == 4) {
        const QList<int>& v = entry->second;
        const QSize min_size = minimum.expandedTo(window->minimumSize());
        const ScreenAreas areas = current_screen_areas();
        m_window->setGeometry(sanitize_geometry(QRect(v[0], v[1], v[2], v[3]), areas.available,
                                                areas.primary, min_size.width(),
                                                min_size.height()));
    }

    // Installed after the restore, so that events setGeometry() sends at once don't start a save.
    m_window->installEventFilter(this);
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &WindowPersister::flush);
}

void WindowPersister::flush()
{
    m_timer.stop();
    try {
        // A full-screen, maximized or minimized window is stored with its normal rectangle;
        // otherwise the next start would take the screen-filling size for the window's own.
        QRect rect;
        if (const auto* display = qobject_cast<const DisplayWindow*>(m_window);
            display && display->is_fullscreen()) {
            rect = display->windowed_geometry();
        } else if (m_window->windowState() &
                   (Qt::WindowFullScreen | Qt::WindowMaximized | Qt::WindowMinimized)) {
            rect = m_window->normalGeometry();
        } else {
            rect = m_window->geometry();
        }
        // An empty rectangle would overwrite a usable entry, so it is dropped.
        if (rect.width() <= 0 || rect.height() <= 0)
            return;
        const QList<int> values = as_entry(rect);
        // Close is usually followed by hide; the second flush finds equal values and doesn't write
        // the file again.
        const auto stored = m_config.windows.find(m_key);
        if (stored != m_config.windows.end() && stored->second == values)
            return;
        m_config.windows[m_key] = values;
        m_config.save();
    } catch (const std::exception& e) {
        // This runs from timers and event handlers, where an exception must not travel through
        // Qt's event loop, so a failed save ends as a warning.
        qCWarning(lcConfig, "Could not save the geometry of window %s: %s", qUtf8Printable(m_key),
                  e.what());
    }
}

bool WindowPersister::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
            // Starting a running timer begins its interval anew, so the save waits for the last
            // event.
            m_timer.start();
            break;
        case QEvent::Close:
        case QEvent::Hide:
            flush();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

WindowPersister* persist_window(QWidget* window, const QString& key, Config& config, QSize minimum)
{
    return new WindowPersister(window, key, config, minimum);
}

void persist_splitter(QSplitter* splitter, const QString& key, Config& config,
                      const QList<int>& defaults)
{
    // The splitter must already have its panes, since a saved list is used only when its length
    // matches their number.
    const auto entry = config.splitters.find(key);
    // A collapsed pane (0) would come back invisible with no obvious handle to drag it out.
    if (entry != config.splitters.end() && entry->second.size() == splitter->count() &&
        !entry->second.contains(0)) {
        splitter->setSizes(entry->second);
    } else if (!defaults.isEmpty()) {
        splitter->setSizes(defaults);
    }

    // The timer is the splitter's child and the splitter is the context of the lambda, so neither
    // can fire after it is gone.
    auto* timer = new QTimer(splitter);
    timer->setSingleShot(true);
    timer->setInterval(WindowPersister::DEBOUNCE_MS);
    QObject::connect(splitter, &QSplitter::splitterMoved, timer, qOverload<>(&QTimer::start));
    QObject::connect(timer, &QTimer::timeout, splitter, [splitter, key, &config] {
        try {
            config.splitters[key] = splitter->sizes();
            config.save();
        } catch (const std::exception& e) {
            qCWarning(lcConfig, "Could not save the panes of %s: %s", qUtf8Printable(key),
                      e.what());
        }
    });
}

} // namespace soravel::gui
