#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

#include "MzAutoOrgizationInfo.h"
#include "ui_MzdirListWidget.h"

class MzFileOrganizationManager;
class MzdirListItemWidget;
class QListWidgetItem;

// The watched-folder page: one row per folder, filtered by the search text, and the empty state
// with its drop area while no folder is registered. It stores new folders itself; every later
// change of a folder goes through the folder manager, whose counters it shows on the rows.
class MzdirListWidget : public QWidget
{
    Q_OBJECT
public:
    // Item data of a row: the folder's identifier and path.
    enum ItemRole
    {
        SelfIdRole = Qt::UserRole + 1,
        PathRole = Qt::UserRole + 2
    };

    // The page of the program, on the manager singleton.
    explicit MzdirListWidget(QWidget *parent = nullptr);
    // A page on the given manager.
    explicit MzdirListWidget(MzFileOrganizationManager *manager, QWidget *parent = nullptr);

    // Whether a device is connected, for the rows' start; the device monitor's flag unless set.
    void setDeviceCheck(std::function<bool()> check) { deviceCheck = std::move(check); }

    // The page's copy of every folder, in display order.
    QList<MzAutoOrgizationInfo> getDirInfoList() const { return dirInfoList; }

public slots:
    void slot_startFileOrgization(QString t_selfId, QString t_dirPath, MzAutoOrganziationCmpParamInfo paramInfo);
    void slot_stopFileOrgization(QString t_selfId, QString t_dirPath);
    void slot_delFileOrgization(QString t_selfId, QString t_dirPath, bool is_delSucData);
    void slot_openDir(QString t_dirPath);
    void slot_updateCompressParamInfo(QString t_selfId, QString t_dirPath, MzAutoOrganziationCmpParamInfo paramInfo);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void initUi();
    void initConnect();
    void loadFileOrganizationList();
    void refreshDirList();
    void addDirItem(const MzAutoOrgizationInfo &info);
    void onAddDirBtnClicked();
    void onAddDropDirs(QStringList paths);
    void onSearchTextChanged(const QString &text);
    void onSearchEditingFinished();
    void onAutoDirInfo(QString selfId, QString path, int imgTotalNum, int videoTotalNum, float imgTotalSize,
                       float videoTotalSize);
    void onAutoCompressInfo(QString selfId, int v_suc_num, int v_fail_num, float v_save_size, int img_suc_num,
                            int img_fail_num, float img_save_size);
    // Stores the new folders, then lists them and hands them to the manager; false after telling
    // the operator that they could not be stored.
    bool addNewDirs(const QStringList &paths);
    // Why path cannot be watched, or "" when it can.
    static QString unusableDirText(const QString &path);
    static MzAutoOrgizationInfo newDirInfo(const QString &path);
    MzdirListItemWidget *rowOf(const QString &selfId) const;
    MzAutoOrgizationInfo *recordOf(const QString &selfId);
    void showStackPage();
    void warn(const QString &text);

    QList<MzAutoOrgizationInfo> dirInfoList;
    QStringList dirPathList;
    QString lastSelectDir;
    MzFileOrganizationManager *manager = nullptr;
    std::function<bool()> deviceCheck;
    Ui_MzdirListWidgetClass ui;
};
