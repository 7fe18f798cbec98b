#include "soravel/gui/display/display_window.h"

#include "soravel/gui/display/display_canvas.h"
#include "soravel/gui/fonts.h"
#include "soravel/i18n.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QHideEvent>
#include <QLabel>
#include <QResizeEvent>
#include <QScreen>
#include <QShowEvent>

#include <algorithm>

namespace soravel::gui {

DisplayWindow::DisplayWindow(AppBus& bus, const Config& config, QWidget* parent,
                             std::optional<bool> topmost, bool interactive)
    : QWidget(parent)
{
    m_always_on_top = topmost.value_or(config.display.always_on_top);
    m_base_flags = Qt::Window;
    if (m_always_on_top)
        m_base_flags |= Qt::WindowStaysOnTopHint;
    setWindowFlags(m_base_flags);
    // The dancers' screen must never steal the keyboard from the Control window.
    if (m_always_on_top)
        setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(soravel::tr(QStringLiteral("Soravel — Now Playing")));
    paint_black(this, QStringLiteral("display_window"));
    resize(config.display.width, config.display.height);
    move(config.display.x, config.display.y);

    m_canvas = new DisplayCanvas(bus, config, this, interactive);
    m_canvas->setGeometry(rect());

    m_banner = new QLabel(this);
    m_banner->setWordWrap(true);
    m_banner->setAlignment(Qt::AlignCenter);
    m_banner->setStyleSheet(
        QStringLiteral("color: #c0392b; background-color: rgba(0, 0, 0, 204);"));
    QFont font(DISPLAY_FAMILY);
    font.setBold(true);
    m_banner->setFont(font);
    m_banner->hide();
}

QRect DisplayWindow::windowed_geometry() const
{
    if (m_fullscreen && m_windowed)
        return *m_windowed;
    return geometry();
}

void DisplayWindow::enter_fullscreen(QScreen* screen)
{
    if (!screen)
        screen = this->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const bool entering = !m_fullscreen;
    if (entering) {
        // A hidden window has no frame worth going back to.
        if (isVisible())
            m_windowed = geometry();
        m_fullscreen = true;
        setWindowFlags(m_base_flags | Qt::FramelessWindowHint);
        // Changing the flags recreates the native window, which forgets the attribute.
        if (m_always_on_top)
            setAttribute(Qt::WA_ShowWithoutActivating);
    }
    if (screen)
        setGeometry(screen->geometry());
    show();
    if (entering)
        Q_EMIT fullscreen_changed(true);
}

void DisplayWindow::exit_fullscreen()
{
    if (!m_fullscreen)
        return;
    m_fullscreen = false;
    set_above_menu_bar(false);
    setWindowFlags(m_base_flags);
    if (m_always_on_top)
        setAttribute(Qt::WA_ShowWithoutActivating);
    if (m_windowed) {
        setGeometry(*m_windowed);
        // Consumed: a later fullscreen entered while hidden must not bring back this old frame.
        m_windowed.reset();
    }
    show();
    Q_EMIT fullscreen_changed(false);
}

void DisplayWindow::keyPressEvent(QKeyEvent* event)
{
    // On a single screen the full-screen display covers the Control window: Escape is the way
    // back to it.
    if (event->key() == Qt::Key_Escape && m_fullscreen) {
        exit_fullscreen();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void DisplayWindow::set_offline(bool offline)
{
    if (!offline) {
        m_banner->hide();
        return;
    }
    m_banner->setText(soravel::tr(QStringLiteral("\"Now Playing\" window hidden")));
    size_banner();
    m_banner->raise();
    m_banner->show();
}

void DisplayWindow::size_banner()
{
    m_banner->setGeometry(rect());
    QFont font = m_banner->font();
    font.setPointSize(std::max(16, std::min(width() / 16, height() / 6)));
    m_banner->setFont(font);
}

void DisplayWindow::apply_layout(const LayoutConfig& layout)
{
    m_canvas->apply_layout(layout);
}

void DisplayWindow::show_track(const ResolvedTrack& resolved)
{
    m_canvas->show_track(resolved);
}

void DisplayWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_canvas->setGeometry(rect());
    if (!m_banner->isHidden())
        size_banner();
}

void DisplayWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_fullscreen)
        set_above_menu_bar(true);
    Q_EMIT visibility_changed(true);
}

void DisplayWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    Q_EMIT visibility_changed(false);
}

void DisplayWindow::closeEvent(QCloseEvent* event)
{
    // The window lives for the whole run; closing it only takes it off the screen.
    hide();
    event->accept();
}

void DisplayWindow::set_above_menu_bar(bool above)
{
    // On macOS a frameless window stays under the menu bar and the Dock unless its native level
    // is raised; that needs Cocoa calls this build does not make. Elsewhere the window manager
    // puts a screen-sized frameless window on top by itself.
    Q_UNUSED(above);
}

} // namespace soravel::gui
