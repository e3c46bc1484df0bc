/*
 * Builds the page's list and carries out what its rows and buttons ask for. refreshVideoList()
 * joins waiting files, engine tasks and stored records in that order, cuts out the current page
 * and refills the row widgets, keeping the selection by id. Row starts, batch starts and retries
 * all end in startCompressTasks(), which reloads the list on success. Engine signals arrive
 * queued: status and progress go to the matching row, a list change to a delayed reload.
 * Selection, deletion and batch starts read the ids and kind stored on the list items, so
 * fillVideoItem() must keep those in step with the widgets.
 */
#include "MzVideoCompressWidget.h"

#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QIcon>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOption>
#include <QUrl>

#include <algorithm>

#include "AppPaths.h"
#include "FileDragWidget.h"
#include "MyMessageBox.h"
#include "MzComboItems.h"
#include "MzSqlOperate.h"
#include "MzVideoCompressItemWidget.h"
#include "MzVideoCompressManger.h"
#include "MzUtil.h"
#include "MzVideoTaskStatus.h"
#include "SameScreenPlay.h"
#include "ShellLauncher.h"
#include "VideoCompressParmDialog.h"

namespace {

const char *const kTimeFormat = "yyyy-MM-dd hh:mm:ss";

// Folds ASCII letters and leaves all others as they are: "É.MP4" becomes "É.mp4". The text is
// taken by value, so the caller's string does not change.
QString foldAscii(QString text)
{
    for (QChar &c : text) {
        if (c.unicode() < 128)
            c = c.toLower();
    }
    return text;
}

// Turns a task's splitMode into the row's splitStatus: -1 gives 0, -2 gives 1, and any other value
// gives 2.
int splitStatusOf(int splitMode)
{
    if (splitMode == -1)
        return 0;
    if (splitMode == -2)
        return 1;
    return 2;
}

// Sorts a status into the kinds the buttons work with. Whatever is not -1, 0 or 8 counts as
// running, so 1 to 7 all do.
int kindOf(int status)
{
    if (status == -1)
        return MzVideoCompressWidget::WaitingKind;
    if (status == 0)
        return MzVideoCompressWidget::FailedKind;
    if (status == 8)
        return MzVideoCompressWidget::DoneKind;
    return MzVideoCompressWidget::RunningKind;
}

MzVideoFileInfo fileOfPath(const QString &path)
{
    const QFileInfo file(path);
    MzVideoFileInfo info;
    // A new id for each call: the same path added twice makes two independent waiting rows. The
    // stream details stay unset and are left to the row's probe job.
    info.fileId = MzUtil::createUuid();
    info.filePath = path;
    info.fileName = file.fileName();
    info.fileSize = static_cast<float>(file.size() / 1024.0 / 1024.0);
    info.fileFormat = file.suffix();
    return info;
}

} // namespace

// The null engine is replaced by the shared instance in initManagerConnections().
MzVideoCompressWidget::MzVideoCompressWidget(QWidget *parent) : MzVideoCompressWidget(nullptr, parent) {}

MzVideoCompressWidget::MzVideoCompressWidget(MzVideoCompressManger *engine_, QWidget *parent)
    : QWidget(parent), engine(engine_)
{
    ui.setupUi(this);
    // Settings for batch starts until editOutputSettings() replaces them. A quick start from a row
    // does not use them.
    params.outBitRate = 500;
    params.bitRateControlType = QStringLiteral("CQP");
    params.QP_min = 32;
    params.QP_max = 32;
    params.iFrameInterval = 100;
    params.videotype = 1;
    delayedRefresh.setCallback([this] { refreshVideoList(true); });
    delayedRefresh.setDelay(1000);
    initUi();
    // Runs before the connections are made, so choosing the initial combo box entry does not call
    // onOutputDirChanged().
    updateOutputModeText();
    initConnections();
    // Both functions read the engine member when they are called. The first refresh below needs it
    // too, so initConnections(), which fills in a missing engine, has to come first.
    starter.setEngine([this](const QList<MzVideoCompressTaskInfo> &tasks) { engine->appendTasks(tasks); },
                      [this] { return engine->getTaskList(-1); });
    refreshVideoList(true);
}

void MzVideoCompressWidget::initUi()
{
    ui.lineEdit_search->setClearButtonEnabled(true);
    ui.lineEdit_search->setContextMenuPolicy(Qt::NoContextMenu);
    ui.listWidget_video->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ui.listWidget_video->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    ui.listWidget_video->verticalScrollBar()->setSingleStep(10);
    ui.listWidget_video->setSpacing(5);
    ui.pageWdg_video->setPageSizes({10, 20, 50});
    currentPage = 1;
    pageSize = 10;
    // actType holds what the button has done: with "0" the next click selects all rows, with "1"
    // it clears them.
    ui.btn_sel_all->setProperty("actType", QStringLiteral("0"));
    ui.widget_8->installEventFilter(this);
    ui.btn_batchCompress->installEventFilter(this);
    ui.outDirBtn_2->hide();

    // A list view of its own, so that the style sheet's item rules apply and rows can be hidden.
    ui.combox_output->setView(new QListView(ui.combox_output));
    MzComboItems::followStyleSheet(ui.combox_output);
    // The first entry stands for the chosen folder and has no text until there is one;
    // updateOutputModeText() hides it meanwhile. The key is stored beside the text, so
    // onOutputDirChanged() does not depend on the wording.
    const std::pair<QString, QString> entries[] = {{QString(), QStringLiteral("type_1")},
                                                   {QStringLiteral("原文件目录"), QStringLiteral("type_2")},
                                                   {QStringLiteral("自定义目录"), QStringLiteral("type_3")}};
    for (const auto &[text, key] : entries) {
        ui.combox_output->addItem(text);
        ui.combox_output->setItemData(ui.combox_output->count() - 1, key, Qt::UserRole + 1);
    }

    ui.widget_8->setDropMode(FileDragWidget::VideoFiles);
    setStyleSheet(QStringLiteral("QWidget#MzVideoCompressWidget{background-color: rgba(255,255,255,0);border:0px;}"));
}

