/*
 * Drives a shown TandaTree with synthetic drag, mouse and file-drop events, then checks both the
 * session's stored rows and the items on screen. The helpers build a MIME payload, aim at a
 * fraction of a row's height and send enter, move and drop straight to the viewport, so the tree
 * has reacted by the time they return. TandaTreeDnd shows and loads the tree before it starts
 * counting changed signals; TandaTreeImport puts scratch files and settings in place ahead of
 * that. Imports run on their own thread, which Gate stops at a chosen file so that a test can act
 * at a known moment.
 */
#include "soravel/gui/milongas/drop_zones.h"
#include "soravel/gui/milongas/tanda_tree.h"
#include "soravel/gui/milongas/tree_order.h"
#include "soravel/session/importer.h"

#include "store_fixture.h"
#include "tagged_audio.h"
#include "tanda_tree_fixture.h"
#include "test_files.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollBar>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QUrl>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace soravel::gui {
namespace {

using namespace tree_fixture;

// Upper bound in milliseconds, both for waits on the import and for how long Gate holds its
// thread; a passing run does not wait it out.
constexpr int WAIT_MS = 10000;

// The order of `ids` is the dragged order, which several tests expect to find again after the
// drop. The caller owns the result; as a temporary in a drop() call it lives until that whole
// expression is done.
std::unique_ptr<QMimeData> payload(const char* type, const QList<qint64>& ids)
{
    auto mime = std::make_unique<QMimeData>();
    mime->setData(QLatin1String(type), encode_row_ids(ids));
    return mime;
}

std::unique_ptr<QMimeData> files(const QStringList& paths)
{
    auto mime = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    mime->setUrls(urls);
    return mime;
}

// The pointer over the tree's rows during a drag, as the platform's drag would deliver it.
void drag_over(TandaTree& tree, const QMimeData& mime, QPoint pos)
{
    // The events keep a pointer to `mime`, so it has to outlive them. sendEvent delivers at once,
    // without the event loop, so timers the tree starts here cannot fire until a test waits.
    QDragEnterEvent enter(pos, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree.viewport(), &enter);
    QDragMoveEvent move(pos, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree.viewport(), &move);
}

// A whole drag ending in a drop at `pos`; whether the tree took the drop, and how.
bool drop(TandaTree& tree, const QMimeData& mime, QPoint pos, Qt::DropAction* action = nullptr)
{
    drag_over(tree, mime, pos);
    // Files come from a file manager that would move them as readily as copy them.
    const Qt::DropActions possible =
        mime.hasUrls() ? Qt::CopyAction | Qt::MoveAction : Qt::MoveAction;
    QDropEvent event(QPointF(pos), possible, &mime, Qt::LeftButton, Qt::NoModifier);
    // Proposes a move even for files, so a CopyAction read back afterwards can only be the tree's
    // own choice.
    event.setDropAction(Qt::MoveAction);
    QApplication::sendEvent(tree.viewport(), &event);
    if (action)
        *action = event.dropAction();
    // Qt creates drop events ignored, so true here means that the tree accepted this one.
    return event.isAccepted();
}

// A point on the item's row, `fraction` of the way down from its top pixel line.
QPoint on(const TandaTree& tree, const QTreeWidgetItem* item, double fraction)
{
    // In viewport coordinates, as the events need. The row must be laid out, so a track inside a
    // tanda can be aimed at only while that tanda is expanded. QRect::bottom() is the last pixel
    // line inside the row: for one 20 pixels high from y = 40 it is 59, and 0.5 gives 40 +
    // int(9.5) = 49.
    const QRect rect = tree.visualItemRect(item);
    return {tree.columnViewportPosition(COL_NAME) + 10,
            rect.top() + int(fraction * (rect.bottom() - rect.top()))};
}

// Below every row.
QPoint empty_space(const TandaTree& tree)
{
    return {tree.columnViewportPosition(COL_NAME) + 10, tree.viewport()->height() - 40};
}

// Ids in the order in which the database lists the session's tandas, which is the order the
// reordering tests compare.
QList<qint64> tanda_ids(SessionFile& file)
{
    QList<qint64> ids;
    for (const Tanda& tanda : file.db().tandas(file.session_id()))
        ids << tanda.id;
    return ids;
}

// Picks the tanda's tracks out of the whole session and sorts them with tanda_children_order, so
// the result does not depend on the order the database returns them in. Reads the store, not the
// tree's items.
QStringList titles_in(SessionFile& file, qint64 tanda_id)
{
    std::vector<Track> rows;
    for (const Track& track : file.db().tracks(file.session_id())) {
        if (track.tanda_id == tanda_id)
            rows.push_back(track);
    }
    QStringList titles;
    for (const Track& track : tanda_children_order(std::move(rows)))
        titles << track.title;
    return titles;
}

class TandaTreeDnd : public HookedTreeTest {
protected:
    void SetUp() override
    {
        HookedTreeTest::SetUp();
        make_tree();
        // A fixed height keeps space free below the few fixture rows; empty_space() needs it to
        // miss them.
        tree->resize(800, 600);
        tree->show();
        // Row rectangles are used as drop targets, so the window has to be up before a test asks
        // for them.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(tree.get()));
        load(*tree);
        // Made after load(), so signals from the first loading are not counted and each test
        // starts from zero.
        changed = std::make_unique<QSignalSpy>(tree.get(), &TandaTree::changed);
    }

