#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "MzDelayedRefresh.h"
#include "MzVideoCompressItemInfo.h"
#include "MzVideoCompressParamInfo.h"
#include "MzVideoFileInfo.h"
#include "MzVideoTaskStarter.h"
#include "ui_MzVideoCompressWidget.h"

class MzVideoCompressItemWidget;
class MzVideoCompressManger;
class QListWidgetItem;
class SameScreenPlay;

// The video page: one list of the files added but not started, the engine's running manual tasks
// and the stored manual records, page by page, with a search filter and a selection; running rows
// follow the engine's status and progress signals.
class MzVideoCompressWidget : public QWidget
{
    Q_OBJECT
public:
    // Item data roles of a list row and its kinds.
    enum ItemRole
    {
        FileIdRole = Qt::UserRole + 1,
        TaskIdRole = Qt::UserRole + 2,
        KindRole = Qt::UserRole + 3
    };
    enum ItemKind
    {
        WaitingKind = 1,
        RunningKind = 2,
        FailedKind = 3,
        DoneKind = 4
    };

    // The page of the program, on the engine singleton.
    explicit MzVideoCompressWidget(QWidget *parent = nullptr);
    // A page on the given engine.
    explicit MzVideoCompressWidget(MzVideoCompressManger *engine, QWidget *parent = nullptr);

    // Removes the stored file rows of the files still waiting; the list itself stays as it is.
    void deleteWaitingFileInfos();
    // Files added to the page, waiting to be started; they head the list in the order given.
    void addWaitingFiles(const QList<MzVideoFileInfo> &files);
    // The player window the page plays through; its failures reach the operator as sig_textMsg.
    // The page takes SameScreenPlay::instance() when none is set by the first play.
    void setPlayer(SameScreenPlay *player);

    void refreshVideoList(bool emitPage);
    void removeWaitingFiles(const QStringList &fileIds, bool deleteRows);
    void updateSelectionInfo();
    void updateOutputModeText();
    void openImportDialog();

    // The start of tasks with its device and disk checks; tests put their own checks in.
    MzVideoTaskStarter &taskStarter() { return starter; }

    // Whether path holds text, as the store's search compares: case folded for ASCII letters only.
    static bool searchMatches(const QString &path, const QString &text);
    // What the operator is told when no file browser could be started for the folder.
    static QString folderNotOpenedText(const QString &folder);

signals:
    void sig_toastMsg(QString msg, int dur);
    void sig_textMsg(QString msg);

public slots:
    void slot_startCompress(MzVideoFileInfo t_vfileInfo, bool isfast = true);
    void slot_playVideoFile(QString org_file_path, QString cmp_file_path, int playType);
    void slot_gotoFile(QString filePath, bool is_org_file);
    void slot_retryTask(MzVideoFileInfo t_vfileInfo, QString selfTaskId, bool isfailTask = true);
    void slot_delTask(QString fileId, QString taskId);
    void slot_updateVideoFileInfo(MzVideoFileInfo t_vfileInfo);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void initUi();
    void initConnections();
    void initUiConnections();
    void initManagerConnections();
    void getSelectedIds(QStringList &fileIds, QStringList &selfTaskIds) const;
    void loadPageItems(const QStringList &selectedFileIds, const QStringList &selectedTaskIds,
                       QList<MzVideoCompressItemInfo> &items, int &filteredTotal, int &overallTotal);
    void showPageItems(const QList<MzVideoCompressItemInfo> &items);
    void appendVideoItem(const MzVideoCompressItemInfo &info);
    void updateVideoItem(QListWidgetItem *item, MzVideoCompressItemWidget *widget, MzVideoCompressItemInfo info);
    void fillVideoItem(QListWidgetItem *item, MzVideoCompressItemWidget *widget, MzVideoCompressItemInfo info);
    void removeVideoItem(int row);
    MzVideoCompressItemWidget *rowWidgetOfTask(const QString &selfTaskId) const;
    void addDroppedFiles(const QStringList &paths);
    void onOutputDirChanged(int index);
    void chooseOutputDir();
    void selectAll();
    // Checks, names, stores and hands over the tasks; false after telling the operator why not.
    // The records of replacedRecordIds (failed jobs started again) go only once the new ones are stored.
    bool startCompressTasks(QList<MzVideoFileInfo> files, MzVideoCompressParamInfo params, int compressType,
                            int compressModel, float compressTimes, bool outputMp4, QString outDir,
                            bool outToSourceDir, QStringList replacedRecordIds = QStringList());
    // The parameter dialog for one file; true when accepted and the file was started.
    bool startWithDialog(const MzVideoFileInfo &file, const QStringList &replacedRecordIds);
    void batchCompress();
    void batchDelete();
    void editOutputSettings();
    SameScreenPlay *player();

    QList<MzVideoFileInfo> waitingFiles;
    int currentPage = 1;
    int pageSize = 10;
    bool searchActive = false;
    int compressType = 0;
    int compressModel = 1;
    float compressTimes = 4.0f;
    bool outputMp4 = true;
    QString outDir;
    bool outToSourceDir = true;
    MzVideoCompressParamInfo params;
    int startableSelectedCount = 0;
    int selectedCount = 0;
    QString lastImportDir;
    QMap<QString, MzVideoFileInfo> probedInfos;
    MzDelayedRefresh delayedRefresh;
    Ui::MzVideoCompressWidgetClass ui;
    MzVideoCompressManger *engine = nullptr;
    SameScreenPlay *playWindow = nullptr;
    MzVideoTaskStarter starter;
};
