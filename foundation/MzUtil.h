#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QNetworkInterface>
#include <QString>
#include <QStringList>

#include <functional>

#include "MzVideoStreamInfo.h"

// Static helpers shared by every subsystem; no instances, no state.
class MzUtil
{
public:
    MzUtil() = delete;

    // Identifiers and paths
    static QString createUuid();
    static bool createDirIfNotExist(const QString &path);
    static QString getDocumentsWorkDir();
    static QString getLogFilePath();
    static QString getSliceInDir(const QString &id);
    static QString getSliceOutDir(const QString &id);
    static QString getConvertMp4Path(const QString &id);
    static QString getScreenPath(const QString &id);
    // The name of a compressed output: <outDir>/<source's complete base name>_DQ<six digits>_Tovra.<suffix>,
    // the base name shortened where the whole name would not fit (fitFileName).
    // The digits (100000 to 999999) are drawn again while a file of that name exists or `taken` says
    // the name is spoken for (results planned but not written yet); `draw` stands in for the random draw.
    static QString getOutputFilePath(const QString &outDir, const QString &sourcePath, const QString &suffix,
                                     const std::function<int()> &draw = {},
                                     const std::function<bool(const QString &path)> &taken = {});
    // A name beside `path` for a file being made: <folder>/<complete base name>_dqtmp.<suffix>, with a
    // number after "_dqtmp" while a file or link holds that name, so that nothing is overwritten.
    static QString getFreeTempPath(const QString &path, const QString &suffix);
    // A file name that only this program makes: an output's "_DQ<six digits>_Tovra" or a temporary's "_dqtmp".
    static bool isOutputName(const QString &fileName);
    // A file name holds at most 255 bytes: base is shortened from its end, by whole characters, until
    // base followed by tail fits; tail (the program's marker and suffix) is kept whole.
    static QString fitFileName(const QString &base, const QString &tail);
    static QStringList getDirFiles(const QString &dir);
    static bool isWorkDirName(const QString &name);
    static bool isPathInDir(const QString &path, const QString &dir);
    static QString appendSlash(const QString &dir);

    // Starts the downloaded installer; returns whether it was actually started.
    static bool installMsi(const QString &msiPath);

    // Network adapters
    static QList<QNetworkInterface> getNetworkInterfaces();
    static QMap<QString, QString> getNetworkInterfaceDriverName(const QStringList &macs);
    static QString getNetworkInterfaceDriverName(const QString &mac);
    static bool setNetworkInterfaceIpAddress(const QString &name, const QString &ip, const QString &mask,
                                             const QString &gateway);
    // Driver names from listing lines that begin with a MAC followed by the adapter's name.
    static QMap<QString, QString> parseDriverNameLines(const QString &output, const QStringList &macs);
    // A dotted-decimal IPv4 address of four numbers 0..255.
    static bool isIpv4Address(const QString &text);

    // Failure texts: a known English reason in Chinese when language is 0, else the text unchanged.
    static QString translateErrorText(const QString &text, int language);

    // Media probes. ffprobe and ffmpeg run as child processes on the calling thread (ffprobe at
    // most 30 s a run, the frame grab 10 s); the probes return true whatever they found.
    static bool getVideoInfo(QString filePath, MzVideoStreamInfo &info);
    static bool getVideoStreamInfo(QString filePath, QString &codecName, QString &width, QString &height,
                                   float &bitRate, float &fps, QString &pixFmt);
    static bool GetVideoDuration(QString filePath, double &duration);
    static bool getAudioCodec(QString filePath, QString &audioCodec);
    static bool getVideoBitRate(QString filePath, float &bitRate);
    static bool checkVideoEroor(QString filePath);
    // True when a device can take the file unchanged; otherwise ffmpegKeyCmdStr gets the options of
    // the local conversion, or stays as passed when the file could not be checked at all, and
    // failReason then says why.
    static bool parseFileStream(QString filePath, int &errorNo, QString &ffmpegKeyCmdStr, int deviceMode,
                                QString *failReason = nullptr);
    // A 200 x 120 JPEG of the frame at one second; never replaces a file already at imagePath.
    static bool getVideoScreen(QString videoPath, QString imagePath);

    // What the probes read from ffprobe's output. A runner gets ffprobe's arguments and returns
    // its standard output, so the readers can also be fed recorded output.
    using ProbeRunner = std::function<QString(const QStringList &arguments)>;
    static void readVideoInfo(const QString &filePath, MzVideoStreamInfo &info, const ProbeRunner &runProbe);
    static bool judgeFileStream(const QByteArray &output, const QString &warnings, bool runSucceeded, int &errorNo,
                                QString &ffmpegKeyCmdStr, QString *failReason = nullptr);
};
