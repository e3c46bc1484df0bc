#include "MzPhotoResourceItem.h"

#include <QEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QToolTip>

#include "MzDeviceStatusManager.h"
#include "MzPhotoSetWindow.h"
#include "MzVideoCompressWidget.h"
#include "ShellLauncher.h"

namespace {

const int kNameWidth = 330;
const char *const kDefaultPicture = ":/PhotoPage/Resources/PhotoPage/defaultPic.png";

MzPhotoResourceItem::DeviceCheck &deviceCheck()
{
    static MzPhotoResourceItem::DeviceCheck check;
    return check;
}

QString sourceMissingText()
{
    return QStringLiteral("文件不存在，原文件可能被移走或名称被修改！");
}

QString outputMissingText()
{
    return QStringLiteral("文件不存在，压缩文件可能被移走或名称被修改！");
}

} // namespace

MzPhotoResourceItem::MzPhotoResourceItem(QWidget *parent) : QWidget(parent)
{
    ui.setupUi(this);
    initUi();
    initConnect();
}

bool MzPhotoResourceItem::deviceConnected()
{
    const DeviceCheck &check = deviceCheck();
    return check ? check() : MzDeviceStatusManager::instance()->isConnect.load();
}

void MzPhotoResourceItem::setDeviceCheck(DeviceCheck check)
{
    deviceCheck() = std::move(check);
}

void MzPhotoResourceItem::initUi()
{
    ui.widget_image->installEventFilter(this);
}

void MzPhotoResourceItem::initConnect()
{
    connect(ui.btn_opendir, &QPushButton::clicked, this, &MzPhotoResourceItem::openSourceFolder);
    connect(ui.btn_1, &QPushButton::clicked, this, &MzPhotoResourceItem::onSetAndCompressClicked);
    connect(ui.btn_2, &QPushButton::clicked, this, &MzPhotoResourceItem::startCompress);
    connect(ui.btn_3, &QPushButton::clicked, this, &MzPhotoResourceItem::onRetryClicked);
    connect(ui.btn_5, &QPushButton::clicked, this, &MzPhotoResourceItem::onRetryClicked);
    connect(ui.btn_4, &QPushButton::clicked, this, &MzPhotoResourceItem::onCompareClicked);
    connect(ui.btn_6, &QPushButton::clicked, this, &MzPhotoResourceItem::openOutputFolder);
    connect(ui.btn_error, &QPushButton::clicked, this, &MzPhotoResourceItem::showErrorTip);
}

