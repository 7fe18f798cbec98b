/*
 * Draws the panes of the display as draggable rectangles on a scaled model and reports the
 * resulting layout. A pane changes its own rectangle and emits dragged(); the editor then gathers
 * the layout from all panes, sends it as a preview and restarts a timer, and commit() later sends
 * it for keeping if it differs from m_committed. Traffic the other way, from update_from_layout()
 * and canvas resizes, emits nothing, which prevents a loop between editor and display. The items
 * stay at the scene origin and only their rectangles move, so item and scene coordinates are the
 * same.
 */
#include "soravel/gui/setup/layout_editor.h"

#include "soravel/gui/display/display_canvas.h"
#include "soravel/i18n.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSceneContextMenuEvent>
#include <QGraphicsSceneMouseEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>

namespace soravel::gui {

namespace {

constexpr double HANDLE_MARGIN = 4.0;
constexpr int CAPTION_SIZE = 9;
constexpr double DRAG_LEVEL = 1.0;
// Lies between the panes at 0 and the black background at -1, so a pane sent behind the others is
// still drawn over the background.
constexpr double BEHIND_LEVEL = -0.5;

// The name is the key that pane_of() and the canvas's thumbnails are looked up by. Tooltip and
// caption are only marked for translation here and are translated when the editor creates its
// items.
struct PaneStyle {
    const char* name;
    QColor tint;
    const char* tooltip;
    const char* caption;
    // Where the caption sits, so that panes sharing one place (track and artwork by default)
    // keep both captions readable.
    Qt::Alignment caption_corner;
};

// Made in the display's stacking order, bottom first, so that where panes overlap the one on top
// is the one the dancers see on top (the clock over the strip, the DJ name over the track).
// The fill is faint so the thumbnail under it stays readable.
const PaneStyle PANE_STYLES[] = {
    {"carousel", QColor(75, 135, 125, 15),
     SORAVEL_TR_NOOP("Carousel — the tanda-cycle strip (current genre centred)"),
     SORAVEL_TR_NOOP("Carousel"),
     Qt::AlignBottom | Qt::AlignRight},
    {"track", QColor(135, 85, 55, 15), SORAVEL_TR_NOOP("Track — title, orchestra, genre, singers and year"),
     SORAVEL_TR_NOOP("Track"),
     Qt::AlignTop | Qt::AlignLeft},
    {"artwork", QColor(120, 90, 140, 15), SORAVEL_TR_NOOP("Artwork — cover art of the current track"),
     SORAVEL_TR_NOOP("Artwork"),
     Qt::AlignTop | Qt::AlignRight},
    {"dj_name", QColor(85, 115, 85, 15), SORAVEL_TR_NOOP("DJ name"), SORAVEL_TR_NOOP("DJ name"), Qt::AlignBottom | Qt::AlignLeft},
    {"clock", QColor(160, 120, 55, 15), SORAVEL_TR_NOOP("Clock — analog clock face"),
     SORAVEL_TR_NOOP("Clock"),
     Qt::AlignBottom | Qt::AlignHCenter},
};

// Callers dereference the result unchecked, so each name in PANE_STYLES needs a branch here; null
// is left for unknown names.
PaneLayout* pane_of(LayoutConfig& layout, const QString& name)
{
    if (name == u"clock")
        return &layout.clock;
    if (name == u"carousel")
        return &layout.carousel;
    if (name == u"track")
        return &layout.track;
    if (name == u"dj_name")
        return &layout.dj_name;
    if (name == u"artwork")
        return &layout.artwork;
    return nullptr;
}

const PaneLayout& pane_in(const LayoutConfig& layout, const QString& name)
{
    // The const_cast lets both functions share one lookup; nothing is written, and the result is
    // const again.
    return *pane_of(const_cast<LayoutConfig&>(layout), name);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// PaneItem

PaneItem::PaneItem(const QString& name, const QColor& tint, const QSizeF& scene,
                   QGraphicsItem* parent)
    : QGraphicsObject(parent), m_name(name), m_tint(tint), m_scene(scene),
      m_rect(QPointF(0, 0), scene)
{
    setFlag(QGraphicsItem::ItemIsSelectable);
    setAcceptHoverEvents(true);
}

void PaneItem::set_scene_size(const QSizeF& scene)
{
    // The layout has to be read while m_scene is still the old size, because a moved pane's
    // fractions are worked out from m_rect and m_scene together. Swapping the scene first would
    // measure the old rectangle against the new size.
    const PaneLayout pane = to_pane_layout();
    m_scene = scene;
    set_layout(pane);
}

void PaneItem::set_rect(const QRectF& rect)
{
    if (rect == m_rect)
        return;
    // Qt requires this call before anything boundingRect() depends on changes, or the scene's
    // index and the repainted area go wrong.
    prepareGeometryChange();
    m_rect = rect;
    // The stored fractions no longer describe the rectangle, so to_pane_layout() computes them
    // from here on.
    m_pane.reset();
    update();
}

void PaneItem::set_layout(const PaneLayout& pane)
{
    // This must come before m_pane is assigned, since set_rect() clears m_pane when the rectangle
    // changes.
    set_rect(rect_from_pane(pane, m_scene, is_clock()));
    // Kept as given until the user moves the pane: a round trip through scene units would
    // change the fractions in their last digits, and an untouched layout would look edited.
    m_pane = pane;
    m_visible = pane.visible;
    update();
}

PaneLayout PaneItem::to_pane_layout() const
{
    // Visibility is laid over the stored pane, because toggling it changes only m_visible and
    // leaves the exact fractions in m_pane untouched.
    PaneLayout pane = m_pane ? *m_pane : pane_from_rect(m_rect, m_scene, is_clock(), m_visible);
    pane.visible = m_visible;
    return pane;
}

void PaneItem::set_thumbnail(const QImage& image)
{
    m_thumbnail = image;
    update();
}

void PaneItem::set_caption(const QString& caption, Qt::Alignment corner)
{
    m_caption = caption;
    m_caption_corner = corner;
    update();
}

// Changes the flag silently; toggle_visible_on_display() adds the signal that makes it count as a
// user edit.
void PaneItem::set_visible_on_display(bool visible)
{
    m_visible = visible;
    update();
}

void PaneItem::toggle_visible_on_display()
{
    set_visible_on_display(!m_visible);
    Q_EMIT dragged();
}

QRectF PaneItem::boundingRect() const
{
    // The outline is 1.5 wide and centred on the edge, so it reaches 0.75 beyond the rectangle.
    // Painting outside the bounding rectangle would leave traces behind a moving pane.
    return m_rect.adjusted(-HANDLE_MARGIN, -HANDLE_MARGIN, HANDLE_MARGIN, HANDLE_MARGIN);
}

QPainterPath PaneItem::shape() const
{
    QPainterPath path;
    path.addRect(m_rect);
    return path;
}

void PaneItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* /*option*/,
                     QWidget* /*widget*/)
{
    if (!m_thumbnail.isNull()) {
        // Save and restore confine the 0.3 opacity to the thumbnail, so outline, caption and
        // handles keep their full strength.
        painter->save();
        painter->setOpacity(0.3);
        painter->drawImage(m_rect, m_thumbnail);
        painter->restore();
    }
    QColor outline = m_tint;
    outline.setAlpha(220);
    painter->setPen(QPen(outline, 1.5));
    painter->setBrush(m_tint);
    painter->drawRect(m_rect);
    if (!m_visible) {
        // A hidden pane is only darkened and given a dashed inner border; it stays in the model,
        // where it can still be moved or shown again.
        painter->fillRect(m_rect, QColor(40, 32, 22, 160));
        QPen dashed(QColor(100, 80, 50), 1.5, Qt::DashLine);
        painter->setPen(dashed);
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(m_rect.adjusted(2, 2, -2, -2));
    }
    if (!m_caption.isEmpty()) {
        // Small and inside the corner handles; left out where the pane is too small for it.
        QFont font = painter->font();
        font.setPixelSize(CAPTION_SIZE);
        painter->setFont(font);
        const QString text =
            m_visible ? m_caption
                      : m_caption + QStringLiteral(" · ") + soravel::tr(QStringLiteral("hidden"));
        const QRectF room = m_rect.adjusted(CORNER_SIZE + 2, 1, -CORNER_SIZE - 2, -1);
        const QFontMetricsF metrics(font);
        if (metrics.horizontalAdvance(text) <= room.width() && metrics.height() <= room.height()) {
            QColor ink = m_tint;
            ink.setAlpha(255);
            painter->setPen(m_visible ? ink.lighter(170) : QColor(150, 125, 85));
            painter->drawText(room, int(m_caption_corner), text);
        }
    }
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(200, 170, 110, 200));
    // The points are the top-left corners of the handle squares, each shifted inwards by
    // CORNER_SIZE where needed so that the squares lie inside the rectangle.
    for (const QPointF& corner :
         {m_rect.topLeft(), QPointF(m_rect.right() - CORNER_SIZE, m_rect.top()),
          QPointF(m_rect.left(), m_rect.bottom() - CORNER_SIZE),
          m_rect.bottomRight() - QPointF(CORNER_SIZE, CORNER_SIZE)})
        painter->drawRect(QRectF(corner, QSizeF(CORNER_SIZE, CORNER_SIZE)));
}

// The result includes this pane itself, so callers first reset every level to 0 and then set their
// own. Items that are not graphics objects, such as the background, drop out through the null
// cast.
QList<PaneItem*> PaneItem::siblings() const
{
    QList<PaneItem*> items;
    if (!scene())
        return items;
    for (QGraphicsItem* item : scene()->items())
        if (auto* pane = qobject_cast<PaneItem*>(item->toGraphicsObject()))
            items.append(pane);
    return items;
}

void PaneItem::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        // An ignored press is offered to the item beneath, and this pane does not become the
        // receiver of the moves that follow.
        event->ignore();
        return;
    }
    // The pressed pane comes to the front, also out from behind after a double click.
    m_mode = drag_mode_at(m_rect, event->pos());
    if (m_mode == PaneDragMode::None) {
        event->ignore();
        return;
    }
    for (PaneItem* pane : siblings())
        pane->setZValue(0);
    setZValue(DRAG_LEVEL);
    m_press = event->pos();
    // The starting rectangle is kept for the whole drag as the base of each step.
    m_press_rect = m_rect;
    event->accept();
}

