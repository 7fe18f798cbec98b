/*
 * Checks an editable table of genres with a maximum per row, first through its two pure rules and
 * then through a shown widget. The fixture fills the table with three rows, and the tests drive it
 * by drops, clicks and keys while signal spies listen. Two signals matter: changed, and
 * cycle_edited, which carries the genres and the maxima as two parallel lists. Rows are read back
 * with all_rows or from the steppers, so that what is stored, shown and reported can be compared.
 */
#include "soravel/gui/setup/cycle_table.h"

#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace soravel::gui {
namespace {

// Flattens the rows to their genres in table order, for tests that care about the order and not
// about the maxima.
QStringList genres_of(const CycleTable& table)
{
    QStringList genres;
    for (const CycleEntry& entry : table.all_rows())
        genres.append(entry.genre);
    return genres;
}

// Lets an expected genre list be written as one string: "Vals Milonga Tango" becomes three items.
// Empty parts are dropped, so a doubled space does no harm.
QStringList names(const char* spaced)
{
    return QString::fromLatin1(spaced).split(u' ', Qt::SkipEmptyParts);
}

class CycleTableTest : public ::testing::Test {
protected:
    // Drops, clicks and focus need real geometry, so the table is shown and waited for. A fatal
    // failure here makes the framework skip the test body.
    void SetUp() override
    {
        table.resize(320, 240);
        table.set_rows({{QStringLiteral("Tango"), 4},
                        {QStringLiteral("Vals"), 3},
                        {QStringLiteral("Milonga"), 3}});
        table.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
    }

    // The point is in viewport coordinates, as visualRect gives them, so it has to be sent to
    // table.viewport() and not to the table itself.
    QPoint cell_centre(int row, int column) const
    {
        return table.visualRect(table.model()->index(row, column)).center();
    }

    // As the window system delivers it: a click, then the double click.
    void double_click(const QPoint& point)
    {
        QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, point);
        QTest::mouseDClick(table.viewport(), Qt::LeftButton, {}, point);
    }

    CycleTable table;
};

TEST(CycleRules, GenreCyclingAndReorderDestinations)
{
    struct GenreCase {
        const char* from;
        const char* to;
    };
    // The first three cases are the full ring. The others show that a name outside it, an empty
    // one or one in lower case starts again at Tango.
    const GenreCase genre_cases[] = {
        {"Tango", "Vals"},    {"Vals", "Milonga"}, {"Milonga", "Tango"},
        {"Cortina", "Tango"}, {"", "Tango"},       {"tango", "Tango"},
    };
    for (const auto& c : genre_cases) {
        SCOPED_TRACE(c.from);
        EXPECT_EQ(next_genre(QString::fromLatin1(c.from)), QString::fromLatin1(c.to));
    }

    struct MoveCase {
        int source;
        int target;
        std::optional<int> destination;
    };
    // The target is a gap between rows as counted before the move, while the destination is the
    // row's index afterwards. Moving down closes the place left behind, so row 0 into gap 2 ends
    // at row 1. No value means that nothing moves.
    const MoveCase move_cases[] = {
        {0, 3, 2},            // first of three below the last: becomes the third
        {0, 1, std::nullopt}, // just after itself: stays
        {1, 1, std::nullopt}, // onto itself
        {2, 0, 0},            // last to the top
        {0, 2, 1},
        {-1, 2, std::nullopt}, // no current row
    };
    for (const auto& c : move_cases) {
        SCOPED_TRACE(testing::Message() << c.source << " -> " << c.target);
        EXPECT_EQ(reorder_destination(c.source, c.target), c.destination);
    }
}

