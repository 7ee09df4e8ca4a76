// Test entry point: a Qt application object exists for the whole run (QApplication for widget
// tests, QCoreApplication otherwise), so tests can use Qt's event loop and offscreen widgets.
#include "core/background_threads.h"

#include <gtest/gtest.h>

#ifdef PULSA_TEST_GUI
#include <QApplication>
using App = QApplication;
#else
#include <QCoreApplication>
using App = QCoreApplication;
#endif

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Test discovery runs the binary outside CTest's environment; never need a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    App app(argc, argv);
    const int result = RUN_ALL_TESTS();
    // A report or picture still being drawn must end before the application object goes.
    pulsa::waitForBackgroundWork();
    return result;
}
