#include "MzVideoTaskStarter.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSet>

#include "AppPaths.h"
#include "MzDeviceStatusManager.h"
#include "MzLogger.h"
#include "MzSqlOperate.h"
#include "MzUtil.h"
#include "MzVideoCompressManger.h"
#include "MzVideoStartRules.h"

MzVideoTaskStarter::MzVideoTaskStarter()
    : m_deviceCheck([] { return MzDeviceStatusManager::instance()->isConnect.load(); }),
      m_volumes(&MzDiskSpaceCheck::systemVolume), m_programDir(platform::applicationDir()),
      m_sink(
          [](const QList<MzVideoCompressTaskInfo> &tasks) { MzVideoCompressManger::instance()->appendTasks(tasks); }),
      m_runningTasks([] { return MzVideoCompressManger::instance()->getTaskList(-1); })
{
}

const QString &MzVideoTaskStarter::noDeviceText()
{
    static const QString text = QStringLiteral("设备未连接");
    return text;
}

const QString &MzVideoTaskStarter::recordsNotStoredText()
{
    static const QString text = QStringLiteral("压缩记录保存失败，任务未开始");
    return text;
}

MzVideoTaskStarter::Result MzVideoTaskStarter::start(const QList<MzVideoFileInfo> &files, const Settings &settings,
                                                     const QStringList &replacedRecordIds) const
{
    Result result;
    if (!m_deviceCheck()) {
        result.message = noDeviceText();
        return result;
    }
    if (!MzDiskSpaceCheck::check(files, settings.outDir, settings.outToSourceDir, m_programDir, m_volumes,
                                 result.message))
        return result;

    // Names of this start and of the running tasks count as taken, though their files do not exist yet.
    QSet<QString> planned;
    QStringList replaced = replacedRecordIds;
    for (const MzVideoCompressTaskInfo &task : m_runningTasks()) {
        planned.insert(task.outPath);
        // The engine reports a failure before it finds that the task has its result already and
        // goes on: that job's record stays, for the result it is about to write.
        if (task.status != MzVideoTaskStatusFailed)
            replaced.removeAll(task.selfTaskId);
    }
    const auto isPlanned = [&planned](const QString &path) { return planned.contains(path); };

    const QStringList dirs = MzVideoStartRules::outputDirs(files, settings.outDir, settings.outToSourceDir);
    const QString startTime = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    for (int i = 0; i < files.size(); ++i) {
        const MzVideoFileInfo &file = files.at(i);
        const QString extension = MzVideoStartRules::outputExtension(file.fileFormat, settings.outputMp4);
        MzVideoCompressParamInfo params = settings.params;
        params.videotype = MzVideoStartRules::outputVideoType(extension, params.videotype);
        const QString outPath = MzUtil::getOutputFilePath(dirs.at(i), file.filePath, extension, m_draw, isPlanned);
        planned.insert(outPath);

        MzVideoCompressTaskInfo task;
        task.selfTaskId = MzUtil::createUuid();
        task.filePath = file.filePath;
        task.fileId = file.fileId;
        task.stream = file.stream;
        task.fileSize = file.fileSize;
        task.outputFormat = extension;
        task.outPath = outPath;
        task.outFileId = MzUtil::createUuid();
        task.params = params;
        task.compressType = settings.compressType;
        task.compressModel = settings.compressModel;
        task.compressTimes = settings.compressTimes;
        task.status = MzVideoTaskStatusNew;

        result.tasks << task;
        result.records << MzVideoCompressRecordInfo::startedFor(task, file.fileName, startTime);
        result.startedFileIds << file.fileId;
    }

    if (!MzSqlOperate::instance()->batchAddVideoCompressRecordItems(result.records)) {
        logPrint(LOG_ERROR, "[MzVideoTaskStarter] start records not stored, %d tasks refused",
                 static_cast<int>(result.records.size()));
        result = Result();
        result.message = recordsNotStoredText();
        return result;
    }
    if (!replaced.isEmpty())
        MzSqlOperate::instance()->batchDeleteVideoCompressRecordItems(replaced);
    m_sink(result.tasks);
    result.started = true;
    return result;
}
