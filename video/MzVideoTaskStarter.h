#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

#include "MzDiskSpaceCheck.h"
#include "MzVideoCompressParamInfo.h"
#include "MzVideoCompressRecordInfo.h"
#include "MzVideoCompressTaskInfo.h"
#include "MzVideoFileInfo.h"

class MzSqlOperate;

// Turns source files into engine tasks and history records after the device and disk checks. The
// records are stored before the engine sees the tasks; a start whose records cannot be stored is
// refused, and the records of the failed jobs it replaces are deleted only once the new ones are in
// (never that of a job the engine still runs).
class MzVideoTaskStarter
{
public:
    // The seven output settings of a start.
    struct Settings
    {
        MzVideoCompressParamInfo params;
        int compressType = 0;
        int compressModel = 1;
        float compressTimes = 4.0f;
        bool outputMp4 = true;
        QString outDir;
        bool outToSourceDir = true;
    };

    struct Result
    {
        bool started = false;
        QString message; // for the operator when refused
        QStringList startedFileIds;
        QList<MzVideoCompressTaskInfo> tasks;
        QList<MzVideoCompressRecordInfo> records;
    };

    using DeviceCheck = std::function<bool()>;
    using TaskSink = std::function<void(const QList<MzVideoCompressTaskInfo> &tasks)>;
    using TaskSource = std::function<QList<MzVideoCompressTaskInfo>()>;

    // Defaults: the device monitor, the system's volumes, the program folder, the task store and
    // the video engine.
    MzVideoTaskStarter();

    void setDeviceCheck(DeviceCheck check) { m_deviceCheck = std::move(check); }
    void setVolumeProvider(MzDiskSpaceCheck::VolumeProvider volumes) { m_volumes = std::move(volumes); }
    void setProgramDir(const QString &dir) { m_programDir = dir; }
    // Where the tasks go, and the running tasks whose output names are taken already.
    void setEngine(TaskSink sink, TaskSource running)
    {
        m_sink = std::move(sink);
        m_runningTasks = std::move(running);
    }
    void setNameDraw(std::function<int()> draw) { m_draw = std::move(draw); }

    Result start(const QList<MzVideoFileInfo> &files, const Settings &settings,
                 const QStringList &replacedRecordIds = QStringList()) const;

    bool devicesConnected() const { return m_deviceCheck(); }

    static const QString &noDeviceText();
    static const QString &recordsNotStoredText();

private:
    DeviceCheck m_deviceCheck;
    MzDiskSpaceCheck::VolumeProvider m_volumes;
    QString m_programDir;
    TaskSink m_sink;
    TaskSource m_runningTasks;
    std::function<int()> m_draw;
};