void MzVideoCompressWidget::initConnections()
{
    initUiConnections();
    initManagerConnections();
}

void MzVideoCompressWidget::initUiConnections()
{
    for (QPushButton *button : {ui.btn_add_files, ui.btn_add_file_1, ui.btn_add_file_2})
        connect(button, &QPushButton::clicked, this, &MzVideoCompressWidget::openImportDialog);
    connect(ui.widget_8, &FileDragWidget::sigAddDropFiles, this, &MzVideoCompressWidget::addDroppedFiles);
    // Typing alone does not search. Emptying the field ends the search at once and brings back the
    // full list from page 1.
    connect(ui.lineEdit_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (!text.isEmpty())
            return;
        searchActive = false;
        currentPage = 1;
        refreshVideoList(true);
    });
    // Enter or the loss of focus applies the search. It starts at page 1, because the old page may
    // lie beyond the end of a shorter result.
    connect(ui.lineEdit_search, &QLineEdit::editingFinished, this, [this] {
        ui.lineEdit_search->clearFocus();
        if (ui.lineEdit_search->text().isEmpty())
            return;
        searchActive = true;
        currentPage = 1;
        refreshVideoList(true);
    });
    connect(
        ui.pageWdg_video, &PageWidget::currentPageChanged, this,
        [this](int page, int size) {
            currentPage = page;
            pageSize = size;
            // The page widget already knows about this change, so false is passed on to its
            // setCurrentPage().
            refreshVideoList(false);
        },
        Qt::QueuedConnection);
    connect(ui.btn_sel_all, &QPushButton::clicked, this, &MzVideoCompressWidget::selectAll);
    connect(ui.btn_del, &QPushButton::clicked, this, &MzVideoCompressWidget::batchDelete);
    connect(ui.btn_batchCompress, &QPushButton::clicked, this, &MzVideoCompressWidget::batchCompress);
    connect(ui.btn_set, &QPushButton::clicked, this, &MzVideoCompressWidget::editOutputSettings);
    connect(ui.combox_output, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &MzVideoCompressWidget::onOutputDirChanged);
    connect(ui.outDirBtn_2, &QPushButton::clicked, this, [this] {
        if (!platform::ShellLauncher::openFolder(outDir))
            emit sig_textMsg(folderNotOpenedText(outDir));
    });
    // Queued, so the selection is counted after the list has finished with the click.
    connect(
        ui.listWidget_video, &QListWidget::itemClicked, this, [this] { updateSelectionInfo(); }, Qt::QueuedConnection);
}

void MzVideoCompressWidget::initManagerConnections()
{
    if (!engine)
        engine = MzVideoCompressManger::instance();
    // These connections are queued, so the handlers run from this widget's event loop and do not
    // cut into a reload that is under way.
    connect(
        engine, &MzVideoCompressManger::sig_vcTaskStatusChanged, this,
        [this](const QString &selfTaskId, int status, const QString &reason, int splitStatus) {
            MzVideoCompressItemWidget *row = rowWidgetOfTask(selfTaskId);
            // The task may be on another page or filtered out. Nothing is lost, since the next
            // reload reads its state from the engine or the store.
            if (!row)
                return;
            row->setTaskStatus(status, splitStatus);
            if (status == 0)
                row->setFailReason(reason);
        },
        Qt::QueuedConnection);
    connect(
        engine, &MzVideoCompressManger::sig_vcTaskProgressChanged, this,
        [this](const QString &selfTaskId, int progress, int remain, int status, int splitStatus) {
            if (MzVideoCompressItemWidget *row = rowWidgetOfTask(selfTaskId))
                row->setTaskProgress(progress, remain, status, splitStatus);
        },
        Qt::QueuedConnection);
    connect(
        engine, &MzVideoCompressManger::sig_toastMsg, this, [this](const QString &msg) { emit sig_toastMsg(msg, 3); },
        Qt::QueuedConnection);
    // Goes through delayedRefresh and not straight to refreshVideoList(), which queries the store
    // and refills the whole page.
    connect(
        engine, &MzVideoCompressManger::sig_refreshTaskList, this, [this] { delayedRefresh.trigger(); },
        Qt::QueuedConnection);
}

// Finds the row by the task id on its item. The result is null when the task is not on the current
// page, and callers have to test for that.
MzVideoCompressItemWidget *MzVideoCompressWidget::rowWidgetOfTask(const QString &selfTaskId) const
{
    for (int row = 0; row < ui.listWidget_video->count(); ++row) {
        QListWidgetItem *item = ui.listWidget_video->item(row);
        if (item->data(TaskIdRole).toString() == selfTaskId)
            return qobject_cast<MzVideoCompressItemWidget *>(ui.listWidget_video->itemWidget(item));
    }
    return nullptr;
}