    // The fixture's Tanda and Track values serve as keys here: the item or record is looked up
    // afresh at each call. Their other fields still hold what they held before a drop, hence
    // stored() for the present ones.
    QTreeWidgetItem* item(const Tanda& tanda) { return tanda_item(*tree, tanda); }
    QTreeWidgetItem* item(const Track& track) { return track_item(*tree, track); }
    std::optional<Track> stored(const Track& track) { return file.db().track(track.id); }

    std::unique_ptr<QSignalSpy> changed;
};

TEST_F(TandaTreeDnd, MovesTracksIntoATandaWhereTheyWereDropped)
{
    // Onto the lower part of a tanda row: appended to it, and the tanda stays open.
    ASSERT_FALSE(file.is_open(t2.id));
    EXPECT_TRUE(
        drop(*tree, *payload(TRACKS_MIME_TYPE, {bahia.id, poema.id}), on(*tree, item(t2), 0.6)));
    EXPECT_EQ(titles_in(file, t2.id),
              texts({"Desde el alma", "Pabellón de las rosas", "Bahía Blanca", "Poema"}));
    // Bahía Blanca was the only row of t3, so moving it away removes the tanda. Poema's old tanda
    // still has other rows.
    EXPECT_FALSE(file.db().tanda(t3.id)); // left without a row
    EXPECT_TRUE(file.is_open(t2.id));
    // The stored open flag and the expanded item are separate states, and both must follow the
    // drop. The next drop depends on it, since it aims at a child row of t2.
    EXPECT_TRUE(item(t2)->isExpanded());
    EXPECT_EQ(changed->count(), 1);
    EXPECT_EQ(item(poema)->parent(), item(t2));

    // Onto the lower half of a child row: just after it, in the dragged order.
    EXPECT_TRUE(drop(*tree, *payload(TRACKS_MIME_TYPE, {poema.id, reliquias.id}),
                     on(*tree, item(desde), 0.8)));
    // Poema is already in this tanda, so it is taken out of fourth place before it goes in after
    // Desde el alma. Reliquias porteñas follows it because it came second in the payload.
    EXPECT_EQ(titles_in(file, t2.id), texts({"Desde el alma", "Poema", "Reliquias porteñas",
                                             "Pabellón de las rosas", "Bahía Blanca"}));
    EXPECT_EQ(changed->count(), 2);
    EXPECT_TRUE(warned.isEmpty());
}

TEST_F(TandaTreeDnd, DroppingRowsOnTheirOwnPlaceChangesNothing)
{
    // The track cases need rectangles for Poema and Invierno, which exist only while t1 is
    // expanded.
    set_tanda_open(file.db(), t1, true);
    tree->refresh();
    struct Case {
        const char* name;
        std::unique_ptr<QMimeData> mime;
        // Worked out once, when the table is built. That holds for the whole loop because no case
        // may move a row.
        QPoint pos;
    };
    // Each target names the place the rows already have. Invierno follows Poema, so the lower half
    // of Poema's row is where it stands now, and t4 is already the last tanda.
    Case cases[] = {
        {"a track on its own row", payload(TRACKS_MIME_TYPE, {invierno.id}),
         on(*tree, item(invierno), 0.3)},
        {"a track just below the row above it", payload(TRACKS_MIME_TYPE, {invierno.id}),
         on(*tree, item(poema), 0.8)},
        {"a tanda-less row on itself", payload(TRACKS_MIME_TYPE, {separator.id}),
         on(*tree, item(separator), 0.8)},
        {"a tanda on its own row", payload(TANDAS_MIME_TYPE, {t2.id}), on(*tree, item(t2), 0.5)},
        {"two tandas on one of them", payload(TANDAS_MIME_TYPE, {t2.id, t3.id}),
         on(*tree, item(t3), 0.5)},
        {"the last tanda below every row", payload(TANDAS_MIME_TYPE, {t4.id}), empty_space(*tree)},
    };
    const QList<qint64> order = tanda_ids(file);
    const QString separator_time = stored(separator)->played_at;
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A drop without effect is reported as not accepted.
        EXPECT_FALSE(drop(*tree, *c.mime, c.pos));
        EXPECT_EQ(titles_in(file, t1.id), texts({"Poema", "Invierno", ""}));
        EXPECT_EQ(tanda_ids(file), order);
        EXPECT_EQ(stored(separator)->played_at, separator_time);
        EXPECT_EQ(changed->count(), 0);
        // The middle of a tanda row normally asks about a merge; a tanda that is itself among the
        // dragged ones must not lead to that question.
        EXPECT_TRUE(asked.isEmpty());
    }
}

