// Main of the GUI test programs: the application object exists for every test. The tests draw on
// Qt's offscreen platform unless QT_QPA_PLATFORM names another one.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/ui/application.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    plat::TApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
