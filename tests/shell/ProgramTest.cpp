#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

#include "MzSqlOperate.h"
#include "MzVideoCompressRecordInfo.h"
#include "ProgramCopy.h"
#include "TempWorkDir.h"
#include "WaitFor.h"

namespace {

// The real program, in an install folder with a non-ASCII name.
class ProgramTest : public TempDirTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(copy.install(QStringLiteral(KORVANE_PROGRAM), work.filePath(QStringLiteral("程序 目录")),
                                 work.filePath(QStringLiteral("runtime"))));
        QSettings settings(work.filePath(QStringLiteral("config.ini")), QSettings::IniFormat);
        settings.setValue(QStringLiteral("config/serverPaths"), QStringList{QStringLiteral("127.81.0.9")});
    }

    std::unique_ptr<QProcess> start()
    {
        bannersBefore = log().count(QLatin1String(kBanner));
        std::unique_ptr<QProcess> process = copy.start(work.path());
        EXPECT_TRUE(process->waitForStarted(10000));
        return process;
    }

    QString log() const { return copy.log(); }

    // Up: the window built (this start's banner, which follows the start-up repairs of the store),
    // and the single-instance socket listening.
    bool waitUntilUp(QProcess &process)
    {
        const bool up = waitFor(
            [&] {
                return process.state() == QProcess::Running && log().count(QLatin1String(kBanner)) > bannersBefore &&
                       QFile::exists(copy.runtime() + QStringLiteral("/korvane.socket"));
            },
            20000);
        // The window's constructor has logged its banner; give it the moment to connect and show.
        waitFor([] { return false; }, 500);
        return up;
    }

    static void stop(QProcess &process)
    {
        process.kill();
        process.waitForFinished(5000);
    }

    static constexpr const char *kBanner = "MzVideoCompress running";
    ProgramCopy copy;
    int bannersBefore = 0; // in the log when the last start began
};

} // namespace

TEST_F(ProgramTest, SecondStartEndsWithMinusOneAndRaisesTheFirstWindow)
{
    std::unique_ptr<QProcess> first = start();
    ASSERT_TRUE(waitUntilUp(*first));

    std::unique_ptr<QProcess> second = start();
    ASSERT_TRUE(second->waitForFinished(20000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 255); // -1 as the exit status shows it
    EXPECT_TRUE(waitFor([&] { return log().contains(QLatin1String("[MzMainWindow] shown for another start")); }, 5000));
    EXPECT_EQ(first->state(), QProcess::Running);
    stop(*first);

    // The lock went with its owner: the next start runs.
    std::unique_ptr<QProcess> third = start();
    EXPECT_TRUE(waitUntilUp(*third));
    stop(*third);
}

TEST_F(ProgramTest, ACrashWritesItsDumpBesideTheProgram)
{
    std::unique_ptr<QProcess> process = start();
    ASSERT_TRUE(waitUntilUp(*process));
    ::kill(static_cast<pid_t>(process->processId()), SIGSEGV);
    ASSERT_TRUE(process->waitForFinished(10000));
    EXPECT_EQ(process->exitStatus(), QProcess::CrashExit);

    const QStringList dumps = QDir(copy.folder()).entryList({QStringLiteral("mz_*.dmp")}, QDir::Files);
    ASSERT_EQ(dumps.size(), 1);
    EXPECT_TRUE(QRegExp(QStringLiteral("mz_\\d{14}\\.dmp")).exactMatch(dumps.first())) << dumps.first().toStdString();
    QFile dump(copy.folder() + QLatin1Char('/') + dumps.first());
    ASSERT_TRUE(dump.open(QIODevice::ReadOnly));
    const QByteArray text = dump.readAll();
    EXPECT_TRUE(text.contains("signal 11 (SIGSEGV)")) << text.constData();
    EXPECT_TRUE(text.contains("backtrace\n#00 0x")) << text.constData();
    // The program's threads by name, the crashing one marked, and the libraries it had loaded.
    const int threads = text.indexOf("\nthreads\n");
    const int libraries = text.indexOf("\nlibraries\n");
    ASSERT_TRUE(threads > 0 && libraries > threads) << text.constData();
    EXPECT_TRUE(text.mid(threads, libraries - threads).contains("\n* ")) << text.constData();
    EXPECT_TRUE(text.contains("libQt5Widgets.so")) << text.constData();
}

// A logout, kill or Ctrl+C ends the program through its quit: the exit sequence runs (it removes
// the unfinished automatic records) and the process exits normally.
TEST_F(ProgramTest, QuitSignalsEndTheProgramThroughItsQuit)
{
    for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signalNumber);
        std::unique_ptr<QProcess> process = start();
        ASSERT_TRUE(waitUntilUp(*process));
        MzVideoCompressRecordInfo running;
        running.selfId = QStringLiteral("running-%1").arg(signalNumber);
        running.inPath = work.filePath(QStringLiteral("watched/a.mp4"));
        running.isAutoCompress = true;
        ASSERT_TRUE(MzSqlOperate::instance()->addVideoCompressRecordItem(running));
        const int quits = log().count(QLatin1String("[MzMainWindow] App Quit"));

        ::kill(static_cast<pid_t>(process->processId()), signalNumber);
        ASSERT_TRUE(process->waitForFinished(20000));
        EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process->exitCode(), 0);
        EXPECT_EQ(log().count(QLatin1String("[MzMainWindow] App Quit")), quits + 1);
        MzVideoCompressRecordInfo left;
        MzSqlOperate::instance()->getVideoCompressRecordDetail(left, running.selfId);
        EXPECT_TRUE(left.selfId.isEmpty());
    }
}

// A kill runs no exit sequence; the next start ends what the killed run left running.
TEST_F(ProgramTest, AStartAfterAKillEndsWhatTheKilledRunLeftRunning)
{
    std::unique_ptr<QProcess> first = start();
    ASSERT_TRUE(waitUntilUp(*first));
    MzVideoCompressRecordInfo automatic;
    automatic.selfId = QStringLiteral("killed-auto");
    automatic.inPath = work.filePath(QStringLiteral("watched/a.mp4"));
    automatic.isAutoCompress = true;
    MzVideoCompressRecordInfo manual = automatic;
    manual.selfId = QStringLiteral("killed-manual");
    manual.isAutoCompress = false;
    ASSERT_TRUE(MzSqlOperate::instance()->batchAddVideoCompressRecordItems({automatic, manual}));
    stop(*first);
    MzVideoCompressRecordInfo r;
    ASSERT_TRUE(MzSqlOperate::instance()->getVideoCompressRecordDetail(r, automatic.selfId));
    ASSERT_EQ(r.selfId, automatic.selfId);

    std::unique_ptr<QProcess> second = start();
    ASSERT_TRUE(waitUntilUp(*second));
    r = MzVideoCompressRecordInfo();
    MzSqlOperate::instance()->getVideoCompressRecordDetail(r, automatic.selfId);
    EXPECT_TRUE(r.selfId.isEmpty());
    MzSqlOperate::instance()->getVideoCompressRecordDetail(r, manual.selfId);
    EXPECT_EQ(r.taskFailReason, QStringLiteral("Task interrupted"));
    EXPECT_FALSE(r.end_time.isEmpty());
    stop(*second);
}
