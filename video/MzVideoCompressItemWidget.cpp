/*
 * Shows one video with its task and fetches what is missing about it. setVideoFileInfo() shows
 * what is known and starts up to two pool jobs, one for the media details and one for the
 * thumbnail; their watchers bring the results back to the GUI thread. The task setters then switch
 * the row between its waiting, running, failed and finished looks, and clicks go out as signals
 * carrying the row's current file and task id. Rows are reused, so a new file cancels the old
 * jobs, and resetTaskInfo() has to come before the status of another task.
 */
#include "MzVideoCompressItemWidget.h"

#include <QEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QToolTip>
#include <QtConcurrent>

#include <cstdlib>
#include <ctime>

#include "MzGlobal.h"
#include "MzSqlOperate.h"
#include "MzUtil.h"

namespace {

const char *const kDefaultThumbnail = ":/PhotoPage/Resources/PhotoPage/defaultPic.png";
const int kNameWidth = 330;

// Details count as known when all three values are above zero; a record that fails this test is
// probed again.
bool hasFrameAndDuration(const MzVideoFileInfo &info)
{
    return info.stream.frameHeight > 0 && info.stream.frameWidth > 0 && info.stream.videoDur > 0;
}

} // namespace

MzVideoCompressItemWidget::MzVideoCompressItemWidget(QWidget *parent) : QWidget(parent)
{
    ui.setupUi(this);
    initUi();
    initConnections();
    // Output names draw their six digits from the standard generator.
    std::srand(static_cast<unsigned>(std::time(nullptr)));
}

MzVideoCompressItemWidget::~MzVideoCompressItemWidget()
{
    // cancel() does not interrupt a QtConcurrent::run job that is already running. Such a job
    // finishes on its own copy of the record and never touches the widget.
    probeWatcher.cancel();
    thumbWatcher.cancel();
}

bool MzVideoCompressItemWidget::eventFilter(QObject *watched, QEvent *event)
{
    // The second press of a double click would be a second start, of whatever file the row shows
    // by then: a double click on a start button counts once.
    if (event->type() == QEvent::MouseButtonDblClick)
        return true;
    return QObject::eventFilter(watched, event);
}

void MzVideoCompressItemWidget::initUi()
{
    ui.progressBar->setRange(0, 100);
    ui.progressBar->setValue(0);
    ui.widget_13->hide();
    ui.progressBar->hide();
    ui.btn_del->hide();
    // These four buttons start or retry a task, which is why eventFilter() watches them for double
    // clicks.
    for (QPushButton *button : {ui.btn_set, ui.btn_start_cmp, ui.btn_retry, ui.btn_retry_2})
        button->installEventFilter(this);
}

void MzVideoCompressItemWidget::initConnections()
{
    // The flag tells the page how to start: false opens the settings dialog first, true starts at
    // once with default settings.
    connect(ui.btn_set, &QPushButton::clicked, this, [this] { emit sig_startCompress(fileInfo, false); });
    connect(ui.btn_start_cmp, &QPushButton::clicked, this, [this] { emit sig_startCompress(fileInfo, true); });
    connect(ui.btn_del, &QPushButton::clicked, this, [this] { emit sig_delTask(fileInfo.fileId, selfTaskId); });
    // True marks the retry of a failed task, whose record the new task replaces; btn_retry_2 sends
    // false and the finished record stays.
    connect(ui.btn_retry, &QPushButton::clicked, this, [this] { emit sig_retryTask(fileInfo, selfTaskId, true); });
    connect(ui.btn_compare_play, &QPushButton::clicked, this, [this] {
        // The files may have been moved since the row was filled, so the row's marks are brought
        // up to date before the page reacts.
        refreshFileExists();
        emit sig_playVideoFile(fileInfo.filePath, outputFile, 2);
    });
    connect(ui.btn_retry_2, &QPushButton::clicked, this, [this] { emit sig_retryTask(fileInfo, selfTaskId, false); });
    connect(ui.btn_dir_2, &QPushButton::clicked, this, [this] {
        refreshFileExists();
        emit sig_gotoFile(outputFile, false);
    });
    connect(ui.btn_play, &QPushButton::clicked, this, [this] {
        refreshFileExists();
        emit sig_playVideoFile(fileInfo.filePath, QString(), 0);
    });
    connect(ui.btn_dir, &QPushButton::clicked, this, [this] {
        refreshFileExists();
        emit sig_gotoFile(fileInfo.filePath, true);
    });
    connect(ui.btn_tip, &QPushButton::clicked, this, [this] {
        QToolTip::showText(ui.btn_tip->mapToGlobal(ui.btn_tip->rect().center()), failReason, ui.btn_tip);
    });

    connect(&probeWatcher, &QFutureWatcher<MzVideoFileInfo>::finished, this, [this] {
        // A cancelled future can still report finished, and it may have no result to read.
        if (probeWatcher.isCanceled())
            return;
        // The probed record replaces the row's own; the signal lets the page keep it for later
        // reloads.
        fileInfo = probeWatcher.result();
        showVideoFileInfo();
        emit sig_updateVideoFileInfo(fileInfo);
    });
    connect(&thumbWatcher, &QFutureWatcher<QString>::finished, this, [this] {
        if (!thumbWatcher.isCanceled())
            setThumbnail(thumbWatcher.result());
    });
}

