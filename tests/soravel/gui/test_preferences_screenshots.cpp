// Renders each tab of the Preferences dialog, in English, French and Spanish (the longer labels),
// into PNG files a reviewer can look at (scripts/screenshots.sh).
#include "soravel/config.h"
#include "soravel/gui/preferences/preferences_dialog.h"
#include "soravel/i18n.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "screenshots.h"

namespace soravel::gui {
namespace {

// Every visible control of the page lies inside it with the room its content asks for.
void expect_uncut(const QWidget* page)
{
    // Searches all levels below the page, so hidden widgets and the inner parts of compound
    // controls turn up too and have to be filtered out.
    const QList<QWidget*> parts = page->findChildren<QWidget*>();
    for (const QWidget* part : parts) {
        // isVisibleTo() asks whether the part would show if the page did, which leaves out parts
        // hidden on purpose.
        if (!part->isVisibleTo(page) ||
            !(qobject_cast<const QLabel*>(part) || qobject_cast<const QAbstractButton*>(part) ||
              qobject_cast<const QLineEdit*>(part) || qobject_cast<const QComboBox*>(part) ||
              qobject_cast<const QSlider*>(part)))
            continue;
        bool in_cell = false;
        // Walks up the parents as far as the page; one item view on the way is enough to skip the
        // part.
        for (const QWidget* up = part->parentWidget(); up && up != page; up = up->parentWidget())
            in_cell = in_cell || up->inherits("QAbstractItemView");
        if (in_cell)
            continue; // laid out and clipped by its view
        const QLabel* label = qobject_cast<const QLabel*>(part);
        SCOPED_TRACE(std::string(part->metaObject()->className()) + " " +
                     (label ? label->text().toStdString() : std::string()));
        // A widget's own geometry is relative to its direct parent, so the corner is mapped to
        // page coordinates before the rectangles are compared.
        const QRect inside = QRect(part->mapTo(page, QPoint(0, 0)), part->size());
        EXPECT_TRUE(page->rect().contains(inside))
            << inside.x() << "," << inside.y() << " " << inside.width() << "x" << inside.height()
            << " in " << page->width() << "x" << page->height();
        EXPECT_GE(part->width(), part->minimumSizeHint().width());
        // The height a wrapped label needs depends on the width it was given, so it is asked for
        // at that width instead of using the size hint.
        if (label && label->wordWrap())
            EXPECT_GE(part->height(), label->heightForWidth(part->width()));
        else
            EXPECT_GE(part->height(), part->minimumSizeHint().height());
    }
}

void render_tabs(const QString& language, const QString& prefix)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    qputenv("SORAVEL_CONFIG_DIR", tmp.filePath(QStringLiteral("config")).toUtf8());
    qputenv("SORAVEL_DATA_DIR", tmp.filePath(QStringLiteral("data")).toUtf8());
    // Set before the dialog is built, so that its labels are created in this language.
    soravel::set_language(language);

    Config config;
    config.session.log_dir = QStringLiteral("/home/dj/Milongas/Sessions");
    config.database.path = QStringLiteral("/home/dj/Music/recordings.db");
    config.display.orchestra_images_dir = QStringLiteral("/home/dj/Pictures/Orquestas");
    config.display.bg_opacity = 73;
    // One rule on, one off and one with an empty Replace, so the picture shows these states side
    // by side.
    config.transform.rules = {{QStringLiteral("Orq."), QStringLiteral("Orquesta"), true},
                              {QStringLiteral("Sexteto"), QStringLiteral("Sext."), false},
                              {QStringLiteral(" y su Orquesta Típica"), QString(), true}};
    PreferencesDialog dialog(config, nullptr);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // Indexed by tab number, so a tab added to the dialog needs a name here in the same position.
    const char* names[] = {"general", "matching", "database", "display"};
    for (int tab = 0; tab < dialog.tabs()->count(); ++tab) {
        SCOPED_TRACE(names[tab]);
        dialog.tabs()->setCurrentIndex(tab);
        // Lets pending layout and paint events run before anything is measured or grabbed.
        QTest::qWait(20);
        expect_uncut(dialog.tabs()->currentWidget());
        if (tab == 3) {
            // Each title fits its column between the theme's 8 px paddings.
            const QTableWidget* table = dialog.rules_table();
            const QHeaderView* header = table->horizontalHeader();
            // The 16 is twice the 8 px padding: a title 40 px wide needs a section of at least 56.
            for (int column = 0; column < header->count(); ++column)
                EXPECT_GE(header->sectionSize(column),
                          header->fontMetrics().horizontalAdvance(
                              table->horizontalHeaderItem(column)->text()) +
                              16)
                    << column;
        }
        const QImage image = dialog.grab().toImage();
        ASSERT_FALSE(image.isNull());
        EXPECT_TRUE(image.save(screenshot_dir().filePath(prefix + QString::fromLatin1(names[tab]) +
                                                         QStringLiteral(".png"))));
    }
    // Dragged down to its smallest, the window still shows every control whole.
    dialog.resize(dialog.minimumSize());
    // Measured again because wrapped labels need more height once the window is narrow.
    for (int tab = 0; tab < dialog.tabs()->count(); ++tab) {
        SCOPED_TRACE(std::string("smallest ") + names[tab]);
        dialog.tabs()->setCurrentIndex(tab);
        QTest::qWait(20);
        expect_uncut(dialog.tabs()->currentWidget());
    }

    // A store that cannot be used keeps the dialog open with the reason under the tabs.
    dialog.database_row()->field()->setText(tmp.filePath(QStringLiteral("missing/recordings.db")));
    dialog.button_box()->button(QDialogButtonBox::Ok)->click();
    QTest::qWait(20);
    EXPECT_TRUE(dialog.isVisible());
    expect_uncut(dialog.tabs()->currentWidget());
    // Checks the whole dialog as well, since the message stands outside the tab pages.
    expect_uncut(&dialog);
    EXPECT_TRUE(dialog.grab().toImage().save(
        screenshot_dir().filePath(prefix + QStringLiteral("database_error.png"))));
    // Language and environment are shared by the whole process, so they are put back for the tests
    // that follow.
    soravel::set_language(QStringLiteral("en"));
    qunsetenv("SORAVEL_CONFIG_DIR");
    qunsetenv("SORAVEL_DATA_DIR");
}

// The prefix differs between the three languages, which keeps one run from overwriting the
// pictures of another.
TEST(PreferencesScreenshots, EveryTab)
{
    render_tabs(QStringLiteral("en"), QStringLiteral("preferences_"));
}

TEST(PreferencesScreenshots, EveryTabInFrench)
{
    render_tabs(QStringLiteral("fr"), QStringLiteral("preferences_fr_"));
}

TEST(PreferencesScreenshots, EveryTabInSpanish)
{
    render_tabs(QStringLiteral("es"), QStringLiteral("preferences_es_"));
}

} // namespace
} // namespace soravel::gui
