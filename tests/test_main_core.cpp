
#include <QCoreApplication>
#include <gtest/gtest.h>

// Library and core tests run with a core application so that queued signals, timers and threads
// behave as they do in the program.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