TEST_F(TandaTreeDnd, TracksDroppedBetweenTandasKeepTheirDraggedOrder)
{
    // The top fifth of a tanda row is the top level, just above that tanda.
    EXPECT_TRUE(drop(*tree, *payload(TRACKS_MIME_TYPE, {poema.id, invierno.id, pabellon.id}),
                     on(*tree, item(t3), 0.1)));
    // Collects top-level rows only, so a track appears here only once it has left its tanda.
    QStringList top;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        top << tree->topLevelItem(i)->text(COL_NAME);
    EXPECT_EQ(top, texts({"Canaro", "Valses", "Poema", "Invierno", "Pabellón de las rosas",
                          "Noche de Di Sarli", "Let It Be", "Milongas"}));
    // Inside the window of the tanda they follow, one millisecond apart.
    EXPECT_EQ(stored(poema)->played_at, u("2024-05-18 21:11:30.000000"));
    // Tracks without a tanda are placed by their time. Three with the same time would have no
    // order of their own, so the dragged order becomes .000, .001 and .002 seconds after 21:11:30.
    EXPECT_EQ(stored(invierno)->played_at, u("2024-05-18 21:11:30.001000"));
    EXPECT_EQ(stored(pabellon)->played_at, u("2024-05-18 21:11:30.002000"));
    EXPECT_FALSE(stored(poema)->tanda_id);
    EXPECT_EQ(changed->count(), 1);
}

TEST_F(TandaTreeDnd, ReordersTandasBeforeAfterAndAtTheEnd)
{
    // Each drop starts from the order the previous one left: t1 t2 t3 t4 becomes t4 t1 t2 t3, then
    // t1 t2 t4 t3, and finally t4 t3 t1 t2.
    EXPECT_TRUE(drop(*tree, *payload(TANDAS_MIME_TYPE, {t4.id}), on(*tree, item(t1), 0.1)));
    EXPECT_EQ(tanda_ids(file), (QList<qint64>{t4.id, t1.id, t2.id, t3.id}));
    // The bottom quarter: after it.
    EXPECT_TRUE(drop(*tree, *payload(TANDAS_MIME_TYPE, {t4.id}), on(*tree, item(t2), 0.9)));
    EXPECT_EQ(tanda_ids(file), (QList<qint64>{t1.id, t2.id, t4.id, t3.id}));
    // Several at once arrive together in the dragged order.
    EXPECT_TRUE(drop(*tree, *payload(TANDAS_MIME_TYPE, {t1.id, t2.id}), empty_space(*tree)));
    EXPECT_EQ(tanda_ids(file), (QList<qint64>{t4.id, t3.id, t1.id, t2.id}));
    EXPECT_EQ(changed->count(), 3);
    // The edges of a tanda row and the empty space reorder; only the middle offers a merge.
    EXPECT_TRUE(asked.isEmpty());
    // The separator still follows the tanda it was played in.
    EXPECT_EQ(tree->indexOfTopLevelItem(item(separator)), tree->indexOfTopLevelItem(item(t3)) + 1);
}