TEST_F(CycleTableTest, ReorderingByDropKeepsEachRowsMaximum)
{
    QSignalSpy changed(&table, &CycleTable::changed);
    QSignalSpy edited(&table, &CycleTable::cycle_edited);

    // Dropping the first row on the upper half of the second leaves the order as it is.
    const QRect second = table.visualRect(table.model()->index(1, 0));
    // A quarter of the height above the centre lies in the upper half, which stands for the gap
    // before row 1. Row 0 already ends there, so move_row refuses and no signal goes out.
    EXPECT_EQ(table.drop_target(second.center() - QPoint(0, second.height() / 4)), 1);
    EXPECT_FALSE(table.move_row(0, 1));
    EXPECT_EQ(changed.count(), 0);

    // Below the last row: the first becomes the third, with its maximum.
    EXPECT_EQ(table.drop_target(QPoint(10, table.viewport()->height() - 2)), 3);
    // The lower half of the same row stands for the gap after it.
    EXPECT_EQ(table.drop_target(second.center() + QPoint(0, second.height() / 4)), 2);
    ASSERT_TRUE(table.move_row(0, 3));
    EXPECT_EQ(table.all_rows(), (QList<CycleEntry>{{QStringLiteral("Vals"), 3},
                                                   {QStringLiteral("Milonga"), 3},
                                                   {QStringLiteral("Tango"), 4}}));
    // The current row and the selection go with the moved entry, so the user can go on working on
    // Tango in its new place.
    EXPECT_EQ(table.currentRow(), 2);
    EXPECT_TRUE(table.max_widget(2)->is_selected());
    // One move gives one report on each signal. The counts are asserted because at(0) below needs
    // an entry to read.
    ASSERT_EQ(changed.count(), 1);
    ASSERT_EQ(edited.count(), 1);
    EXPECT_EQ(edited.at(0).at(0).toStringList(), names("Vals Milonga Tango"));
    EXPECT_EQ(edited.at(0).at(1).value<QList<int>>(), (QList<int>{3, 3, 4}));

    // The moved row's stepper is live: stepping it reports the new maximum.
    table.max_widget(2)->increment();
    EXPECT_EQ(edited.last().at(1).value<QList<int>>(), (QList<int>{3, 3, 5}));
}

