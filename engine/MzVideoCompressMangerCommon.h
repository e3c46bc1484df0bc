#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QFileInfo>
#include <QString>

#include "MzVideoTaskStatus.h"

// Limits, failure reasons and small helpers that the engine's stage files share.
namespace MzVideoEngine {

constexpr int kProbeLimit = 3;
constexpr int kSplitLimit = 2;
constexpr float kBigFileMB = 4096.0f;
constexpr int kMaxPollFails = 5;
constexpr int kRk3588LoadBonus = 16;
constexpr double kUploadingSizeFactor = 1.8;
constexpr double kPlacedSizeFactor = 0.6;

constexpr char kReasonNotSupported[] = "not supported";
constexpr char kReasonProgressFailed[] = "Get progress failed";
constexpr char kReasonVideoInfo[] = "Failed to obtain the video information";
constexpr char kReasonResolution[] = "Resolution not supported";
constexpr char kReasonMaxSpace[] = "Reached max space";
constexpr char kReasonRecordNotSaved[] = "Record not saved";
// Said by the finished record of a replacing task whose result keeps its own name.
constexpr char kReasonSourceChanged[] = "Source changed, not replaced";
constexpr char kReasonNotReplaced[] = "Source not replaced";

inline QByteArray utf8(const QString &text)
{
    return text.toUtf8();
}

inline QString nowText()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

inline double fileSizeMB(const QString &path)
{
    return QFileInfo(path).size() / 1024.0 / 1024.0;
}

inline bool isOnDevice(int status)
{
    return status >= MzVideoTaskStatusUploading && status <= MzVideoTaskStatusDownloading;
}

} // namespace MzVideoEngine