void MzVideoCompressWidget::setPlayer(SameScreenPlay *newPlayer)
{
    // Without this a replaced player would go on sending messages to the page, and setting the
    // same player twice would show each message twice.
    if (playWindow)
        disconnect(playWindow, nullptr, this, nullptr);
    playWindow = newPlayer;
    if (playWindow)
        connect(playWindow, &SameScreenPlay::sig_textMessage, this, &MzVideoCompressWidget::sig_textMsg);
}

SameScreenPlay *MzVideoCompressWidget::player()
{
    // The shared player is fetched on first use, unless setPlayer() has supplied one.
    if (!playWindow)
        setPlayer(SameScreenPlay::instance());
    return playWindow;
}

// Removes the stored details of the waiting files, which their probe jobs may have written. The
// waiting list itself stays as it is.
void MzVideoCompressWidget::deleteWaitingFileInfos()
{
    QStringList fileIds;
    for (const MzVideoFileInfo &info : qAsConst(waitingFiles)) {
        if (!info.fileId.isEmpty())
            fileIds.append(info.fileId);
    }
    if (!fileIds.isEmpty())
        MzSqlOperate::instance()->batchDeleteVideoFileInfoItems(fileIds);
}

void MzVideoCompressWidget::addWaitingFiles(const QList<MzVideoFileInfo> &files)
{
    // Prepending from the back keeps the given order: A, B added before C gives A, B, C.
    for (auto it = files.crbegin(); it != files.crend(); ++it)
        waitingFiles.prepend(*it);
    refreshVideoList(true);
}

// Takes the files off the waiting list without reloading the page, so the caller has to refresh.
// Pass deleteRows as false for started files: their tasks keep the same file id, under which a
// row's probe job looks up the details.
void MzVideoCompressWidget::removeWaitingFiles(const QStringList &fileIds, bool deleteRows)
{
    waitingFiles.erase(
        std::remove_if(waitingFiles.begin(), waitingFiles.end(),
                       [&fileIds](const MzVideoFileInfo &info) { return fileIds.contains(info.fileId); }),
        waitingFiles.end());
    if (deleteRows)
        MzSqlOperate::instance()->batchDeleteVideoFileInfoItems(fileIds);
}

void MzVideoCompressWidget::addDroppedFiles(const QStringList &paths)
{
    if (paths.isEmpty())
        return;
    // Prepending from the front puts the last path on top: dropping A, then B shows B, A.
    for (const QString &path : paths) {
        lastImportDir = QFileInfo(path).absolutePath();
        waitingFiles.prepend(fileOfPath(path));
    }
    refreshVideoList(true);
}

void MzVideoCompressWidget::openImportDialog()
{
    const QString start = lastImportDir.isEmpty() ? platform::desktopDir() : lastImportDir;
    QFileDialog dialog(this);
    dialog.setObjectName(QStringLiteral("VideoFileDialog"));
    dialog.setWindowTitle(QStringLiteral("导入视频文件"));
    dialog.setDirectory(start);
    dialog.setNameFilter(QStringLiteral("Video (*.MP4 *.AVI *.WMV *.MKV *.FLV *.MPEG *.MPG *.TS *.MOV)"));
    dialog.setFileMode(QFileDialog::ExistingFiles);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty())
        return;
    // Walked from the back, so the files stand in the list in the dialog's order. lastImportDir
    // ends as the folder of the first one.
    for (auto it = chosen.crbegin(); it != chosen.crend(); ++it) {
        lastImportDir = QFileInfo(*it).absolutePath();
        waitingFiles.prepend(fileOfPath(*it));
    }
    refreshVideoList(true);
}

bool MzVideoCompressWidget::searchMatches(const QString &path, const QString &text)
{
    // Plain substring search over the whole path, so a folder name matches as well as a file name.
    return foldAscii(path).contains(foldAscii(text));
}

void MzVideoCompressWidget::refreshVideoList(bool emitPage)
{
    QStringList fileIds;
    QStringList taskIds;
    // The selection has to be read before the rows are refilled. It is kept by id, because a
    // reload can move a file to another row.
    getSelectedIds(fileIds, taskIds);
    QList<MzVideoCompressItemInfo> items;
    int filteredTotal = 0;
    int overallTotal = 0;
    loadPageItems(fileIds, taskIds, items, filteredTotal, overallTotal);
    showPageItems(items);
    if (filteredTotal <= 0) {
        ui.pageWdg_video->hide();
    } else {
        ui.pageWdg_video->show();
        ui.pageWdg_video->setTotal(filteredTotal);
        ui.pageWdg_video->setCurrentPage(currentPage, emitPage);
    }
    // Decided by the total without the search: a search that finds nothing leaves an empty list
    // showing, and page 1 appears when there is nothing at all.
    ui.stackedWidget->setCurrentIndex(overallTotal <= 0 ? 1 : 0);
    updateSelectionInfo();
}

void MzVideoCompressWidget::getSelectedIds(QStringList &fileIds, QStringList &selfTaskIds) const
{
    fileIds.clear();
    selfTaskIds.clear();
    for (int row = 0; row < ui.listWidget_video->count(); ++row) {
        const QListWidgetItem *item = ui.listWidget_video->item(row);
        const QString fileId = item->data(FileIdRole).toString();
        if (!item->isSelected() || fileId.isEmpty())
            continue;
        const QString taskId = item->data(TaskIdRole).toString();
        // A waiting row has no task id and is known by its file id. The others go by task id,
        // because several results of one source can share a file id.
        if (taskId.isEmpty())
            fileIds.append(fileId);
        else
            selfTaskIds.append(taskId);
    }
}

