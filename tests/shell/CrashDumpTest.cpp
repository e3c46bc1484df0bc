/*
 * Runs the separate probe program until it dies, then reads back the one dump file it left in a
 * temporary directory. The dump is plain text, so the test finds the headers of its backtrace,
 * threads and libraries sections and cuts the text at those offsets. Each section is then checked
 * by itself, which keeps a name in one section from satisfying a check meant for another.
 */
#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include "TempWorkDir.h"

// A crash in a thread other than the main one: the dump names the faulting function as the first
// frame, and lists every thread by name and the loaded libraries.
TEST(CrashDumpTest, CrashOnASecondThreadNamesTheFaultingFunction)
{
    TempWorkDir work;
    QProcess probe;
    probe.start(QStringLiteral(KORVANE_CRASH_PROBE), {work.path()});
    ASSERT_TRUE(probe.waitForFinished(30000));
    // Writing the dump must not turn the crash into an ordinary exit.
    EXPECT_EQ(probe.exitStatus(), QProcess::CrashExit);

    const QStringList dumps = QDir(work.path()).entryList({QStringLiteral("mz_*.dmp")}, QDir::Files);
    ASSERT_EQ(dumps.size(), 1);
    QFile file(work.filePath(dumps.first()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString dump = QString::fromUtf8(file.readAll());
    SCOPED_TRACE(dump.toStdString());

    EXPECT_TRUE(dump.contains(QStringLiteral("signal 11 (SIGSEGV)")));
    EXPECT_TRUE(dump.contains(QRegExp(QStringLiteral("\\nthread \\d+ probe-worker\\n"))));
    const int backtrace = dump.indexOf(QStringLiteral("\nbacktrace\n"));
    const int threads = dump.indexOf(QStringLiteral("\nthreads\n"));
    const int libraries = dump.indexOf(QStringLiteral("\nlibraries\n"));
    // A missing header gives -1, which this chain of comparisons rejects, so the offsets below are
    // usable and in order.
    ASSERT_TRUE(backtrace > 0 && threads > backtrace && libraries > threads);

    // The header "\nbacktrace\n" is 11 characters long, so the slice starts at the first frame and
    // stops before the newline that opens the threads header.
    const QStringList frames =
        dump.mid(backtrace + 11, threads - backtrace - 11).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GE(frames.size(), 2);
    EXPECT_TRUE(frames.first().startsWith(QStringLiteral("#00 0x")));
    EXPECT_TRUE(frames.first().contains(QStringLiteral("crashInWorkerThread"))) << frames.first().toStdString();
    EXPECT_TRUE(frames.first().contains(QStringLiteral("korvane_crash_probe+0x")));
    // The frames go on past the signal frame into the thread's own start.
    EXPECT_TRUE(dump.mid(backtrace, threads - backtrace).contains(QStringLiteral("libc.so")));

    // The extra character is the newline before "libraries"; without it the last thread's line
    // would not match a pattern ending in a newline.
    const QString threadList = dump.mid(threads, libraries - threads + 1);
    // The asterisk marks the thread that crashed; the others are indented by two spaces.
    EXPECT_TRUE(threadList.contains(QRegExp(QStringLiteral("\\n\\* \\d+ probe-worker\\n"))));
    EXPECT_TRUE(threadList.contains(QRegExp(QStringLiteral("\\n  \\d+ probe-main\\n"))));
    EXPECT_TRUE(threadList.contains(QRegExp(QStringLiteral("\\n  \\d+ probe-idle\\n"))));

    const QString libraryList = dump.mid(libraries);
    EXPECT_TRUE(libraryList.contains(QRegExp(QStringLiteral("[0-9a-f]+-[0-9a-f]+ r-xp .*libQt5Core\\.so"))));
    EXPECT_TRUE(libraryList.contains(QStringLiteral("korvane_crash_probe")));
}
