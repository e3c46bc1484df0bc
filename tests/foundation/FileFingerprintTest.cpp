#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <ctime>

#include "MzFileFingerprint.h"
#include "OtherAccount.h"
#include "TempWorkDir.h"

namespace {

bool write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace

using FileFingerprintTest = TempDirTest;

// A file of another account in a shared folder: no lease tells whether its copy goes on, so it
// matches only once neither modified nor changed for the long span. Where the lease works, at once.
TEST_F(FileFingerprintTest, AFileWhoseWritersCannotBeToldMatchesOnlyOnceItHeldStillLong)
{
    const QString path = work.filePath("shared.mp4");
    ASSERT_TRUE(write(path, "half of it"));
    if (!giveToAnotherAccount(path))
        GTEST_SKIP() << "no other account can be given a file here";
    // A copy that keeps its source's times: modified long ago, changed just now.
    MzFileFingerprint old = MzFileFingerprint::of(path);
    old.mtimeNs -= 2LL * 3600 * 1000000000;
    ASSERT_TRUE(old.applyModificationTime(path));
    const MzFileFingerprint print = MzFileFingerprint::of(path);
    {
        WithoutLeaseCapability otherAccount;
        ASSERT_TRUE(otherAccount.dropped());
        EXPECT_EQ(MzFileFingerprint::writerState(path), MzFileFingerprint::Writer::Unknown);
        EXPECT_FALSE(MzFileFingerprint::isOpenForWriting(path));
        EXPECT_FALSE(print.matches(path));
        EXPECT_FALSE(print.matchesAcrossRestart(path));
        // As long as it has held still by now, and no longer.
        timespec now = {};
        ::clock_gettime(CLOCK_REALTIME, &now);
        const qint64 stillMs = (now.tv_sec * 1000000000LL + now.tv_nsec - print.ctimeNs) / 1000000;
        EXPECT_TRUE(MzFileFingerprint::isQuiet(path, stillMs));
        EXPECT_FALSE(MzFileFingerprint::isQuiet(path, stillMs + 3600 * 1000));
    }
    EXPECT_EQ(MzFileFingerprint::writerState(path), MzFileFingerprint::Writer::None);
    EXPECT_TRUE(print.matches(path));
    EXPECT_TRUE(print.matchesAcrossRestart(path));
}