// Counts positions with i through waiting files, engine tasks and records, and builds rows for
// positions from offset up to but not including limit. On page 2 with 10 rows the range is 10 to
// 19: with 12 waiting files, the last two take positions 10 and 11 and the first task takes 12.
void MzVideoCompressWidget::loadPageItems(const QStringList &selectedFileIds, const QStringList &selectedTaskIds,
                                          QList<MzVideoCompressItemInfo> &items, int &filteredTotal, int &overallTotal)
{
    items.clear();
    const int offset = currentPage < 1 ? 0 : (currentPage - 1) * pageSize;
    const int limit = offset + pageSize;
    const QString searchText = searchActive ? ui.lineEdit_search->text() : QString();
    auto passes = [this, &searchText](const QString &path) { return !searchActive || searchMatches(path, searchText); };
    int i = 0;
    // Ids already listed. An engine task and its stored record share one id, and the record must
    // not appear a second time.
    QSet<QString> shown;

    int waitingPassed = 0;
    for (const MzVideoFileInfo &file : qAsConst(waitingFiles)) {
        if (!passes(file.filePath))
            continue;
        // The loop goes on past the end of the page, because the total below needs the count of
        // all matching waiting files.
        ++waitingPassed;
        if (i >= offset && i < limit) {
            MzVideoCompressItemInfo row;
            row.fileInfo = file;
            row.status = -1;
            row.isSelected = selectedFileIds.contains(file.fileId);
            items.append(row);
        }
        ++i;
    }

    MzSqlOperate *store = MzSqlOperate::instance();
    int recordCount = 0;
    store->countOfVideoCompressRecordItems(recordCount, searchText, 0);
    // Engine tasks are not added here, since a task and its record are listed as one row. Both
    // totals have to be set before the early return, as the caller reads them in any case.
    filteredTotal = recordCount + waitingPassed;
    int allRecords = 0;
    store->countOfVideoCompressRecordItems(allRecords, QString(), 0);
    overallTotal = allRecords + waitingFiles.size();
    if (i >= limit)
        return;

    // The groups set the display order: status 5 to 8 first, then 3, then the rest. Within a group
    // the engine's order stays.
    QList<MzVideoCompressTaskInfo> groups[3];
    for (const MzVideoCompressTaskInfo &task : engine->getTaskList(0)) {
        if (task.status >= 5 && task.status <= 8)
            groups[0].append(task);
        else if (task.status == 3)
            groups[1].append(task);
        else
            groups[2].append(task);
    }
    for (const QList<MzVideoCompressTaskInfo> &group : groups) {
        for (const MzVideoCompressTaskInfo &task : group) {
            // Skipped tasks do not advance i, so they leave no gap on the page.
            if (!passes(task.filePath) || shown.contains(task.selfTaskId))
                continue;
            if (i >= limit)
                break;
            if (i >= offset) {
                // A task supplies just the id and path of its file; fillVideoItem() or the row
                // itself finds the rest.
                MzVideoCompressItemInfo row;
                row.fileInfo.fileId = task.fileId;
                row.fileInfo.filePath = task.filePath;
                row.selfTaskId = task.selfTaskId;
                row.status = task.status;
                row.progress = task.progress;
                row.remainTime = task.remainTime;
                row.isSelected = selectedTaskIds.contains(task.selfTaskId);
                row.splitStatus = splitStatusOf(task.splitMode);
                items.append(row);
            }
            // Also done for tasks on earlier pages. Otherwise their records would be counted again
            // below and push the later rows down.
            shown.insert(task.selfTaskId);
            ++i;
        }
    }
    if (i >= limit)
        return;

    // The records come filtered by the same search condition the count above used, so that the
    // rows and the page count never disagree.
    QList<MzVideoCompressRecordInfo> records;
    store->queryVideoCompressRecordItems(records, searchText, {}, 0, -1, 0, -1);
    for (const MzVideoCompressRecordInfo &record : qAsConst(records)) {
        // The engine's task, already listed above, has the newer state, so it wins over the
        // record.
        if (shown.contains(record.selfId))
            continue;
        if (i >= limit)
            break;
        if (i >= offset) {
            MzVideoCompressItemInfo row;
            row.fileInfo.fileId = record.inFileId;
            row.fileInfo.filePath = record.inPath;
            row.selfTaskId = record.selfId;
            // Records are shown either as failed (0) or as finished (8), whatever other value is
            // stored.
            row.status = record.status != 0 ? 8 : 0;
            row.isSelected = selectedTaskIds.contains(record.selfId);
            row.splitStatus = 2;
            row.failReason = record.taskFailReason;
            row.compressRatio = record.compressRatio;
            row.outputFile = record.outPath;
            // The time taken is the span from first upload to end plus the cutting time: 10:00:00
            // to 10:02:30 with a split_time_dur of 20 gives 170 seconds. With either time missing
            // it stays 0 and the row hides it.
            if (record.status == 1 && !record.end_time.isEmpty() && !record.first_upload_time.isEmpty()) {
                const QDateTime end = QDateTime::fromString(record.end_time, QLatin1String(kTimeFormat));
                const QDateTime upload = QDateTime::fromString(record.first_upload_time, QLatin1String(kTimeFormat));
                row.costTime = static_cast<int>(upload.secsTo(end)) + static_cast<int>(record.split_time_dur);
            }
            items.append(row);
        }
        shown.insert(record.selfId);
        ++i;
    }
}

