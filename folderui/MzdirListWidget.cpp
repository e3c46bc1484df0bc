/*
 * Manages the watched folders in three forms that have to agree: records in dirInfoList, paths in
 * dirPathList and the rows on screen. Folders arrive from the store, the chooser or a drop, and
 * refreshDirList rebuilds the rows from the records, so a state kept only in a row is lost at the
 * next search. Row signals end in the slot_ methods, which tell the manager and update the record.
 * Progress from the manager comes back through queued signals and is matched to row and record by
 * selfId.
 */
#include "MzdirListWidget.h"

#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QListWidgetItem>
#include <QScrollBar>
#include <QTimer>

#include "AppPaths.h"
#include "MyMessageBox.h"
#include "MzFileOrganizationManager.h"
#include "MzListWidgetDelegate.h"
#include "MzSqlOperate.h"
#include "MzUtil.h"
#include "MzVideoCompressWidget.h"
#include "MzdirListItemWidget.h"
#include "ShellLauncher.h"

// Uses the shared manager; the other constructor accepts a given one. It is kept as a plain
// pointer, so it must stay alive as long as the page calls it.
MzdirListWidget::MzdirListWidget(QWidget *parent) : MzdirListWidget(MzFileOrganizationManager::instance(), parent) {}

MzdirListWidget::MzdirListWidget(MzFileOrganizationManager *folderManager, QWidget *parent)
    : QWidget(parent), manager(folderManager)
{
    ui.setupUi(this);
    initUi();
    initConnect();
    QTimer::singleShot(1000, this, &MzdirListWidget::loadFileOrganizationList);
}

void MzdirListWidget::initUi()
{
    QListWidget *list = ui.listWidget_dir;
    // setItemDelegate does not take ownership; the parent passed here is what deletes the
    // delegate.
    list->setItemDelegate(new MzListWidgetDelegate(list));
    list->setMovement(QListView::Static);
    list->setViewMode(QListView::IconMode);
    list->setResizeMode(QListView::Adjust);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->verticalScrollBar()->setSingleStep(10);
    list->setSpacing(20);
    ui.lineEdit_search->setClearButtonEnabled(true);
    ui.lineEdit_search->setContextMenuPolicy(Qt::NoContextMenu);
    ui.stackedWidget->setCurrentIndex(1);
    // The drop area draws its dashed frame from its style sheet.
    ui.widget->setAttribute(Qt::WA_StyledBackground);
    // Lets eventFilter see presses on the drop area.
    ui.widget->installEventFilter(this);
    ui.widget->setDropMode(FileDragWidget::OneFolder);
}

void MzdirListWidget::initConnect()
{
    connect(ui.btn_add_dirs, &QPushButton::clicked, this, &MzdirListWidget::onAddDirBtnClicked);
    connect(ui.addDirBtn_0, &QPushButton::clicked, this, &MzdirListWidget::onAddDirBtnClicked);
    connect(ui.pushButton_2, &QPushButton::clicked, this, &MzdirListWidget::onAddDirBtnClicked);
    connect(ui.widget, &FileDragWidget::sigAddDropFiles, this, &MzdirListWidget::onAddDropDirs);
    connect(ui.lineEdit_search, &QLineEdit::textChanged, this, &MzdirListWidget::onSearchTextChanged);
    connect(ui.lineEdit_search, &QLineEdit::editingFinished, this, &MzdirListWidget::onSearchEditingFinished);
    // Queued, so the slots run later from the page's event loop. Numbers can therefore arrive for
    // a folder that was deleted in between; rowOf and recordOf then return null and the numbers
    // are dropped.
    connect(manager, &MzFileOrganizationManager::sig_auto_dirInfo, this, &MzdirListWidget::onAutoDirInfo,
            Qt::QueuedConnection);
    connect(manager, &MzFileOrganizationManager::sig_auto_compressInfo, this, &MzdirListWidget::onAutoCompressInfo,
            Qt::QueuedConnection);
}

