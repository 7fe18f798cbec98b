#include "soravel/gui/display/display_canvas.h"

#include "metadata/numeric.h"
#include "soravel/app_bus.h"
#include "soravel/gui/display/pane_geometry.h"
#include "soravel/gui/display/views/artwork_view.h"
#include "soravel/gui/display/views/carousel_view.h"
#include "soravel/gui/display/views/clock_view.h"
#include "soravel/gui/display/views/track_view.h"
#include "soravel/gui/fonts.h"
#include "soravel/gui/shown_text.h"
#include "soravel/i18n.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPalette>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>
#include <limits>

namespace soravel::gui {

namespace {

// A pane's rectangle on a W × H canvas: every edge truncated, never rounded.
QRect pane_rect(const PaneLayout& pane, int width, int height)
{
    return QRect(static_cast<int>(pane.x * width), static_cast<int>(pane.y * height),
                 static_cast<int>(pane.w * width), static_cast<int>(pane.h * height));
}

} // namespace

void paint_black(QWidget* widget, const QString& object_name)
{
    // The style sheet is scoped to the widget's own name: an unscoped rule would cascade into the
    // panes and take away the transparency they rely on.
    widget->setObjectName(object_name);
    widget->setStyleSheet(u'#' + object_name + u" { background-color: #000000; }");
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, Qt::black);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

DisplayCanvas::DisplayCanvas(AppBus& bus, const Config& config, QWidget* parent, bool interactive)
    : QWidget(parent), m_bus(bus), m_config(config), m_interactive(interactive)
{
    paint_black(this, QStringLiteral("display_canvas"));
    setMouseTracking(true);

    m_clock = new ClockView(this);
    m_carousel = new CarouselView(bus, this);
    m_track = new TrackView(bus, this);
    m_dj_name = new DjNameView(bus, this);
    m_artwork = new ArtworkView(bus, this);
    // Stacking order, bottom first. Small panes are picked up first where they lie on top of the
    // large ones.
    m_panes = {{
        {"carousel", m_carousel, &LayoutConfig::carousel, 3},
        {"track", m_track, &LayoutConfig::track, 4},
        {"artwork", m_artwork, &LayoutConfig::artwork, 2},
        {"dj_name", m_dj_name, &LayoutConfig::dj_name, 1},
        {"clock", m_clock, &LayoutConfig::clock, 0},
    }};
    for (const Pane& pane : m_panes)
        pane.widget->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_layout = config.layout;

    // The zoom and the Config must be in place before the track pane draws anything, since both
    // decide its fonts and texts.
    m_track->set_zoom(config.display.track_zoom);
    m_track->set_config(&config);
    m_artwork->set_config(&config);

    m_showing_welcome = true;
    connect(&bus, &AppBus::track_resolved, this, [this] { m_showing_welcome = false; });

    m_dj_name->set_name(config.dj_name);
    m_carousel->set_closing_message(config.tanda.closing_message);
    m_track->set_welcome_content(config.venue, config.milonga_name, config.dj_name,
                                 config.show_credits);

    // After the welcome, so that a window opened mid-evening starts from what is playing.
    m_carousel->prime(bus);
    m_track->prime(bus);
    m_artwork->prime(bus);
    if (bus.last_track() || bus.last_tanda())
        m_showing_welcome = false;

    m_blackout = new QWidget(this);
    m_blackout->setAttribute(Qt::WA_StyledBackground);
    paint_black(m_blackout, QStringLiteral("blackout_layer"));
    m_blackout->hide();

    m_message = new QWidget(this);
    m_message->setObjectName(QStringLiteral("message_overlay"));
    m_message->setAttribute(Qt::WA_StyledBackground);
    set_msg_transparency(config.display.msg_transparency);
    m_message_label = new QLabel(m_message);
    m_message_label->setWordWrap(true);
    m_message_label->setAlignment(Qt::AlignCenter);
    // Whatever a sender typed is shown as typed, never read as markup (an "<img src=…>" would
    // otherwise load a local file onto the dancers' screen).
    m_message_label->setTextFormat(Qt::PlainText);
    m_message_label->setStyleSheet(
        QStringLiteral("color: #ffffff; background-color: transparent;"));
    // Presses go to the overlay itself, which dismisses the message.
    m_message_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_message->installEventFilter(this);
    m_message->hide();

    m_message_timer.setSingleShot(true);
    connect(&m_message_timer, &QTimer::timeout, this, &DisplayCanvas::hide_message);

    m_welcome_override.clear();
    connect(&bus, &AppBus::display_blackout, this, &DisplayCanvas::on_blackout);
    connect(&bus, &AppBus::display_message, this, &DisplayCanvas::on_message);
    connect(&bus, &AppBus::display_cleared, this, [this] {
        m_welcome_override.clear();
        clear_to_idle();
    });
    connect(&bus, &AppBus::display_welcome, this, [this](const QString& text) {
        m_welcome_override = text;
        clear_to_idle();
    });
    connect(&bus, &AppBus::display_show_current, this, [this] { show_current(m_bus); });
    m_drag_pane = nullptr;

    place_panes();
    restack();
}

const DisplayCanvas::Pane* DisplayCanvas::find_pane(const QString& name) const
{
    for (const Pane& pane : m_panes) {
        if (name == QLatin1String(pane.name))
            return &pane;
    }
    return nullptr;
}

const DisplayCanvas::Pane* DisplayCanvas::find_pane(const QWidget* widget) const
{
    for (const Pane& pane : m_panes) {
        if (pane.widget == widget)
            return &pane;
    }
    return nullptr;
}

void DisplayCanvas::apply_layout(const LayoutConfig& layout)
{
    m_layout = layout;
    place_panes();
}

void DisplayCanvas::place_panes()
{
    const int w = width();
    const int h = height();
    if (w <= 0 || h <= 0)
        return;
    for (const Pane& pane : m_panes) {
        const PaneLayout& layout = m_layout.*pane.layout;
        pane.widget->setVisible(layout.visible);
        if (!layout.visible)
            continue;
        QRect rect = pane_rect(layout, w, h);
        if (pane.widget == m_clock) {
            // The face is round: a square keeps it from being drawn into a corner of a wide pane.
            const int side = std::max(static_cast<int>(min_clock_side(w, h)),
                                      std::min(rect.width(), rect.height()));
            rect.setSize(QSize(side, side));
        }
        pane.widget->setGeometry(rect);
    }
    // The clock lies over the strip's end in the default layout: the strip uses the width beside.
    m_carousel->set_strip_margins(
        m_layout.clock.visible && m_layout.carousel.visible
            ? strip_margins_beside(m_carousel->geometry(), m_clock->geometry())
            : QMargins());
    // The overlay covers the track pane's place, which may just have moved.
    if (!m_message->isHidden())
        position_message();
    restack();
}

void DisplayCanvas::restack()
{
    // Raising each in turn, bottom first, leaves them in exactly this order on top of everything
    // else. Hidden layers keep their slot so showing one needs no further ordering.
    for (int i = 0; i < int(m_panes.size()); ++i) {
        if (i == PANES_BELOW_MESSAGE && m_message)
            m_message->raise();
        m_panes[std::size_t(i)].widget->raise();
    }
    if (m_blackout)
        m_blackout->raise();
}

QList<QWidget*> DisplayCanvas::stacking_order() const
{
    QList<QWidget*> layers{m_message, m_blackout};
    for (const Pane& pane : m_panes)
        layers.append(pane.widget);
    QList<QWidget*> order;
    for (QObject* child : children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget && layers.contains(widget))
            order.append(widget);
    }
    return order;
}