void MzVideoCompressItemWidget::fillFromFile(MzVideoFileInfo &info)
{
    const QFileInfo file(info.filePath);
    info.fileName = file.fileName();
    // Size in MB: 52428800 bytes give 50.0. A file that is gone has size 0, which
    // setVideoFileInfo() takes as a reason to probe.
    info.fileSize = static_cast<float>(file.size() / 1024.0 / 1024.0);
    info.fileFormat = file.suffix();
}

void MzVideoCompressItemWidget::setVideoFileInfo(MzVideoFileInfo info)
{
    // A reused row drops the jobs of the file it showed before, whether or not new ones start.
    probeWatcher.cancel();
    thumbWatcher.cancel();
    // Rows for tasks and stored records can arrive with just an id and a path; name, size and
    // format are then read from the file.
    if (info.fileName.isEmpty() || info.fileFormat.isEmpty() || info.fileSize <= 0)
        fillFromFile(info);
    fileInfo = info;
    showVideoFileInfo();

    // The picture is stored under the file id, so a file that already has one needs no job.
    // Otherwise the default picture first covers the one a reused row showed before.
    const QString screen = MzUtil::getScreenPath(fileInfo.fileId);
    if (QFileInfo::exists(screen)) {
        setThumbnail(screen);
    } else {
        setThumbnail(QString());
        startThumbnailJob();
    }
    if (fileInfo.stream.frameHeight <= 0 || fileInfo.stream.frameWidth <= 0 || fileInfo.stream.videoDur <= 0 ||
        fileInfo.fileSize <= 0)
        startProbeJob();
}

// Runs when a file is set and again when its probe returns, so it redraws the ratio and time from
// the stored members as well.
void MzVideoCompressItemWidget::showVideoFileInfo()
{
    QFont nameFont = ui.label_name->font();
    nameFont.setPixelSize(14);
    nameFont.setFamily(QStringLiteral("MiSans Normal"));
    const QFontMetrics metrics(nameFont);
    QString name = fileInfo.fileName;
    // Cut in the middle, so that the start of the name and its suffix stay readable; the tooltip
    // has the full name.
    if (metrics.horizontalAdvance(name) > kNameWidth)
        name = metrics.elidedText(name, Qt::ElideMiddle, kNameWidth);
    ui.label_name->setText(name);
    ui.label_name->setToolTip(fileInfo.fileName);

    ui.label_format->setText(fileInfo.fileFormat);
    ui.label_org_size->setText(QStringLiteral("%1MB").arg(fileInfo.fileSize, 0, 'f', 1));
    // Fractions are dropped: 3725.8 seconds become 3725 and show as 01:02:05.
    const int seconds = static_cast<int>(fileInfo.stream.videoDur);
    ui.label_filedur->setText(QStringLiteral("%1:%2:%3")
                                  .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
                                  .arg(seconds % 3600 / 60, 2, 10, QLatin1Char('0'))
                                  .arg(seconds % 60, 2, 10, QLatin1Char('0')));
    ui.label_fps->setText(QStringLiteral("%1*%2@%3fps")
                              .arg(fileInfo.stream.frameWidth)
                              .arg(fileInfo.stream.frameHeight)
                              .arg(fileInfo.stream.fps, 0, 'f', 0));
    showRatio();
    showCostTime();
    ui.widget_16->show();
    showResultSize();

    const bool exists = QFileInfo::exists(fileInfo.filePath);
    ui.btn_play->setVisible(exists);
    ui.label_novideotips->setVisible(!exists);
}

