#include <QApplication>

#include <gtest/gtest.h>

#include <clocale>

#include "MzMetaTypes.h"

// Test executables that need a real X display (run under xvfb-run) get a QApplication on xcb.
int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    // libmpv refuses any other numeric locale, and QApplication has just set the user's.
    setlocale(LC_NUMERIC, "C");
    registerFoundationMetaTypes();
    return RUN_ALL_TESTS();
}
