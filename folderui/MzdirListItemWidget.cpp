/*
 * Keeps its own copy of one folder record and draws labels, buttons and a progress sentence from
 * it. The row is filled by setAutoOrgizationInfo and then setDirPath; later numbers come through
 * the two statistics setters. setDirPath and those setters call checkDirExists, which can itself
 * stop a running row whose folder is gone. Start, stop and parameter changes alter the local copy
 * and emit a signal with selfId and dirPath, so the receiver has to keep its own record in step.
 */
#include "MzdirListItemWidget.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QMovie>
#include <QStyle>
#include <QVariant>

#include "MyMessageBox.h"
#include "MzDeviceStatusManager.h"
#include "MzFileOrgizationSettingDialog.h"

namespace {

// Names the dynamic property that tells the menu actions apart, so onDirMenuTriggered does not
// depend on the displayed text.
const char *const kActType = "ActType";
const int kNameWidth = 250;

// Text wider than 250 pixels loses its middle, so the start and the end of a path stay readable.
// The result fits only while the label draws with this same font and pixel size.
QString elided(const QString &text, int pixelSize)
{
    QFont font(QStringLiteral("MiSans Normal"));
    font.setPixelSize(pixelSize);
    const QFontMetrics metrics(font);
    if (metrics.boundingRect(QRect(0, 0, 1000, 100), Qt::TextSingleLine, text).width() <= kNameWidth)
        return text;
    return metrics.elidedText(text, Qt::ElideMiddle, kNameWidth);
}

// Rounds rather than cuts off: 37.6 becomes "38".
QString noDecimals(double value)
{
    return QString::number(value, 'f', 0);
}

} // namespace

MzdirListItemWidget::MzdirListItemWidget(QWidget *parent) : QWidget(parent)
{
    ui.setupUi(this);
    initUi();
    initConnect();
}

MzdirListItemWidget::~MzdirListItemWidget() = default;