TEST_F(TandaTreeDnd, MergesATandaDroppedOnAnotherOnlyWhenTheDjAgrees)
{
    // The reply given to the next confirmation. Refusing must leave both tandas in place and send
    // no changed signal.
    answer = false;
    EXPECT_FALSE(drop(*tree, *payload(TANDAS_MIME_TYPE, {t2.id}), on(*tree, item(t3), 0.5)));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked.at(0).startsWith(u("Merge Tandas: ")));
    EXPECT_TRUE(asked.at(0).contains(u("Valses")));
    EXPECT_TRUE(asked.at(0).contains(u("Noche de Di Sarli")));
    EXPECT_TRUE(file.db().tanda(t2.id));
    EXPECT_EQ(changed->count(), 0);

    answer = true;
    EXPECT_TRUE(drop(*tree, *payload(TANDAS_MIME_TYPE, {t2.id}), on(*tree, item(t3), 0.5)));
    // The earlier refusal is not remembered: the same drop asks again.
    EXPECT_EQ(asked.size(), 2);
    EXPECT_FALSE(file.db().tanda(t2.id));
    // The target keeps its own rows first, and the dragged tanda's rows are appended in their
    // order before that tanda disappears.
    EXPECT_EQ(titles_in(file, t3.id),
              texts({"Bahía Blanca", "Desde el alma", "Pabellón de las rosas"}));
    EXPECT_TRUE(file.is_open(t3.id));
    EXPECT_EQ(changed->count(), 1);
}

TEST_F(TandaTreeDnd, ShowsWhereADropWouldLand)
{
    struct Case {
        const char* name;
        const char* type;
        QList<qint64> ids;
        // Called just before the drag, so the point comes from the layout at that moment.
        std::function<QPoint()> pos;
        // Expected marks: a line for a place between rows, a block for a drop into or onto a
        // tanda. No case expects both, and neither means that a drop there would do nothing.
        bool line;
        bool block;
    };
    const Case cases[] = {
        {"a tanda on the middle of another: its block",
         TANDAS_MIME_TYPE,
         {t2.id},
         [&] { return on(*tree, item(t3), 0.5); },
         false,
         true},
        {"a tanda on the top of another: a line",
         TANDAS_MIME_TYPE,
         {t2.id},
         [&] { return on(*tree, item(t3), 0.1); },
         true,
         false},
        {"a track on a tanda row: its block",
         TRACKS_MIME_TYPE,
         {poema.id},
         [&] { return on(*tree, item(t3), 0.6); },
         false,
         true},
        {"a track on the top of a tanda row: a line",
         TRACKS_MIME_TYPE,
         {poema.id},
         [&] { return on(*tree, item(t3), 0.1); },
         true,
         false},
        {"a track over itself: nothing",
         TRACKS_MIME_TYPE,
         {separator.id},
         [&] { return on(*tree, item(separator), 0.5); },
         false,
         false},
        {"a track below every row: a line",
         TRACKS_MIME_TYPE,
         {poema.id},
         [&] { return empty_space(*tree); },
         true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto mime = payload(c.type, c.ids);
        drag_over(*tree, *mime, c.pos());
        // Checks only which mark is present, not its coordinates.
        EXPECT_EQ(tree->drop_indicator().line_y.has_value(), c.line);
        EXPECT_EQ(tree->drop_indicator().block.has_value(), c.block);
        QDragLeaveEvent leave;
        QApplication::sendEvent(tree->viewport(), &leave);
        // Leaving has to clear both marks; otherwise one from this case could satisfy the next.
        EXPECT_TRUE(tree->drop_indicator().empty());
    }
}

TEST_F(TandaTreeDnd, OpensAHoveredTandaForTheDragOnly)
{
    ASSERT_FALSE(item(t3)->isExpanded());
    const auto mime = payload(TRACKS_MIME_TYPE, {poema.id});
    drag_over(*tree, *mime, on(*tree, item(t3), 0.6));
    // Expansion comes after a delay, so the event loop must run for it; 2000 ms is the limit, not
    // the delay. The stored open flag stays false, because hovering is not the user opening the
    // tanda.
    EXPECT_TRUE(QTest::qWaitFor([&] { return item(t3)->isExpanded(); }, 2000));
    EXPECT_FALSE(file.is_open(t3.id));

    // Moving on to another tanda closes it again.
    drag_over(*tree, *mime, on(*tree, item(t4), 0.6));
    // Checked without waiting: t3 must close during the move itself.
    EXPECT_FALSE(item(t3)->isExpanded());
    EXPECT_FALSE(file.is_open(t3.id));
    QDragLeaveEvent leave;
    QApplication::sendEvent(tree->viewport(), &leave);
    EXPECT_TRUE(tree->hover_opened().isEmpty());
    // The drag left t4 before the event loop ran again, so its delayed opening must not have
    // happened.
    EXPECT_FALSE(item(t4)->isExpanded());
}

TEST_F(TandaTreeDnd, ScrollsWhileThePointerIsNearAnEdge)
{
    // Sixty rows without a tanda make the list taller than the 600-pixel window; without them
    // there would be nothing to scroll.
    for (int i = 0; i < 60; ++i)
        file.song(std::nullopt, "Filler", "Somebody", "tango", "23:00:00");
    tree->refresh();
    QScrollBar* bar = tree->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 100);
    const auto mime = payload(TRACKS_MIME_TYPE, {poema.id});
    drag_over(*tree, *mime, {200, tree->viewport()->height() - 10});
    // The pointer is sent once and then stays still, so reaching two steps shows that scrolling
    // repeats by itself.
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->value() >= 2 * AUTOSCROLL_STEP; }, 2000));
    EXPECT_EQ(bar->value() % AUTOSCROLL_STEP, 0);
    QDragLeaveEvent leave;
    QApplication::sendEvent(tree->viewport(), &leave);
    const int stopped = bar->value();
    // Long enough for three more steps, had leaving the tree not stopped the scrolling.
    QTest::qWait(3 * AUTOSCROLL_INTERVAL_MS);
    EXPECT_EQ(bar->value(), stopped);
}

