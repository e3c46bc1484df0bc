#pragma once

#include <QFutureWatcher>
#include <QString>
#include <QWidget>

#include "MzVideoFileInfo.h"
#include "ui_MzVideoCompressItemWidget.h"

class QListWidgetItem;

// One row of the video list: the source video with its thumbnail and media details, and the state
// of its task with the buttons that fit it. Missing details and thumbnails are fetched in the
// background.
class MzVideoCompressItemWidget : public QWidget
{
    Q_OBJECT
public:
    explicit MzVideoCompressItemWidget(QWidget *parent = nullptr);
    ~MzVideoCompressItemWidget() override;

    void setVideoFileInfo(MzVideoFileInfo info);
    MzVideoFileInfo getVideoFileInfo() const { return fileInfo; }
    void setSelfTaskId(const QString &id) { selfTaskId = id; }
    QString getSelfTaskId() const { return selfTaskId; }
    void setTaskStatus(int status, int splitStatus);
    int getTaskStatus() const { return taskStatus; }
    void setTaskProgress(int progress, int remainSeconds, int status, int splitStatus);
    void setCompressResult(float ratio, int costSeconds, const QString &outputFile);
    void setFailReason(const QString &reason);
    // Forgets the task so that the next status is applied whatever it is; the widgets stay.
    void resetTaskInfo();
    void setListItem(QListWidgetItem *item) { listItem = item; }

    // The texts the row shows for a remaining time and a time taken.
    static QString remainTimeText(int remainSeconds);
    static QString costTimeText(int costSeconds);

    // The background jobs, run on the global thread pool on a copy of the file record.
    static MzVideoFileInfo probeVideoFileInfo(MzVideoFileInfo info);
    static QString makeThumbnail(const MzVideoFileInfo &info);

signals:
    void sig_startCompress(MzVideoFileInfo t_vfileInfo, bool isfast = true);
    void sig_playVideoFile(QString org_file_path, QString cmp_file_path = QString(), int playType = 0);
    void sig_gotoFile(QString file, bool is_org_file = true);
    void sig_retryTask(MzVideoFileInfo t_vfileInfo, QString selfTaskId, bool isfailTask = true);
    void sig_delTask(QString fileId, QString taskId);
    void sig_updateVideoFileInfo(MzVideoFileInfo t_vfileInfo);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void initUi();
    void initConnections();
    void showVideoFileInfo();
    void showRatio();
    void showCostTime();
    void showResultSize();
    void showOutputMarker();
    void refreshFileExists();
    void setThumbnail(const QString &path);
    void startProbeJob();
    void startThumbnailJob();
    static void fillFromFile(MzVideoFileInfo &info);

    Ui::MzVideoCompressItemWidgetClass ui;
    QFutureWatcher<QString> thumbWatcher;
    QFutureWatcher<MzVideoFileInfo> probeWatcher;
    MzVideoFileInfo fileInfo;
    QString selfTaskId;
    QString failReason;
    float compressRatio = 0.0f;
    int costTime = 0;
    QString outputFile;
    int taskStatus = -2;
    QListWidgetItem *listItem = nullptr;
};
