#include "soravel/gui/trace_history.h"

#include "metadata/debug/trace.h"
#include "soravel/gui/control/stylesheet.h"

#include <QImage>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

using namespace soravel;
using namespace soravel::gui;

namespace {

TracePtr lookup(const QString& raw, const char* genre)
{
    auto t = std::make_shared<metadata::ResolutionTrace>();
    t->raw_input = raw;
    metadata::Resolution r;
    r.genre = QString::fromUtf8(genre);
    t->result = r;
    return t;
}

// Left edge of the row's text: the first column holding a light pixel (every background of the
// theme is dark).
int text_left(const QImage& image, const QRect& row)
{
    for (int x = row.left(); x <= row.right(); ++x) {
        for (int y = row.top(); y <= row.bottom(); ++y) {
            if (qGray(image.pixel(x, y)) > 120)
                return x;
        }
    }
    return -1;
}

} // namespace

// On the dark theme, as in the Live tab and the console: the selected row keeps the genre column
// where the others have it, and a long input is cut in its row rather than scrolling the list
// sideways, with the whole input in its tooltip.
TEST(TraceHistoryList, RowsLineUpAndLongInputsAreCutInPlace)
{
    QWidget frame;
    frame.setStyleSheet(STYLESHEET);
    auto* list = new TraceHistoryList;
    auto* layout = new QVBoxLayout(&frame);
    layout->addWidget(list);
    const QString long_input = QStringLiteral("Orquesta Típica Francisco Canaro - Milonga de mis "
                                              "amores (remasterizado 2004)");
    list->add_trace(lookup(QStringLiteral("Poema"), "tango"));
    list->add_trace(lookup(long_input, "milonga"));
    frame.resize(260, 200);
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    ASSERT_EQ(list->currentRow(), 0);

    const QImage image = list->viewport()->grab().toImage();
    const int selected = text_left(image, list->visualItemRect(list->item(0)));
    const int other = text_left(image, list->visualItemRect(list->item(1)));
    ASSERT_GE(selected, 0);
    ASSERT_GE(other, 0);
    EXPECT_LE(std::abs(selected - other), 1) << selected << " vs " << other;

    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
    EXPECT_EQ(list->item(0)->toolTip(), long_input);
}