TEST_F(TandaTreeDnd, AClickOnASelectedRowKeepsTheSelectionUntilReleased)
{
    item(t1)->setSelected(true);
    item(t3)->setSelected(true);
    // Mouse events go to the viewport, the widget that receives them in an item view and whose
    // coordinates on() returns.
    QWidget* area = tree->viewport();
    const QPoint pos = on(*tree, item(t3), 0.5);
    // Held back: the press could be the start of dragging both.
    QTest::mousePress(area, Qt::LeftButton, {}, pos);
    EXPECT_TRUE(item(t1)->isSelected());
    EXPECT_TRUE(item(t3)->isSelected());
    // Released without moving: that row alone.
    QTest::mouseRelease(area, Qt::LeftButton, {}, pos);
    EXPECT_FALSE(item(t1)->isSelected());
    EXPECT_TRUE(item(t3)->isSelected());
    EXPECT_EQ(tree->currentItem(), item(t3));
    // The view knows the press as its own: a double click edits the cell as anywhere else.
    QTest::mouseDClick(area, Qt::LeftButton, {}, pos);
    auto* editor = tree->viewport()->findChild<QLineEdit*>();
    ASSERT_TRUE(editor);
    // An open editor counts as a gesture in progress. Escape then drops the edit, which the final
    // check for no changed signals relies on.
    EXPECT_TRUE(tree->gesture_active());
    QTest::keyClick(editor, Qt::Key_Escape);

    // A range taken with Shift holds only the kind of row clicked.
    set_tanda_open(file.db(), t3, true);
    tree->refresh();
    tree->clearSelection();
    // The current item is where the Shift range begins; the click on t4 ends it.
    tree->setCurrentItem(item(t3));
    QTest::mouseClick(area, Qt::LeftButton, Qt::ShiftModifier, on(*tree, item(t4), 0.5));
    EXPECT_TRUE(item(t3)->isSelected());
    EXPECT_TRUE(item(t4)->isSelected());
    EXPECT_FALSE(item(bahia)->isSelected());
    EXPECT_FALSE(item(separator)->isSelected());
    EXPECT_EQ(changed->count(), 0);
}

// ---- importing dropped files --------------------------------------------------------------------