void PaneItem::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    if (m_mode == PaneDragMode::None)
        return;
    // The offset is measured from the press, not from the previous move, so steps do not add up: a
    // pointer 60 units away and then 30 gives offsets of 60 and 30 from the same starting
    // rectangle.
    const QRectF next =
        dragged_rect(m_mode, m_press_rect, event->pos() - m_press, m_scene, is_clock());
    if (next == m_rect)
        return;
    set_rect(next);
    Q_EMIT dragged();
}

void PaneItem::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    // Besides ending the drag this unblocks refresh_thumbnails(), which does nothing while a pane
    // has a drag mode.
    m_mode = PaneDragMode::None;
    event->accept();
}

void PaneItem::mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event)
{
    // Behind the others, so a pane lying beneath can be grabbed; the next press restores.
    for (PaneItem* pane : siblings())
        pane->setZValue(0);
    setZValue(BEHIND_LEVEL);
    // The base class would treat a double click as another press. Here no drag mode is set, so
    // moving the mouse with the button still down leaves the pane in place.
    event->accept();
}

void PaneItem::contextMenuEvent(QGraphicsSceneContextMenuEvent* event)
{
    QMenu menu;
    menu.addAction(m_visible ? soravel::tr(QStringLiteral("Hide from display"))
                             : soravel::tr(QStringLiteral("Show on display")),
                   this, &PaneItem::toggle_visible_on_display);
    menu.exec(event->screenPos());
    event->accept();
}

