#include "MzUtil.h"

#include <QDir>
#include <QFileInfo>
#include <QPair>
#include <QUuid>

#include <algorithm>

#include "AppPaths.h"
#include "MzLogger.h"
#include "ShellLauncher.h"

namespace {

QString workSubDir(const QString &sub)
{
    const QString root = platform::applicationDir() + QStringLiteral("/MzFileWorkDir");
    MzUtil::createDirIfNotExist(root);
    const QString dir = root + QLatin1Char('/') + sub;
    MzUtil::createDirIfNotExist(dir);
    return dir;
}

} // namespace

QString MzUtil::createUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Creates exactly one level; an existing entry of that name (folder or file) counts as present.
// Must not log: the logger calls it under its own lock.
bool MzUtil::createDirIfNotExist(const QString &path)
{
    if (QFileInfo::exists(path))
        return true;
    return QDir().mkdir(path);
}

QString MzUtil::getDocumentsWorkDir()
{
    const QString dir = platform::documentsDir() + QStringLiteral("/KorvaneV2");
    createDirIfNotExist(dir);
    return dir;
}

QString MzUtil::getLogFilePath()
{
    const QString dir = platform::applicationDir() + QStringLiteral("/Log/");
    createDirIfNotExist(dir);
    return dir + QStringLiteral("log.log");
}

QString MzUtil::getSliceInDir(const QString &id)
{
    const QString dir = workSubDir(QStringLiteral("SliceFileIn")) + QStringLiteral("/SliceIn_") + id;
    createDirIfNotExist(dir);
    return dir;
}

QString MzUtil::getSliceOutDir(const QString &id)
{
    const QString dir = workSubDir(QStringLiteral("SliceFileOut")) + QStringLiteral("/SliceOut_") + id;
    createDirIfNotExist(dir);
    return dir;
}

QString MzUtil::getConvertMp4Path(const QString &id)
{
    return workSubDir(QStringLiteral("convertMp4")) + QStringLiteral("/mp4_") + id + QStringLiteral(".mp4");
}

QString MzUtil::getScreenPath(const QString &id)
{
    return workSubDir(QStringLiteral("Screen")) + QStringLiteral("/screen_") + id + QStringLiteral(".jpeg");
}

QStringList MzUtil::getDirFiles(const QString &dir)
{
    QFileInfoList entries = QDir(dir).entryInfoList(QDir::Files | QDir::NoDotAndDotDot);
    std::sort(entries.begin(), entries.end(),
              [](const QFileInfo &a, const QFileInfo &b) { return a.fileName() < b.fileName(); });
    QStringList files;
    files.reserve(entries.size());
    for (const QFileInfo &entry : entries)
        files.append(entry.absoluteFilePath());
    return files;
}

bool MzUtil::isWorkDirName(const QString &name)
{
    static const QStringList names = {QStringLiteral("."),          QStringLiteral(".."),
                                      QStringLiteral("Screen"),     QStringLiteral("convertMp4"),
                                      QStringLiteral("SliceFileIn"), QStringLiteral("SliceFileOut")};
    return names.contains(name, Qt::CaseSensitive);
}

bool MzUtil::isPathInDir(const QString &path, const QString &dir)
{
    return path.startsWith(appendSlash(dir), Qt::CaseSensitive);
}

QString MzUtil::appendSlash(const QString &dir)
{
    return dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/');
}

// The installer takes "/silent" and "/DIR=<program folder>"; the folder goes as one argument so
// blanks in it need no quoting.
bool MzUtil::installMsi(const QString &msiPath)
{
    const QString appDir = QDir::toNativeSeparators(platform::applicationDir());
    const QStringList arguments = {QStringLiteral("/silent"), QStringLiteral("/DIR=") + appDir};
    const QString paramText = QStringLiteral("/silent /DIR=\"") + appDir + QLatin1Char('"');
    logPrint(LOG_DEBUG, "[MzUtil] installMsi:msiPath %s, %s", msiPath.toStdString().c_str(),
             paramText.toStdString().c_str());
    const bool started = platform::ShellLauncher::startDetached(msiPath, arguments);
    if (!started)
        logPrint(LOG_ERROR, "[MzUtil] installMsi:start failed %s", msiPath.toStdString().c_str());
    return started;
}

QString MzUtil::translateErrorText(const QString &text, int language)
{
    static const QPair<QString, QString> table[] = {
        {QStringLiteral("resolution not supported"), QStringLiteral("分辨率不支持")},
        {QStringLiteral("reached max space"), QStringLiteral("设备空间不足")},
        {QStringLiteral("get progress failed"), QStringLiteral("服务异常(获取进度失败)")},
        {QStringLiteral("transcoding failed"), QStringLiteral("转码失败")},
        {QStringLiteral("service error"), QStringLiteral("服务异常")},
        {QStringLiteral("device disconnected"), QStringLiteral("设备断开连接")},
        {QStringLiteral("convert format failed"), QStringLiteral("转封装失败")},
        {QStringLiteral("failed to obtain the video information"), QStringLiteral("获取视频信息失败")},
        {QStringLiteral("download file failed"), QStringLiteral("下载文件失败")},
        {QStringLiteral("merge files failed"), QStringLiteral("合并文件失败")},
        {QStringLiteral("compression ratio too low,please try again"), QStringLiteral("压缩倍数过低，请调整参数重试")},
        {QStringLiteral("device removed"), QStringLiteral("设备被移除")},
        {QStringLiteral("not supported"), QStringLiteral("不支持压缩")},
        {QStringLiteral("task interrupted"), QStringLiteral("任务中断")},
        {QStringLiteral("request parameter error"), QStringLiteral("请求参数设置错误")},
        {QStringLiteral("upload file error"), QStringLiteral("接收上传文件失败")},
        {QStringLiteral("file md5 error"), QStringLiteral("上传文件md5不符")},
        {QStringLiteral("same job exists"), QStringLiteral("已存在相同任务")},
        {QStringLiteral("reached max load"), QStringLiteral("到达最大压缩负载")},
        {QStringLiteral("server internal error"), QStringLiteral("服务内部错误")},
        {QStringLiteral("open input file error"), QStringLiteral("打开源文件失败")},
        {QStringLiteral("parse input file error"), QStringLiteral("解析源文件失败")},
        {QStringLiteral("decoder init error"), QStringLiteral("初始化解码器失败")},
        {QStringLiteral("encoder init error"), QStringLiteral("初始化编码器失败")},
        {QStringLiteral("write output file header error"), QStringLiteral("写入压缩文件信息失败")},
        {QStringLiteral("decode video frame error"), QStringLiteral("解码视频失败")},
    };
    const QString key = text.toLower().simplified();
    if (language != 0)
        return text;
    for (const auto &row : table) {
        if (row.first == key)
            return row.second;
    }
    return text;
}
