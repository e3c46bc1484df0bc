#include <QCoreApplication>

#include <gtest/gtest.h>

#include "MzMetaTypes.h"

// Core test executables get a QCoreApplication so queued signals and QProcess work.
int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    registerFoundationMetaTypes();
    return RUN_ALL_TESTS();
}
