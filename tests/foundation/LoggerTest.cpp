#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "MzLogger.h"
#include "TempWorkDir.h"

namespace {

class LoggerTest : public TempDirTest
{
protected:
    // Any open file belongs to an earlier test's folder: a configuration with another path closes it.
    void SetUp() override
    {
        LogConfig other;
        other.path = "unused";
        setLogConfig(other);
        configure(LOG_ALL);
    }
    void TearDown() override { configure(LOG_ERROR); }

    static void configure(int level, bool enabled = true)
    {
        LogConfig config;
        config.level = level;
        config.enabled = enabled;
        setLogConfig(config);
    }

    QString logPath() const { return work.filePath("Log/log.log"); }

    QStringList lines() const
    {
        QFile f(logPath());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }
};

} // namespace

TEST_F(LoggerTest, HeaderThenMessage)
{
    logPrint(LOG_DEBUG, "[MzDeviceStatusManager] %s", "rebootAllDevices");
    const QStringList got = lines();
    ASSERT_EQ(got.size(), 1);
    const QRegularExpression header(
        R"(^\[MzVideoCompress\]\[DEBUG\]\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\]\[\d+\]\[\d+\]\[MzDeviceStatusManager\] rebootAllDevices$)");
    EXPECT_TRUE(header.match(got[0]).hasMatch()) << got[0].toStdString();
}

TEST_F(LoggerTest, LevelFilter)
{
    configure(LOG_ERROR); // the level in force before the shell configures the logger
    logPrint(LOG_DEBUG, "dropped");
    logPrint(LOG_ERROR, "kept error");
    configure(LOG_ALL);
    logPrint(-1, "dropped");
    logPrint(5, "dropped");
    logPrint(LOG_ALL, "kept all");
    configure(LOG_WARN);
    logPrint(LOG_INFO, "dropped");
    logPrint(LOG_WARN, "kept warn");
    const QStringList got = lines();
    ASSERT_EQ(got.size(), 3);
    EXPECT_TRUE(got[0].endsWith("kept error"));
    EXPECT_TRUE(got[0].contains("[ERROR]"));
    EXPECT_TRUE(got[1].contains("[ALL]"));
    EXPECT_TRUE(got[2].contains("[WARN]"));
}

TEST_F(LoggerTest, FormatCharactersInTextAreLiteral)
{
    writeLog(QStringLiteral("MzPhotoListModel::Load %s %d %n 100%"), 1);
    logPrint(LOG_ERROR, "[MzUtil] path %s", "/tmp/a%n%s.mp4");
    const QStringList got = lines();
    ASSERT_EQ(got.size(), 2);
    EXPECT_TRUE(got[0].endsWith("MzPhotoListModel::Load %s %d %n 100%"));
    EXPECT_TRUE(got[0].contains("[DEBUG]"));
    EXPECT_TRUE(got[1].endsWith("path /tmp/a%n%s.mp4"));
}

TEST_F(LoggerTest, WriteLogMapsUnknownLevelsToAll)
{
    configure(LOG_ALL);
    writeLog(QStringLiteral("x"), 7);
    const QStringList got = lines();
    ASSERT_EQ(got.size(), 1);
    EXPECT_TRUE(got[0].contains("[ALL]"));
}

TEST_F(LoggerTest, LongMessageIsCut)
{
    const std::string big(50000, 'x');
    logPrint(LOG_ERROR, "%s", big.c_str());
    QFile f(logPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray all = f.readAll();
    ASSERT_TRUE(all.endsWith('\n'));
    const int headerEnd = all.indexOf('x');
    EXPECT_EQ(all.size() - headerEnd - 1, 40959);
}

TEST_F(LoggerTest, DisabledWritesNothingAndKeepsFileOpen)
{
    logPrint(LOG_ERROR, "one");
    configure(LOG_ALL, false);
    logPrint(LOG_ERROR, "hidden");
    configure(LOG_ALL, true);
    logPrint(LOG_ERROR, "two");
    const QStringList got = lines();
    ASSERT_EQ(got.size(), 2);
    EXPECT_TRUE(got[1].endsWith("two"));
}

TEST_F(LoggerTest, RotatesAfter50000Lines)
{
    for (int i = 0; i < 50000; ++i)
        logPrint(LOG_ERROR, "line %d", i);
    logPrint(LOG_ERROR, "first of the next file");

    const QStringList rotated = QDir(work.filePath("Log")).entryList({"Log_*.log"}, QDir::Files);
    ASSERT_EQ(rotated.size(), 1);
    EXPECT_TRUE(QRegularExpression(R"(^Log_\d{4}-\d\d-\d\d \d\d\.\d\d\.log$)").match(rotated[0]).hasMatch())
        << rotated[0].toStdString();
    QFile old(work.filePath("Log/" + rotated[0]));
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll().count('\n'), 50000);
    const QStringList now = lines();
    ASSERT_EQ(now.size(), 1);
    EXPECT_TRUE(now[0].endsWith("first of the next file"));
}

TEST_F(LoggerTest, NoMoveWhenRotationNameExists)
{
    logPrint(LOG_ERROR, "opened");
    // Occupy the name of this minute and the next, in case the minute turns during the test.
    const QDateTime now = QDateTime::currentDateTime();
    for (const QDateTime &t : {now, now.addSecs(60)}) {
        QFile taken(work.filePath("Log/Log_" + t.toString("yyyy-MM-dd hh.mm") + ".log"));
        ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
        taken.write("keep");
    }
    for (int i = 1; i < 50000; ++i)
        logPrint(LOG_ERROR, "line %d", i);
    logPrint(LOG_ERROR, "still here");

    EXPECT_EQ(lines().size(), 50001);
    EXPECT_TRUE(lines().last().endsWith("still here"));
    QFile taken(work.filePath("Log/Log_" + now.toString("yyyy-MM-dd hh.mm") + ".log"));
    ASSERT_TRUE(taken.open(QIODevice::ReadOnly));
    EXPECT_EQ(taken.readAll(), "keep");
}

TEST_F(LoggerTest, ConcurrentLinesNeverInterleave)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                logPrint(LOG_ERROR, "[T] thread %d line %d end", t, i);
        });
    }
    for (auto &th : threads)
        th.join();
    const QStringList got = lines();
    ASSERT_EQ(got.size(), 1600);
    const QRegularExpression whole(R"(^\[MzVideoCompress\]\[ERROR\]\[[^\]]+\]\[\d+\]\[\d+\]\[T\] thread \d line \d+ end$)");
    for (const QString &line : got)
        ASSERT_TRUE(whole.match(line).hasMatch()) << line.toStdString();
}
