/*
 * Exercises the MzUtil helpers for ids, work folders, file names, installer start and error
 * translation, then the error code table and the language setting read by MzGlobal. Checks on
 * plain strings run as simple tests, while those that touch files run in the UtilTest fixture and
 * take their paths from its `work` member. MzGlobal::instance() lasts for the whole process and
 * keeps the language it first read, so the test of its first call needs to be the first user of
 * that instance in its process. The launcher hook is process-wide in the same way and has to be
 * cleared after use.
 */
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QThread>

#include <gtest/gtest.h>

#include <future>
#include <vector>

#include "MzErrorCode.h"
#include "MzGlobal.h"
#include "MzUtil.h"
#include "ShellLauncher.h"
#include "TempWorkDir.h"

using UtilTest = TempDirTest;

// An id is 36 characters in groups of 8-4-4-4-12, which puts the hyphens at 8, 13, 18 and 23. The
// braces that QUuid's default text form adds must be gone and the letters must be lower case. The
// set drops duplicates, so 100 entries after 100 rounds mean that no id came twice.
TEST(Util, UuidShape)
{
    QSet<QString> seen;
    for (int i = 0; i < 100; ++i) {
        const QString id = MzUtil::createUuid();
        // This has to be an ASSERT: the indexing below would run past the end of a shorter id.
        ASSERT_EQ(id.size(), 36);
        EXPECT_EQ(id[8], '-');
        EXPECT_EQ(id[13], '-');
        EXPECT_EQ(id[18], '-');
        EXPECT_EQ(id[23], '-');
        EXPECT_FALSE(id.contains('{') || id.contains('}'));
        EXPECT_EQ(id, id.toLower());
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 100);
}