// ---------------------------------------------------------------------------------------------
// LayoutEditor

LayoutEditor::LayoutEditor(DisplayCanvas* canvas, QWidget* parent)
    : QGraphicsView(parent), m_canvas(canvas)
{
    // The canvas fills its window, whose size is known before a hidden canvas gets its own.
    const QSize display = canvas ? canvas->window()->size() : QSize();
    m_scene_size = scene_size_for(display.width(), display.height());
    auto* model = new QGraphicsScene(this);
    model->setSceneRect(QRectF(QPointF(0, 0), m_scene_size));
    setScene(model);
    setRenderHint(QPainter::Antialiasing);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setStyleSheet(QStringLiteral("background: #000;"));

    m_background = model->addRect(QRectF(QPointF(0, 0), m_scene_size), QPen(QColor(60, 60, 60), 1),
                                  QBrush(Qt::black));
    m_background->setZValue(-1);

    // This is the baseline commit() compares with, so opening the editor without changing anything
    // reports nothing.
    m_committed = canvas ? canvas->current_layout() : LayoutConfig{};
    for (const PaneStyle& style : PANE_STYLES) {
        const QString name = QString::fromLatin1(style.name);
        auto* item = new PaneItem(name, style.tint, m_scene_size);
        item->setToolTip(soravel::tr(QString::fromUtf8(style.tooltip)));
        item->set_caption(soravel::tr(QString::fromUtf8(style.caption)), style.caption_corner);
        item->set_layout(pane_in(m_committed, name));
        // The scene takes ownership of the item; m_items only refers to it. Items of equal level
        // are stacked in the order they are added.
        model->addItem(item);
        connect(item, &PaneItem::dragged, this, &LayoutEditor::on_item_dragged);
        m_items.append(item);
    }

    // Each edit restarts this timer, so a run of edits less than 400 ms apart ends in a single
    // commit.
    m_commit_timer.setSingleShot(true);
    m_commit_timer.setInterval(COMMIT_DELAY_MS);
    connect(&m_commit_timer, &QTimer::timeout, this, [this] {
        // A drag still under way is committed by its release.
        if (QGuiApplication::mouseButtons() != Qt::NoButton) {
            m_commit_timer.start();
            return;
        }
        commit();
    });
    m_thumbnail_timer.setInterval(THUMBNAIL_INTERVAL_MS);
    connect(&m_thumbnail_timer, &QTimer::timeout, this, &LayoutEditor::refresh_thumbnails);
    m_thumbnail_timer.start();

    // The filter watches for resizes of the canvas, which change the shape of the model.
    if (canvas)
        canvas->installEventFilter(this);
}