void MzVideoCompressWidget::removeVideoItem(int row)
{
    QListWidgetItem *item = ui.listWidget_video->item(row);
    // The row's own click may be running this reload: its widget goes once the event is done.
    if (QWidget *widget = ui.listWidget_video->itemWidget(item)) {
        // The widget lives on until the event loop deletes it, and a probe that ends in the
        // meantime must not reach the page any more.
        disconnect(widget, nullptr, this, nullptr);
        widget->hide();
        widget->deleteLater();
    }
    // takeItem() hands the item over to the caller, so it has to be deleted here.
    delete ui.listWidget_video->takeItem(row);
}

// Reuses the row widgets that are there, which spares building them again on each reload. With 10
// rows and 7 items, three rows are removed and the other seven are refilled in place.
void MzVideoCompressWidget::showPageItems(const QList<MzVideoCompressItemInfo> &items)
{
    QListWidget *list = ui.listWidget_video;
    // Rows without the expected widget go first, so the casts in the refill loop below do not give
    // null. Walking backwards keeps the remaining row numbers valid.
    for (int row = list->count() - 1; row >= 0; --row) {
        if (!qobject_cast<MzVideoCompressItemWidget *>(list->itemWidget(list->item(row))))
            removeVideoItem(row);
    }
    while (list->count() > items.size())
        removeVideoItem(0);
    for (int row = 0; row < list->count(); ++row) {
        QListWidgetItem *item = list->item(row);
        updateVideoItem(item, qobject_cast<MzVideoCompressItemWidget *>(list->itemWidget(item)), items.at(row));
    }
    for (int row = list->count(); row < items.size(); ++row)
        appendVideoItem(items.at(row));
}

void MzVideoCompressWidget::appendVideoItem(const MzVideoCompressItemInfo &info)
{
    auto *widget = new MzVideoCompressItemWidget();
    auto *item = new QListWidgetItem();
    // Filled before the signals are connected. A probe started here reports through the event
    // loop, so its result still finds the connections in place.
    fillVideoItem(item, widget, info);
    QIcon icon;
    // The check mark is the item's icon, drawn for the selected or normal state, so it follows the
    // selection by itself.
    icon.addPixmap(QPixmap(QStringLiteral(":/Common/Resources/Common/mz_c_item_checked.png")), QIcon::Selected);
    icon.addPixmap(QPixmap(QStringLiteral(":/Common/Resources/Common/mz_c_item_uncheck.png")), QIcon::Normal);
    item->setIcon(icon);
    ui.listWidget_video->addItem(item);
    // The list does not ask the widget for its size; without the hint the row would not have the
    // widget's height.
    item->setSizeHint(widget->size());
    // The item has to be in the list before it can be given a widget, and the list owns the widget
    // from here on.
    ui.listWidget_video->setItemWidget(item, widget);
    connect(widget, &MzVideoCompressItemWidget::sig_startCompress, this, &MzVideoCompressWidget::slot_startCompress);
    connect(widget, &MzVideoCompressItemWidget::sig_playVideoFile, this, &MzVideoCompressWidget::slot_playVideoFile);
    connect(widget, &MzVideoCompressItemWidget::sig_gotoFile, this, &MzVideoCompressWidget::slot_gotoFile);
    connect(widget, &MzVideoCompressItemWidget::sig_retryTask, this, &MzVideoCompressWidget::slot_retryTask);
    connect(widget, &MzVideoCompressItemWidget::sig_delTask, this, &MzVideoCompressWidget::slot_delTask);
    connect(widget, &MzVideoCompressItemWidget::sig_updateVideoFileInfo, this,
            &MzVideoCompressWidget::slot_updateVideoFileInfo);
    item->setSelected(info.isSelected);
}

void MzVideoCompressWidget::updateVideoItem(QListWidgetItem *item, MzVideoCompressItemWidget *widget,
                                            MzVideoCompressItemInfo info)
{
    // Without the reset, a new task with the same status as the old one would be taken for a
    // repeat and the row would keep its old look. The signal connections from appendVideoItem()
    // stay in place.
    widget->resetTaskInfo();
    fillVideoItem(item, widget, info);
    item->setSelected(info.isSelected);
}

void MzVideoCompressWidget::fillVideoItem(QListWidgetItem *item, MzVideoCompressItemWidget *widget,
                                          MzVideoCompressItemInfo info)
{
    // A file probed earlier in this session brings its full details along, so the row need not
    // start another probe on each reload.
    const auto probed = probedInfos.constFind(info.fileInfo.fileId);
    if (probed != probedInfos.constEnd())
        info.fileInfo = probed.value();
    // The order matters: the file comes first because the result size is computed from it, and the
    // status comes before the result because status 8 hides the fields that setCompressResult()
    // shows.
    widget->setVideoFileInfo(info.fileInfo);
    widget->setSelfTaskId(info.selfTaskId);
    widget->setTaskStatus(info.status, info.splitStatus);
    widget->setTaskProgress(info.progress, info.remainTime, info.status, info.splitStatus);
    widget->setListItem(item);
    if (info.status == 0)
        widget->setFailReason(info.failReason);
    if (info.status == 8)
        widget->setCompressResult(info.compressRatio, info.costTime, info.outputFile);
    // These three values are what the page reads later, so they have to be written on each refill
    // along with the widget.
    item->setData(FileIdRole, info.fileInfo.fileId);
    item->setData(TaskIdRole, info.selfTaskId);
    item->setData(KindRole, kindOf(info.status));
}

