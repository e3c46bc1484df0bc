/*
 * Builds work-folder paths and output file names, checks and applies IPv4 settings, and reads or
 * judges video files by running ffprobe and ffmpeg. The work-folder getters create their folders
 * on the way, one level at a time. Media queries go through runTool, which blocks the calling
 * thread until the child ends or its time limit passes; small readers then turn the text into
 * values, leaving 0 or an empty string for what is unknown. The parsing of video facts takes its
 * probe runner as a parameter, and the judging of streams takes finished output, so neither is
 * tied to a real process. Apart from constant tables and patterns, nothing is kept between calls.
 */
#include "MzUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPair>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>
#include <cmath>

#include "AppPaths.h"
#include "MzLogger.h"
#include "NetworkAdapters.h"
#include "ShellLauncher.h"

namespace {

// Creates the root before the subfolder, because createDirIfNotExist makes a single level and
// would fail under a missing parent. Neither result is checked: the path comes back even when a
// folder could not be made, and the caller notices on first use.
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
    // Without the braces the text is 36 characters of hex digits and hyphens, so it can be part of
    // a file name as it is.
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

// The id goes into the folder name unchanged, so it must be usable as a single path component; a
// slash in it would ask for a second level, which createDirIfNotExist does not make.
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

// Only the parent folder is created here; the file itself is left to whoever writes it. The same
// holds for getScreenPath.
QString MzUtil::getConvertMp4Path(const QString &id)
{
    return workSubDir(QStringLiteral("convertMp4")) + QStringLiteral("/mp4_") + id + QStringLiteral(".mp4");
}

QString MzUtil::getScreenPath(const QString &id)
{
    return workSubDir(QStringLiteral("Screen")) + QStringLiteral("/screen_") + id + QStringLiteral(".jpeg");
}

// Builds "<base>_DQ<number>_Tovra.<suffix>" and draws again until the name is free on disk and not
// claimed through taken. With outDir "/out", source "/v/clip.mov", suffix "mp4" and the number
// 123456 the result is "/out/clip_DQ123456_Tovra.mp4". The name is only chosen, not reserved: no
// file is created. Both callbacks may be empty.
QString MzUtil::getOutputFilePath(const QString &outDir, const QString &sourcePath, const QString &suffix,
                                  const std::function<int()> &draw,
                                  const std::function<bool(const QString &path)> &taken)
{
    const QString folder = appendSlash(outDir);
    const QString base = QFileInfo(sourcePath).completeBaseName();
    QString path;
    do {
        // bounded(900000) yields 0 to 899999, so the number runs from 100000 to 999999 and has six
        // digits, which the pattern in isOutputName counts on. A draw callback must keep to that
        // range too, and must vary its numbers, since a constant one that is taken would keep this
        // loop running.
        const int n = draw ? draw() : 100000 + static_cast<int>(QRandomGenerator::global()->bounded(900000));
        const QString tail = QStringLiteral("_DQ") + QString::number(n) + QStringLiteral("_Tovra.") + suffix;
        // The tail is measured first and only the base is shortened, so the marker and the suffix
        // survive even for a very long source name.
        path = folder + fitFileName(base, tail) + tail;
    } while (QFileInfo::exists(path) || QFileInfo(path).isSymLink() || (taken && taken(path)));
    return path;
}

// Places the temporary file in the folder of path itself. For "/a/clip.mkv" and suffix "mp4" it
// tries "/a/clip_dqtmp.mp4", then "/a/clip_dqtmp1.mp4", "/a/clip_dqtmp2.mp4" and so on until one
// is free.
QString MzUtil::getFreeTempPath(const QString &path, const QString &suffix)
{
    const QFileInfo info(path);
    const QString folder = appendSlash(info.absolutePath());
    const auto named = [&](const QString &tail) { return folder + fitFileName(info.completeBaseName(), tail) + tail; };
    QString candidate = named(QStringLiteral("_dqtmp.") + suffix);
    // exists() follows links and is false for a link whose target is gone; the isSymLink test
    // makes such a name count as occupied too.
    for (int n = 1; QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink(); ++n)
        candidate = named(QStringLiteral("_dqtmp") + QString::number(n) + QLatin1Char('.') + suffix);
    return candidate;
}

// Recognises names made by getOutputFilePath and getFreeTempPath, wherever the marker stands in
// the name. The pattern repeats the literals used there, so a change to either tail has to be made
// here as well. "clip_dqtmp3.mp4" matches through its "_dqtmp" part.
bool MzUtil::isOutputName(const QString &fileName)
{
    static const QRegularExpression marked(QStringLiteral("_DQ\\d{6}_Tovra|_dqtmp"));
    return marked.match(fileName).hasMatch();
}

// Shortens base from its end until base and tail together fit in 255 bytes. The limit applies to
// the encoded name and not to characters: a Chinese character takes three bytes in UTF-8. With a
// 19-byte tail such as "_DQ123456_Tovra.mp4" the room is 236, so a base of 250 ASCII letters loses
// 14. The tail is not returned; the caller appends it.
QString MzUtil::fitFileName(const QString &base, const QString &tail)
{
    constexpr int kNameMax = 255;
    const int room = kNameMax - QFile::encodeName(tail).size();
    QString fitted = base;
    int bytes = QFile::encodeName(fitted).size();
    // If the tail alone is longer than the limit, room is negative and the loop stops on the empty
    // base instead.
    while (bytes > room && !fitted.isEmpty()) {
        // A character beyond the basic plane is two UTF-16 units: both go together.
        const int units = fitted.size() >= 2 && fitted.at(fitted.size() - 1).isLowSurrogate() &&
                                  fitted.at(fitted.size() - 2).isHighSurrogate()
                              ? 2
                              : 1;
        // Subtracting the size of the removed character avoids encoding the whole name again on
        // each pass. It has to be measured before chop takes the character away.
        bytes -= QFile::encodeName(fitted.right(units)).size();
        fitted.chop(units);
    }
    return fitted;
}

// Returns absolute paths of the files directly in dir, without subfolders or hidden files. A
// missing folder gives an empty list.
QStringList MzUtil::getDirFiles(const QString &dir)
{
    QFileInfoList entries = QDir(dir).entryInfoList(QDir::Files | QDir::NoDotAndDotDot);
    // Names are compared by character code, independent of locale, so the order is the same on
    // every machine: "10.ts" comes before "2.ts", and capitals come before small letters. Numbered
    // files need leading zeros to sort by number.
    std::sort(entries.begin(), entries.end(),
              [](const QFileInfo &a, const QFileInfo &b) { return a.fileName() < b.fileName(); });
    QStringList files;
    files.reserve(entries.size());
    for (const QFileInfo &entry : entries)
        files.append(entry.absoluteFilePath());
    return files;
}

// The four folder names repeat the literals passed to workSubDir, so a new work folder needs an
// entry here too. "." and ".." also answer true, which lets a caller looping over a directory
// listing treat them alike.
bool MzUtil::isWorkDirName(const QString &name)
{
    static const QStringList names = {QStringLiteral("."),          QStringLiteral(".."),
                                      QStringLiteral("Screen"),     QStringLiteral("convertMp4"),
                                      QStringLiteral("SliceFileIn"), QStringLiteral("SliceFileOut")};
    return names.contains(name, Qt::CaseSensitive);
}

bool MzUtil::isPathInDir(const QString &path, const QString &dir)
{
    // The slash keeps neighbours apart: "/data/output/a.mp4" starts with "/data/out" but not with
    // "/data/out/". This is a plain text comparison that resolves neither ".." nor links, so both
    // paths must already be in the same absolute form. The folder itself, written without a slash,
    // does not count as inside.
    return path.startsWith(appendSlash(dir), Qt::CaseSensitive);
}

// Adds a slash only when none is there, so applying it twice changes nothing. An empty dir becomes
// "/", the root, so callers should pass a real folder.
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
    // This quoted form is only for the log line; the launcher receives the argument list above,
    // where quotes would become part of the folder name.
    const QString paramText = QStringLiteral("/silent /DIR=\"") + appDir + QLatin1Char('"');
    logPrint(LOG_DEBUG, "[MzUtil] installMsi:msiPath %s, %s", msiPath.toStdString().c_str(),
             paramText.toStdString().c_str());
    // A downloaded installer arrives without execute permission; the callers have checked it
    // against its digest just before, so its owner may now run it.
    QFile installer(msiPath);
    // The existing permissions are kept and only the execute bits are added. If that fails, the
    // start is still attempted, and its result decides what is returned.
    if (installer.exists() && !(installer.permissions() & QFileDevice::ExeOwner) &&
        !installer.setPermissions(installer.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser))
        logPrint(LOG_ERROR, "[MzUtil] installMsi:cannot make %s executable", msiPath.toStdString().c_str());
    // The installer runs detached, so true means that it was started, not that it has finished or
    // succeeded.
    const bool started = platform::ShellLauncher::startDetached(msiPath, arguments);
    if (!started)
        logPrint(LOG_ERROR, "[MzUtil] installMsi:start failed %s", msiPath.toStdString().c_str());
    return started;
}