bool MzdirListWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui.widget && event->type() == QEvent::MouseButtonPress) {
        onAddDirBtnClicked();
        // The press is consumed here and does not reach the drop area.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void MzdirListWidget::loadFileOrganizationList()
{
    QList<MzAutoOrgizationInfo> stored;
    MzSqlOperate::instance()->getAutoOrgizationItems(stored, -2);
    // Both lists are filled together, because the duplicate checks look only at dirPathList.
    for (const MzAutoOrgizationInfo &info : stored) {
        dirInfoList.append(info);
        dirPathList.append(info.path);
    }
    refreshDirList();
    // The copy after the rows were built: a started folder found missing meanwhile is stopped.
    manager->addFileOrganizationList(dirInfoList);
}

// Throws away all rows and builds new ones for the records that match the search text. An empty
// text matches every path. The comparison covers the whole path and respects case: "Films" finds
// "/data/Films/a", "films" does not.
void MzdirListWidget::refreshDirList()
{
    ui.listWidget_dir->clear();
    const QString filter = ui.lineEdit_search->text();
    // The loop walks a copy because building a row can change dirInfoList: a started row whose
    // folder is missing emits its stop signal, and slot_stopFileOrgization then writes to the
    // record.
    const QList<MzAutoOrgizationInfo> records = dirInfoList;
    for (const MzAutoOrgizationInfo &info : records) {
        if (info.path.contains(filter))
            addDirItem(info);
    }
    showStackPage();
}

void MzdirListWidget::showStackPage()
{
    // Depends on the records, not on the visible rows, so a search without a match stays on the
    // list page.
    ui.stackedWidget->setCurrentIndex(dirInfoList.isEmpty() ? 1 : 0);
}

void MzdirListWidget::addDirItem(const MzAutoOrgizationInfo &info)
{
    auto *row = new MzdirListItemWidget();
    auto *item = new QListWidgetItem();
    // rowOf and slot_delFileOrgization find the item again by these roles.
    item->setData(SelfIdRole, info.selfId);
    item->setData(PathRole, info.path);
    ui.listWidget_dir->addItem(item);
    item->setSizeHint(row->size());
    // The item must already be in the list for this call, which also hands the row over to the
    // list widget.
    ui.listWidget_dir->setItemWidget(item, row);
    if (deviceCheck)
        row->setDeviceCheck(deviceCheck);
    // Connected before the row gets its folder, so that a started folder the row finds missing is
    // stopped in the page, the manager and the store too.
    connect(row, &MzdirListItemWidget::sig_startFileOrgization, this, &MzdirListWidget::slot_startFileOrgization);
    connect(row, &MzdirListItemWidget::sig_stopFileOrgization, this, &MzdirListWidget::slot_stopFileOrgization);
    connect(row, &MzdirListItemWidget::sig_delFileOrgization, this, &MzdirListWidget::slot_delFileOrgization);
    connect(row, &MzdirListItemWidget::sig_openDir, this, &MzdirListWidget::slot_openDir);
    connect(row, &MzdirListItemWidget::sig_updateCompressParamInfo, this,
            &MzdirListWidget::slot_updateCompressParamInfo);
    // The record goes first: the folder check in setDirPath needs its status to decide whether a
    // stop has to be sent.
    row->setAutoOrgizationInfo(info);
    row->setDirPath(info.path);
}

MzAutoOrgizationInfo MzdirListWidget::newDirInfo(const QString &path)
{
    MzAutoOrgizationInfo info;
    info.selfId = MzUtil::createUuid();
    info.path = path;
    // Results go to the watched folder itself until the user chooses another one; the row's menu
    // then opens the same folder for both entries.
    info.paramInfo.outputPath = path;
    return info;
}

QString MzdirListWidget::unusableDirText(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists() || !info.isDir())
        return QStringLiteral("文件夹不存在");
    // Listing a folder needs the read permission and entering it the execute permission, so both
    // are required.
    if (!info.isReadable() || !info.isExecutable())
        return QStringLiteral("文件夹无法读取");
    return QString();
}

