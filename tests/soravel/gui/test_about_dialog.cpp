/*
 * Checks the About dialog through its accessors and child widgets: the version button, the icon,
 * the card's text and width, the close button and the place on the screen. Each test builds its
 * own dialogs, so no state passes between them. Centring is tested twice, first as plain
 * arithmetic on given rectangles and then on a dialog with a real parent window.
 */
#include "soravel/gui/control/about_dialog.h"

#include "printers.h"
#include "soravel/paths.h"
#include "soravel/version.h"

#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace soravel::gui {
namespace {

// Searches child widgets at every depth. The line break between labels keeps a phrase from
// matching across the end of one label and the start of the next.
QString all_label_text(const QWidget& dialog)
{
    QStringList texts;
    const QList<QLabel*> labels = dialog.findChildren<QLabel*>();
    for (const QLabel* label : labels)
        texts.append(label->text());
    return texts.join(u'\n');
}

// Two clicks are needed to show that the button returns to its first text.
TEST(AboutDialog, VersionButtonTogglesBetweenVersionAndBuild)
{
    AboutDialog dialog;
    const QString version = QStringLiteral("Version ") + QString::fromUtf8(VERSION);
    const QString build = QStringLiteral("build ") + QString::fromUtf8(BUILD);
    ASSERT_TRUE(dialog.showing_version());
    EXPECT_EQ(dialog.version_button()->text(), version);

    dialog.version_button()->click();
    EXPECT_FALSE(dialog.showing_version());
    EXPECT_EQ(dialog.version_button()->text(), build);

    dialog.version_button()->click();
    EXPECT_TRUE(dialog.showing_version());
    EXPECT_EQ(dialog.version_button()->text(), version);
}

TEST(AboutDialog, IconScaledIntoItsBoxOrAbsent)
{
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    struct Case {
        const char* name;
        QStringList dirs;
        bool has_icon;
    };
    // The folders are tried in order, so an empty first one must not hide the icon in the second.
    const Case cases[] = {
        {"project icons", {source_root() + QStringLiteral("/icons")}, true},
        {"no icon file", {empty.path()}, false},
        {"first folder empty", {empty.path(), source_root() + QStringLiteral("/icons")}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AboutDialog dialog(nullptr, c.dirs);
        const QPixmap pixmap = dialog.icon_label()->pixmap();
        EXPECT_EQ(!pixmap.isNull(), c.has_icon);
        if (c.has_icon) {
            // The longer side must be exactly 96, so the icon is scaled to touch its box and not
            // merely to fit in it.
            EXPECT_LE(pixmap.width(), 96);
            EXPECT_LE(pixmap.height(), 96);
            EXPECT_EQ(std::max(pixmap.width(), pixmap.height()), 96);
        }
        // A missing icon must not keep the dialog from opening.
        dialog.show();
        EXPECT_TRUE(dialog.isVisible());
        dialog.close();
    }
}

TEST(AboutDialog, CardContent)
{
    AboutDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("About Soravel"));
    EXPECT_TRUE(dialog.isModal());
    // Equal minimum and maximum pin the width, so the user cannot resize it.
    EXPECT_EQ(dialog.minimumWidth(), 420);
    EXPECT_EQ(dialog.maximumWidth(), 420);
    EXPECT_EQ(dialog.width(), 420);

    const QString text = all_label_text(dialog);
    for (const QString& part :
         {QStringLiteral("Soravel"), QStringLiteral("Tanda Display"),
          QStringLiteral("Tango Discographies"), QStringLiteral("Sean Ericson"),
          QStringLiteral("MIT licence"), QStringLiteral("https://soravel.org"),
          QStringLiteral("mailto:hello@soravel.org")}) {
        EXPECT_TRUE(text.contains(part)) << part.toStdString();
    }
}

TEST(AboutDialog, CloseAccepts)
{
    AboutDialog dialog;
    dialog.show();
    auto* close = dialog.findChild<QPushButton*>(QStringLiteral("close_button"));
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->text(), QStringLiteral("Close"));
    close->click();
    // Closing a visible QDialog by its window frame gives Rejected, so this result shows that the
    // button accepts.
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());
}

TEST(AboutDialog, CentredPositionRoundsDown)
{
    struct Case {
        QRect available;
        QSize size;
        QPoint expected;
    };
    // In the second case half of 1920 - 421 is 749.5, taken as 749, and -1920 + 749 = -1171. In
    // the third (400 - 421) / 2 is -10.5 and must give -11, where C++ integer division would give
    // -10.
    const Case cases[] = {
        {QRect(0, 0, 1920, 1040), QSize(420, 300), QPoint(750, 370)},
        {QRect(-1920, 0, 1920, 1080), QSize(421, 301), QPoint(-1171, 389)},
        // Larger than the area: negative halves round toward minus infinity.
        {QRect(0, 0, 400, 300), QSize(421, 301), QPoint(-11, -1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.x());
        EXPECT_EQ(AboutDialog::centred_position(c.available, c.size), c.expected);
    }
}

TEST(AboutDialog, CentredOnTheParentWindowsScreen)
{
    QWidget parent;
    parent.setGeometry(40, 40, 300, 200);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    AboutDialog dialog(&parent);
    const QRect area = parent.screen()->availableGeometry();
    const QPoint expected(area.left() + (area.width() - dialog.width()) / 2,
                          area.top() + (area.height() - dialog.height()) / 2);
    // The expected point uses integer division, which agrees with rounding down only while the
    // differences are not negative, hence these two checks first.
    ASSERT_GE(area.width(), dialog.width());
    ASSERT_GE(area.height(), dialog.height());
    // The dialog is never shown here, so its position must already be set by the constructor.
    EXPECT_EQ(dialog.pos(), expected);
}

} // namespace
} // namespace soravel::gui