// Translates a known English error text when language is 0 and returns the text unchanged for any
// other value. Unknown texts also come back unchanged, so nothing is lost when a message has no
// entry in the table.
QString MzUtil::translateErrorText(const QString &text, int language)
{
    // The keys must be lower case with single blanks, because the lookup normalises the incoming
    // phrase that way before comparing; a key written otherwise would never match. No translation
    // may be empty either, since an empty result means "not found" below.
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
        {QStringLiteral("compress failed"), QStringLiteral("压缩失败")},
        {QStringLiteral("record not saved"), QStringLiteral("压缩记录保存失败")},
        {QStringLiteral("source changed, not replaced"), QStringLiteral("原文件已改动，未覆盖")},
        {QStringLiteral("source not replaced"), QStringLiteral("未覆盖原文件")},
        {QStringLiteral("result lost"), QStringLiteral("压缩结果丢失")},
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
        {QStringLiteral("output folder cannot be written"), QStringLiteral("输出文件夹无法写入")},
    };
    if (language != 0)
        return text;
    const auto known = [](const QString &phrase) {
        const QString key = phrase.toLower().simplified();
        for (const auto &row : table) {
            if (row.first == key)
                return row.second;
        }
        return QString();
    };
    // The whole text is tried before it is split at a colon, so a table entry is free to contain
    // ": " itself.
    const QString whole = known(text);
    if (!whole.isEmpty())
        return whole;
    // "<reason>: <detail>": a known reason is translated and its detail read the same way, so that a
    // path at the end stays as it is.
    const int colon = text.indexOf(QLatin1String(": "));
    const QString reason = colon > 0 ? known(text.left(colon)) : QString();
    // "Transcoding failed: device removed" becomes "转码失败：设备被移除", while "transcoding failed:
    // /a/b.mp4" keeps its path. The recursion ends because the detail is at least three characters
    // shorter than the text: a non-empty reason and the two characters of the separator are cut
    // off.
    if (!reason.isEmpty())
        return reason + QStringLiteral("：") + translateErrorText(text.mid(colon + 2), language);
    return text;
}

