#include <QStringList>

#include <gtest/gtest.h>

#include "MzTransferTracker.h"

namespace {

struct TickCase
{
    qint64 total;
    qint64 now;
    int percent;
    bool stays;
};

class TickTest : public ::testing::TestWithParam<TickCase>
{
};

} // namespace

TEST_P(TickTest, ReportsPercentAndDropsAt96)
{
    const TickCase c = GetParam();
    MzTransferTracker tracker;
    tracker.beginDownload(QStringLiteral("A"), c.total);
    tracker.updateDownload(QStringLiteral("A"), c.now);
    QString key;
    int percent = -1;
    ASSERT_TRUE(tracker.takeReport(key, percent));
    EXPECT_EQ(key, QStringLiteral("A"));
    EXPECT_EQ(percent, c.percent);
    EXPECT_EQ(tracker.hasDownload(QStringLiteral("A")), c.stays);
}

INSTANTIATE_TEST_SUITE_P(Entries, TickTest,
                         ::testing::Values(TickCase{100, 29, 28, true}, TickCase{100, 57, 56, true},
                                           TickCase{100, 95, 95, true}, TickCase{100, 96, 96, false},
                                           TickCase{1000, 959, 95, true}, TickCase{1000, 960, 96, false},
                                           TickCase{100, 150, 100, false}, TickCase{100, 0, 0, true}));

TEST(TransferTrackerTest, UnknownTotalIsDroppedWithoutReportAndStaysSilent)
{
    MzTransferTracker tracker;
    QString key;
    int percent = 0;
    EXPECT_FALSE(tracker.takeReport(key, percent)); // empty map

    for (const qint64 total : {qint64(0), qint64(-5)}) {
        tracker.beginDownload(QStringLiteral("A"), total);
        tracker.updateDownload(QStringLiteral("A"), 10);
        EXPECT_FALSE(tracker.takeReport(key, percent));
        EXPECT_FALSE(tracker.hasDownload(QStringLiteral("A")));
    }
    // A download still running after its entry went comes back as {0, now} and is dropped again.
    MzTransferTracker::Transfer transfer{&tracker, QStringLiteral("A")};
    EXPECT_EQ(MzTransferTracker::downloadProgressCallback(&transfer, 0, 500, 0, 0), 0);
    EXPECT_TRUE(tracker.hasDownload(QStringLiteral("A")));
    EXPECT_FALSE(tracker.takeReport(key, percent));
    EXPECT_FALSE(tracker.hasDownload(QStringLiteral("A")));
}

TEST(TransferTrackerTest, OneEntryPerTickInKeyOrder)
{
    MzTransferTracker tracker;
    tracker.beginDownload(QStringLiteral("B"), 100);
    tracker.beginDownload(QStringLiteral("A"), 100);
    tracker.updateDownload(QStringLiteral("B"), 50);
    tracker.updateDownload(QStringLiteral("A"), 10);
    QString key;
    int percent = 0;
    ASSERT_TRUE(tracker.takeReport(key, percent));
    EXPECT_EQ(key, QStringLiteral("A"));
    ASSERT_TRUE(tracker.takeReport(key, percent));
    EXPECT_EQ(key, QStringLiteral("A"));
    tracker.updateDownload(QStringLiteral("A"), 100);
    ASSERT_TRUE(tracker.takeReport(key, percent));
    EXPECT_EQ(percent, 100);
    ASSERT_TRUE(tracker.takeReport(key, percent));
    EXPECT_EQ(key, QStringLiteral("B"));
    EXPECT_EQ(percent, 50);

    // The end of a download removes its entry whatever its percent, so it cannot hold up the others.
    tracker.endDownload(QStringLiteral("B"));
    EXPECT_FALSE(tracker.takeReport(key, percent));
}

TEST(TransferTrackerTest, CancelFlagsEveryUploadWithThePrefixOnly)
{
    MzTransferTracker tracker;
    const QStringList keys{QStringLiteral("T"), QStringLiteral("T_000"), QStringLiteral("T_001"),
                           QStringLiteral("U_000")};
    for (const QString &k : keys)
        tracker.beginUpload(k);

    tracker.cancelUploads(QStringLiteral("t")); // other letter case stops nothing
    for (const QString &k : keys)
        EXPECT_EQ(tracker.abortFlag(k), 0) << k.toStdString();

    tracker.cancelUploads(QStringLiteral("T"));
    EXPECT_EQ(tracker.abortFlag(QStringLiteral("T")), 1);
    EXPECT_EQ(tracker.abortFlag(QStringLiteral("T_000")), 1);
    EXPECT_EQ(tracker.abortFlag(QStringLiteral("T_001")), 1);
    EXPECT_EQ(tracker.abortFlag(QStringLiteral("U_000")), 0);

    MzTransferTracker::Transfer running{&tracker, QStringLiteral("T_001")};
    MzTransferTracker::Transfer other{&tracker, QStringLiteral("U_000")};
    EXPECT_NE(MzTransferTracker::uploadProgressCallback(&running, 0, 0, 0, 0), 0);
    EXPECT_EQ(MzTransferTracker::uploadProgressCallback(&other, 0, 0, 0, 0), 0);

    tracker.cancelUploads(QString()); // an empty prefix stops everything
    EXPECT_EQ(tracker.abortFlag(QStringLiteral("U_000")), 1);
}

TEST(TransferTrackerTest, CancelBeforeOrAfterAnUploadHasNoEffect)
{
    MzTransferTracker tracker;
    tracker.cancelUploads(QStringLiteral("T"));
    {
        MzTransferTracker::UploadScope upload(tracker, QStringLiteral("T_000"));
        EXPECT_EQ(tracker.abortFlag(QStringLiteral("T_000")), 0);
        tracker.cancelUploads(QStringLiteral("T"));
        EXPECT_EQ(tracker.abortFlag(QStringLiteral("T_000")), 1);
    }
    // The key left with its upload; the next upload under it starts afresh.
    MzTransferTracker::Transfer later{&tracker, QStringLiteral("T_000")};
    EXPECT_EQ(MzTransferTracker::uploadProgressCallback(&later, 0, 0, 0, 0), 0);
    MzTransferTracker::UploadScope again(tracker, QStringLiteral("T_000"));
    EXPECT_EQ(tracker.abortFlag(QStringLiteral("T_000")), 0);
}