void DisplayCanvas::position_message()
{
    const QRect rect = pane_rect(m_layout.track, width(), height());
    m_message->setGeometry(rect);
    const int margin = std::max(8, metadata::round_half_even_int(rect.height() * 0.05));
    m_message_label->setGeometry(margin, margin, std::max(0, rect.width() - 2 * margin),
                                 std::max(0, rect.height() - 2 * margin));
    m_message_label->setFont(display_font(
        std::max(14, metadata::round_half_even_int(rect.height() * 0.08)), false, true));
}

void DisplayCanvas::on_blackout(bool active)
{
    if (active) {
        m_blackout->setGeometry(rect());
        m_blackout->show();
    } else {
        m_blackout->hide();
    }
    restack();
}

void DisplayCanvas::on_message(const QString& text, int seconds)
{
    if (text.isEmpty()) {
        hide_message();
        return;
    }
    m_message_timer.stop();
    m_message_label->setText(shown_text(text));
    position_message();
    m_message->show();
    restack();
    if (seconds > 0) {
        // Capped rather than multiplied in int: an overflow would wrap to a negative interval,
        // which the timer refuses, and the message would never go away.
        const qint64 ms = static_cast<qint64>(seconds) * 1000;
        m_message_timer.start(
            static_cast<int>(std::min<qint64>(ms, std::numeric_limits<int>::max())));
    }
}

void DisplayCanvas::hide_message()
{
    m_message_timer.stop();
    m_message->hide();
    restack();
}

void DisplayCanvas::refresh_welcome(const QString& venue, const QString& milonga_name,
                                    const QString& dj_name)
{
    // A custom text or live content on screen is not ours to overwrite.
    if (!m_showing_welcome || !m_welcome_override.isEmpty())
        return;
    m_track->set_welcome_content(venue, milonga_name, dj_name, m_config.show_credits);
}