// Lists the adapters that are up and look like real hardware. An adapter without a hardware
// address or a name is left out as well, because the driver lookup goes by address and the address
// setting by name.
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

// Expects lines of the form "<mac> <driver>" and maps each address found to its driver text. For
// "aa:bb:cc:dd:ee:ff e1000e" the entry is "aa:bb:cc:dd:ee:ff" to "e1000e". The comparison is
// case-sensitive, so macs must be spelled as in the listing. If an address appears on several
// lines, the last one with a driver text wins.
QMap<QString, QString> MzUtil::parseDriverNameLines(const QString &output, const QStringList &macs)
{
    QMap<QString, QString> names;
    const QStringList lines = output.trimmed().split(QLatin1Char('\n'));
    for (const QString &raw : lines) {
        const QString line = raw.simplified();
        for (const QString &mac : macs) {
            // Every line starts with an empty string, so an empty address would match the first
            // line and has to be skipped.
            if (mac.isEmpty() || !line.startsWith(mac))
                continue;
            const QString driver = QString(line).remove(mac).simplified();
            if (!driver.isEmpty()) {
                names.insert(mac, driver);
                logPrint(LOG_DEBUG, "[MzUtil] NetworkInterface Mac %s, Driver %s", mac.toStdString().c_str(),
                         driver.toStdString().c_str());
            }
            // A line belongs to one adapter, so the search stops at the first address that
            // matches, even when no driver text follows it.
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
    // An address that is not in the listing gives an empty string.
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

// Checks all four values before the adapter is touched, so one bad value means no change at all.
// The gateway is required: an empty one fails the address check. A refused value is visible in the
// log only as "end 0", without an error line.
bool MzUtil::setNetworkInterfaceIpAddress(const QString &name, const QString &ip, const QString &mask,
                                          const QString &gateway)
{
    logPrint(LOG_DEBUG, "[MzUtil] setNetworkInterfaceIpAddress start %s %s %s %s", name.toStdString().c_str(),
             ip.toStdString().c_str(), mask.toStdString().c_str(), gateway.toStdString().c_str());
    const int prefix = maskPrefixLength(mask);
    bool ok = isInterfaceName(name) && isIpv4Address(ip) && isIpv4Address(gateway) && prefix >= 0;
    if (ok) {
        QString error;
        ok = platform::NetworkAdapters::setStaticAddress(name, ip, prefix, gateway, 3000, &error);
        if (!ok)
            logPrint(LOG_ERROR, "[MzUtil] setNetworkInterfaceIpAddress failed: %s", error.toStdString().c_str());
    }
    logPrint(LOG_DEBUG, "[MzUtil] setNetworkInterfaceIpAddress end %d", ok ? 1 : 0);
    return ok;
}

namespace {

const int kProbeTimeoutMs = 30000;
const int kScreenTimeoutMs = 10000;
// How long to wait for a child to disappear after it was killed; the wait is bounded so that a
// stuck process cannot block the caller for good.
const int kReapTimeoutMs = 3000;

// The outcome of one tool run. exitCode has a meaning only when finished is true, so callers test
// succeeded() instead of the code alone.
struct ToolRun
{
    bool finished = false; // ended by itself within the wait
    int exitCode = -1;
    QByteArray output;
    QByteArray errorOutput;

    bool succeeded() const { return finished && exitCode == 0; }
};

// Runs ffprobe or ffmpeg with an argument list and waits for it on this thread. What it wrote is
// read also when the wait ran out; a child still running then is killed.
ToolRun runTool(const QString &name, const QStringList &arguments, int timeoutMs)
{
    ToolRun run;
    QProcess process;
    // Callers parse the standard output as JSON or key=value lines and search the error output for
    // warnings; merged channels would mix warnings into the data.
    process.setProcessChannelMode(QProcess::SeparateChannels);
    // ffmpeg reads keys from its input; it must never wait for a terminal or answer an overwrite prompt.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(platform::mediaToolPath(name), arguments);
    // waitForFinished is also false when the program could not be started, and a crashed child is
    // sorted out by its exit status. Either way the run does not count as finished.
    run.finished = process.waitForFinished(timeoutMs) && process.exitStatus() == QProcess::NormalExit;
    // A child that never started is already NotRunning and skips this; only one that outlived the
    // wait is killed. Without the second wait the QProcess would be destroyed while its child may
    // still be running.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(kReapTimeoutMs);
    }
    run.exitCode = process.exitCode();
    run.output = process.readAllStandardOutput();
    run.errorOutput = process.readAllStandardError();
    return run;
}

// Returns only the standard output and drops the exit state. A failed probe therefore shows up as
// empty or partial text, and the readers leave their defaults in place for what is missing.
QString runProbe(const QStringList &arguments)
{
    return QString::fromUtf8(runTool(QStringLiteral("ffprobe"), arguments, kProbeTimeoutMs).output);
}

// ffmpeg takes a leading "-" for an option and "name:" for a protocol; "./" before a relative path
// names the same file without either reading.
QString fileArgument(const QString &path)
{
    if (path.isEmpty() || QDir::isAbsolutePath(path) || path.startsWith(QLatin1String("./")))
        return path;
    return QStringLiteral("./") + path;
}

// "V": a video stream that is not an attached picture (the cover of a song is no video).
QStringList streamProbeArguments(const QString &path)
{
    // "noprint_wrappers=1" drops the [STREAM] markers, leaving plain "key=value" lines, which is
    // the form readStreamProbe takes apart.
    return {"-v",
            "error",
            "-select_streams",
            "V:0",
            "-show_entries",
            "stream=codec_name,width,height,bit_rate,avg_frame_rate,pix_fmt",
            "-of",
            "default=noprint_wrappers=1",
            fileArgument(path),
            "-probesize",
            "10000000",
            "-analyzeduration",
            "10000000"};
}

// Asks for the container name along with the duration, because readDuration needs it to discard
// the duration reported for a still picture.
QStringList durationProbeArguments(const QString &path)
{
    return {"-v",
            "error",
            "-show_entries",
            "format=duration,format_name",
            "-of",
            "default=noprint_wrappers=1",
            fileArgument(path)};
}

QStringList audioProbeArguments(const QString &path)
{
    return {"-v",
            "error",
            "-select_streams",
            "a:0",
            "-show_entries",
            "stream=codec_name",
            "-of",
            "default=noprint_wrappers=1",
            fileArgument(path)};
}

QStringList bitRateProbeArguments(const QString &path)
{
    return {"-v", "quiet", "-show_entries", "format=bit_rate", "-of", "default=noprint_wrappers=1", fileArgument(path)};
}

// ffprobe prints N/A for unknown values; they, and values beyond 32 bits, read as 0.
int readInteger(const QString &text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : 0;
}

double readNumber(const QString &text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0.0;
}

// "30000/1001" and the like; anything else, or a denominator not above 0, is 0.
float readRate(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('/'), Qt::KeepEmptyParts);
    if (parts.size() != 2)
        return 0.0f;
    const double denominator = readNumber(parts.at(1));
    if (denominator <= 0)
        return 0.0f;
    // "30000/1001" gives about 29.97. The usual "0/0" for an unknown rate was already answered
    // with 0 by the denominator check.
    return static_cast<float>(readNumber(parts.at(0))) / static_cast<float>(denominator);
}

// Takes what follows the last "=", or the whole text when there is none: "width=1920" gives
// "1920". A trailing line break stays in, so callers trim or simplify the result.
QString lastValue(const QString &text)
{
    return text.split(QLatin1Char('=')).last();
}

// Sets an output only when its line is present; otherwise it keeps the value the caller put in.
// Callers should therefore initialise the arguments before the call.
void readStreamProbe(const MzUtil::ProbeRunner &run, const QString &path, QString &codecName, QString &width,
                     QString &height, float &bitRate, float &fps, QString &pixFmt)
{
    const QStringList lines = run(streamProbeArguments(path)).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const QString value = lastValue(line);
        if (line.contains(QLatin1String("codec_name=")))
            codecName = value.simplified();
        if (line.contains(QLatin1String("width=")))
            width = value.simplified();
        if (line.contains(QLatin1String("height=")))
            height = value.simplified();
        // ffprobe reports bits per second; the result is in units of 1024 bits, so 2048000 becomes
        // 2000. "N/A" becomes 0, which makes readVideoInfo ask for the container's rate.
        if (line.contains(QLatin1String("bit_rate=")))
            bitRate = static_cast<float>(readInteger(value) / 1024.0);
        if (line.contains(QLatin1String("pix_fmt=")))
            pixFmt = value.toLower().simplified();
        if (line.contains(QLatin1String("avg_frame_rate=")))
            fps = readRate(value.simplified());
    }
}

// A picture read by an image demuxer ("image2", "jpeg_pipe", "png_pipe", ...) is no video, whatever
// its name says: it has no duration.
bool isImageContainer(const QString &formatName)
{
    return formatName == QLatin1String("image2") || formatName.endsWith(QLatin1String("_pipe"));
}

double readDuration(const MzUtil::ProbeRunner &run, const QString &path)
{
    double duration = 0.0;
    QString formatName;
    const QStringList lines = run(durationProbeArguments(path)).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1String("duration=")))
            duration = readNumber(lastValue(line));
        else if (line.startsWith(QLatin1String("format_name=")))
            formatName = lastValue(line).simplified();
    }
    // Done after the loop so that it does not matter in which order the two lines were printed.
    if (isImageContainer(formatName))
        duration = 0.0;
    logPrint(LOG_DEBUG, "[MzUtil] GetVideoDuration %s,%f", path.toStdString().c_str(), duration);
    return duration;
}