void MzVideoCompressItemWidget::showRatio()
{
    ui.label_ratio->setText(QStringLiteral("%1倍").arg(compressRatio, 0, 'f', 1));
    ui.widget_14->show();
}

void MzVideoCompressItemWidget::showCostTime()
{
    ui.label_time->setText(costTimeText(costTime));
}

void MzVideoCompressItemWidget::showResultSize()
{
    // The ratio is source size over result size: 120 MB at 4.0 shows 30.0MB. A ratio of 0 means no
    // result yet, and the test also keeps it out of the division.
    if (compressRatio > 0) {
        ui.label_cm_size->setText(QStringLiteral("%1MB").arg(fileInfo.fileSize / compressRatio, 0, 'f', 1));
        ui.label_cm_size->show();
        ui.label_8->show();
    } else {
        ui.label_cm_size->hide();
        ui.label_8->hide();
    }
}

void MzVideoCompressItemWidget::showOutputMarker()
{
    const bool missing = !QFileInfo::exists(outputFile);
    ui.label_2->setVisible(missing);
    ui.label_3->setVisible(missing);
}

void MzVideoCompressItemWidget::refreshFileExists()
{
    const bool exists = QFileInfo::exists(fileInfo.filePath);
    ui.btn_play->setVisible(exists);
    ui.label_novideotips->setVisible(!exists);
    // An empty path does not exist either, so without this test a row with no output would be
    // marked as having lost it.
    if (!outputFile.isEmpty())
        showOutputMarker();
}

QString MzVideoCompressItemWidget::remainTimeText(int remainSeconds)
{
    // Up to 120 the seconds are shown; above that whole minutes, rounded down, so 179 reads as 2
    // minutes.
    if (remainSeconds <= 120)
        return QStringLiteral("剩余%1秒").arg(remainSeconds);
    return QStringLiteral("剩余%1分钟").arg(remainSeconds / 60);
}

QString MzVideoCompressItemWidget::costTimeText(int costSeconds)
{
    // 60 still shows as 60 seconds, while 125 shows as 2 minutes 5 seconds.
    if (costSeconds <= 60)
        return QStringLiteral("耗时%1秒").arg(costSeconds);
    return QStringLiteral("耗时%1分%2秒").arg(costSeconds / 60).arg(costSeconds % 60);
}

void MzVideoCompressItemWidget::setTaskStatus(int status, int splitStatus)
{
    // A repeated status changes nothing, except 4: its text also depends on splitStatus, which can
    // change while the status stays 4.
    if (status == taskStatus && status != 4)
        return;
    taskStatus = status;

    // Both stacked widgets are kept on the same page: 0 waiting, 1 running, 2 failed, 3 finished.
    auto showProgressRow = [this](bool shown) {
        ui.widget_13->setVisible(shown);
        ui.progressBar->setVisible(shown);
    };
    auto showRunning = [this, &showProgressRow](const QString &text, bool progressShown) {
        ui.stackedWidget->setCurrentIndex(1);
        ui.stackedWidget_2->setCurrentIndex(1);
        ui.label_task_status->setText(text);
        showProgressRow(progressShown);
    };

    switch (status) {
    case -1:
        ui.label_uncompress->setText(QStringLiteral("待压缩"));
        ui.stackedWidget->setCurrentIndex(0);
        ui.stackedWidget_2->setCurrentIndex(0);
        break;
    case 0:
        ui.stackedWidget->setCurrentIndex(2);
        ui.stackedWidget_2->setCurrentIndex(2);
        break;
    case 1:
    case 2:
        showRunning(QStringLiteral("准备中"), false);
        break;
    case 3:
        showRunning(QStringLiteral("转码中"), true);
        break;
    case 4:
        showRunning(splitStatus == 1 ? QStringLiteral("视频解析中") : QStringLiteral("准备中"), false);
        break;
    case 5:
    case 6:
    case 7:
        showRunning(QStringLiteral("压缩中"), true);
        break;
    case 8:
        ui.stackedWidget->setCurrentIndex(3);
        ui.stackedWidget_2->setCurrentIndex(3);
        // The result fields stay hidden until setCompressResult() fills them: a status signal from
        // the engine brings no ratio, time or output path.
        ui.widget_13->hide();
        ui.label_2->hide();
        ui.label_3->hide();
        ui.label_8->hide();
        ui.widget_14->hide();
        ui.widget_16->hide();
        break;
    default:
        break;
    }
}