const StoreRow RECORDINGS[] = {
    {1, "Poema", "Francisco Canaro", R"(["Roberto Maida"])", "tango", "Tango", "1935-10-12", 1935,
     "3:05"},
    {2, "Nada", "Carlos Di Sarli", R"(["Alberto Podestá"])", "tango", "", "", 1944, "3:01"},
    {3, "Desde el alma", "Francisco Canaro", "[]", "vals", "Vals", "1938-06-07", 1938, "2:58"},
};

// Holds the import thread before one file until the test lets it go on, or until cancelled.
struct Gate {
    // The two semaphores run in opposite directions: the import thread signals `reached` once it
    // is held, and the test signals `release` to let it go on.
    QSemaphore reached;
    QSemaphore release;
    // The hook captures this Gate by pointer, so the import has to be over before the Gate goes
    // out of scope. Files with another index pass straight through.
    SessionImporter::Hooks at(int index)
    {
        SessionImporter::Hooks hooks;
        hooks.before_file = [this, index](int i, const QString&,
                                          const std::atomic<bool>& cancelled) {
            if (i != index)
                return;
            reached.release();
            // Polls instead of blocking on `release`, because a cancelled import must get out as
            // well and no permit comes in that case. After about 2000 rounds of 5 ms it goes on
            // unaided, so a failed test does not hold the thread for good.
            for (int waited = 0; waited < WAIT_MS; waited += 5) {
                if (cancelled.load() || release.tryAcquire())
                    return;
                QThread::msleep(5);
            }
        };
        return hooks;
    }
};

class TandaTreeImport : public TandaTreeDnd {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_scratch.isValid());
        // The directories, the recordings store and the config path are set before
        // TandaTreeDnd::SetUp() creates the tree. The importer's source directory has to come
        // after, since the importer is reached through the tree.
        qputenv("SORAVEL_DATA_DIR", scratch("data").toUtf8());
        qputenv("SORAVEL_CONFIG_DIR", scratch("config").toUtf8());
        write_store(scratch("recordings.db"), RECORDINGS);
        write_file(scratch("source/title.csv"), "title\nPoema\nNada\nDesde el alma\n");
        write_file(scratch("source/orchestra.csv"),
                   "orchestra\nFrancisco Canaro\nCarlos Di Sarli\n");
        write_file(scratch("source/singer.csv"), "singer\nRoberto Maida\nAlberto Podestá\n");
        write_file(scratch("source/exceptions.csv"), "title;artist;action;payload\n");
        config.database.path = scratch("recordings.db");
        TandaTreeDnd::SetUp();
        tree->importer().set_source_dir(scratch("source"));
        // The folder's name is what the new tanda will be called, and imported_tanda() searches
        // for it.
        folder = scratch("Canaro 1935");
        write_file(folder + u"/1.mp3", tagged_mp3(u("Poema"), u("Francisco Canaro")));
        write_file(folder + u"/2.mp3", tagged_mp3(u("Nada"), u("Carlos Di Sarli")));
        write_file(folder + u"/3.mp3", tagged_mp3(u("Desde el alma"), u("Francisco Canaro")));
        // Must be passed over: the tests expect three files, not four.
        write_file(folder + u"/notes.txt", "not audio");
    }
    void TearDown() override
    {
        // The tree goes first, importer included, while the variables still point into the scratch
        // directory.
        tree.reset();
        qunsetenv("SORAVEL_DATA_DIR");
        qunsetenv("SORAVEL_CONFIG_DIR");
    }

    QString scratch(const char* name) const { return m_scratch.filePath(u(name)); }
    // Finds the tanda by name in the store; nothing if the import made none.
    std::optional<Tanda> imported_tanda()
    {
        for (const Tanda& tanda : file.db().tandas(file.session_id())) {
            if (tanda.name == u("Canaro 1935"))
                return tanda;
        }
        return std::nullopt;
    }

    QTemporaryDir m_scratch;
    QString folder;
};

