/*
 * Shows the photo list one page at a time as cards and starts compression through the list model.
 * The model holds the records; the page keeps only the page number, page size, search state and
 * output settings, and reads the rest back from the cards. Changes to the list go to the model
 * first and then through updatePageInfo, which returns to page one, or refreshPhotoList, which
 * stays on the page. Signals from the model update a single card or trigger a refresh. The page
 * does nothing useful until setPhotoListModel has been called.
 */
#include "MzPhotoFuncPage.h"

#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QIcon>
#include <QScrollBar>

#include "AppPaths.h"
#include "MyMessageBox.h"
#include "MzLogger.h"
#include "MzPhotoCompareDisplayWindow.h"
#include "MzPhotoListModel.h"
#include "MzComboItems.h"
#include "MzPhotoOutPathCombo.h"
#include "MzPhotoResourceItem.h"
#include "MzPhotoSetWindow.h"
#include "MzPhotoSingleDisplayWindow.h"
#include "MzVideoCompressWidget.h"
#include "ShellLauncher.h"

namespace {

// One arg() call replaces both %1 marks, so the normal and the hover image come from the same
// name.
QString selectAllStyle(bool everySelected)
{
    const QString image = everySelected ? QStringLiteral("btn取消全选") : QStringLiteral("btn全选");
    return QStringLiteral("QPushButton#btn_select_all{border-image: url(:/Video page/Resources/Video page/%1nor.png); "
                          "border-radius: 4px; border: 0px solid #409eff;} QPushButton#btn_select_all:hover{"
                          "border-image: url(:/Video page/Resources/Video page/%1hover.png); border-radius: 4px; "
                          "border: 0px solid #409eff;}")
        .arg(image);
}

// An unknown level gives an empty text, which setOutputConfig takes as a sign to leave the
// displayed mode alone.
QString levelText(int level)
{
    switch (level) {
    case 0:
        return QStringLiteral("体积优先");
    case 1:
        return QStringLiteral("均衡模式");
    case 2:
        return QStringLiteral("画质优先");
    default:
        return QString();
    }
}

} // namespace

MzPhotoFuncPage::MzPhotoFuncPage(QWidget *parent) : QWidget(parent)
{
    ui.setupUi(this);
    initUi();
    initConnect();
}

void MzPhotoFuncPage::initUi()
{
    ui.listWidget->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ui.listWidget->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    ui.listWidget->verticalScrollBar()->setSingleStep(10);
    ui.listWidget->setSpacing(5);

    ui.lineEdit->setClearButtonEnabled(true);
    ui.lineEdit->setContextMenuPolicy(Qt::NoContextMenu);

    ui.widget_page_mg->setPageSizes({10, 20, 50});
    currentPage = 1;
    pageSize = 10;

    ui.btn_out->hide();
    // Has to exist before setOutputConfig below and initConnect, which both use it.
    pathCombo = new MzPhotoOutPathCombo(ui.comboBox_path, ui.btn_out, this);
    pathCombo->fill();
    MzComboItems::followStyleSheet(ui.comboBox_path);

    outsuffix = QStringLiteral("jpg");
    simplemode = 1;
    setOutputConfig(QString(), outsuffix, simplemode);

    // The filter lets a mouse press on the drop area open the file dialog, see eventFilter.
    ui.widget_filedrag->installEventFilter(this);
    ui.widget_filedrag->setDropMode(0);
}

