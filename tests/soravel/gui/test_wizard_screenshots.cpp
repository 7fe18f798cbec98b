// Renders the four pages of the setup wizard in English, Spanish and French into PNG files a
// reviewer can look at (scripts/screenshots.sh).
#include "soravel/config.h"
#include "soravel/gui/setup/cycle_table.h"
#include "soravel/gui/wizard/setup_wizard.h"
#include "soravel/i18n.h"

#include <QAbstractButton>
#include <QLabel>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "screenshots.h"

namespace soravel::gui {
namespace {

// Every visible label and button of the page lies inside the dialog and has the room its text
// asks for.
void expect_uncut(const SetupWizard& wizard)
{
    // Labels and buttons are gathered in one list, so that both go through the same checks below.
    QList<QWidget*> parts;
    for (QLabel* label : wizard.findChildren<QLabel*>())
        parts << label;
    for (QAbstractButton* button : wizard.findChildren<QAbstractButton*>())
        parts << button;
    for (const QWidget* part : std::as_const(parts)) {
        // Skips whatever is hidden inside the dialog, such as the labels of pages not being shown,
        // whose geometry says nothing about what the user sees.
        if (!part->isVisibleTo(&wizard))
            continue;
        SCOPED_TRACE(part->objectName().toStdString() + " " +
                     part->property("text").toString().toStdString());
        const QRect inside(part->mapTo(&wizard, QPoint(0, 0)), part->size());
        EXPECT_TRUE(wizard.rect().contains(inside))
            << inside.x() << "," << inside.y() << " " << inside.width() << "x" << inside.height();
        const auto* label = qobject_cast<const QLabel*>(part);
        // A wrapped label trades width for height, so its need is the height for the width it was
        // really given; the minimum size hint would not answer that.
        if (label && label->wordWrap()) {
            EXPECT_GE(part->height(), label->heightForWidth(part->width()));
        } else {
            EXPECT_GE(part->width(), part->minimumSizeHint().width());
            EXPECT_GE(part->height(), part->minimumSizeHint().height());
        }
    }
}

TEST(WizardScreenshots, EveryPageInEveryLanguage)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Set before the first Config and wizard exist, so that a configuration path derived from it
    // lies in the temporary directory.
    qputenv("SORAVEL_CONFIG_DIR", dir.filePath(QStringLiteral("config")).toUtf8());
    for (const char* language : {"en", "es", "fr"}) {
        SCOPED_TRACE(language);
        const QString code = QString::fromUtf8(language);
        // The language has to be in place before the wizard is built, or texts looked up in its
        // constructor would be in the previous one.
        set_language(code);
        Config config;
        config.language = code;
        config.tanda.cycle_max = {4, 4, 3, 4, 4, 3};
        SetupWizardHooks hooks;
        hooks.detect = [] { return QStringList{QStringLiteral("virtualdj")}; };
        SetupWizard wizard(config, nullptr, hooks);
        wizard.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&wizard));
        for (int page = 0; page < SetupWizard::PAGE_COUNT; ++page) {
            SCOPED_TRACE(page);
            // Page 0 is already showing after show(), so moving on starts with the second pass.
            if (page > 0)
                wizard.go_next();
            if (page == 3)
                wizard.cycle_table()->selectRow(2);
            // Runs the event loop briefly, so that the new page is laid out before it is measured
            // and grabbed.
            QTest::qWait(20);
            EXPECT_GE(wizard.height(), 520);
            EXPECT_EQ(wizard.width(), 580);
            expect_uncut(wizard);
            const QImage image = wizard.grab().toImage();
            ASSERT_FALSE(image.isNull());
            EXPECT_TRUE(image.save(screenshot_dir().filePath(
                QStringLiteral("wizard_%1_page%2.png").arg(code).arg(page))));
        }
        wizard.reject();
    }
    // The loop ends in French, and the language outlives the wizard; later tests in this process
    // expect English.
    set_language(QStringLiteral("en"));
    qunsetenv("SORAVEL_CONFIG_DIR");
}

} // namespace
} // namespace soravel::gui
