#include "soravel/gui/fonts.h"
#include "soravel/models.h"

#include <QApplication>
#include <gtest/gtest.h>

// Widget tests need a full application object; without a display they run offscreen.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    soravel::register_metatypes();
    soravel::gui::install_font_substitutions();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