void MzPhotoFuncPage::initConnect()
{
    for (QPushButton *button : {ui.btn_add_image, ui.btn_add_image_2, ui.pushButton_2})
        connect(button, &QPushButton::clicked, this, &MzPhotoFuncPage::OnAddPhotos);
    connect(ui.widget_filedrag, &FileDragWidget::sigAddDropFiles, this, &MzPhotoFuncPage::OnAddPhotoFiles);
    connect(ui.btn_delete, &QPushButton::clicked, this, &MzPhotoFuncPage::deleteSelected);
    connect(ui.lineEdit, &QLineEdit::editingFinished, this, &MzPhotoFuncPage::onSearchEditingFinished);
    connect(ui.lineEdit, &QLineEdit::textChanged, this, &MzPhotoFuncPage::onSearchTextChanged);
    connect(ui.btn_select_all, &QPushButton::clicked, this, &MzPhotoFuncPage::onSelectAllClicked);
    connect(ui.listWidget, &QListWidget::itemClicked, this, &MzPhotoFuncPage::onItemClicked);
    connect(ui.widget_page_mg, &PageWidget::currentPageChanged, this, &MzPhotoFuncPage::onPageChanged);
    connect(ui.btn_batch_compress, &QPushButton::clicked, this, &MzPhotoFuncPage::onBatchCompressStart);
    pathCombo->connectCombo();
    connect(ui.btn_set, &QPushButton::clicked, this, &MzPhotoFuncPage::openOutputSettings);
    connect(ui.btn_out, &QPushButton::clicked, this, &MzPhotoFuncPage::openOutPath);
}

void MzPhotoFuncPage::setPhotoListModel(dq::MzPhotoListModel *model)
{
    // The first model stays for good. A second call would otherwise connect the signals twice and
    // run each slot twice.
    if (photoListModel)
        return;
    photoListModel = model;
    if (!model)
        return;
    connect(model, &dq::MzPhotoListModel::CompressStatusChanged, this, &MzPhotoFuncPage::OnCompressStatusChanged);
    connect(model, &dq::MzPhotoListModel::CompressDataChanged, this, &MzPhotoFuncPage::OnCompressDataChanged);
    // Queued, so the slot runs only after control is back in the event loop. A thumbnail reported
    // while refreshPhotoList is still fetching its page thus finds the cards already filled.
    // Queued delivery copies the argument, so its type has to be known to Qt's meta-type system.
    connect(model, &dq::MzPhotoListModel::GenerateThumbFinished, this, &MzPhotoFuncPage::OnGenerateThumbFinished,
            Qt::QueuedConnection);
    updatePageInfo();
}