void readAudioCodec(const MzUtil::ProbeRunner &run, const QString &path, QString &audioCodec)
{
    // A file without audio prints no codec_name line, and audioCodec then keeps the caller's
    // value. The output holds one value for one selected stream, so it is read whole instead of
    // line by line.
    const QString output = run(audioProbeArguments(path));
    if (output.contains(QLatin1String("codec_name")))
        audioCodec = lastValue(output).simplified();
}

void readContainerBitRate(const MzUtil::ProbeRunner &run, const QString &path, float &bitRate)
{
    const QString output = run(bitRateProbeArguments(path));
    if (output.contains(QLatin1String("bit_rate")))
        bitRate = static_cast<float>(readInteger(lastValue(output)) / 1024.0);
}

// A stream's text value as the check compares it: lower-cased, then simplified; missing is empty.
QString streamText(const QJsonObject &stream, const char *key)
{
    // Going through a variant turns numbers into text too, so the caller need not know which JSON
    // type ffprobe used for a key.
    return stream.value(QLatin1String(key)).toVariant().toString().toLower().simplified();
}

} // namespace

// The result is true even when the probe failed; callers must look at the filled values, such as a
// width or duration of 0, to notice an unreadable file. The single-value getters further down also
// return true regardless.
bool MzUtil::getVideoInfo(QString filePath, MzVideoStreamInfo &info)
{
    readVideoInfo(filePath, info, runProbe);
    return true;
}