void MzVideoCompressItemWidget::setTaskProgress(int progress, int remainSeconds, int status, int splitStatus)
{
    // In status 4 the progress row is hidden, so the cutting percentage goes into the status text,
    // and the bar keeps its value.
    if (status == 4) {
        ui.label_task_status->setText(splitStatus == 1 ? QStringLiteral("视频解析中(%1%)").arg(progress)
                                                       : QStringLiteral("准备中"));
        return;
    }
    ui.label_pro->setText(QStringLiteral("%1%").arg(progress));
    ui.label_rest_time->setText(remainTimeText(remainSeconds));
    ui.progressBar->setValue(progress);
}

// Call it after setVideoFileInfo(), whose file size the result size is worked out from, and after
// setTaskStatus(), which hides these fields for status 8.
void MzVideoCompressItemWidget::setCompressResult(float ratio, int costSeconds, const QString &output)
{
    compressRatio = ratio;
    costTime = costSeconds;
    outputFile = output;
    showRatio();
    showCostTime();
    ui.widget_16->setVisible(costSeconds > 0);
    showResultSize();
    showOutputMarker();
}

void MzVideoCompressItemWidget::setFailReason(const QString &reason)
{
    // An empty reason gets a general text, so the tip never comes up blank. The text is stored as
    // shown, because a click on btn_tip displays failReason again.
    failReason = reason.isEmpty() ? QStringLiteral("Task interrupted") : reason;
    if (MzGlobal::instance()->language == 0)
        failReason = MzUtil::translateErrorText(failReason, 0);
    ui.btn_tip->setToolTip(failReason);
}

void MzVideoCompressItemWidget::resetTaskInfo()
{
    selfTaskId.clear();
    failReason.clear();
    outputFile.clear();
    compressRatio = 0.0f;
    costTime = 0;
    // No task has status -2, so the next setTaskStatus() gets past its test for a repeat even when
    // the new task has the same status as the old one.
    taskStatus = -2;
}

void MzVideoCompressItemWidget::setThumbnail(const QString &path)
{
    const QString picture = path.isEmpty() ? QString::fromUtf8(kDefaultThumbnail) : path;
    // The selector names the widget, so the picture is not inherited by its children.
    ui.widget_pic->setStyleSheet(
        QStringLiteral("QWidget#widget_pic{border-image: url(%1);border-radius: 4px;}").arg(picture));
}

void MzVideoCompressItemWidget::startProbeJob()
{
    probeWatcher.cancel();
    // QtConcurrent::run copies fileInfo, so the row can move on to another file while the job
    // runs.
    probeWatcher.setFuture(QtConcurrent::run(&MzVideoCompressItemWidget::probeVideoFileInfo, fileInfo));
}

void MzVideoCompressItemWidget::startThumbnailJob()
{
    thumbWatcher.cancel();
    thumbWatcher.setFuture(QtConcurrent::run(&MzVideoCompressItemWidget::makeThumbnail, fileInfo));
}

// Tries the cheapest source first: the record as given, then the stored one, then the file itself.
// Runs on a pool thread and must not touch any widget.
MzVideoFileInfo MzVideoCompressItemWidget::probeVideoFileInfo(MzVideoFileInfo info)
{
    if (hasFrameAndDuration(info) && info.fileSize > 0)
        return info;
    if (MzSqlOperate::instance()->getVideoFileInfoDetail(info, info.fileId) && hasFrameAndDuration(info))
        return info;
    MzVideoStreamInfo stream;
    MzUtil::getVideoInfo(info.filePath, stream);
    info.stream = stream;
    if (info.fileFormat.isEmpty() || info.fileName.isEmpty() || info.fileSize == 0)
        fillFromFile(info);
    // Stored even when the probe found nothing; hasFrameAndDuration() keeps such a record from
    // being accepted as an answer later.
    MzSqlOperate::instance()->addVideoFileInfoItem(info);
    return info;
}

QString MzVideoCompressItemWidget::makeThumbnail(const MzVideoFileInfo &info)
{
    const QFileInfo source(info.filePath);
    if (!source.isFile())
        return QString();
    const QString screen = MzUtil::getScreenPath(info.fileId);
    // The picture may have been made since the row last looked. An empty return value makes the
    // row show the default picture.
    if (QFileInfo::exists(screen))
        return screen;
    return MzUtil::getVideoScreen(source.absoluteFilePath(), screen) ? screen : QString();
}