void DisplayCanvas::show_track(const ResolvedTrack& resolved)
{
    m_showing_welcome = false;
    m_track->update_track(resolved);
}

void DisplayCanvas::show_current(const AppBus& bus)
{
    m_welcome_override.clear();
    m_carousel->prime(bus);
    m_track->prime(bus);
    m_artwork->prime(bus);
    if (bus.last_track())
        m_showing_welcome = false;
}

void DisplayCanvas::clear_to_idle()
{
    m_showing_welcome = true;
    if (!m_welcome_override.isEmpty())
        m_track->set_welcome_text(m_welcome_override, m_config.show_credits);
    else
        m_track->set_welcome_content(m_config.venue, m_config.milonga_name, m_config.dj_name,
                                     m_config.show_credits);
    m_carousel->update_state(std::nullopt);
}

void DisplayCanvas::set_track_zoom(int pct)
{
    m_track->set_zoom(pct);
}

void DisplayCanvas::set_bg_opacity(int pct)
{
    m_artwork->set_opacity(pct);
}

void DisplayCanvas::reload_artwork()
{
    m_artwork->reset_cache();
    // The welcome screen took the picture away: new preferences must not bring the last
    // orchestra back onto it. A picture still shown (under a custom welcome) is refreshed.
    if (m_showing_welcome && !m_artwork->has_image())
        return;
    m_artwork->prime(m_bus);
}

void DisplayCanvas::set_msg_transparency(int pct)
{
    const int p = std::clamp(pct, 0, 100);
    m_message_alpha = metadata::round_half_even_int(255.0 * (100 - p) / 100.0);
    m_message->setStyleSheet(
        QStringLiteral("#message_overlay { background-color: rgba(0, 0, 0, %1); }")
            .arg(m_message_alpha));
}

QImage DisplayCanvas::grab_pane_pixmap(const QString& name)
{
    const Pane* pane = find_pane(name);
    Q_ASSERT_X(pane, "DisplayCanvas::grab_pane_pixmap", "unknown pane name");
    if (!pane || pane->widget->isHidden())
        return {};
    // Only what the pane paints: grab() would lay the widget palette's grey under a transparent
    // pane (the artwork without a picture), which the dancers never see on the black canvas.
    QImage image(pane->widget->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    pane->widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

void DisplayCanvas::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_blackout->setGeometry(rect());
    place_panes();
}

QWidget* DisplayCanvas::pane_at(const QPoint& p) const
{
    const Pane* picked = nullptr;
    for (const Pane& pane : m_panes) {
        if (!pane.widget->isHidden() && pane.widget->geometry().contains(p) &&
            (!picked || pane.pick_rank < picked->pick_rank))
            picked = &pane;
    }
    return picked ? picked->widget : nullptr;
}

void DisplayCanvas::mousePressEvent(QMouseEvent* event)
{
    if (!m_interactive) {
        event->ignore();
        return;
    }
    const QPoint p = event->position().toPoint();
    m_drag_pane = pane_at(p);
    if (m_drag_pane) {
        m_drag_offset = p - m_drag_pane->pos();
        setCursor(Qt::SizeAllCursor);
    }
    event->accept();
}

void DisplayCanvas::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_interactive) {
        event->ignore();
        return;
    }
    const QPoint p = event->position().toPoint();
    if (!m_drag_pane) {
        setCursor(pane_at(p) ? Qt::SizeAllCursor : Qt::ArrowCursor);
        event->accept();
        return;
    }
    const QPoint top_left = p - m_drag_offset;
    // std::max last: a pane larger than the canvas sticks to the top-left edge.
    const int x = std::max(0, std::min(top_left.x(), width() - m_drag_pane->width()));
    const int y = std::max(0, std::min(top_left.y(), height() - m_drag_pane->height()));
    m_drag_pane->move(x, y);
    event->accept();
}

void DisplayCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_interactive) {
        event->ignore();
        return;
    }
    if (m_drag_pane) {
        QWidget* pane = m_drag_pane;
        m_drag_pane = nullptr;
        if (const Pane* dragged = find_pane(pane); dragged && width() > 0 && height() > 0) {
            PaneLayout& layout = m_layout.*dragged->layout;
            layout.x = static_cast<double>(pane->x()) / width();
            layout.y = static_cast<double>(pane->y()) / height();
        }
        // A copy: a receiver may well apply the layout straight back to this canvas.
        const LayoutConfig changed = m_layout;
        Q_EMIT layout_changed(changed);
    }
    unsetCursor();
    event->accept();
}

bool DisplayCanvas::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_message && event->type() == QEvent::MouseButtonPress) {
        hide_message();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace soravel::gui