// Fills info from up to four probe runs. The parameter runProbe hides the function of the same
// name, so the supplied runner serves all of them and canned text can stand in for ffprobe. With
// the real runner each probe may take its full time limit.
void MzUtil::readVideoInfo(const QString &filePath, MzVideoStreamInfo &info, const ProbeRunner &runProbe)
{
    QString codecName, width, height, pixFmt, audioCodec;
    float bitRate = 0.0f;
    float fps = 0.0f;
    readStreamProbe(runProbe, filePath, codecName, width, height, bitRate, fps, pixFmt);
    const double duration = readDuration(runProbe, filePath);
    // Some containers store no rate for the video stream. The container's rate is then used as a
    // substitute; it covers the whole file, audio included, so it is somewhat higher than the
    // video alone.
    if (bitRate == 0.0f)
        readContainerBitRate(runProbe, filePath, bitRate);
    readAudioCodec(runProbe, filePath, audioCodec);

    info.videoCodec = codecName;
    info.fps = fps;
    // The fraction is cut off, not rounded: 1999.8 is stored as 1999.
    info.videoBitRate = static_cast<int>(bitRate);
    info.frameWidth = readInteger(width);
    info.frameHeight = readInteger(height);
    info.videoDur = static_cast<float>(duration);
    info.pix_fmt = pixFmt;
    info.audioCodec = audioCodec;
    info.transloadNum = MzVideoStreamInfo::loadUnits(info.frameWidth, info.frameHeight);
}

