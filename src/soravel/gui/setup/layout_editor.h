#pragma once

#include "soravel/config.h"
#include "soravel/gui/setup/layout_geometry.h"

#include <QColor>
#include <QGraphicsObject>
#include <QGraphicsView>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QTimer>

#include <optional>

class QGraphicsRectItem;

namespace soravel::gui {

class DisplayCanvas;

// One pane of the display on the layout editor's model: a tinted rectangle that is moved by
// dragging, resized by its corners, sent behind by a double click and hidden from or shown on
// the display through its context menu.
class PaneItem : public QGraphicsObject {
    Q_OBJECT
public:
    PaneItem(const QString& name, const QColor& tint, const QSizeF& scene,
             QGraphicsItem* parent = nullptr);

    QString name() const { return m_name; }
    bool is_clock() const { return m_name == u"clock"; }
    QRectF rect() const { return m_rect; }
    bool visible_on_display() const { return m_visible; }
    bool has_thumbnail() const { return !m_thumbnail.isNull(); }

    void set_scene_size(const QSizeF& scene);
    void set_layout(const PaneLayout& pane);
    PaneLayout to_pane_layout() const;
    void set_thumbnail(const QImage& image);
    // The pane's name, written small in one corner of the rectangle.
    void set_caption(const QString& caption, Qt::Alignment corner);
    void set_visible_on_display(bool visible);
    // What the context menu's entry does: flips the flag and reports the change.
    void toggle_visible_on_display();
    PaneDragMode drag_mode() const { return m_mode; }

    QRectF boundingRect() const override;
    // Only the rectangle picks the pane: the handle margin around it belongs to what lies beneath.
    QPainterPath shape() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

Q_SIGNALS:
    // Every change made by the user, at every step of a drag.
    void dragged();

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;
    void contextMenuEvent(QGraphicsSceneContextMenuEvent* event) override;

private:
    void set_rect(const QRectF& rect);
    QList<PaneItem*> siblings() const;

    QString m_name;
    QColor m_tint;
    QSizeF m_scene;
    QRectF m_rect;
    std::optional<PaneLayout> m_pane; // as set, while the user has not moved it
    QImage m_thumbnail;
    QString m_caption;
    Qt::Alignment m_caption_corner = Qt::AlignTop | Qt::AlignLeft;
    bool m_visible = true;
    PaneDragMode m_mode = PaneDragMode::None;
    QPointF m_press;
    QRectF m_press_rect;
};

// The five panes of the display on a small model of its screen. A drag is shown on the display
// live (layout_previewed at every step); the layout to keep is reported once the drag is over
// (layout_committed on release, or after a short quiet spell for edits without a release), so
// the configuration is not written at every mouse movement.
class LayoutEditor : public QGraphicsView {
    Q_OBJECT
public:
    static constexpr int THUMBNAIL_INTERVAL_MS = 2000;
    static constexpr int COMMIT_DELAY_MS = 400;

    // Shows the canvas's current layout, takes its thumbnails from it and follows its aspect.
    explicit LayoutEditor(DisplayCanvas* canvas, QWidget* parent = nullptr);

    // The size of the real display, whose aspect the model takes (the clock stays square there).
    void set_display_size(const QSize& size);
    QSizeF scene_size() const { return m_scene_size; }
    // A layout changed elsewhere (a drag in the display window): shown, not reported.
    void update_from_layout(const LayoutConfig& layout);
    LayoutConfig layout() const;
    PaneItem* item(const QString& name) const;
    void refresh_thumbnails();

Q_SIGNALS:
    void layout_previewed(const soravel::LayoutConfig& layout);
    void layout_committed(const soravel::LayoutConfig& layout);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void on_item_dragged();
    void commit();

    QPointer<DisplayCanvas> m_canvas; // outlives the editor in the application, not in tests
    QSizeF m_scene_size;
    QGraphicsRectItem* m_background = nullptr;
    QList<PaneItem*> m_items;
    LayoutConfig m_committed;
    QTimer m_thumbnail_timer;
    QTimer m_commit_timer;
};

} // namespace soravel::gui
