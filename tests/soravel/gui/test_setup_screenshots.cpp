// Renders the cycle table and the layout editor, on the Control window's theme, into PNG files a
// reviewer can look at (scripts/screenshots.sh).
#include "soravel/app_bus.h"
#include "soravel/config.h"
#include "soravel/gui/control/stylesheet.h"
#include "soravel/gui/display/display_canvas.h"
#include "soravel/gui/display/views/clock_view.h"
#include "soravel/gui/setup/cycle_table.h"
#include "soravel/gui/setup/layout_editor.h"

#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "screenshots.h"

namespace soravel::gui {
namespace {

// Every part of a widget lies inside it and has the room its content asks for.
void expect_uncut(const QWidget* part, const QWidget* frame)
{
    // The same checks run for several parts, so the class name tells a failed button from a failed
    // label.
    SCOPED_TRACE(part->metaObject()->className());
    // mapTo() needs the frame to be an ancestor of the part. It moves the part's top left corner
    // into the frame's coordinates, where the frame's own rectangle starts at 0,0. A part that
    // exactly fills the frame still counts as inside.
    const QRect inside = QRect(part->mapTo(frame, QPoint(0, 0)), part->size());
    EXPECT_TRUE(frame->rect().contains(inside))
        << inside.x() << "," << inside.y() << " " << inside.width() << "x" << inside.height()
        << " in " << frame->width() << "x" << frame->height();
    // A layout short of space can leave a widget inside its frame and still cut its text. A widget
    // without a hint reports -1 and passes.
    EXPECT_GE(part->width(), part->minimumSizeHint().width());
    EXPECT_GE(part->height(), part->minimumSizeHint().height());
}

TEST(SetupScreenshots, CycleTableOnTheTheme)
{
    QWidget frame;
    frame.setStyleSheet(STYLESHEET);
    auto* group = new QGroupBox(QStringLiteral("Tanda Cycle"));
    auto* table = new CycleTable;
    // Paired by index with DEFAULT_CYCLE in the loop below, so this list must be at least as long
    // as the cycle; at() accepts no index past the end.
    const QList<int> maxima{4, 4, 3, 4, 4, 3};
    QList<CycleEntry> rows;
    for (qsizetype i = 0; i < DEFAULT_CYCLE.size(); ++i)
        rows.append({DEFAULT_CYCLE.at(i), maxima.at(i)});
    table->set_rows(rows);
    // Asks for a two-digit maximum next to the one-digit ones, so the check for room also covers a
    // wider number.
    table->append_row(QStringLiteral("Milonga"), 20);
    auto* inner = new QVBoxLayout(group);
    inner->addWidget(table);
    auto* outer = new QVBoxLayout(&frame);
    outer->addWidget(group);
    frame.resize(440, 340);
    frame.show();
    // Sizes and style settle once the window is shown, so the measurements below have to come
    // after this wait.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    // Puts a selected row into the picture; the short wait lets the event loop repaint it before
    // the grab.
    table->selectRow(2);
    QTest::qWait(20);

    for (int row = 0; row < table->rowCount(); ++row) {
        SCOPED_TRACE(row);
        MaxWidget* stepper = table->max_widget(row);
        ASSERT_TRUE(stepper);
        // The casts give the buttons and the label one common pointer type, which a braced list in
        // a range loop needs.
        for (const QWidget* part : {static_cast<const QWidget*>(stepper->minus_button()),
                                    static_cast<const QWidget*>(stepper->value_label()),
                                    static_cast<const QWidget*>(stepper->plus_button())})
            expect_uncut(part, stepper);
    }
    const QImage image = frame.grab().toImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(screenshot_dir().filePath(QStringLiteral("setup_cycle_table.png"))));
}

TEST(SetupScreenshots, LayoutEditorOverALiveDisplay)
{
    AppBus bus;
    Config config;
    config.dj_name = QStringLiteral("DJ Ejemplo");
    // Declared after the bus and the config it is built from, so it is destroyed before them.
    DisplayCanvas canvas(bus, config);
    // A fixed time keeps the clock pane the same from run to run.
    canvas.clock()->set_fixed_time(QTime(22, 41, 12));
    canvas.resize(1280, 720);
    canvas.show();
    ResolvedTrack track;
    track.title = QStringLiteral("Poema");
    track.orchestra = QStringLiteral("Francisco Canaro");
    track.genre = QStringLiteral("tango");
    track.singers = {QStringLiteral("Roberto Maida")};
    track.year = 1935;
    // Sent once the canvas exists, because a signal reaches just the receivers connected when it
    // is emitted.
    Q_EMIT bus.track_resolved(track);
    TandaState state;
    state.output = {QStringLiteral("Tango"), QStringLiteral("Tango"), QStringLiteral("Milonga"),
                    QStringLiteral("Tango"), QStringLiteral("Tango"), QStringLiteral("Vals"),
                    QStringLiteral("Tango")};
    state.song_count = 2;
    state.max_tracks = 4;
    Q_EMIT bus.tanda_changed(state);

    QWidget frame;
    frame.setStyleSheet(STYLESHEET);
    auto* hint =
        new QLabel(QStringLiteral("Drag panes to move · Drag corners to resize · Right-click to "
                                  "show/hide"));
    hint->setAlignment(Qt::AlignCenter);
    hint->setStyleSheet(QStringLiteral("color: #796f5e; font-size: 10px;"));
    // The frame takes ownership through the layout. As the frame is declared after the canvas, the
    // editor is gone before the canvas it points to.
    auto* editor = new LayoutEditor(&canvas);
    // 560 by 315 has the same 16:9 shape as the 1280 by 720 canvas.
    editor->setMinimumSize(560, 315);
    auto* column = new QVBoxLayout(&frame);
    column->addWidget(hint);
    column->addWidget(editor, 1);
    frame.resize(600, 370);
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    // Called after the track and tanda were sent, so the thumbnails are taken from a canvas with
    // content.
    editor->refresh_thumbnails();
    QTest::qWait(20);

    EXPECT_TRUE(editor->item(QStringLiteral("track"))->has_thumbnail());
    // The whole model is in view.
    const QRect model = editor->mapFromScene(editor->sceneRect()).boundingRect();
    // Mapping from the scene rounds to whole pixels, so the model may reach one pixel beyond the
    // viewport.
    EXPECT_TRUE(editor->viewport()->rect().adjusted(-1, -1, 1, 1).contains(model));
    const QImage image = frame.grab().toImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(screenshot_dir().filePath(QStringLiteral("setup_layout_editor.png"))));
}

} // namespace
} // namespace soravel::gui