// Width and height are handed out as ffprobe's text, not as numbers, so an unknown size may arrive
// as "N/A".
bool MzUtil::getVideoStreamInfo(QString filePath, QString &codecName, QString &width, QString &height, float &bitRate,
                                float &fps, QString &pixFmt)
{
    readStreamProbe(runProbe, filePath, codecName, width, height, bitRate, fps, pixFmt);
    return true;
}

bool MzUtil::GetVideoDuration(QString filePath, double &duration)
{
    duration = readDuration(runProbe, filePath);
    return true;
}

bool MzUtil::getAudioCodec(QString filePath, QString &audioCodec)
{
    readAudioCodec(runProbe, filePath, audioCodec);
    return true;
}

bool MzUtil::getVideoBitRate(QString filePath, float &bitRate)
{
    readContainerBitRate(runProbe, filePath, bitRate);
    return true;
}

// A run that could not open the file at all is an error too, not a clean file.
bool MzUtil::checkVideoEroor(QString filePath)
{
    const ToolRun run =
        runTool(QStringLiteral("ffprobe"), {"-v", "warning", "-i", fileArgument(filePath)}, kProbeTimeoutMs);
    const QString errorOutput = QString::fromUtf8(run.errorOutput);
    logPrint(LOG_DEBUG, "[MzUtil] checkVideoEroor %s, %s", filePath.toStdString().c_str(),
             errorOutput.toStdString().c_str());
    // True means that ffprobe read the file and reported neither of the two messages. Other
    // warnings do not change the result.
    return run.succeeded() && !errorOutput.contains(QLatin1String("unsupported color_parameter_type aclc")) &&
           !errorOutput.contains(QLatin1String("missing picture"));
}

bool MzUtil::parseFileStream(QString filePath, int &errorNo, QString &ffmpegKeyCmdStr, int deviceMode,
                             QString *failReason)
{
    Q_UNUSED(deviceMode)
    const ToolRun run =
        runTool(QStringLiteral("ffprobe"), {"-v", "warning", "-show_streams", "-of", "json", fileArgument(filePath)},
                kProbeTimeoutMs);
    const QString warnings = QString::fromUtf8(run.errorOutput).remove(QLatin1Char('\n'));
    // The text without whitespace is only for the log. The judgement below gets the raw output, in
    // which tag values still have their blanks.
    const QString compactOutput = QString::fromUtf8(run.output).remove(QRegularExpression(QStringLiteral("\\s")));
    logPrint(LOG_DEBUG, "[MzUtil] parseFileStream [info] file: %s", filePath.toStdString().c_str());
    logPrint(LOG_DEBUG, "[MzUtil] parseFileStream [info] warn: %s", warnings.toStdString().c_str());
    logPrint(LOG_DEBUG, "[MzUtil] parseFileStream [info] output: %s", compactOutput.toStdString().c_str());
    return judgeFileStream(run.output, warnings, run.succeeded(), errorNo, ffmpegKeyCmdStr, failReason);
}