bool MzPhotoFuncPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui.widget_filedrag && event->type() == QEvent::MouseButtonPress) {
        OnAddPhotos();
        // The press is consumed here, so the drop area does not handle it as well.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// 1572864 bytes at 800 by 600 give "1.5MB 800*600". Only megabytes have a decimal; kilobytes are
// cut to whole numbers, so 2047 bytes give "1KB".
QString MzPhotoFuncPage::photoSizeText(qint64 size, int width, int height)
{
    QString amount;
    if (size / 1024 / 1024 >= 1)
        amount = QStringLiteral("%1MB").arg(size / 1024.0 / 1024.0, 0, 'f', 1);
    else if (size / 1024 >= 1)
        amount = QStringLiteral("%1KB").arg(size / 1024);
    else
        amount = QStringLiteral("%1B").arg(size);
    return QStringLiteral("%1 %2*%3").arg(amount).arg(width).arg(height);
}

QString MzPhotoFuncPage::searchFilter() const
{
    // The text counts as a filter only after editing has finished with something in the box; text
    // still being typed for a first search has no effect.
    return isSearching ? ui.lineEdit->text() : QString();
}

MzPhotoResourceItem *MzPhotoFuncPage::cardAt(int row) const
{
    return qobject_cast<MzPhotoResourceItem *>(ui.listWidget->itemWidget(ui.listWidget->item(row)));
}

// Searches only the cards on the current page, so -1 can also mean that the photo is on another
// page. Callers treat that as nothing to update.
int MzPhotoFuncPage::rowOf(const QString &guid) const
{
    for (int row = 0; row < ui.listWidget->count(); ++row) {
        MzPhotoResourceItem *card = cardAt(row);
        if (card && card->getPhotoInfo().file_guid == guid)
            return row;
    }
    return -1;
}

MzPhotoResourceItem *MzPhotoFuncPage::cardOf(const QString &guid) const
{
    const int row = rowOf(guid);
    return row < 0 ? nullptr : cardAt(row);
}

// The one place where the three output settings change together. The fields keep the suffix and
// mode, while the folder lives in the path combo.
void MzPhotoFuncPage::setOutputConfig(const QString &newOutpath, const QString &newOutsuffix, int newSimplemode)
{
    outsuffix = newOutsuffix;
    simplemode = newSimplemode;
    const QString level = levelText(simplemode);
    if (!level.isEmpty())
        ui.lineEdit_mode->setText(level);
    pathCombo->setFolder(newOutpath);
}

void MzPhotoFuncPage::openOutPath()
{
    const QString folder = pathCombo->folder();
    if (!platform::ShellLauncher::openFolder(folder))
        emit sig_textMsg(MzVideoCompressWidget::folderNotOpenedText(folder));
}

void MzPhotoFuncPage::openOutputSettings()
{
    auto *window = new MzPhotoSetWindow(this);
    // The lambda takes its arguments by value, so they stay valid after the window that sent them
    // has been rejected.
    connect(window, &MzPhotoSetWindow::sigCompressPhotoConfig, this,
            [this, window](QString path, QString suffix, int mode) {
                window->reject();
                onCompressPhotoConfig(path, suffix, mode);
            });
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->open();
    // The folder in effect, so that the dialog shows the page's current choice.
    window->setConfig(pathCombo->target(), outsuffix, simplemode);
}

void MzPhotoFuncPage::onCompressPhotoConfig(const QString &newOutpath, const QString &newOutsuffix, int newSimplemode)
{
    setOutputConfig(newOutpath, newOutsuffix, newSimplemode);
}

void MzPhotoFuncPage::updatePageInfo()
{
    if (!photoListModel)
        return;
    // total decides between the empty page and the list, matching only feeds the pager during a
    // search. A search without a hit therefore stays on the list page and shows no cards.
    int matching = 0;
    const int total = photoListModel->GetPhotoCount(searchFilter(), &matching);
    if (total == 0) {
        ui.stackedWidget->setCurrentIndex(0);
        return;
    }
    ui.stackedWidget->setCurrentIndex(1);
    currentPage = 1;
    ui.widget_page_mg->setTotal(isSearching ? matching : total);
    ui.widget_page_mg->setCurrentPage(1, false);
    refreshPhotoList(true, true);
}

void MzPhotoFuncPage::refreshPhotoList(bool regenerateThumbs, bool clearCache)
{
    if (!photoListModel)
        return;
    const QList<dq::MzPhotoInfo> photos =
        photoListModel->GetPhotoPage(currentPage, pageSize, searchFilter(), regenerateThumbs, false);
    // Read before any card changes: cards are reused for other photos, so the selection has to be
    // remembered by guid and not by row.
    const QStringList selected = getSelectedGuids();
    const int n = ui.listWidget->count();
    const int m = photos.size();
    // With 3 cards and 10 photos, rows 3 to 9 are appended here; with 10 cards and 3 photos, rows
    // 9 down to 3 are removed. Rows 0 to 2 exist in both cases and are refilled by the loop below.
    if (n < m) {
        for (int i = n; i < m; ++i)
            addPhotoItem(photos.at(i), selected.contains(photos.at(i).file_guid));
        logPrint(1, "MzPhotoFuncPage::refreshPhotoList add item count=%d", m - n);
    } else if (m < n) {
        // Going backwards keeps the numbers of the rows still to be removed valid.
        for (int row = n - 1; row >= m; --row) {
            if (QWidget *card = ui.listWidget->itemWidget(ui.listWidget->item(row)))
                card->deleteLater();
            delete ui.listWidget->takeItem(row);
        }
        logPrint(1, "MzPhotoFuncPage::refreshPhotoList remove item count=%d", n - m);
    }
    for (int i = 0; i < qMin(n, m); ++i) {
        if (MzPhotoResourceItem *card = cardAt(i))
            card->setPhotoInfo(photos.at(i));
        // Set in both directions, since the row may still be selected from the photo it showed
        // before.
        ui.listWidget->item(i)->setSelected(selected.contains(photos.at(i).file_guid));
    }
    // Counts from the cards, so it has to follow the refill and the restored selection.
    updateSelectState();
    if (clearCache)
        photoListModel->ClearPhotoListCache();
}

void MzPhotoFuncPage::addPhotoItem(const dq::MzPhotoInfo &info, bool selected)
{
    auto *card = new MzPhotoResourceItem(ui.listWidget);
    auto *item = new QListWidgetItem();
    // The list draws the icon in Selected mode for selected rows, which makes it act as a check
    // box without any state of its own.
    QIcon icon;
    icon.addPixmap(QPixmap(QStringLiteral(":/Common/Resources/Common/mz_c_item_checked.png")), QIcon::Selected,
                   QIcon::Off);
    icon.addPixmap(QPixmap(QStringLiteral(":/Common/Resources/Common/mz_c_item_uncheck.png")), QIcon::Normal,
                   QIcon::Off);
    item->setIcon(icon);
    item->setSizeHint(card->size());
    // The item must be in the list before it can be selected or given a widget, because both work
    // through the list that holds it.
    ui.listWidget->addItem(item);
    item->setSelected(selected);
    ui.listWidget->setItemWidget(item, card);
    card->setPhotoInfo(info);
    connect(card, &MzPhotoResourceItem::sigOpenPhotoSingleWin, this, &MzPhotoFuncPage::onSingleDisplayOpen);
    connect(card, &MzPhotoResourceItem::sigOpenPhotoCompareWin, this, &MzPhotoFuncPage::onCompareDisplayOpen);
    connect(card, &MzPhotoResourceItem::sigToastMsg, this,
            [this](QString msg, int dur) { emit sig_toastMsg(msg, dur); });
    connect(card, &MzPhotoResourceItem::sigTextMsg, this, [this](QString msg) { emit sig_textMsg(msg); });
    connect(card, &MzPhotoResourceItem::sigReCompress, this, &MzPhotoFuncPage::onReCompress);
}

QStringList MzPhotoFuncPage::getSelectedGuids() const
{
    QStringList guids;
    for (const dq::MzPhotoInfo &photo : getSelectedPhotos())
        guids << photo.file_guid;
    return guids;
}

// Covers the current page only, as other photos have no card. The records are those held by the
// cards, so their status is as recent as the last update of the card.
QList<dq::MzPhotoInfo> MzPhotoFuncPage::getSelectedPhotos() const
{
    QList<dq::MzPhotoInfo> photos;
    for (int row = 0; row < ui.listWidget->count(); ++row) {
        if (!ui.listWidget->item(row)->isSelected())
            continue;
        if (MzPhotoResourceItem *card = cardAt(row))
            photos << card->getPhotoInfo();
    }
    return photos;
}

// Emits no itemClicked, so callers have to refresh the counters themselves, through
// updateSelectState or a list refresh.
void MzPhotoFuncPage::selectAll(bool select)
{
    for (int row = 0; row < ui.listWidget->count(); ++row)
        ui.listWidget->item(row)->setSelected(select);
}

void MzPhotoFuncPage::updateSelectState()
{
    const QList<dq::MzPhotoInfo> selected = getSelectedPhotos();
    const int n = selected.size();
    if (n > 0) {
        int succeeded = 0;
        for (const dq::MzPhotoInfo &photo : selected)
            succeeded += photo.status == MzPhotoStatusSuccess ? 1 : 0;
        updateChooseInfo(true, n, succeeded);
    } else {
        // Without a selection the count covers the model's whole list and not just this page,
        // matching what onBatchCompressStart would take.
        int waiting = 0;
        if (photoListModel) {
            for (const dq::MzPhotoInfo &photo : photoListModel->GetPhotoList(false))
                waiting += photo.status == MzPhotoStatusNew ? 1 : 0;
        }
        updateChooseInfo(false, waiting, 0);
    }
    ui.btn_select_all->setStyleSheet(selectAllStyle(n == ui.listWidget->count()));
}

// With 5 selected photos of which 2 have succeeded, the text says 3 and the filter label appears.
// If all 5 have succeeded, nothing is left to compress and the choice area is hidden.
void MzPhotoFuncPage::updateChooseInfo(bool selected, int count, int filtered)
{
    ui.widget_choose->setVisible(count - filtered >= 1);
    ui.label_filter->setVisible(filtered >= 1);
    ui.label_choose_num->setText(selected ? QStringLiteral("已选中%1个图片文件").arg(count - filtered)
                                          : QStringLiteral("%1个图片文件待压缩").arg(count));
}

void MzPhotoFuncPage::onSelectAllClicked()
{
    // A partly selected page becomes fully selected first; only a fully selected one is cleared.
    selectAll(getSelectedGuids().size() != ui.listWidget->count());
    updateSelectState();
}

void MzPhotoFuncPage::onItemClicked()
{
    updateSelectState();
}

void MzPhotoFuncPage::onSearchEditingFinished()
{
    ui.lineEdit->clearFocus();
    // An empty box is left to onSearchTextChanged, which has already ended the search.
    if (ui.lineEdit->text().isEmpty())
        return;
    isSearching = true;
    // Cleared first, because a refresh carries the selection over by guid to matching photos.
    selectAll(false);
    updatePageInfo();
}

// Reacts only to the box becoming empty, so deleting the text or using the clear button brings
// back the full list at once, without waiting for the end of editing.
void MzPhotoFuncPage::onSearchTextChanged(const QString &text)
{
    if (!text.isEmpty())
        return;
    isSearching = false;
    selectAll(false);
    updatePageInfo();
}

void MzPhotoFuncPage::onPageChanged(int page, int newPageSize)
{
    currentPage = page;
    pageSize = newPageSize;
    ui.widget_page_mg->setCurrentPage(page, false);
    // Each page starts unselected, so the counters and the batch actions never refer to photos out
    // of sight.
    selectAll(false);
    refreshPhotoList(true, true);
}

void MzPhotoFuncPage::OnAddPhotos()
{
    QFileDialog dialog(this);
    dialog.setObjectName(QStringLiteral("PhotoFileDialog"));
    dialog.setWindowTitle(QStringLiteral("导入图片文件"));
    // Dropped files also set lastImportDir, so the dialog opens where photos last came from in
    // either way. Before the first import it starts on the desktop.
    dialog.setDirectory(lastImportDir.isEmpty() ? platform::desktopDir() : lastImportDir);
    dialog.setNameFilter(QStringLiteral("Image (*.JPG *.JPEG *.BMP *.PNG *.WEBP *.TIFF *.BITMAP)"));
    dialog.setFileMode(QFileDialog::ExistingFiles);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QStringList files = dialog.selectedFiles();
    if (!files.isEmpty())
        OnAddPhotoFiles(files);
}

void MzPhotoFuncPage::OnAddPhotoFiles(QStringList files)
{
    if (files.isEmpty() || !photoListModel)
        return;
    // Only the first file decides the folder, even when the files come from several.
    lastImportDir = QFileInfo(files.first()).absolutePath();
    photoListModel->AddPhotos(files, 0, MzPhotoModulePhotoPage);
    updatePageInfo();
}

void MzPhotoFuncPage::deleteSelected()
{
    // Cards are created only once a model is set, so a selection implies that there is a model to
    // remove from.
    const QStringList guids = getSelectedGuids();
    if (guids.isEmpty()) {
        emit sig_textMsg(QStringLiteral("当前未选中记录"));
        return;
    }
    MyMessageBox box(this);
    box.setQuestionMessage(QStringLiteral("确认删除%1条记录?").arg(guids.size()));
    if (box.exec() != 1)
        return;
    photoListModel->RemovePhotos(guids);
    updatePageInfo();
}

void MzPhotoFuncPage::onBatchCompressStart()
{
    if (!MzPhotoResourceItem::deviceConnected()) {
        emit sig_textMsg(QStringLiteral("设备未连接"));
        return;
    }
    if (!photoListModel)
        return;
    QStringList guids;
    const QList<dq::MzPhotoInfo> selected = getSelectedPhotos();
    // A selection is binding: new and failed photos in it are taken, and if it holds only finished
    // ones the user gets the message below instead of a run over the rest.
    if (!selected.isEmpty()) {
        for (const dq::MzPhotoInfo &photo : selected) {
            if (photo.status == MzPhotoStatusNew || photo.status == MzPhotoStatusFailed)
                guids << photo.file_guid;
        }
    } else {
        // Without a selection the whole list is searched, but only for new photos. A failed one is
        // retried only when selected.
        for (const dq::MzPhotoInfo &photo : photoListModel->GetPhotoList(false)) {
            if (photo.status == MzPhotoStatusNew)
                guids << photo.file_guid;
        }
    }
    if (guids.isEmpty()) {
        emit sig_textMsg(QStringLiteral("暂无可压缩图片文件"));
        return;
    }
    // Only the three output settings are filled in; the photos themselves are named by the guids.
    dq::MzPhotoInfo params;
    params.outpath = pathCombo->target();
    params.outsuffix = outsuffix;
    params.simplemode = simplemode;
    photoListModel->ImgAsyncCompressBatch(guids, params);
    selectAll(false);
    refreshPhotoList(false, false);
}

void MzPhotoFuncPage::onReCompress(dq::MzPhotoInfo info)
{
    if (!photoListModel)
        return;
    // A finished photo keeps its record and result: the source file is added again and the new
    // record is compressed. Otherwise the existing record is started again under its own guid.
    if (info.status == MzPhotoStatusSuccess) {
        const QStringList guids = photoListModel->AddPhotos({info.full_path}, 0, MzPhotoModulePhotoPage);
        // Puts the new record into the list before its compression starts. The refresh refills the
        // cards, which does not touch info, since it is a copy.
        updatePageInfo();
        photoListModel->ImgAsyncCompressBatch(guids, info);
    } else {
        photoListModel->ImgAsyncCompressBatch({info.file_guid}, info);
    }
    // Looked up only now, because the refresh above may have moved the card or put another page on
    // display.
    const int row = rowOf(info.file_guid);
    if (row >= 0)
        ui.listWidget->item(row)->setSelected(false);
    refreshPhotoList(false, false);
}

void MzPhotoFuncPage::OnCompressStatusChanged(dq::MzPhotoInfo info)
{
    // The model also reports photos that belong to other modules, and those have no card here.
    if (info.module != MzPhotoModulePhotoPage || !photoListModel)
        return;
    if (info.status == MzPhotoStatusSuccess || info.status == MzPhotoStatusFailed) {
        // Each finished photo refreshes the page, but thumbnails are regenerated and the cache is
        // cleared only when the model reports the page's work as finished.
        const bool finished = photoListModel->CheckPhotoPageFinished();
        refreshPhotoList(finished, finished);
        return;
    }
    // States in between touch just the one card, which spares a full refresh per step. If the
    // photo is on another page, nothing happens.
    if (MzPhotoResourceItem *card = cardOf(info.file_guid))
        card->onCompressStatusChange(info);
}

void MzPhotoFuncPage::OnCompressDataChanged()
{
    refreshPhotoList(true, true);
}

void MzPhotoFuncPage::OnGenerateThumbFinished(dq::MzPhotoInfo info)
{
    // The user may have changed the page since the thumbnail was ordered, in which case no card is
    // found and the signal is dropped.
    if (MzPhotoResourceItem *card = cardOf(info.file_guid))
        card->onThumbReady(info);
}

void MzPhotoFuncPage::onSingleDisplayOpen(dq::MzPhotoInfo info)
{
    auto *window = new MzPhotoSingleDisplayWindow();
    window->setTitle(info.file_name);
    // Filled before exec() shows the window; the view draws a picture that is already decoded in
    // its show event.
    window->SetPhotoInfo(info.full_path, photoSizeText(info.file_size, info.width, info.height), false);
    window->exec();
    // The window has no parent to delete it, and exec() returns only after it is closed.
    window->deleteLater();
}

void MzPhotoFuncPage::onCompareDisplayOpen(dq::MzPhotoInfo info)
{
    auto *window = new MzPhotoCompareDisplayWindow();
    window->setTitle(info.file_name);
    // The result's text combines its own file size with the width and height of the source.
    window->SetPhotos(info.full_path, photoSizeText(info.file_size, info.width, info.height), info.outpath,
                      photoSizeText(info.outfilesize, info.width, info.height));
    window->exec();
    window->deleteLater();
}
