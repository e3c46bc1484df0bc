#include <QApplication>

#include <gtest/gtest.h>

#include <clocale>

#include "MzFontLoader.h"
#include "MzMetaTypes.h"

// Widget test executables run offscreen with a QApplication and the program's font.
int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    // As the program does: libmpv refuses any other numeric locale.
    setlocale(LC_NUMERIC, "C");
    registerFoundationMetaTypes();
    MzFontLoader::loadApplicationFont();
    return RUN_ALL_TESTS();
}
