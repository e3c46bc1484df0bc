/*
 * Runs the set-devices.sh script on a config.ini in a temporary folder and reads the result back
 * with QSettings. Each case writes a file (or leaves it out), runs the script with a
 * comma-separated list, then checks the list and the neighbouring settings.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>

#include <gtest/gtest.h>

#include "TempWorkDir.h"

namespace {

// scripts/run.sh writes the devices it starts into config.ini with this script; the program reads
// the file with QSettings, so that is what judges the result.
class SetDevicesScriptTest : public TempDirTest
{
protected:
    // The folder name holds a space, so the script has to cope with one in its path argument.
    QString config() const { return work.filePath(QStringLiteral("run dir/config.ini")); }

    void write(const QByteArray &text)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(config()).path()));
        QFile file(config());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    // Returns the script's exit code, or -1 when bash does not start or does not finish within 10
    // s; 0 is what the tests take as success.
    int run(const QString &list)
    {
        QProcess process;
        process.start(QStringLiteral("bash"),
                      {QStringLiteral(KORVANE_SCRIPTS_DIR "/set-devices.sh"), config(), list});
        if (!process.waitForFinished(10000))
            return -1;
        return process.exitCode();
    }
};

} // namespace

TEST_F(SetDevicesScriptTest, SetsTheDeviceListAndKeepsEveryOtherSetting)
{
    // The first three cases replace an existing serverPaths line; the last has a [config] section
    // without one, at the end of the file, so the key must be added there.
    const struct
    {
        const char *name;
        QByteArray text;
    } cases[] = {
        {"unix lines", "[Log]\nlog_level=2\n[config]\nserverPaths=192.168.1.5\nother=7\n[appSet]\nMzInner=1\n"},
        {"windows lines", "[Log]\r\nlog_level=2\r\n[config]\r\nserverPaths=192.168.1.5\r\nother=7\r\n"
                          "[appSet]\r\nMzInner=1\r\n"},
        {"spaced key", "[Log]\nlog_level=2\n[config]\nserverPaths = 192.168.1.5\nother=7\n[appSet]\nMzInner=1\n"},
        {"list last", "[Log]\nlog_level=2\n[appSet]\nMzInner=1\n[config]\nother=7\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        write(c.text);
        ASSERT_EQ(run(QStringLiteral("127.0.0.2,127.0.0.3")), 0);
        QSettings settings(config(), QSettings::IniFormat);
        EXPECT_EQ(settings.value(QStringLiteral("config/serverPaths")).toStringList(),
                  (QStringList{QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.3")}));
        EXPECT_EQ(settings.value(QStringLiteral("config/other")).toInt(), 7);
        EXPECT_EQ(settings.value(QStringLiteral("Log/log_level")).toInt(), 2);
        EXPECT_EQ(settings.value(QStringLiteral("appSet/MzInner")).toInt(), 1);
        QFile file(config());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The raw bytes are counted because QSettings merges repeated sections and keys, which
        // would hide a second [config] or a leftover serverPaths.
        const QByteArray written = file.readAll();
        EXPECT_EQ(written.count("[config]"), 1);
        EXPECT_EQ(written.count("serverPaths"), 1);
    }
}

TEST_F(SetDevicesScriptTest, StartsAConfigWhereThereIsNone)
{
    // The folder is made but no file in it, so the script has to create config.ini itself.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(config()).path()));
    ASSERT_EQ(run(QStringLiteral("10.0.0.1")), 0);
    QSettings settings(config(), QSettings::IniFormat);
    // A single address is read as a plain string; toStringList() turns it into a list of one.
    EXPECT_EQ(settings.value(QStringLiteral("config/serverPaths")).toStringList(),
              QStringList{QStringLiteral("10.0.0.1")});
}
