#include "MzUtil.h"

#include <QDir>
#include <QFileInfo>
#include <QPair>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>

#include "AppPaths.h"
#include "NetworkAdapters.h"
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

QList<QNetworkInterface> MzUtil::getNetworkInterfaces()
{
    QList<QNetworkInterface> result;
    const QList<QNetworkInterface> all = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &nic : all) {
        const QNetworkInterface::InterfaceFlags flags = nic.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) || flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        if (nic.type() == QNetworkInterface::Virtual)
            continue;
        if (nic.humanReadableName().contains(QStringLiteral("VMware Network Adapter")))
            continue;
        if (nic.hardwareAddress().simplified().isEmpty() || nic.name().isEmpty() ||
            nic.humanReadableName().simplified().isEmpty())
            continue;
        result.append(nic);
    }
    return result;
}

QMap<QString, QString> MzUtil::parseDriverNameLines(const QString &output, const QStringList &macs)
{
    QMap<QString, QString> names;
    const QStringList lines = output.trimmed().split(QLatin1Char('\n'));
    for (const QString &raw : lines) {
        const QString line = raw.simplified();
        for (const QString &mac : macs) {
            if (mac.isEmpty() || !line.startsWith(mac))
                continue;
            const QString driver = QString(line).remove(mac).simplified();
            if (!driver.isEmpty()) {
                names.insert(mac, driver);
                logPrint(LOG_DEBUG, "[MzUtil] NetworkInterface Mac %s, Driver %s", mac.toStdString().c_str(),
                         driver.toStdString().c_str());
            }
            break;
        }
    }
    return names;
}

QMap<QString, QString> MzUtil::getNetworkInterfaceDriverName(const QStringList &macs)
{
    logPrint(LOG_DEBUG, "[MzUtil] getNetworkInterfaceDriverName start %s", "sysfs adapter listing");
    const QMap<QString, QString> names = parseDriverNameLines(platform::NetworkAdapters::driverListing(), macs);
    logPrint(LOG_DEBUG, "[MzUtil] getNetworkInterfaceDriverName end %d", 1);
    return names;
}

QString MzUtil::getNetworkInterfaceDriverName(const QString &mac)
{
    logPrint(LOG_DEBUG, "[MzUtil] getNetworkInterfaceDriverName start %s", "sysfs adapter listing");
    const QString name = parseDriverNameLines(platform::NetworkAdapters::driverListing(), {mac}).value(mac);
    logPrint(LOG_DEBUG, "[MzUtil] getNetworkInterfaceDriverName end %d, %s", 1, name.toStdString().c_str());
    return name;
}

bool MzUtil::isIpv4Address(const QString &text)
{
    static const QRegularExpression dotted(
        QStringLiteral("^(25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)(\\.(25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)){3}$"));
    return dotted.match(text).hasMatch();
}

namespace {

// Prefix length of a contiguous netmask such as 255.255.255.0; -1 when it is not one.
int maskPrefixLength(const QString &mask)
{
    if (!MzUtil::isIpv4Address(mask))
        return -1;
    quint32 bits = 0;
    for (const QString &part : mask.split(QLatin1Char('.')))
        bits = (bits << 8) | part.toUInt();
    const quint32 inverted = ~bits;
    if ((inverted & (inverted + 1)) != 0)
        return -1;
    int prefix = 0;
    while (prefix < 32 && (bits & (0x80000000u >> prefix)))
        ++prefix;
    return prefix;
}

// Interface names go to the tool as one argument; refuse what could read as an option or a path.
bool isInterfaceName(const QString &name)
{
    static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9_.:@ ()-]{1,64}$"));
    return allowed.match(name).hasMatch() && !name.startsWith(QLatin1Char('-'));
}

} // namespace

bool MzUtil::setNetworkInterfaceIpAddress(const QString &name, const QString &ip, const QString &mask,
                                          const QString &gateway)
{
    logPrint(LOG_DEBUG, "[MzUtil] setNetworkInterfaceIpAddress start %s %s %s %s", name.toStdString().c_str(),
             ip.toStdString().c_str(), mask.toStdString().c_str(), gateway.toStdString().c_str());
    const int prefix = maskPrefixLength(mask);
    bool ok = isInterfaceName(name) && isIpv4Address(ip) && isIpv4Address(gateway) && prefix >= 0;
    if (ok)
        ok = platform::NetworkAdapters::setStaticAddress(name, ip, prefix, gateway, 3000);
    logPrint(LOG_DEBUG, "[MzUtil] setNetworkInterfaceIpAddress end %d", ok ? 1 : 0);
    return ok;
}