void MzdirListWidget::onAddDirBtnClicked()
{
    const QString start = lastSelectDir.isEmpty() ? platform::desktopDir() : lastSelectDir;
    const QString chosen =
        QFileDialog::getExistingDirectory(this, QStringLiteral("选择文件夹"), start, QFileDialog::ShowDirsOnly);
    // Cleaning makes equal folders equal as text: "/data/films/" and "/data/films" both become the
    // latter. dirPathList compares only text, so a path added uncleaned could be listed twice.
    const QString path = chosen.isEmpty() ? QString() : QDir::cleanPath(QDir::fromNativeSeparators(chosen));
    if (!path.isEmpty() && dirPathList.contains(path)) {
        warn(QStringLiteral("文件夹已存在"));
        return;
    }
    if (path.isEmpty())
        return;
    const QString problem = unusableDirText(path);
    if (!problem.isEmpty()) {
        warn(problem);
        return;
    }
    // Remembers the parent, so after "/data/films" the next chooser opens in "/data", beside the
    // folder just taken.
    lastSelectDir = QFileInfo(path).path();
    addNewDirs({path});
}

// Folders already listed, or dropped twice in one go, are skipped without a message, unlike in the
// chooser. Unusable ones are collected and reported together after the others have been added, so
// one bad folder does not hold up the rest.
void MzdirListWidget::onAddDropDirs(QStringList paths)
{
    QStringList fresh;
    QStringList problems;
    for (const QString &dropped : paths) {
        const QString path = QDir::cleanPath(QDir::fromNativeSeparators(dropped));
        if (path.isEmpty() || dirPathList.contains(path) || fresh.contains(path))
            continue;
        const QString problem = unusableDirText(path);
        if (!problem.isEmpty()) {
            problems.append(QStringLiteral("%1：%2").arg(problem, path));
            continue;
        }
        lastSelectDir = QFileInfo(path).path();
        fresh.append(path);
    }
    if (!fresh.isEmpty())
        addNewDirs(fresh);
    if (!problems.isEmpty())
        warn(problems.join(QLatin1Char('\n')));
}

// The store comes first, then the lists and rows, and the manager last. If the store refuses, the
// method returns before page or manager have changed, so the user can simply add the folders
// again.
bool MzdirListWidget::addNewDirs(const QStringList &paths)
{
    QList<MzAutoOrgizationInfo> added;
    for (const QString &path : paths)
        added.append(newDirInfo(path));
    // A folder the store did not take would vanish at the next start: it is not shown at all.
    if (!MzSqlOperate::instance()->batchAddAutoOrgizationItems(added)) {
        warn(QStringLiteral("文件夹添加失败，请重试"));
        return false;
    }
    for (const MzAutoOrgizationInfo &info : added) {
        dirInfoList.append(info);
        dirPathList.append(info.path);
    }
    // The search text still applies: a new folder that does not match it is added but gets no row
    // until the search is cleared.
    refreshDirList();
    manager->addFileOrganizationList(added);
    return true;
}

// Typing alone does not filter. Only clearing the box acts at once; other text waits for
// onSearchEditingFinished, which runs on Enter or when the box loses focus.
void MzdirListWidget::onSearchTextChanged(const QString &text)
{
    if (text.isEmpty())
        refreshDirList();
}

void MzdirListWidget::onSearchEditingFinished()
{
    ui.lineEdit_search->clearFocus();
    if (!ui.lineEdit_search->text().isEmpty())
        refreshDirList();
}

// Returns null also for a folder that exists but is filtered out by the search, so callers have to
// update the record separately.
MzdirListItemWidget *MzdirListWidget::rowOf(const QString &selfId) const
{
    for (int i = 0; i < ui.listWidget_dir->count(); ++i) {
        QListWidgetItem *item = ui.listWidget_dir->item(i);
        if (item->data(SelfIdRole).toString() == selfId)
            return qobject_cast<MzdirListItemWidget *>(ui.listWidget_dir->itemWidget(item));
    }
    return nullptr;
}

// The pointer leads into dirInfoList and is valid only until that list changes; use it at once and
// do not keep it.
MzAutoOrgizationInfo *MzdirListWidget::recordOf(const QString &selfId)
{
    for (MzAutoOrgizationInfo &info : dirInfoList) {
        if (info.selfId == selfId)
            return &info;
    }
    return nullptr;
}