// errorNo bits: 1 re-encode the video, 2 re-encode the audio, 4 set the frame rate, 8 drop the
// timecode track, 16 convert the pixel format.
bool MzUtil::judgeFileStream(const QByteArray &output, const QString &warnings, bool runSucceeded, int &errorNo,
                             QString &ffmpegKeyCmdStr, QString *failReason)
{
    // Reset first, because the bits are only ever added from here on and the caller's variable may
    // hold an earlier result.
    errorNo = 0;
    bool isOK = true;
    bool isExitFFmpegError = false;
    const QString warn = QString(warnings).remove(QLatin1Char('\n'));
    // These warnings mark a damaged or unusual stream, for which copying is not enough: both
    // re-encode bits are set even if all stream checks pass afterwards. One match is enough, since
    // a second would set the same bits.
    for (const char *text : {"unsupported color_parameter_type aclc", "missing picture", "Missing key frame"}) {
        if (warn.contains(QLatin1String(text))) {
            isExitFFmpegError = true;
            errorNo |= 1 | 2;
            isOK = false;
            break;
        }
    }

    // Nothing could be checked: the conversion falls back to its default options.
    const auto uncheckable = [&](const char *reason) {
        // This is the only place that writes failReason, so a reason tells a file that could not
        // be judged from one that merely needs conversion. ffmpegKeyCmdStr stays as the caller
        // passed it.
        errorNo |= 1 | 2;
        if (failReason)
            *failReason = QString::fromLatin1(reason);
        return false;
    };
    // ffprobe prints "{}" and fails on a file it cannot open; that must not pass as a clean file.
    if (!runSucceeded)
        return uncheckable("ffprobe could not read the file");
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(output, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return uncheckable("ffprobe output is not a JSON object");

    bool video_codec_valid = true;
    bool audio_codec_valid = true;
    bool pixfmt_valid = true;
    bool is_exist_tmcd_stream = false;
    bool video_fps_valid = true;
    bool video_rotate_valid = true;
    int video_num = 0;
    int attachedPictures = 0;
    int audioNum = 0;
    float avgFrameRate = 0.0f;

    // A missing "streams" key gives an empty array, so the loop is skipped and the test for a
    // video stream below answers for that case.
    const QJsonArray streams = document.object().value(QLatin1String("streams")).toArray();
    for (const QJsonValue &value : streams) {
        const QJsonObject stream = value.toObject();
        const QString codecType = streamText(stream, "codec_type");
        if (codecType == QLatin1String("video")) {
            const QString codecName = streamText(stream, "codec_name");
            if (!codecName.contains(QLatin1String("h264")) && !codecName.contains(QLatin1String("h265")) &&
                !codecName.contains(QLatin1String("avc")) && !codecName.contains(QLatin1String("hevc")))
                video_codec_valid = false;
            const QString pixFmt = streamText(stream, "pix_fmt");
            // Only 8-bit 4:2:0 passes, in limited or full range; yuv420p10le, for example, is
            // flagged. An unreported format is not held against the file.
            if (!pixFmt.isEmpty() && pixFmt != QLatin1String("yuv420p") && pixFmt != QLatin1String("yuvj420p"))
                pixfmt_valid = false;
            const float rate = readRate(streamText(stream, "r_frame_rate"));
            // A missing or unreadable rate reads as 0 and is therefore invalid as well.
            // r_frame_rate decides whether the rate must be fixed; the average below only supplies
            // the new value.
            if (rate > 200 || rate < 1)
                video_fps_valid = false;
            // With several video streams the last one's average is kept.
            avgFrameRate = readRate(streamText(stream, "avg_frame_rate"));
            const QJsonObject tags = stream.value(QLatin1String("tags")).toObject();
            if (readInteger(tags.value(QLatin1String("rotate")).toVariant().toString()) != 0)
                video_rotate_valid = false;
            // A cover picture is listed as a video stream too, so it raises both counters. Equal
            // counts then mean that there is no real video, and 0 equals 0 covers a file without
            // video streams.
            ++video_num;
            if (stream.value(QLatin1String("disposition")).toObject().value(QLatin1String("attached_pic")).toInt() == 1)
                ++attachedPictures;
        } else if (codecType == QLatin1String("audio")) {
            if (!streamText(stream, "codec_name").contains(QLatin1String("aac")))
                audio_codec_valid = false;
            ++audioNum;
        } else if (codecType == QLatin1String("data")) {
            if (streamText(stream, "codec_tag_string") == QLatin1String("tmcd"))
                is_exist_tmcd_stream = true;
        }
    }

    if (video_num == attachedPictures) {
        // An audio file (with its cover or not), or one whose streams ffprobe could not list, is no
        // video to upload.
        isOK = uncheckable("the file has no video stream");
    } else {
        // Collects faults instead of stopping at the first, so that one conversion can deal with
        // them all.
        const auto require = [&](bool valid, int bits) {
            if (!valid) {
                errorNo |= bits;
                isOK = false;
            }
        };
        require(video_codec_valid, 1);
        require(audio_codec_valid, 2);
        require(video_num <= 1 && audioNum <= 1, 1 | 2);
        // A new frame rate or pixel format cannot be applied to a copied stream, so these checks
        // also set bit 1 to force a video re-encode.
        require(video_fps_valid, 1 | 4);
        require(!is_exist_tmcd_stream, 8);
        require(pixfmt_valid, 1 | 16);

        if (!isOK) {
            // Bit 1 is tested first because it covers the audio as well. Only bad audio gives
            // errorNo 2 and copies the video; only a timecode track gives 8 and copies both.
            QString cmd = (errorNo & 1)   ? QStringLiteral("-c:v libx264 -c:a aac")
                          : (errorNo & 2) ? QStringLiteral("-c:v copy -c:a aac")
                                          : QStringLiteral("-c:v copy -c:a copy");
            cmd += QStringLiteral(" -crf 20");
            if (errorNo & 4) {
                // The stream's average rate is used if it is plausible, otherwise 30. With
                // r_frame_rate "1000/1" and an average of "25/1", errorNo is 5 and the options are
                // "-c:v libx264 -c:a aac -crf 20 -r 25.00".
                cmd += (avgFrameRate > 200 || avgFrameRate < 1) ? QStringLiteral(" -r 30")
                                                                : QStringLiteral(" -r %1").arg(avgFrameRate, 0, 'f', 2);
            }
            if (errorNo & 8)
                cmd += QStringLiteral(" -write_tmcd false");
            if (errorNo & 16)
                cmd += QStringLiteral(" -pix_fmt yuv420p");
            ffmpegKeyCmdStr = cmd;
            logPrint(LOG_DEBUG, "[MzUtil] parseFileStream ffmpegKeyCmdStr, %s", cmd.toStdString().c_str());
        }
    }

    logPrint(LOG_DEBUG,
             "[MzUtil] parseFileStream video_codec_valid %d, audio_codec_valid %d,pixfmt_valid %d, "
             "is_exist_tmcd_stream %d",
             video_codec_valid, audio_codec_valid, pixfmt_valid, is_exist_tmcd_stream);
    logPrint(LOG_DEBUG,
             "[MzUtil] parseFileStream video_num %d, video_fps_valid %d, video_rotate_valid %d, isExitFFmpegError %d",
             video_num, video_fps_valid, video_rotate_valid, isExitFFmpegError);
    logPrint(LOG_DEBUG, "[MzUtil] parseFileStream result isOK %d, errorNo %d", isOK, errorNo);
    return isOK;
}

// Writes one frame to a temporary file first and gives it its final name only when ffmpeg has
// succeeded, so a half-written image never appears under imagePath.
bool MzUtil::getVideoScreen(QString videoPath, QString imagePath)
{
    const QFileInfo image(imagePath);
    const QString dir = image.absolutePath();
    if (!createDirIfNotExist(dir))
        logPrint(LOG_DEBUG, "[MzUtil] getVideoScreen create screen dir fail");

    // The temporary name is drawn again while a file of that name exists.
    QString tempPath;
    // The name has to be unused because ffmpeg, with its input at the null device, cannot be asked
    // about overwriting and would give up.
    do {
        const int n = 100000 + static_cast<int>(QRandomGenerator::global()->bounded(900000));
        // The temporary file lies in the target's own folder, so the rename stays within one file
        // system. The path is absolute, which is why it needs no fileArgument below.
        tempPath = dir + QLatin1Char('/') + image.completeBaseName() + QStringLiteral("_DQ") + QString::number(n) +
                   QStringLiteral(".jpeg");
    } while (QFileInfo::exists(tempPath) || QFileInfo(tempPath).isSymLink());

    const ToolRun run =
        runTool(QStringLiteral("ffmpeg"),
                {"-i", fileArgument(videoPath), "-ss", "1", "-vframes", "1", "-q:v", "2", "-s", "200*120", tempPath},
                kScreenTimeoutMs);
    // ffmpeg ends with 0 without writing an image when the video is shorter than the seek.
    bool ok = run.succeeded() && QFileInfo(tempPath).isFile();
    if (ok) {
        // rename never replaces an existing file: a thumbnail already there stays as it was.
        QFile::rename(tempPath, imagePath);
        // The rename's own result is not used: when it was refused because a thumbnail was already
        // there, that thumbnail still counts as success.
        ok = QFileInfo(imagePath).isFile();
    }
    // Something is left here when the rename was refused or when ffmpeg failed or was killed after
    // it began writing.
    if (QFileInfo::exists(tempPath))
        QFile::remove(tempPath);
    if (!ok && QFileInfo::exists(imagePath))
        QFile::remove(imagePath);
    return ok;
}
