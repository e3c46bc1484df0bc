#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdio>

#include "FaultSoak.h"

// The real program on a replacing watched folder, ended between two of its steps and started again:
// every original stays or holds a whole result of itself, every record agrees with the disk, no
// output or temporary file is left without a record and nothing stays running after a start.
// KORVANE_SOAK_RUNS=N (and KORVANE_SOAK_SEED) turns it into the long soak with drawn kills and faults.
TEST(FaultSoakTest, EndedBetweenRecordAndRenameAndStartedAgainTheFilesAndRecordsAgree)
{
    FaultSoak::Options options;
    options.program = QStringLiteral(KORVANE_PROGRAM);
    options.say = [](const QString &line) { std::printf("%s\n", line.toUtf8().constData()); };
    const int runs = qEnvironmentVariableIntValue("KORVANE_SOAK_RUNS");
    if (runs > 0) {
        options.runs = runs;
        options.seed = static_cast<quint32>(qEnvironmentVariableIntValue("KORVANE_SOAK_SEED"));
    } else {
        // SIGKILL at the second store commit after a video's download took its output name: the
        // replacement's record is written, the rename may not be. Then a start, and a SIGTERM.
        FaultSoak::Kill kill;
        kill.kind = FaultSoak::Kill::Commit;
        kill.n = 2;
        kill.after = QStringLiteral("_Tovra.mp4");
        options.runs = 1;
        options.kills = {kill};
        options.faults = {{FaultSoak::Liars}};
        options.finish = false;
    }
    FaultSoak soak(options);
    FaultSoak::Report report;
    ASSERT_TRUE(soak.run(report));
    EXPECT_GE(report.kills + report.terms, 2);
    EXPECT_TRUE(report.broken.isEmpty()) << report.broken.join(QLatin1Char('\n')).toStdString();
}