void MzdirListWidget::slot_startFileOrgization(QString t_selfId, QString t_dirPath,
                                               MzAutoOrganziationCmpParamInfo paramInfo)
{
    manager->startFileOrganization(t_selfId, t_dirPath, paramInfo);
    // Without this the next refreshDirList would build the row from the old record and show the
    // folder as not started.
    if (MzAutoOrgizationInfo *info = recordOf(t_selfId)) {
        info->status = MzAutoOrgizationOrganizing;
        info->paramInfo = paramInfo;
    }
}

void MzdirListWidget::slot_stopFileOrgization(QString t_selfId, QString t_dirPath)
{
    manager->stopFileOrganization(t_selfId, t_dirPath);
    if (MzAutoOrgizationInfo *info = recordOf(t_selfId))
        info->status = MzAutoOrgizationStopped;
}

void MzdirListWidget::slot_delFileOrgization(QString t_selfId, QString t_dirPath, bool is_delSucData)
{
    for (int i = 0; i < ui.listWidget_dir->count(); ++i) {
        QListWidgetItem *item = ui.listWidget_dir->item(i);
        if (item->data(SelfIdRole).toString() == t_selfId && !item->data(PathRole).toString().isEmpty()) {
            // The row that asked is still on the stack: it goes once its click has returned.
            if (QWidget *row = ui.listWidget_dir->itemWidget(item)) {
                ui.listWidget_dir->removeItemWidget(item);
                row->hide();
                row->deleteLater();
            }
            // takeItem hands the item to the caller, so it has to be deleted here. The loop ends
            // right after, since the following items have moved up by one.
            delete ui.listWidget_dir->takeItem(i);
            break;
        }
    }
    dirPathList.removeOne(t_dirPath);
    // Runs backwards so that a removal does not shift the entries still to be visited.
    for (int i = dirInfoList.size() - 1; i >= 0; --i) {
        if (dirInfoList.at(i).selfId == t_selfId)
            dirInfoList.removeAt(i);
    }
    // Must come after the removal from dirInfoList, or deleting the last folder would leave the
    // empty list page showing.
    showStackPage();
    manager->removeOneFileOrganization(t_selfId, t_dirPath, is_delSucData);
}

void MzdirListWidget::slot_openDir(QString t_dirPath)
{
    if (!platform::ShellLauncher::openFolder(t_dirPath))
        warn(MzVideoCompressWidget::folderNotOpenedText(t_dirPath));
}

void MzdirListWidget::slot_updateCompressParamInfo(QString t_selfId, QString t_dirPath,
                                                   MzAutoOrganziationCmpParamInfo paramInfo)
{
    manager->updateCompressParamInfo(t_selfId, t_dirPath, paramInfo);
    if (MzAutoOrgizationInfo *info = recordOf(t_selfId))
        info->paramInfo = paramInfo;
}

void MzdirListWidget::onAutoDirInfo(QString selfId, QString, int imgTotalNum, int videoTotalNum, float imgTotalSize,
                                    float videoTotalSize)
{
    // The row goes first, because it may find its folder missing and stop it, which changes the
    // record through slot_stopFileOrgization. The record is looked up only afterwards and also
    // gets the numbers when a search hides the row, so the next rebuild shows them.
    if (MzdirListItemWidget *row = rowOf(selfId))
        row->setDirStatistics(imgTotalNum, videoTotalNum, imgTotalSize, videoTotalSize);
    if (MzAutoOrgizationInfo *info = recordOf(selfId))
        info->setDirTotals(imgTotalNum, videoTotalNum, imgTotalSize, videoTotalSize);
}

void MzdirListWidget::onAutoCompressInfo(QString selfId, int v_suc_num, int v_fail_num, float v_save_size,
                                         int img_suc_num, int img_fail_num, float img_save_size)
{
    // Works in the same order as onAutoDirInfo, for the counts of compressed and failed files and
    // the space saved.
    if (MzdirListItemWidget *row = rowOf(selfId))
        row->setCompressStatistics(v_suc_num, v_fail_num, v_save_size, img_suc_num, img_fail_num, img_save_size);
    if (MzAutoOrgizationInfo *info = recordOf(selfId))
        info->setCompressCounters(v_suc_num, v_fail_num, v_save_size, img_suc_num, img_fail_num, img_save_size);
}

void MzdirListWidget::warn(const QString &text)
{
    MyMessageBox box(this);
    box.setWarnMessage(text);
    box.exec();
}