void MzdirListItemWidget::initUi()
{
    // updateStatusView shows this part again while the folder is being organized.
    ui.widget_12->hide();
    runningMovie = new QMovie(QStringLiteral(":/Home page/Resources/Video page/auto.gif"), QByteArray(), this);
    // Takes the label's size as it is now; a later resize of the label does not rescale the
    // animation.
    runningMovie->setScaledSize(ui.lab_git->size());
    ui.lab_git->setMovie(runningMovie);
    // These two stay hidden until updateStatisticsLabels has numbers to put in them.
    ui.widget_3->hide();
    ui.widget_5->hide();
    ui.label_tag->hide();

    // The banner is in no layout: it lies over the top left corner of widget_9, hence the fixed
    // geometry here and the raise in checkDirExists. Its object name must match the selector in
    // its style sheet.
    label_reTip = new QLabel(QStringLiteral("文件夹不存在"), ui.widget_9);
    label_reTip->setObjectName(QStringLiteral("label_reTip"));
    label_reTip->setGeometry(0, 0, 120, 32);
    label_reTip->setFixedSize(120, 32);
    label_reTip->setAlignment(Qt::AlignCenter);
    label_reTip->setStyleSheet(QStringLiteral(
        "QLabel#label_reTip{font-family: \"MiSans Normal\"; font-size: 14px; color: #ffe2e2; background-color: "
        "#db7777; border-top-left-radius: 6px; border-top-right-radius: 6px; border-image: none;}"));
    label_reTip->hide();

    dirMenu = new QMenu(this);
    dirMenu->setObjectName(QStringLiteral("dirMenu"));
    // A frameless, translucent window lets the rounded corners of the style sheet show; otherwise
    // the window's own background would fill the corners outside the radius.
    dirMenu->setWindowFlags(dirMenu->windowFlags() | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    dirMenu->setAttribute(Qt::WA_TranslucentBackground);
    dirMenu->setStyleSheet(QStringLiteral(
        "QMenu{border: 1px solid rgba(0,0,0,15); background-color: #ffffff; padding: 0px 10px; color: #555555; "
        "font-family: \"MiSans Normal\"; font-size: 14px; border-radius: 4px;} "
        "QMenu::item{min-height: 32px; max-height: 32px; background: transparent; border-bottom: 1px solid #eeeeee; "
        "padding: 0px 10px; border-radius: 4px;} "
        "QMenu::item:selected, QMenu::item:pressed{color: #409eff;} "
        "QMenu::separator{height: 1px; background: #d6d6d6;}"));
    QAction *source = dirMenu->addAction(QStringLiteral("前往原文件目录"));
    source->setProperty(kActType, QStringLiteral("SourceDir"));
    QAction *compressed = dirMenu->addAction(QStringLiteral("前往压缩文件目录"));
    compressed->setProperty(kActType, QStringLiteral("CompressDir"));
    connect(dirMenu, &QMenu::triggered, this, &MzdirListItemWidget::onDirMenuTriggered);
    ui.btn_dir->setMenu(dirMenu);
}

void MzdirListItemWidget::initConnect()
{
    connect(ui.btn_start_stop, &QPushButton::clicked, this, &MzdirListItemWidget::onStartStopBtnClicked);
    connect(ui.btn_del, &QPushButton::clicked, this, &MzdirListItemWidget::onDeleteBtnClicked);
    connect(ui.btn_set, &QPushButton::clicked, this, &MzdirListItemWidget::onSetParamBtnClicked);
}

// Replaces the whole copy but leaves dirPath alone, so setDirPath has to follow. In that order the
// folder check already knows whether the row is running.
void MzdirListItemWidget::setAutoOrgizationInfo(const MzAutoOrgizationInfo &info)
{
    autoOrgizationInfo = info;
    selfId = info.selfId;
    updateStatisticsLabels();
    updateStatusView();
    updateTipText();
}

void MzdirListItemWidget::setDirPath(const QString &path)
{
    dirPath = path;
    QString name = QFileInfo(path).completeBaseName();
    // A root has no base name. "/" splits into no parts and is shown as it stands; on Windows
    // "D:/" gives "D:".
    if (QDir(path).isRoot()) {
        const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        name = parts.isEmpty() ? path : parts.first();
    }
    ui.label_name->setText(elided(name, 16));
    ui.label_name->setToolTip(name);
    ui.label_path->setText(elided(path, 14));
    ui.label_path->setToolTip(path);
    checkDirExists();
    // onDirMenuTriggered compares this copy of the path with the output path, so it has to change
    // together with dirPath.
    autoOrgizationInfo.path = path;
}

void MzdirListItemWidget::setDirStatistics(int imgTotalNum, int videoTotalNum, float imgTotalSize, float videoTotalSize)
{
    // Stored before the check, because checkDirExists clears the numbers of a running row whose
    // folder is gone; storing them afterwards would bring them back. On false the labels are not
    // redrawn here: checkDirExists has done so for a row it stopped, and otherwise the old text
    // stays under the banner.
    autoOrgizationInfo.setDirTotals(imgTotalNum, videoTotalNum, imgTotalSize, videoTotalSize);
    if (checkDirExists()) {
        updateStatisticsLabels();
        updateTipText();
    }
}

void MzdirListItemWidget::setCompressStatistics(int videoSucNum, int videoFailNum, float videoSaveSpace, int imgSucNum,
                                                int imgFailNum, float imgSaveSpace)
{
    autoOrgizationInfo.setCompressCounters(videoSucNum, videoFailNum, videoSaveSpace, imgSucNum, imgFailNum,
                                           imgSaveSpace);
    if (checkDirExists()) {
        updateStatisticsLabels();
        updateTipText();
    }
}

// More than a query: it shows or hides the missing-folder banner and, for a running row, stops the
// organizing and resets the numbers. Callers must expect the status to have changed when it
// returns false.
bool MzdirListItemWidget::checkDirExists()
{
    if (QFileInfo(dirPath).isDir()) {
        label_reTip->hide();
        return true;
    }
    label_reTip->show();
    label_reTip->raise();
    // The status set below makes this happen once per run; later calls find the row stopped and
    // only show the banner.
    if (autoOrgizationInfo.status == MzAutoOrgizationOrganizing) {
        emit sig_stopFileOrgization(selfId, dirPath);
        MzAutoOrgizationInfo &info = autoOrgizationInfo;
        info.status = MzAutoOrgizationStopped;
        info.imgTotalNum = info.videoTotalNum = 0;
        info.imgTotalSize = info.videoTotalSize = 0.0f;
        info.imgSucNum = info.imgFailNum = info.videoSucNum = info.videoFailNum = 0;
        info.imgSaveSpace = info.videoSaveSpace = 0.0f;
        updateStatusView();
        updateStatisticsLabels();
        updateTipText();
    }
    return false;
}

void MzdirListItemWidget::updateStatisticsLabels()
{
    const MzAutoOrgizationInfo &info = autoOrgizationInfo;
    ui.widget_3->show();
    ui.widget_5->show();
    ui.label_videoNum->setText(QStringLiteral("%1个").arg(info.videoTotalNum));
    ui.label_imgNum->setText(QStringLiteral("%1个").arg(info.imgTotalNum));
    // One decimal place is kept, so 12.34 is shown as "12.3M".
    ui.label_videoSize->setText(QStringLiteral("%1M").arg(QString::number(info.videoTotalSize, 'f', 1)));
    ui.label_imgSize->setText(QStringLiteral("%1M").arg(QString::number(info.imgTotalSize, 'f', 1)));
}

void MzdirListItemWidget::updateStatusView()
{
    // isRunning is derived here and nowhere else, so each change of the status has to be followed
    // by this method; otherwise the next click on the start button would take the wrong branch.
    isRunning = autoOrgizationInfo.status == MzAutoOrgizationOrganizing;
    if (isRunning) {
        ui.widget_12->show();
        runningMovie->start();
        const int fileType = autoOrgizationInfo.paramInfo.fileType;
        ui.label_tag->setText(fileType == -1  ? QStringLiteral("视频、图片整理中")
                              : fileType == 0 ? QStringLiteral("视频整理中")
                                              : QStringLiteral("图片整理中"));
        ui.label_tag->show();
        ui.btn_start_stop->setText(QStringLiteral("停止整理"));
        ui.btn_start_stop->setToolTip(QStringLiteral("停止自动整理"));
        // A dynamic property that style sheet rules can select on; the restyling at the end of
        // this method makes a change of it visible.
        ui.btn_start_stop->setProperty("acttype", QStringLiteral("no"));
        ui.btn_set->setToolTip(QStringLiteral("修改压缩参数"));
    } else {
        ui.widget_12->hide();
        runningMovie->stop();
        ui.label_tag->hide();
        ui.btn_start_stop->setText(QStringLiteral("开始整理"));
        ui.btn_start_stop->setToolTip(QStringLiteral("开始自动整理"));
        ui.btn_start_stop->setProperty("acttype", QStringLiteral("yes"));
        ui.btn_set->setToolTip(QStringLiteral("设置压缩参数"));
    }
    // Qt does not evaluate style sheet rules again when a dynamic property changes; unpolish and
    // polish force it.
    ui.btn_start_stop->style()->unpolish(ui.btn_start_stop);
    ui.btn_start_stop->style()->polish(ui.btn_start_stop);
    ui.btn_start_stop->update();
}

void MzdirListItemWidget::updateTipText()
{
    const MzAutoOrgizationInfo &info = autoOrgizationInfo;
    QString text;
    if (info.status == MzAutoOrgizationNeverStarted) {
        const float total = info.videoTotalSize + info.imgTotalSize;
        // The estimate is three quarters of the total size: 200 MB of videos and 100 MB of images
        // give 300 - 75, shown as 225.
        const float estimate = static_cast<float>(static_cast<double>(total) - static_cast<double>(total) / 4.0);
        text = QStringLiteral("有%1个文件待整理，预计节省%2MB空间")
                   .arg(info.videoTotalNum + info.imgTotalNum)
                   .arg(noDecimals(estimate));
    } else {
        // Once started, only the kinds chosen in fileType are counted, so a change of the
        // parameters changes this sentence even when no file was processed.
        const bool videos = info.paramInfo.fileType == -1 || info.paramInfo.fileType == 0;
        const bool images = info.paramInfo.fileType != 0;
        int done = 0;
        int total = 0;
        double saved = 0.0;
        if (videos) {
            done += info.videoSucNum + info.videoFailNum;
            total += info.videoTotalNum;
            saved += static_cast<double>(info.videoSaveSpace);
        }
        if (images) {
            done += info.imgSucNum + info.imgFailNum;
            total += info.imgTotalNum;
            saved += static_cast<double>(info.imgSaveSpace);
        }
        // Failed files count as done. With 10 videos, 7 compressed and 1 failed, done is 8 and 2
        // are left. If a new count finds only 5 videos, 5 - 8 would be -3, so the result is held
        // at 0.
        const int left = std::max(0, total - done);
        text = QStringLiteral("已整理%1个文件，累计节省%2MB空间,\n还有%3个文件待整理")
                   .arg(done)
                   .arg(noDecimals(saved))
                   .arg(left);
    }
    ui.label_13->setText(text);
    ui.label_13->setToolTip(text);
}

void MzdirListItemWidget::onDirMenuTriggered(QAction *action)
{
    const QString type = action->property(kActType).toString();
    const MzAutoOrganziationCmpParamInfo &params = autoOrgizationInfo.paramInfo;
    if (type == QLatin1String("SourceDir")) {
        if (!checkDirExists())
            warn(QStringLiteral("当前文件夹不存在"));
        else
            emit sig_openDir(dirPath);
    } else if (type == QLatin1String("CompressDir")) {
        // When the results replace the sources, or the output folder is the watched folder itself,
        // the compressed files lie in the source folder, so that one is checked and opened.
        if (params.isCover || autoOrgizationInfo.path == params.outputPath) {
            if (!checkDirExists())
                warn(QStringLiteral("原文件目录不存在"));
            else
                emit sig_openDir(dirPath);
        } else if (!QFileInfo(params.outputPath).isDir()) {
            warn(QStringLiteral("压缩文件目录不存在"));
        } else {
            emit sig_openDir(params.outputPath);
        }
    }
}

// Stopping needs only a yes. Starting checks the device, then the folder, and asks about replacing
// sources last, so the question comes up only when nothing else prevents the start.
void MzdirListItemWidget::onStartStopBtnClicked()
{
    if (isRunning) {
        MyMessageBox box(this);
        box.setQuestionMessage(QStringLiteral("确认停止文件自动整理吗？"));
        if (box.exec() != 1)
            return;
        emit sig_stopFileOrgization(selfId, dirPath);
        autoOrgizationInfo.status = MzAutoOrgizationStopped;
        updateStatusView();
        updateTipText();
        return;
    }
    if (!deviceConnected()) {
        warn(QStringLiteral("设备未连接"));
        return;
    }
    if (!checkDirExists()) {
        warn(QStringLiteral("当前文件夹不存在"));
        return;
    }
    if (autoOrgizationInfo.paramInfo.isCover && !confirmCover())
        return;
    // No answer from the receiver is awaited: the row counts as running as soon as the signal has
    // been emitted. The parameters travel with the signal.
    emit sig_startFileOrgization(selfId, dirPath, autoOrgizationInfo.paramInfo);
    autoOrgizationInfo.status = MzAutoOrgizationOrganizing;
    updateStatusView();
    updateTipText();
}

bool MzdirListItemWidget::confirmCover()
{
    MyMessageBox box(this);
    box.setQuestionMessage(QStringLiteral("当前文件整理会覆盖原文件，是否继续?"));
    box.setOkButton(QStringLiteral("继续"), false, 0, 0);
    return box.exec() == 1;
}

void MzdirListItemWidget::onDeleteBtnClicked()
{
    MyMessageBox box(this);
    box.setQuestionMessage(QStringLiteral("确认停用并删除文件整理？"));
    box.setCheckBoxText(QStringLiteral("同时删除压缩记录"));
    if (box.exec() != 1)
        return;
    // The page takes this row out of its list during the emit and deletes it later, so nothing
    // after this line should rely on the row still being shown. Unlike start and stop, the row's
    // own record is left unchanged.
    emit sig_delFileOrgization(selfId, dirPath, box.isChecked());
}

void MzdirListItemWidget::onSetParamBtnClicked()
{
    MzAutoOrganziationCmpParamInfo edited;
    {
        // The inner block destroys the dialog before the question about replacing sources can
        // appear; the edited record outlives it.
        MzFileOrgizationSettingDialog dialog(this);
        dialog.setCompressParamInfo(autoOrgizationInfo.paramInfo);
        if (dialog.exec() != QDialog::Accepted)
            return;
        edited = dialog.getCompressParamInfo();
    }
    // Replacing the sources of a running folder needs the same yes as a start that replaces them.
    if (isRunning && edited.isCover && !autoOrgizationInfo.paramInfo.isCover && !confirmCover())
        edited.isCover = false;
    // A refused question takes back only the replacement; the other edits are still applied and
    // sent.
    autoOrgizationInfo.paramInfo = edited;
    emit sig_updateCompressParamInfo(selfId, dirPath, edited);
    // The tag names the chosen file types and the sentence counts only those, so both follow the
    // new parameters.
    updateStatusView();
    updateTipText();
}

void MzdirListItemWidget::warn(const QString &text)
{
    MyMessageBox box(this);
    box.setWarnMessage(text);
    box.exec();
}

bool MzdirListItemWidget::deviceConnected() const
{
    return deviceCheck ? deviceCheck() : MzDeviceStatusManager::instance()->isConnect.load();
}