TEST_F(UtilTest, CreateDirMakesOneLevelOnly)
{
    // With the parent "a" missing the call must fail and must not leave "a" behind. Once "a"
    // exists, a second call for it still reports success.
    EXPECT_FALSE(MzUtil::createDirIfNotExist(work.filePath("a/b")));
    EXPECT_FALSE(QFileInfo::exists(work.filePath("a")));
    EXPECT_TRUE(MzUtil::createDirIfNotExist(work.filePath("a")));
    EXPECT_TRUE(QFileInfo(work.filePath("a")).isDir());
    EXPECT_TRUE(MzUtil::createDirIfNotExist(work.filePath("a")));

    // A plain file that holds the name also gives true and stays a file. A true result therefore
    // says that something exists at the path, not that it is a directory.
    QFile file(work.filePath("plain"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_TRUE(MzUtil::createDirIfNotExist(work.filePath("plain")));
    EXPECT_TRUE(QFileInfo(work.filePath("plain")).isFile());
}

TEST_F(UtilTest, WorkPaths)
{
    // The two slice getters create the whole directory they return, down to the one named after
    // the id.
    const QString root = work.path() + "/MzFileWorkDir";
    EXPECT_EQ(MzUtil::getSliceInDir("abc"), root + "/SliceFileIn/SliceIn_abc");
    EXPECT_TRUE(QFileInfo(root + "/SliceFileIn/SliceIn_abc").isDir());
    EXPECT_EQ(MzUtil::getSliceOutDir("abc"), root + "/SliceFileOut/SliceOut_abc");
    EXPECT_TRUE(QFileInfo(root + "/SliceFileOut/SliceOut_abc").isDir());

    // A path to a file is handled differently from a slice directory: the containing folder is
    // created, but the file itself is left for whoever writes it. The screen and log paths below
    // are checked for their folder in the same way.
    const QString mp4 = MzUtil::getConvertMp4Path("abc");
    EXPECT_EQ(mp4, root + "/convertMp4/mp4_abc.mp4");
    EXPECT_TRUE(QFileInfo(root + "/convertMp4").isDir());
    EXPECT_FALSE(QFileInfo::exists(mp4));

    EXPECT_EQ(MzUtil::getScreenPath("abc"), root + "/Screen/screen_abc.jpeg");
    EXPECT_TRUE(QFileInfo(root + "/Screen").isDir());

    EXPECT_EQ(MzUtil::getLogFilePath(), work.path() + "/Log/log.log");
    EXPECT_TRUE(QFileInfo(work.path() + "/Log").isDir());
    EXPECT_TRUE(MzUtil::getDocumentsWorkDir().endsWith("/KorvaneV2"));
}

TEST_F(UtilTest, DirFilesSortedByName)
{
    QDir dir(work.path());
    ASSERT_TRUE(dir.mkpath("list/sub"));
    // The files are made out of order, next to a subfolder and a hidden file, and neither of these
    // two may appear in the result. The sort goes by character code, so "B.mp4" (0x42) comes
    // before "a.mp4" (0x61), unlike in a sort that ignores case.
    for (const char *name : {"list/001.mp4", "list/000.mp4", "list/.hidden", "list/B.mp4", "list/a.mp4"}) {
        QFile f(work.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QString base = work.path() + "/list/";
    EXPECT_EQ(MzUtil::getDirFiles(work.filePath("list")),
              QStringList({base + "000.mp4", base + "001.mp4", base + "B.mp4", base + "a.mp4"}));
    // A missing folder gives an empty list, so callers cannot tell it from a folder without files.
    EXPECT_TRUE(MzUtil::getDirFiles(work.filePath("missing")).isEmpty());
}

TEST_F(UtilTest, OutputNamesNeverTakeAnExistingFile)
{
    const QString dir = work.path();
    // These two names are what the first two draws below lead to. The base is "clip.v2", because
    // just the last suffix of "clip.v2.avi" is dropped.
    for (const char *taken : {"clip.v2_DQ123456_Tovra.mkv", "clip.v2_DQ234567_Tovra.mkv"}) {
        QFile f(work.filePath(taken));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // Fixed draws make the collisions repeatable: 123456 and 234567 are taken, 345678 is free.
    // at() throws if a fourth number is asked for, and `next` being 3 confirms one draw for each
    // attempt.
    std::vector<int> draws{123456, 234567, 345678};
    size_t next = 0;
    const QString path = MzUtil::getOutputFilePath(dir, "/src/clip.v2.avi", "mkv", [&]() { return draws.at(next++); });
    EXPECT_EQ(path, dir + "/clip.v2_DQ345678_Tovra.mkv");
    EXPECT_EQ(next, 3u);

    // Without a number source the number cannot be foretold, so the pattern asks for its range,
    // 100000 to 999999. The folder is passed with a trailing slash, which must not be doubled in
    // the result. It is escaped because a temporary path may hold characters special to a regular
    // expression.
    const QRegularExpression pattern(
        QStringLiteral("^%1/a_DQ[1-9]\\d{5}_Tovra\\.mp4$").arg(QRegularExpression::escape(dir)));
    EXPECT_TRUE(pattern.match(MzUtil::getOutputFilePath(dir + "/", "a.mp4", "mp4")).hasMatch());
}

// A source whose name nearly fills the 255 bytes a name may hold: its output and the temporaries
// beside it keep their markers whole and give up the end of the base name, by whole characters.
TEST_F(UtilTest, LongNamesAreShortenedToFitAndKeepTheirMarker)
{
    const QString dir = work.path();
    // The bases take 250, 83 * 3 + 1 = 250 and 62 * 4 = 248 bytes in UTF-8. With ".mp4" the source
    // names have 254, 254 and 252 bytes, which still fit, but there is no room left for a marker.
    const struct
    {
        const char *what;
        QString base;
    } cases[] = {
        {"250 bytes of ASCII", QString(250, QLatin1Char('a'))},
        {"Chinese, three bytes a character", QString(83, QChar(0x89C6)) + QStringLiteral("a")},
        {"beyond the basic plane, four bytes a character", QString::fromUtf8("\xF0\x9F\x8E\xAC").repeated(62)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString source = dir + "/" + c.base + ".mp4";
        ASSERT_GE(QFile::encodeName(QFileInfo(source).fileName()).size(), 252);
        QFile sourceFile(source);
        ASSERT_TRUE(sourceFile.open(QIODevice::WriteOnly));
        sourceFile.close();
        const QString out = MzUtil::getOutputFilePath(dir, source, "mp4");
        // `out` is already cut to about the limit, so the base must give up more bytes here to
        // make room for the temporary's own ending.
        const QString temp = MzUtil::getFreeTempPath(out, "mkv");
        const QString sourceTemp = MzUtil::getFreeTempPath(source, "mp4");
        for (const QString &path : {out, temp, sourceTemp}) {
            const QString name = QFileInfo(path).fileName();
            EXPECT_LE(QFile::encodeName(name).size(), 255) << name.toStdString();
            // A cut through the middle of a character would not survive the trip to bytes and
            // back, whether it split a UTF-8 sequence or a surrogate pair.
            EXPECT_EQ(QString::fromUtf8(QFile::encodeName(name)), name);
            // Creating the file shows that the file system itself accepts the name, beyond the
            // byte count above.
            QFile made(path);
            EXPECT_TRUE(made.open(QIODevice::WriteOnly)) << name.toStdString();
        }
        const QRegularExpression marker(QStringLiteral("^(.+)_DQ[1-9]\\d{5}_Tovra\\.mp4$"));
        const QRegularExpressionMatch m = marker.match(QFileInfo(out).fileName());
        ASSERT_TRUE(m.hasMatch()) << out.toStdString();
        EXPECT_TRUE(c.base.startsWith(m.captured(1)));
        // The name must not be cut further than needed. "_DQ123456_Tovra.mp4" takes 19 bytes and
        // leaves 236 for the base: 236 ASCII letters, 78 characters of three bytes (234) or 59 of
        // four (236). The results have 255, 253 and 255 bytes.
        EXPECT_GE(QFile::encodeName(QFileInfo(out).fileName()).size(), 252);
        EXPECT_TRUE(QFileInfo(temp).fileName().endsWith("_dqtmp.mkv"));
        EXPECT_TRUE(QFileInfo(sourceTemp).fileName().endsWith("_dqtmp.mp4"));
        for (const QString &path : {source, out, temp, sourceTemp})
            QFile::remove(path);
    }
    // A base that fits together with its tail comes back unchanged, without the tail.
    EXPECT_EQ(MzUtil::fitFileName("clip", "_DQ123456_Tovra.mp4"), "clip");
}

TEST(Util, NameAndPrefixTests)
{
    // The match is on the whole name and on case: "screen" and "SliceFileIn2" do not count, nor
    // does the empty name. The two dot entries do count.
    for (const char *name : {".", "..", "Screen", "convertMp4", "SliceFileIn", "SliceFileOut"})
        EXPECT_TRUE(MzUtil::isWorkDirName(name)) << name;
    for (const char *name : {"screen", "MzFileWorkDir", "SliceFileIn2", ""})
        EXPECT_FALSE(MzUtil::isWorkDirName(name)) << name;

    // Just a forward slash is taken as an ending, so a path that ends in a backslash still gets
    // one. An empty path turns into "/", the root, which callers with an optional folder must keep
    // in mind.
    EXPECT_EQ(MzUtil::appendSlash("D:/a/"), "D:/a/");
    EXPECT_EQ(MzUtil::appendSlash("D:/a"), "D:/a/");
    EXPECT_EQ(MzUtil::appendSlash(""), "/");
    EXPECT_EQ(MzUtil::appendSlash("D:\\a\\"), "D:\\a\\/");

    // "D:/ab" shows that a shared prefix is not enough: the match must end at a slash. A folder is
    // not inside itself, case counts, and the folder may be given with or without its trailing
    // slash.
    const struct {
        const char *path, *dir;
        bool inside;
    } cases[] = {{"D:/a/b", "D:/a", true}, {"D:/ab", "D:/a", false}, {"D:/a", "D:/a", false},
                 {"D:/A/b", "D:/a", false}, {"/x/y/z", "/x/", true}};
    for (const auto &c : cases)
        EXPECT_EQ(MzUtil::isPathInDir(c.path, c.dir), c.inside) << c.path << " in " << c.dir;
}

TEST_F(UtilTest, InstallMsiReportsWhetherTheInstallerStarted)
{
    QString program;
    QStringList arguments;
    // The hook stands in for starting a process and writes to the locals above by reference. It
    // has to be replaced before they go out of scope, which is why the test uses EXPECT and not
    // ASSERT up to the reset.
    platform::ShellLauncher::setHook([&](const QString &p, const QStringList &a) {
        program = p;
        arguments = a;
        return true;
    });
    // The path contains a space and must arrive as one program name, with the arguments as a
    // separate list that needs no quoting.
    EXPECT_TRUE(MzUtil::installMsi("/home/u/Documents/KorvaneV2/OTA/setup 1.exe"));
    EXPECT_EQ(program, "/home/u/Documents/KorvaneV2/OTA/setup 1.exe");
    EXPECT_EQ(arguments, QStringList({"/silent", "/DIR=" + work.path()}));

    platform::ShellLauncher::setHook([](const QString &, const QStringList &) { return false; });
    EXPECT_FALSE(MzUtil::installMsi("/nowhere/setup.exe"));
    // An empty hook brings back the real launcher, on which the last check here and the next test
    // depend.
    platform::ShellLauncher::setHook({});

    // The real launcher cannot start a program that does not exist.
    EXPECT_FALSE(MzUtil::installMsi(work.filePath("no-such-installer")));
}

TEST_F(UtilTest, InstallMsiStartsADownloadedInstallerWithoutExecutePermission)
{
    // As a download leaves it: an ordinary file of the user's, named as the update client names it.
    const QString installer = work.filePath("KorvaneV2_18.exe");
    const QString marker = work.filePath("installer-ran.txt");
    QFile script(installer);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The shell's printf repeats its format for each argument, so the marker file gets one
    // argument on each line and shows exactly how they were split.
    script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1'\n").arg(marker).toUtf8());
    // The script must be closed before it is started: this flushes its text, and Linux refuses to
    // execute a file that is still open for writing.
    script.close();
    ASSERT_TRUE(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup));

    ASSERT_TRUE(MzUtil::installMsi(installer));
    // The installer runs as a process of its own, so its output is polled for up to 100 * 50 ms =
    // 5 s. A marker that does not exist yet also has size 0, and a fresh QFileInfo each round
    // avoids a cached size.
    for (int i = 0; i < 100 && QFileInfo(marker).size() == 0; ++i)
        QThread::msleep(50);
    QFile ran(marker);
    ASSERT_TRUE(ran.open(QIODevice::ReadOnly)) << "the installer did not run";
    EXPECT_EQ(QString::fromUtf8(ran.readAll()), "/silent\n/DIR=" + work.path() + "\n");
}

TEST(Util, TranslateErrorText)
{
    const struct {
        const char *text;
        // 0 asks for Chinese, 1 returns the text as it came.
        int language;
        const char *result;
    } cases[] = {
        {"Device removed", 0, "设备被移除"},
        {"Device removed", 1, "Device removed"},
        {"  Reached   MAX\tspace ", 0, "设备空间不足"},
        {"Compression ratio too low,please try again", 0, "压缩倍数过低，请调整参数重试"},
        {"Compression ratio too low, please try again", 0, "Compression ratio too low, please try again"},
        {"Not supported", 0, "不支持压缩"},
        {"Resolution not supported", 0, "分辨率不支持"},
        {"Get progress failed", 0, "服务异常(获取进度失败)"},
        {"decode video frame error", 0, "解码视频失败"},
        {"  Some  Other Text ", 0, "  Some  Other Text "},
        {"Download file failed: output folder cannot be written: /home/u/Out: 2", 0,
         "下载文件失败：输出文件夹无法写入：/home/u/Out: 2"},
        {"Download file failed: output folder cannot be written: /home/u/Out", 1,
         "Download file failed: output folder cannot be written: /home/u/Out"},
        {"Merge files failed: /a/b", 0, "合并文件失败：/a/b"},
        {"Some text: output folder cannot be written", 0, "Some text: output folder cannot be written"},
        {"", 0, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MzUtil::translateErrorText(QString::fromUtf8(c.text), c.language), QString::fromUtf8(c.result))
            << c.text;
}

TEST(ErrorCode, Lookup)
{
    // The size is pinned, so adding or dropping a code has to be matched here.
    EXPECT_EQ(errorCodeMap.size(), 26);
    const struct {
        int code;
        // The code as the call leaves it. The argument is taken by reference and a code without an
        // entry is rewritten to 1000, so 503 comes back as 1000 while 404 stays 404.
        int after;
        const char *text;
    } cases[] = {{404, 404, "未找到资源"},       {0, 1000, "未知错误"},
                 {503, 1000, "未知错误"},        {-1, 1000, "未知错误"},
                 {1000, 1000, "未知错误"},       {1001, 1001, "获取设备负载请求失败"},
                 {400, 400, "请求参数或内容错误"}, {501, 501, "请求参数错误"},
                 {1009, 1009, "压缩倍数过低，请调整参数重试"}, {1014, 1014, "原文件不存在"},
                 {1015, 1015, "原文件不是支持的图片"}, {1016, 1016, "图片尺寸超出上限"}};
    for (const auto &c : cases) {
        int code = c.code;
        EXPECT_EQ(getErrorMessage(code), QString::fromUtf8(c.text)) << c.code;
        EXPECT_EQ(code, c.after);
    }
}

TEST_F(UtilTest, LanguageSettingRepairedUnlessOne)
{
    // Just a stored 1 is kept. Other numbers, text and a missing key read as 0, and that 0 is
    // written to the file.
    const struct {
        const char *stored; // nullptr: key missing
        int language;
    } cases[] = {{"1", 1}, {"2", 0}, {"-1", 0}, {"0", 0}, {nullptr, 0}, {"abc", 0}};
    for (const auto &c : cases) {
        QFile::remove("config.ini");
        // The block ends the life of this QSettings before the language is read, and its
        // destructor writes the value to disk.
        if (c.stored) {
            QSettings s("./config.ini", QSettings::IniFormat);
            s.setValue("appSet/Language", c.stored);
        }
        // For a stored 1 the file must not be written at all, which an unchanged modification time
        // shows.
        const QDateTime before = QFileInfo("config.ini").lastModified();
        EXPECT_EQ(MzGlobal::readLanguage(), c.language) << (c.stored ? c.stored : "missing");
        QSettings s("./config.ini", QSettings::IniFormat);
        if (c.language == 1)
            EXPECT_EQ(QFileInfo("config.ini").lastModified(), before);
        else
            EXPECT_EQ(s.value("appSet/Language").toString(), "0");
    }
}

TEST_F(UtilTest, LanguageReadOnceUnderConcurrentFirstCalls)
{
    {
        // The inner scope makes QSettings write the file before any thread can ask for the
        // instance.
        QSettings s("./config.ini", QSettings::IniFormat);
        s.setValue("appSet/Language", 1);
    }
    // Sixteen threads and the test's own call compete to create the instance. All of them must get
    // the same pointer, and it must already hold the stored language.
    std::vector<std::future<MzGlobal *>> calls;
    for (int i = 0; i < 16; ++i)
        calls.push_back(std::async(std::launch::async, [] { return MzGlobal::instance(); }));
    MzGlobal *first = MzGlobal::instance();
    for (auto &c : calls)
        EXPECT_EQ(c.get(), first);
    EXPECT_EQ(first->language, 1);

    QSettings s("./config.ini", QSettings::IniFormat);
    s.setValue("appSet/Language", 0);
    // sync() puts the 0 on disk now, so the old value below shows that the instance does not read
    // the file again.
    s.sync();
    EXPECT_EQ(MzGlobal::instance()->language, 1);
}