void MzVideoCompressWidget::updateSelectionInfo()
{
    QListWidget *list = ui.listWidget_video;
    int selected = 0;
    int startable = 0;
    const int rows = list->count();
    for (int row = 0; row < rows; ++row) {
        const QListWidgetItem *item = list->item(row);
        if (!item->isSelected())
            continue;
        ++selected;
        const int kind = item->data(KindRole).toInt();
        // Startable rows are the waiting and failed ones; running and finished rows count as
        // selected only.
        if (!item->data(FileIdRole).toString().isEmpty() && (kind == WaitingKind || kind == FailedKind))
            ++startable;
    }
    // The button shows as checked when all rows of the page are selected. An empty list leaves it
    // unchecked.
    if (selected <= 0 || selected < rows) {
        ui.btn_sel_all->setProperty("actType", QStringLiteral("0"));
        ui.btn_sel_all->setChecked(false);
    } else {
        ui.btn_sel_all->setProperty("actType", QStringLiteral("1"));
        ui.btn_sel_all->setChecked(true);
    }

    // The selected startable files come first, then the number waiting. With 3 rows selected, one
    // of them finished, the text says 2 and label_2 appears because 3 - 2 is above 0.
    if (startable > 0) {
        ui.label_choose_num->setText(QStringLiteral("已选中%1个视频文件").arg(startable));
        ui.label_choose_num->show();
    } else if (!waitingFiles.isEmpty()) {
        ui.label_choose_num->setText(QStringLiteral("%1个视频文件待压缩").arg(waitingFiles.size()));
        ui.label_choose_num->show();
    } else if (selected <= 0) {
        ui.label_choose_num->hide();
    } else {
        ui.label_choose_num->setText(QStringLiteral("已选中%1个视频文件").arg(startable));
        ui.label_choose_num->show();
    }
    ui.label_2->setVisible(selected - startable > 0);
    // batchCompress() and batchDelete() work from these two counts and call this method first to
    // bring them up to date.
    startableSelectedCount = startable;
    selectedCount = selected;
}

void MzVideoCompressWidget::selectAll()
{
    const bool select = ui.btn_sel_all->property("actType").toString() == QLatin1String("0");
    ui.btn_sel_all->setProperty("actType", select ? QStringLiteral("1") : QStringLiteral("0"));
    ui.btn_sel_all->setChecked(select);
    // Covers the rows of the current page; files on other pages are not selected.
    for (int row = 0; row < ui.listWidget_video->count(); ++row)
        ui.listWidget_video->item(row)->setSelected(select);
    updateSelectionInfo();
}

void MzVideoCompressWidget::updateOutputModeText()
{
    QString mode;
    if (compressType == 0) {
        mode = compressModel == 0 ? QStringLiteral("体积优先")
                                  : (compressModel == 1 ? QStringLiteral("均衡模式") : QStringLiteral("画质优先"));
    } else if (compressType == 1) {
        // The 'g' format drops trailing zeros: 2.0 shows as 2 and 2.5 as 2.5.
        mode = QStringLiteral("%1 %2倍").arg(QStringLiteral("倍数模式"), QString::number(compressTimes, 'g', 6));
    } else {
        mode = QStringLiteral("自定义模式");
    }
    ui.combox_output->setItemText(0, outDir);
    // Entry 0 can be picked once a folder has been chosen; until then its row is hidden in the
    // drop-down list.
    if (auto *view = qobject_cast<QListView *>(ui.combox_output->view()))
        view->setRowHidden(0, outDir.isEmpty());
    // Once the signals are connected, setCurrentIndex() also runs onOutputDirChanged(), which sets
    // outToSourceDir to the value it already has.
    if (outToSourceDir) {
        ui.outDirBtn_2->hide();
        ui.combox_output->setCurrentIndex(1);
    } else {
        ui.outDirBtn_2->show();
        ui.combox_output->setCurrentIndex(0);
    }
    ui.label_outmode->setText(mode);
}

void MzVideoCompressWidget::onOutputDirChanged(int index)
{
    const QString key = ui.combox_output->itemData(index, Qt::UserRole + 1).toString();
    if (key == QLatin1String("type_1")) {
        outToSourceDir = false;
        ui.outDirBtn_2->show();
    } else if (key == QLatin1String("type_2")) {
        outToSourceDir = true;
        ui.outDirBtn_2->hide();
    } else if (key == QLatin1String("type_3")) {
        ui.outDirBtn_2->hide();
        // The entry for a custom folder does not stay current: chooseOutputDir() moves on to entry
        // 0 or 1, so picking it again opens the dialog again.
        chooseOutputDir();
    }
}

