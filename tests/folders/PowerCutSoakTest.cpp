#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdio>

#include "FaultSoak.h"
#include "PowerCut.h"

// The real program's disks (ext4, the watched folder on one, the store and the program's notes on
// another) cut as a power cut cuts them, seconds after a video took its source's place under a new
// name (.avi to .mp4), then mounted again and the program started: the original is there or a whole
// result is in its place, and every record agrees with the disk. Skipped where no loop device can be
// mounted (not root, no loop devices).
TEST(PowerCutSoakTest, CutSecondsAfterAReplacementUnderANewNameTheFilesAndRecordsAgreeAfterTheRemount)
{
    const QString missing = PowerCut::missing(PowerCut::Ext4);
    if (!missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    // The images are mounted where only this test and what it starts see them.
    if (!FaultSoak::enterPrivateMounts())
        GTEST_SKIP() << "no mount namespace of its own";
    FaultSoak::Options options;
    options.program = QStringLiteral(KORVANE_PROGRAM);
    options.say = [](const QString &line) { std::printf("%s\n", line.toUtf8().constData()); };
    options.powerCut = true;
    options.cutKind = PowerCut::Ext4;
    options.disks = FaultSoak::Program;
    // Past ext4's five-second commit, which puts the rename on the disk, and well before the data of
    // a file never synced would follow it.
    FaultSoak::Kill kill;
    ASSERT_TRUE(FaultSoak::parseKill(QStringLiteral("cut:step:1^/batch 1 旅行 录像.mp4, placed from@7000"), kill));
    options.runs = 1;
    options.kills = {kill};
    options.faults = {{}};
    options.finish = false;
    FaultSoak soak(options);
    FaultSoak::Report report;
    ASSERT_TRUE(soak.run(report));
    EXPECT_EQ(report.cuts, 1);
    EXPECT_TRUE(report.broken.isEmpty()) << report.broken.join(QLatin1Char('\n')).toStdString();
}