TEST_F(TandaTreeImport, AFolderDroppedBecomesATandaOfItsAudioFiles)
{
    // The spies have to exist before the drop, because import_started is sent while the drop is
    // still being handled and is checked without waiting.
    QSignalSpy started(tree.get(), &TandaTree::import_started);
    QSignalSpy progress(tree.get(), &TandaTree::import_progress);
    QSignalSpy complete(tree.get(), &TandaTree::import_complete);
    Qt::DropAction action = Qt::IgnoreAction;
    EXPECT_TRUE(drop(*tree, *files({folder}), empty_space(*tree), &action));
    // Only copied: a file manager told the files were moved would delete them.
    EXPECT_EQ(action, Qt::CopyAction);
    ASSERT_EQ(started.count(), 1);
    EXPECT_EQ(started.at(0).at(0).toInt(), 3);
    ASSERT_TRUE(complete.wait(WAIT_MS));
    EXPECT_EQ(complete.at(0), (QList<QVariant>{3, 0}));
    EXPECT_EQ(progress.count(), 3);
    // One change is announced for the whole import, although progress was reported for each of the
    // three files.
    EXPECT_EQ(changed->count(), 1);

    const std::optional<Tanda> tanda = imported_tanda();
    ASSERT_TRUE(tanda);
    // The order follows the file names 1 to 3; sorting by title would have put Desde el alma
    // first.
    EXPECT_EQ(titles_in(file, tanda->id), texts({"Poema", "Nada", "Desde el alma"}));
    QTreeWidgetItem* row = item(*tanda);
    // The test does not refresh the tree, so the row can be there only if the import brought the
    // view up to date.
    ASSERT_TRUE(row);
    EXPECT_EQ(row->childCount(), 3);
    EXPECT_FALSE(tree->import_running());
}

TEST_F(TandaTreeImport, RefusesASecondDropWhileAnImportRuns)
{
    Gate gate;
    tree->importer().set_hooks(gate.at(0));
    QSignalSpy complete(tree.get(), &TandaTree::import_complete);
    EXPECT_TRUE(drop(*tree, *files({folder}), empty_space(*tree)));
    // Blocks until the import thread is held before its first file, so the second drop surely
    // meets a running import. The event loop does not run meanwhile.
    ASSERT_TRUE(gate.reached.tryAcquire(1, WAIT_MS));

    // Onto a tanda this time: it is not opened, since nothing goes into it.
    EXPECT_FALSE(drop(*tree, *files({folder + u"/1.mp3"}), on(*tree, item(t3), 0.5)));
    EXPECT_EQ(warned, texts({"Import: An import is already running. Wait for it to finish or "
                             "cancel it first."}));
    EXPECT_FALSE(file.is_open(t3.id));

    gate.release.release();
    ASSERT_TRUE(complete.wait(WAIT_MS));
    // The refused drop has not disturbed the first import, which still finishes with its three
    // files.
    EXPECT_EQ(complete.at(0), (QList<QVariant>{3, 0}));
    EXPECT_EQ(titles_in(file, t3.id), texts({"Bahía Blanca"}));
}

TEST_F(TandaTreeImport, AnImportEndsBeforeTheSessionGoesAway)
{
    struct Case {
        const char* name;
        std::function<void(TandaTree&)> end;
    };
    SessionFile other;
    const Case cases[] = {
        {"another session is loaded",
         [&](TandaTree& t) { t.load_session(other.db(), other.session_id(), false); }},
        {"the window closes", [](TandaTree& t) { t.shut_down_import(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Needed in each round, since the first one leaves the tree on the other session.
        load(*tree);
        Gate gate;
        // File 0 passes and the thread stops before file 1, so exactly one file has been written
        // when the import is ended.
        tree->importer().set_hooks(gate.at(1));
        QSignalSpy complete(tree.get(), &TandaTree::import_complete);
        // Counted anew in each round, because the track imported in the previous one stays in the
        // session.
        const int rows_before = int(file.db().tracks(file.session_id()).size());
        EXPECT_TRUE(drop(*tree, *files({folder}), empty_space(*tree)));
        ASSERT_TRUE(gate.reached.tryAcquire(1, WAIT_MS));

        // The gate is not released here, so the thread can leave it early only by being cancelled.
        // The call has to cancel and then wait for the thread before it returns.
        c.end(*tree);
        // Back without the event loop having run: the thread is done, one file written.
        EXPECT_FALSE(tree->import_running());
        EXPECT_EQ(int(file.db().tracks(file.session_id()).size()), rows_before + 1);
        // Lets anything the import thread had queued arrive now. A late completion signal or a
        // second written row would show up in the two checks that follow.
        QCoreApplication::processEvents();
        EXPECT_EQ(complete.count(), 0);
        EXPECT_EQ(int(file.db().tracks(file.session_id()).size()), rows_before + 1);
    }
}

} // namespace
} // namespace soravel::gui