void MzVideoCompressWidget::chooseOutputDir()
{
    const QString start = outDir.isEmpty() ? platform::desktopDir() : outDir;
    const QString chosen = QFileDialog::getExistingDirectory(
        this, tr("OutPath"), start, QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    if (chosen.isEmpty()) {
        // A cancelled dialog goes back to the entry that matches the setting still in force, and
        // the index change sets outDirBtn_2 to fit.
        ui.combox_output->setCurrentIndex(outToSourceDir ? 1 : 0);
        return;
    }
    outDir = chosen;
    ui.combox_output->setItemText(0, outDir);
    if (auto *view = qobject_cast<QListView *>(ui.combox_output->view()))
        view->setRowHidden(0, false);
    // The text has to be in place before this, since the entry now becomes the visible one. The
    // index change also shows outDirBtn_2.
    ui.combox_output->setCurrentIndex(0);
    outToSourceDir = false;
}

void MzVideoCompressWidget::slot_startCompress(MzVideoFileInfo t_vfileInfo, bool isfast)
{
    // Checked before the dialog opens, so that nobody fills in settings for a start that cannot
    // happen.
    if (!starter.devicesConnected()) {
        emit sig_textMsg(MzVideoTaskStarter::noDeviceText());
        return;
    }
    if (isfast) {
        // A quick start takes the starter's default settings and not the ones chosen for batch
        // starts on this page.
        const MzVideoTaskStarter::Settings quick;
        startCompressTasks({t_vfileInfo}, quick.params, quick.compressType, quick.compressModel, quick.compressTimes,
                           quick.outputMp4, quick.outDir, quick.outToSourceDir);
        return;
    }
    startWithDialog(t_vfileInfo, QStringList());
}

// Asks for settings for a single file and starts it with them; the page's own settings stay
// unchanged. False means either that the dialog was cancelled or that the start failed, and in the
// second case the message has already been sent.
bool MzVideoCompressWidget::startWithDialog(const MzVideoFileInfo &file, const QStringList &replacedRecordIds)
{
    VideoCompressParmDialog dialog(this);
    dialog.setDialogType(false);
    dialog.setSource(file.filePath, file.stream);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    return startCompressTasks({file}, dialog.paramInfo, dialog.compressType, dialog.compressModel, dialog.compressTimes,
                              dialog.outputMp4, dialog.outDir, dialog.outToSourceDir, replacedRecordIds);
}

// The common end of all starts. The parameters hide the members of the same name, so the values
// used here are the caller's and not necessarily the page's.
bool MzVideoCompressWidget::startCompressTasks(QList<MzVideoFileInfo> files, MzVideoCompressParamInfo params,
                                               int compressType, int compressModel, float compressTimes, bool outputMp4,
                                               QString outDir, bool outToSourceDir, QStringList replacedRecordIds)
{
    MzVideoTaskStarter::Settings settings;
    settings.params = params;
    settings.compressType = compressType;
    settings.compressModel = compressModel;
    settings.compressTimes = compressTimes;
    settings.outputMp4 = outputMp4;
    settings.outDir = outDir;
    settings.outToSourceDir = outToSourceDir;
    const MzVideoTaskStarter::Result result = starter.start(files, settings, replacedRecordIds);
    if (!result.started) {
        emit sig_textMsg(result.message);
        return false;
    }
    // Files the starter did not report as started stay on the waiting list. After a failed start
    // the list is left untouched.
    removeWaitingFiles(result.startedFileIds, false);
    refreshVideoList(true);
    return true;
}

void MzVideoCompressWidget::batchCompress()
{
    // A drag or the keyboard changes the selection without a click: count it as it is now.
    updateSelectionInfo();
    if (startableSelectedCount == 0 && waitingFiles.isEmpty()) {
        emit sig_textMsg(QStringLiteral("暂无可压缩视频文件"));
        return;
    }
    if (!starter.devicesConnected()) {
        emit sig_textMsg(MzVideoTaskStarter::noDeviceText());
        return;
    }
    QList<MzVideoFileInfo> files;
    QStringList replaced;
    // With no startable row selected, the whole waiting list is started, including files on other
    // pages or hidden by the search.
    if (startableSelectedCount <= 0) {
        files = waitingFiles;
    } else {
        for (int row = 0; row < ui.listWidget_video->count(); ++row) {
            QListWidgetItem *item = ui.listWidget_video->item(row);
            const int kind = item->data(KindRole).toInt();
            if (!item->isSelected() || item->data(FileIdRole).toString().isEmpty() ||
                (kind != WaitingKind && kind != FailedKind))
                continue;
            const auto *widget = qobject_cast<MzVideoCompressItemWidget *>(ui.listWidget_video->itemWidget(item));
            if (!widget)
                continue;
            // Taken from the widget because the item holds just the ids, while the widget has the
            // full record, updated by its probe.
            const MzVideoFileInfo file = widget->getVideoFileInfo();
            if (file.fileId.isEmpty() || file.filePath.isEmpty())
                continue;
            // A failed job started again: its record goes once the new one is stored.
            const QString selfTaskId = item->data(TaskIdRole).toString();
            if (kind == FailedKind && !selfTaskId.isEmpty())
                replaced << selfTaskId;
            files << file;
        }
    }
    startCompressTasks(files, params, compressType, compressModel, compressTimes, outputMp4, outDir, outToSourceDir,
                       replaced);
}

void MzVideoCompressWidget::slot_retryTask(MzVideoFileInfo t_vfileInfo, QString selfTaskId, bool isfailTask)
{
    if (!starter.devicesConnected()) {
        emit sig_textMsg(MzVideoTaskStarter::noDeviceText());
        return;
    }
    // A retry needs the source again, and it may have been moved since the first run; this is
    // reported before the dialog opens.
    if (!QFileInfo::exists(t_vfileInfo.filePath)) {
        emit sig_textMsg(QStringLiteral("文件不存在，原文件可能被移走或名称被修改！"));
        return;
    }
    // A finished job keeps its record: the new task is a second result of the source.
    const QStringList replaced = isfailTask && !selfTaskId.isEmpty() ? QStringList{selfTaskId} : QStringList();
    startWithDialog(t_vfileInfo, replaced);
}

void MzVideoCompressWidget::batchDelete()
{
    updateSelectionInfo();
    if (selectedCount == 0) {
        emit sig_textMsg(QStringLiteral("当前未选中记录"));
        return;
    }
    MyMessageBox box(this);
    box.setQuestionMessage(QStringLiteral("确认删除%1条记录?").arg(selectedCount));
    // The rows are read after the box closes. Its event loop can run a queued reload, and the
    // selection survives that because it is restored by id.
    if (box.exec() != 1)
        return;
    QStringList waitingIds;
    QStringList taskIds;
    QStringList recordIds;
    for (int row = 0; row < ui.listWidget_video->count(); ++row) {
        const QListWidgetItem *item = ui.listWidget_video->item(row);
        const QString fileId = item->data(FileIdRole).toString();
        if (!item->isSelected() || fileId.isEmpty())
            continue;
        const int kind = item->data(KindRole).toInt();
        const QString selfTaskId = item->data(TaskIdRole).toString();
        // What is deleted depends on the kind: a waiting file leaves the list with its stored
        // details, a running task leaves the engine and the store, and a failed or finished one
        // loses its record. The video files are not touched here.
        if (kind == WaitingKind) {
            waitingIds << fileId;
        } else if (!selfTaskId.isEmpty()) {
            if (kind == RunningKind)
                taskIds << selfTaskId;
            recordIds << selfTaskId;
        }
    }
    removeWaitingFiles(waitingIds, true);
    engine->deleteTasks(taskIds);
    MzSqlOperate::instance()->batchDeleteVideoCompressRecordItems(recordIds);
    refreshVideoList(true);
}

void MzVideoCompressWidget::editOutputSettings()
{
    VideoCompressParmDialog dialog(this);
    dialog.setDialogType(true);
    // The dialog starts from the current settings, and they are taken over together after it is
    // accepted, so cancelling changes nothing.
    dialog.setParams(compressType, compressModel, compressTimes, params, outputMp4, outDir, outToSourceDir);
    if (dialog.exec() != QDialog::Accepted)
        return;
    compressType = dialog.compressType;
    compressModel = dialog.compressModel;
    compressTimes = dialog.compressTimes;
    outputMp4 = dialog.outputMp4;
    outDir = dialog.outDir;
    outToSourceDir = dialog.outToSourceDir;
    params = dialog.paramInfo;
    updateOutputModeText();
}

void MzVideoCompressWidget::slot_delTask(QString fileId, QString taskId)
{
    // Waiting rows have no task id, so this leaves them alone; batchDelete() is the way to remove
    // those.
    if (taskId.isEmpty() || fileId.isEmpty())
        return;
    MyMessageBox box(this);
    box.setQuestionMessage(QStringLiteral("是否确认删除?"));
    if (box.exec() != 1)
        return;
    engine->deleteTasks({taskId});
    MzSqlOperate::instance()->deleteVideoCompressRecordItem(taskId);
    refreshVideoList(true);
}

void MzVideoCompressWidget::slot_gotoFile(QString filePath, bool is_org_file)
{
    const QFileInfo file(filePath);
    // The flag affects the wording alone: whether the source or the compressed file is reported as
    // missing.
    if (!file.exists()) {
        emit sig_textMsg(is_org_file ? QStringLiteral("文件不存在，原文件可能被移走或名称被修改！")
                                     : QStringLiteral("文件不存在，压缩文件可能被移走或名称被修改！"));
        return;
    }
    if (!platform::ShellLauncher::showInFileManager(file.absoluteFilePath()))
        emit sig_textMsg(folderNotOpenedText(file.absolutePath()));
}

QString MzVideoCompressWidget::folderNotOpenedText(const QString &folder)
{
    return QStringLiteral("无法打开文件夹：%1").arg(QDir::toNativeSeparators(folder));
}

void MzVideoCompressWidget::slot_playVideoFile(QString org_file_path, QString cmp_file_path, int playType)
{
    // 0 plays the source, 1 the compressed file, and 2 both side by side, which needs both files
    // to exist. player() is called after the check, so a missing file does not bring up the
    // player.
    if (playType == 0) {
        if (QFileInfo::exists(org_file_path))
            player()->playSingle(org_file_path, 0);
        else
            emit sig_textMsg(QStringLiteral("文件不存在，无法播放原始视频"));
    } else if (playType == 1) {
        if (QFileInfo::exists(cmp_file_path))
            player()->playSingle(cmp_file_path, 1);
        else
            emit sig_textMsg(QStringLiteral("文件不存在，无法播放压缩视频"));
    } else if (playType == 2) {
        if (QFileInfo::exists(org_file_path) && QFileInfo::exists(cmp_file_path))
            player()->playCompare(org_file_path, cmp_file_path);
        else
            emit sig_textMsg(QStringLiteral("文件不存在，无法对比播放"));
    }
}

void MzVideoCompressWidget::slot_updateVideoFileInfo(MzVideoFileInfo t_vfileInfo)
{
    // The first result for a file id is kept and a later one does not replace it. fillVideoItem()
    // reads it on the next reload.
    if (!probedInfos.contains(t_vfileInfo.fileId))
        probedInfos.insert(t_vfileInfo.fileId, t_vfileInfo);
}

void MzVideoCompressWidget::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event)
    QStyleOption option;
    // A QWidget subclass does not draw its style sheet background by itself; this hands the
    // drawing to the style.
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

bool MzVideoCompressWidget::eventFilter(QObject *watched, QEvent *event)
{
    // A press anywhere on the drop area opens the import dialog, and the event ends here so that
    // the area does not handle it as well.
    if (watched == ui.widget_8 && event->type() == QEvent::MouseButtonPress) {
        openImportDialog();
        return true;
    }
    // A start clears the selection, so the second press of a double click would start every
    // waiting file: a double click counts once.
    if (watched == ui.btn_batchCompress && event->type() == QEvent::MouseButtonDblClick)
        return true;
    return QWidget::eventFilter(watched, event);
}