PaneItem* LayoutEditor::item(const QString& name) const
{
    for (PaneItem* pane : m_items)
        if (pane->name() == name)
            return pane;
    return nullptr;
}

LayoutConfig LayoutEditor::layout() const
{
    LayoutConfig layout;
    // Overwrites the default of each pane in turn. A pane that has not been moved returns exactly
    // the values it was given, which the comparison in commit() relies on.
    for (const PaneItem* pane : m_items)
        *pane_of(layout, pane->name()) = pane->to_pane_layout();
    return layout;
}

void LayoutEditor::set_display_size(const QSize& size)
{
    const QSizeF scene = scene_size_for(size.width(), size.height());
    if (scene == m_scene_size)
        return;
    // Background, scene rectangle and panes must all take the new size before the view is fitted
    // again. The panes keep their fractions and get new rectangles from them.
    m_scene_size = scene;
    this->scene()->setSceneRect(QRectF(QPointF(0, 0), m_scene_size));
    m_background->setRect(QRectF(QPointF(0, 0), m_scene_size));
    for (PaneItem* pane : m_items)
        pane->set_scene_size(m_scene_size);
    fitInView(this->scene()->sceneRect(), Qt::KeepAspectRatio);
}

void LayoutEditor::update_from_layout(const LayoutConfig& layout)
{
    for (PaneItem* pane : m_items)
        pane->set_layout(pane_in(layout, pane->name()));
    // Taking the layout as committed and stopping the timer drops a pending commit, so a change
    // that came from elsewhere is not sent back as an edit made here.
    m_committed = layout;
    m_commit_timer.stop();
}

void LayoutEditor::refresh_thumbnails()
{
    // The pointer becomes null by itself when the canvas is destroyed; the timer then goes on
    // running without effect.
    if (!m_canvas)
        return;
    // Grabbing renders the live panes: never in the middle of a drag.
    for (const PaneItem* pane : m_items)
        if (pane->drag_mode() != PaneDragMode::None)
            return;
    for (PaneItem* pane : m_items)
        pane->set_thumbnail(m_canvas->grab_pane_pixmap(pane->name()));
}

void LayoutEditor::on_item_dragged()
{
    Q_EMIT layout_previewed(layout());
    // Edits that end without a release here (the context menu) are kept after a quiet spell.
    m_commit_timer.start();
}

void LayoutEditor::commit()
{
    // A release commits at once, and the timer started by the last drag step must not follow with
    // a second attempt.
    m_commit_timer.stop();
    const LayoutConfig current = layout();
    if (current == m_committed)
        return;
    // Updated before the signal, so a slot that leads back into commit() finds nothing new to
    // send.
    m_committed = current;
    Q_EMIT layout_committed(current);
}

void LayoutEditor::resizeEvent(QResizeEvent* event)
{
    QGraphicsView::resizeEvent(event);
    fitInView(scene()->sceneRect(), Qt::KeepAspectRatio);
}

void LayoutEditor::mouseReleaseEvent(QMouseEvent* event)
{
    // The base class delivers the release to the pane first, which ends its drag mode. Called
    // earlier, refresh_thumbnails() would still see a drag and return without grabbing.
    QGraphicsView::mouseReleaseEvent(event);
    commit();
    refresh_thumbnails();
}

bool LayoutEditor::eventFilter(QObject* watched, QEvent* event)
{
    // A canvas with no width or height has no usable aspect, so such a resize leaves the model as
    // it was.
    if (watched == m_canvas && event->type() == QEvent::Resize && m_canvas->width() > 0 &&
        m_canvas->height() > 0)
        set_display_size(m_canvas->size());
    // The event is only observed, and the canvas still handles its own resize.
    return QGraphicsView::eventFilter(watched, event);
}

} // namespace soravel::gui