TEST_F(CycleTableTest, ADropFromAnotherWidgetIsRefused)
{
    QSignalSpy changed(&table, &CycleTable::changed);
    // With a current row set, a drop taken by mistake would move Tango to the end, and the order
    // check below would notice it.
    table.setCurrentCell(0, 0);
    QMimeData mime;
    mime.setText(QStringLiteral("Milonga"));
    // The event is built by hand with no drag in progress, so it has no source widget and cannot
    // pass for a drag begun in the table.
    QDropEvent drop(QPointF(10, table.viewport()->height() - 2), Qt::CopyAction | Qt::MoveAction,
                    &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(table.viewport(), &drop);
    EXPECT_FALSE(drop.isAccepted());
    EXPECT_EQ(genres_of(table), names("Tango Vals Milonga"));
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(CycleTableTest, DoubleClickingAGenreStepsThroughTheGenres)
{
    table.set_rows({{QStringLiteral("Milonga"), 3}, {QStringLiteral("Cortina"), 3}});
    QSignalSpy changed(&table, &CycleTable::changed);
    double_click(cell_centre(0, 0));
    double_click(cell_centre(1, 0));
    // Milonga wraps round and Cortina is outside the ring, so both become Tango. Two reports for
    // two double clicks show that the plain click sent before each one does not count as a change.
    EXPECT_EQ(genres_of(table), names("Tango Tango"));
    EXPECT_EQ(changed.count(), 2);

    // The Max column is the stepper's, not a genre.
    double_click(cell_centre(0, 1));
    EXPECT_EQ(genres_of(table), names("Tango Tango"));
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(CycleTableTest, MaximaStayWithinOneToTwenty)
{
    struct Case {
        int appended;
        int shown;
    };
    // append_row clamps instead of refusing, and the stepper's label has to agree with the stored
    // value: 25 is kept and shown as 20.
    for (const Case c : {Case{0, 1}, Case{25, 20}, Case{-3, 1}, Case{7, 7}}) {
        SCOPED_TRACE(c.appended);
        table.append_row(QStringLiteral("Vals"), c.appended);
        EXPECT_EQ(table.all_rows().last().max_tracks, c.shown);
        EXPECT_EQ(table.max_widget(table.rowCount() - 1)->value_label()->text(),
                  QString::number(c.shown));
    }

    MaxWidget top(20);
    MaxWidget bottom(1);
    QSignalSpy top_spy(&top, &MaxWidget::value_changed);
    QSignalSpy bottom_spy(&bottom, &MaxWidget::value_changed);
    top.increment();
    bottom.decrement();
    // 99 is clamped to the 20 already held, so nothing changes and no signal is sent, just as for
    // the two steps beyond the ends.
    top.setValue(99);
    EXPECT_EQ(top.value(), 20);
    EXPECT_EQ(bottom.value(), 1);
    EXPECT_EQ(top_spy.count() + bottom_spy.count(), 0);
}

TEST_F(CycleTableTest, StepsFromButtonsAndKeys)
{
    QSignalSpy edited(&table, &CycleTable::cycle_edited);
    MaxWidget* first = table.max_widget(0);
    // Row 0 starts at 4: one step up gives 5, then two steps down give 3.
    QTest::mouseClick(first->plus_button(), Qt::LeftButton);
    EXPECT_EQ(first->value(), 5);
    QTest::mouseClick(first->minus_button(), Qt::LeftButton);
    QTest::mouseClick(first->minus_button(), Qt::LeftButton);
    EXPECT_EQ(first->value(), 3);

    // With the focus on the stepper: Up, +, = and Down, −.
    first->setFocus();
    // Three steps up from 3 give 6, and the two steps down after them give 4.
    for (int key : {Qt::Key_Up, Qt::Key_Plus, Qt::Key_Equal})
        QTest::keyClick(first, static_cast<Qt::Key>(key));
    EXPECT_EQ(first->value(), 6);
    for (int key : {Qt::Key_Down, Qt::Key_Minus})
        QTest::keyClick(first, static_cast<Qt::Key>(key));
    EXPECT_EQ(first->value(), 4);

    // With the focus on the table: the current row's maximum.
    table.setFocus();
    table.setCurrentCell(1, 0);
    // Row 1 goes from 3 to 4, to 5 and back to 4, while row 0 keeps the 4 it got from its own
    // stepper.
    QTest::keyClick(&table, Qt::Key_Plus);
    QTest::keyClick(&table, Qt::Key_Equal);
    QTest::keyClick(&table, Qt::Key_Minus);
    EXPECT_EQ(table.max_widget(1)->value(), 4);
    // Steps are reported one by one: three button clicks, five keys on the stepper and three on
    // the table make 11.
    EXPECT_EQ(edited.count(), 3 + 5 + 3);
    EXPECT_EQ(edited.last().at(1).value<QList<int>>(), (QList<int>{4, 4, 3}));
}

TEST_F(CycleTableTest, SelectionColoursTheSteppers)
{
    table.selectRow(0);
    EXPECT_EQ(table.max_widget(0)->background(), QColor(0x4a, 0x3c, 0x22));
    EXPECT_EQ(table.max_widget(1)->background(), QColor(0x24, 0x1d, 0x15));
    table.selectRow(1);
    EXPECT_EQ(table.max_widget(0)->background(), QColor(0x24, 0x1d, 0x15));
    EXPECT_EQ(table.max_widget(1)->background(), QColor(0x4a, 0x3c, 0x22));
    // Reads a painted pixel too, since background() alone does not show that the colour is really
    // drawn.
    EXPECT_EQ(table.max_widget(1)->grab().toImage().pixelColor(1, 1), QColor(0x4a, 0x3c, 0x22));
}

TEST_F(CycleTableTest, NeverOffersAnEmptyCycleToSave)
{
    QSignalSpy edited(&table, &CycleTable::cycle_edited);
    table.setCurrentCell(2, 0);
    EXPECT_TRUE(table.remove_current_row());
    ASSERT_EQ(edited.count(), 1);
    EXPECT_EQ(edited.last().at(0).toStringList(), names("Tango Vals"));
    // Set again before the next removal, so that the test does not depend on where removing a row
    // leaves the current cell.
    table.setCurrentCell(0, 0);
    EXPECT_TRUE(table.remove_current_row());
    table.setCurrentCell(0, 0);
    EXPECT_TRUE(table.remove_current_row());
    EXPECT_EQ(table.rowCount(), 0);
    // The third removal leaves no rows, so cycle_edited stays at two reports although the row is
    // gone.
    EXPECT_EQ(edited.count(), 2) << "the empty table is not a cycle to keep";
    EXPECT_FALSE(table.remove_current_row());

    // Filling from the configuration reports nothing; a row added afterwards is a one-row cycle.
    table.append_row(QStringLiteral("Milonga"), 3);
    ASSERT_EQ(edited.count(), 3);
    EXPECT_EQ(edited.last().at(0).toStringList(), names("Milonga"));
}

} // namespace
} // namespace soravel::gui