bool MzPhotoResourceItem::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui.widget_image && event->type() == QEvent::MouseButtonPress) {
        onImageClicked();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

QString MzPhotoResourceItem::sizeText(qint64 bytes)
{
    if (bytes >= 1048576)
        return QString::asprintf("%.1fMB", static_cast<double>(static_cast<float>(bytes) / 1024.0f / 1024.0f));
    if (bytes >= 1024)
        return QStringLiteral("%1KB").arg(bytes / 1024);
    return QStringLiteral("%1B").arg(bytes);
}

void MzPhotoResourceItem::setPhotoInfo(dq::MzPhotoInfo info)
{
    photoInfo = info;
    setFileName();
    setThumb(photoInfo.full_path);
    setFormat();
    setResolution();
    setSourceSize();
    setResultSize();
    setStatus(photoInfo.status);
    setErrorTip();
    setCompressTime();
    setRatio();
}

void MzPhotoResourceItem::onCompressStatusChange(dq::MzPhotoInfo info)
{
    if (info.file_guid != photoInfo.file_guid)
        return;
    photoInfo = info;
    setStatus(photoInfo.status);
    setProgress();
    setErrorTip();
    setResultSize();
    setRatio();
    setCompressTime();
    setThumb(photoInfo.full_path);
    setResolution();
}

void MzPhotoResourceItem::onThumbReady(dq::MzPhotoInfo info)
{
    if (info.file_guid != photoInfo.file_guid)
        return;
    photoInfo.width = info.width;
    photoInfo.height = info.height;
    photoInfo.thumb_path = info.thumb_path;
    setThumb(info.full_path);
    setResolution();
}

void MzPhotoResourceItem::setFileName()
{
    QFont font = ui.label_name->font();
    font.setPixelSize(14);
    font.setFamily(QStringLiteral("MiSans Normal"));
    const QFontMetrics metrics(font);
    const QString &name = photoInfo.file_name;
    const int width = metrics.boundingRect(QRect(0, 0, 1000, 0), Qt::TextSingleLine, name).width();
    ui.label_name->setText(width > kNameWidth ? metrics.elidedText(name, Qt::ElideMiddle, kNameWidth) : name);
    ui.label_name->setToolTip(name);
}

void MzPhotoResourceItem::setFormat()
{
    ui.label_format->setText(photoInfo.file_suffix);
}

void MzPhotoResourceItem::setResolution()
{
    ui.label_ratio->setText(QStringLiteral("%1*%2").arg(photoInfo.width).arg(photoInfo.height));
}

void MzPhotoResourceItem::setSourceSize()
{
    ui.label_size_primary->setText(sizeText(photoInfo.file_size));
}

void MzPhotoResourceItem::setResultSize()
{
    const bool success = photoInfo.status == MzPhotoStatusSuccess;
    ui.label_arrow->setVisible(success);
    ui.label_size_current->setVisible(success);
    if (success)
        ui.label_size_current->setText(sizeText(photoInfo.outfilesize));
}

void MzPhotoResourceItem::setRatio()
{
    if (photoInfo.file_size > 0 && photoInfo.outfilesize > 0)
        ui.label_compare->setText(
            QStringLiteral("%1倍").arg(static_cast<double>(photoInfo.file_size) / photoInfo.outfilesize, 0, 'f', 1));
}

void MzPhotoResourceItem::setCompressTime()
{
    ui.label_compress_time->setText(QStringLiteral("耗时%1秒").arg(photoInfo.compresstime));
}

void MzPhotoResourceItem::setProgress()
{
    ui.bar_compress->setValue(photoInfo.progress);
    ui.label_percent->setText(QStringLiteral("%1%").arg(photoInfo.progress));
}

void MzPhotoResourceItem::setErrorTip()
{
    ui.btn_error->setToolTip(photoInfo.message);
}

bool MzPhotoResourceItem::setThumb(const QString &sourcePath)
{
    const bool exists = QFileInfo::exists(sourcePath);
    const QString picture =
        photoInfo.thumb_path.isEmpty() ? QString::fromLatin1(kDefaultPicture) : photoInfo.thumb_path;
    ui.widget_image->setStyleSheet(
        QStringLiteral("QWidget#widget_image{border-image: url(%1);border-radius: 4px;}").arg(picture));
    ui.label_noimage_tip->setVisible(!exists);
    return exists;
}

void MzPhotoResourceItem::setStatus(int status)
{
    int statusPage = -1;
    int buttonPage = -1;
    switch (status) {
    case MzPhotoStatusNew:
        statusPage = 0;
        buttonPage = 0;
        break;
    case MzPhotoStatusWaiting:
        statusPage = 1;
        buttonPage = 1;
        break;
    case MzPhotoStatusCompressing:
        statusPage = 2;
        buttonPage = 1;
        break;
    case MzPhotoStatusFailed:
        statusPage = 3;
        buttonPage = 2;
        break;
    case MzPhotoStatusSuccess:
        statusPage = 4;
        buttonPage = 3;
        break;
    default:
        return;
    }
    ui.stackedWidget->setCurrentIndex(statusPage);
    ui.stackedWidget_2->setCurrentIndex(buttonPage);
    if (status == MzPhotoStatusSuccess) {
        showOutputTip();
        ui.label_arrow->show();
        ui.label_size_current->show();
    }
}

bool MzPhotoResourceItem::showOutputTip()
{
    const bool exists = QFileInfo::exists(photoInfo.outpath);
    ui.label_2->setVisible(!exists);
    ui.label_3->setVisible(!exists);
    return exists;
}

void MzPhotoResourceItem::onImageClicked()
{
    if (setThumb(photoInfo.full_path))
        emit sigOpenPhotoSingleWin(photoInfo);
    else
        emit sigTextMsg(sourceMissingText());
}

void MzPhotoResourceItem::openSourceFolder()
{
    if (!setThumb(photoInfo.full_path)) {
        emit sigTextMsg(sourceMissingText());
        return;
    }
    showInFileManager(photoInfo.full_path);
}

void MzPhotoResourceItem::onSetAndCompressClicked()
{
    if (!setThumb(photoInfo.full_path)) {
        emit sigTextMsg(sourceMissingText());
        return;
    }
    openSettings(QString(), QStringLiteral("jpg"), 1);
}

bool MzPhotoResourceItem::checkDeviceAndSource(const dq::MzPhotoInfo &photo)
{
    if (!deviceConnected()) {
        emit sigTextMsg(QStringLiteral("设备未连接"));
        return false;
    }
    // Only the shown photo's check redraws the thumbnail and its tip.
    const bool shown = photo.file_guid == photoInfo.file_guid;
    if (!(shown ? setThumb(photo.full_path) : QFileInfo::exists(photo.full_path))) {
        emit sigTextMsg(sourceMissingText());
        return false;
    }
    return true;
}

void MzPhotoResourceItem::startCompress()
{
    requestCompress(photoInfo);
}

void MzPhotoResourceItem::requestCompress(const dq::MzPhotoInfo &photo)
{
    if (!checkDeviceAndSource(photo))
        return;
    emit sigReCompress(photo);
}

void MzPhotoResourceItem::onRetryClicked()
{
    if (!checkDeviceAndSource(photoInfo))
        return;
    // The folder of the last output file, by the path functions, so that it holds on every platform.
    QString folder;
    if (!photoInfo.outpath.isEmpty() && photoInfo.outpath.contains(QLatin1Char('/')))
        folder = QFileInfo(photoInfo.outpath).path();
    const QString suffix = photoInfo.outsuffix == photoInfo.file_suffix ? QString() : photoInfo.outsuffix;
    openSettings(folder, suffix, photoInfo.simplemode);
}

void MzPhotoResourceItem::onCompareClicked()
{
    const bool outputExists = showOutputTip();
    if (!setThumb(photoInfo.full_path))
        emit sigTextMsg(sourceMissingText());
    else if (!outputExists)
        emit sigTextMsg(outputMissingText());
    else
        emit sigOpenPhotoCompareWin(photoInfo);
}

void MzPhotoResourceItem::openOutputFolder()
{
    if (!showOutputTip()) {
        emit sigTextMsg(outputMissingText());
        return;
    }
    showInFileManager(photoInfo.outpath);
}

void MzPhotoResourceItem::showInFileManager(const QString &path)
{
    const QFileInfo file(path);
    if (!platform::ShellLauncher::showInFileManager(file.absoluteFilePath()))
        emit sigTextMsg(MzVideoCompressWidget::folderNotOpenedText(file.absolutePath()));
}

void MzPhotoResourceItem::showErrorTip()
{
    QToolTip::showText(ui.btn_error->mapToGlobal(ui.btn_error->rect().center()), photoInfo.message);
}

void MzPhotoResourceItem::openSettings(const QString &outpath, const QString &outsuffix, int simplemode)
{
    auto *window = new MzPhotoSetWindow(this);
    // Refreshes reuse cards: the confirmation is for this photo even if the card shows another by then.
    const dq::MzPhotoInfo opened = photoInfo;
    connect(window, &MzPhotoSetWindow::sigCompressPhotoConfig, this,
            [this, window, opened](QString path, QString suffix, int mode) {
                applyPhotoConfig(window, opened, path, suffix, mode);
            });
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->open();
    window->setConfig(outpath, outsuffix, simplemode);
}

void MzPhotoResourceItem::applyPhotoConfig(MzPhotoSetWindow *window, const dq::MzPhotoInfo &opened,
                                           const QString &outpath, const QString &outsuffix, int simplemode)
{
    // While the card still shows that photo its record is the newer copy.
    const bool shown = opened.file_guid == photoInfo.file_guid;
    dq::MzPhotoInfo photo = shown ? photoInfo : opened;
    photo.outpath = outpath;
    photo.outsuffix = outsuffix;
    photo.simplemode = simplemode;
    if (shown)
        photoInfo = photo;
    window->reject();
    requestCompress(photo);
}
