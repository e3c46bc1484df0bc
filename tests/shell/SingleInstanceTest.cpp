#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "SingleInstance.h"
#include "TempWorkDir.h"

namespace {

// Without a runtime folder the lock goes to the temporary folder, here one of the test's own.
class SingleInstanceFallbackTest : public TempDirTest
{
protected:
    void SetUp() override
    {
        savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        savedTmp = qgetenv("TMPDIR");
        savedCache = qgetenv("XDG_CACHE_HOME");
        qunsetenv("XDG_RUNTIME_DIR");
        qunsetenv("XDG_CACHE_HOME");
        tmp = work.filePath(QStringLiteral("tmp"));
        QDir().mkpath(tmp);
        qputenv("TMPDIR", QFile::encodeName(tmp));
        shared = tmp + QStringLiteral("/korvane-%1").arg(getuid());
        own = QDir::homePath() + QStringLiteral("/.cache/korvane");
    }
    void TearDown() override
    {
        restore("XDG_RUNTIME_DIR", savedRuntime);
        restore("TMPDIR", savedTmp);
        restore("XDG_CACHE_HOME", savedCache);
    }
    static void restore(const char *name, const QByteArray &value)
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    static mode_t mode(const QString &dir)
    {
        struct stat info = {};
        lstat(QFile::encodeName(dir).constData(), &info);
        return info.st_mode & 0777;
    }

    QByteArray savedRuntime, savedTmp, savedCache;
    QString tmp, shared, own;
};

} // namespace

TEST_F(SingleInstanceFallbackTest, SharedFolderOnlyWhenItIsOursAlone)
{
    // Missing: made, private, used.
    EXPECT_EQ(platform::SingleInstance::runtimeDir(), shared);
    EXPECT_EQ(mode(shared), 0700u);

    // Ours but open to others: narrowed and used.
    chmod(QFile::encodeName(shared).constData(), 0777);
    EXPECT_EQ(platform::SingleInstance::runtimeDir(), shared);
    EXPECT_EQ(mode(shared), 0700u);

    // A link someone left in its place is not followed.
    QDir().rmdir(shared);
    const QString elsewhere = work.filePath(QStringLiteral("elsewhere"));
    QDir().mkpath(elsewhere);
    ASSERT_TRUE(QFile::link(elsewhere, shared));
    EXPECT_EQ(platform::SingleInstance::runtimeDir(), own);
    EXPECT_EQ(mode(own), 0700u);
    QFile::remove(shared);

    // Made first by another user (only root can hand a folder to someone else here).
    if (geteuid() == 0) {
        QDir().mkpath(shared);
        ASSERT_EQ(chown(QFile::encodeName(shared).constData(), 65534, 65534), 0);
        const mode_t theirs = mode(shared);
        EXPECT_EQ(platform::SingleInstance::runtimeDir(), own);
        EXPECT_EQ(mode(shared), theirs); // left as it was

        platform::SingleInstance instance(QStringLiteral("korvane-test"));
        ASSERT_TRUE(instance.acquire());
        EXPECT_TRUE(instance.lockPath().startsWith(own));
        EXPECT_TRUE(QFile::exists(own + QStringLiteral("/korvane-test.lock")));
    }
}
