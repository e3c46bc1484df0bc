#pragma once

#include <QString>
#include <QWidget>

#include <functional>

#include "MzAutoOrgizationInfo.h"
#include "ui_MzdirListItemWidget.h"

class QAction;
class QLabel;
class QMenu;
class QMovie;

// One watched folder on the folder page: picture, name, path, file counts and sizes, a progress
// sentence, and the buttons to start or stop, set parameters, open the folders and delete. It
// calls no manager: every request leaves as a signal, after the checks and confirmations.
class MzdirListItemWidget : public QWidget
{
    Q_OBJECT
public:
    using DeviceCheck = std::function<bool()>;

    explicit MzdirListItemWidget(QWidget *parent = nullptr);
    ~MzdirListItemWidget() override;

    void setAutoOrgizationInfo(const MzAutoOrgizationInfo &info);
    void setDirPath(const QString &path);
    void setDirStatistics(int imgTotalNum, int videoTotalNum, float imgTotalSize, float videoTotalSize);
    void setCompressStatistics(int videoSucNum, int videoFailNum, float videoSaveSpace, int imgSucNum, int imgFailNum,
                               float imgSaveSpace);
    // Whether a device is connected; the device monitor's flag unless set.
    void setDeviceCheck(DeviceCheck check) { deviceCheck = std::move(check); }

    const MzAutoOrgizationInfo &getAutoOrgizationInfo() const { return autoOrgizationInfo; }

signals:
    void sig_startFileOrgization(QString t_selfId, QString t_dirPath, MzAutoOrganziationCmpParamInfo paramInfo);
    void sig_stopFileOrgization(QString t_selfId, QString t_dirPath);
    void sig_delFileOrgization(QString t_selfId, QString t_dirPath, bool is_delSucData);
    void sig_openDir(QString t_dirPath);
    void sig_updateCompressParamInfo(QString t_selfId, QString t_dirPath, MzAutoOrganziationCmpParamInfo paramInfo);

private:
    void initUi();
    void initConnect();
    void updateStatisticsLabels();
    void updateStatusView();
    void updateTipText();
    bool checkDirExists();
    void onDirMenuTriggered(QAction *action);
    void onStartStopBtnClicked();
    void onDeleteBtnClicked();
    void onSetParamBtnClicked();
    void warn(const QString &text);
    // The question the start asks before results replace the sources; true to go on.
    bool confirmCover();
    bool deviceConnected() const;

    MzAutoOrgizationInfo autoOrgizationInfo;
    QString selfId;
    QString dirPath;
    bool isRunning = false;
    QMovie *runningMovie = nullptr;
    QLabel *label_reTip = nullptr;
    QMenu *dirMenu = nullptr;
    DeviceCheck deviceCheck;
    Ui_MzdirListItemWidgetClass ui;
};
