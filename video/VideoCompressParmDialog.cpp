#include "VideoCompressParmDialog.h"

#include <QButtonGroup>
#include <QFileDialog>
#include <QFileInfo>
#include <QListView>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QUrl>

#include <algorithm>
#include <cmath>

#include "AppPaths.h"
#include "MyMessageBox.h"
#include "MzTitleDrag.h"
#include "MzUtil.h"
#include "MzVideoCompressWidget.h"
#include "ShellLauncher.h"

namespace {

const int kFolderRole = Qt::UserRole + 1;
const QString kCustomDir = QStringLiteral("type_1");
const QString kSourceDir = QStringLiteral("type_2");
const QString kChooseDir = QStringLiteral("type_3");

// Slider units (tenths of a multiple) of a multiple, truncated.
int sliderUnits(float multiple, float scale)
{
    return static_cast<int>(multiple * scale);
}

QString multipleText(float multiple, int decimals)
{
    return QStringLiteral("%1%2").arg(QString::number(multiple, 'f', decimals), QStringLiteral("倍"));
}

void setValidator(QLineEdit *edit, const QString &pattern)
{
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), edit));
    edit->setContextMenuPolicy(Qt::NoContextMenu);
}

} // namespace

VideoCompressParmDialog::VideoCompressParmDialog(QWidget *parent) : MzFramelessDialog(parent)
{
    ui.setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint | Qt::Dialog);
    setAttribute(Qt::WA_TranslucentBackground);
    // The task bar and the window list show the title the strip shows, not the class name.
    setWindowTitle(ui.label->text());
    initUi();
    initConnections();
}

VideoCompressParmDialog::~VideoCompressParmDialog() = default;

void VideoCompressParmDialog::initUi()
{
    presetGroup = new QButtonGroup(this);
    presetGroup->addButton(ui.ModeBtn_0, 0);
    presetGroup->addButton(ui.ModeBtn_1, 1);
    presetGroup->addButton(ui.ModeBtn_2, 2);
    modeGroup = new QButtonGroup(this);
    modeGroup->addButton(ui.selectEasyModeBtn, 0);
    modeGroup->addButton(ui.selectTimesModeBtn, 1);
    modeGroup->addButton(ui.selectCustomModeBtn, 2);
    rateControlGroup = new QButtonGroup(this);
    rateControlGroup->addButton(ui.radioButton_0, 0);
    rateControlGroup->addButton(ui.radioButton_2, 2);

    setValidator(ui.lineEdit_QP, QStringLiteral("^(?:[1][89]|[2-4][0-9]|5[01])$"));
    setValidator(
        ui.lineEdit_outBitRate,
        QStringLiteral("^(?:[1-9]|[1-9][0-9]|[1-9][0-9]{2}|[1-9][0-9]{3}|[1-4][0-9]{4}|50[0-9]{3}|51[0-1][0-9]{2}|"
                       "51200)$"));
    setValidator(ui.lineEdit_IFrame, QStringLiteral("^(?:[1-9]|[1-9][0-9]|[1][0-9]{2}|200)$"));

    ui.stackedWidget_2->setCurrentIndex(0);
    ui.label_7->show();
    ui.outDirBtn->hide();
    ui.videoOutputBox->addItem(outDir, kCustomDir);
    ui.videoOutputBox->setItemData(0, kCustomDir, kFolderRole);
    ui.videoOutputBox->addItem(QStringLiteral("原文件目录"));
    ui.videoOutputBox->setItemData(1, kSourceDir, kFolderRole);
    ui.videoOutputBox->addItem(QStringLiteral("自定义目录"));
    ui.videoOutputBox->setItemData(2, kChooseDir, kFolderRole);
}

void VideoCompressParmDialog::initConnections()
{
    connect(ui.closeBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui.easyQuitBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui.easyOkBtn, &QPushButton::clicked, this, &VideoCompressParmDialog::onOkClicked);
    connect(ui.selectEasyModeBtn, &QPushButton::clicked, this, [this] { showMode(0); });
    connect(ui.selectTimesModeBtn, &QPushButton::clicked, this, [this] { showMode(1); });
    connect(ui.selectCustomModeBtn, &QPushButton::clicked, this, [this] { showMode(-1); });
    connect(ui.ModeBtn_0, &QPushButton::clicked, this, [this] { compressModel = 0; });
    connect(ui.ModeBtn_1, &QPushButton::clicked, this, [this] { compressModel = 1; });
    connect(ui.ModeBtn_2, &QPushButton::clicked, this, [this] { compressModel = 2; });
    connect(ui.videoEncodeFormatBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int index) { paramInfo.videotype = index; });
    connect(ui.videoOutFormatBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int index) { outputMp4 = index == 0; });
    connect(rateControlGroup, &QButtonGroup::idClicked, this, [this](int id) {
        ui.stackedWidget_2->setCurrentIndex(id == 0 ? 1 : 0);
        rateControlType = id == 0 ? 0 : (id == 1 ? 1 : 2);
    });
    connect(ui.videoOutputBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &VideoCompressParmDialog::onOutputIndexChanged);
    // The folder opens in the desktop's file browser.
    connect(ui.outDirBtn, &QPushButton::clicked, this, [this] {
        if (!platform::ShellLauncher::openFolder(outDir))
            warn(MzVideoCompressWidget::folderNotOpenedText(outDir));
    });
}

void VideoCompressParmDialog::setDialogType(bool editMode)
{
    isEditMode = editMode;
}

void VideoCompressParmDialog::setParams(int compressType, int compressModel, float compressTimes,
                                        MzVideoCompressParamInfo params, bool outputMp4, QString outDir,
                                        bool outToSourceDir)
{
    this->compressType = compressType;
    this->compressModel = compressModel;
    this->compressTimes = compressTimes;
    paramInfo = params;
    this->outputMp4 = outputMp4;
    this->outDir = outDir;
    this->outToSourceDir = outDir.isEmpty() ? true : outToSourceDir;
    if (params.bitRateControlType == QLatin1String("CBR"))
        rateControlType = 0;
    else if (params.bitRateControlType == QLatin1String("VBR"))
        rateControlType = 1;
    else
        rateControlType = 2;
    isEditMode = true;
    refreshUi();
}

void VideoCompressParmDialog::setSource(QString path, MzVideoStreamInfo info)
{
    sourcePath = path;
    streamInfo = info;
    isEditMode = false;
    outDir = QFileInfo(path).path();
    if (streamInfo.frameHeight <= 0 || streamInfo.frameWidth <= 0 || streamInfo.videoBitRate <= 0 ||
        streamInfo.videoDur <= 0) {
        MzUtil::getVideoInfo(path, streamInfo);
        if (streamInfo.videoBitRate <= 0) {
            float kbps = 0;
            MzUtil::getVideoBitRate(path, kbps);
            streamInfo.videoBitRate = static_cast<int>(kbps);
        }
        if (streamInfo.videoDur <= 0) {
            double seconds = 0;
            MzUtil::GetVideoDuration(path, seconds);
            streamInfo.videoDur = static_cast<float>(seconds);
        }
    }
    outToSourceDir = true;
    refreshUi();
}

float VideoCompressParmDialog::calcMaxMultiple(float sizeMB, float durationSec, float bitRateKbps)
{
    if (!(bitRateKbps > 0))
        return 2.0f;
    const float floorKbps = bitRateKbps < 2560.0f ? 100.0f : 500.0f;
    const float videoMB = static_cast<float>(bitRateKbps * durationSec / 8.0f / 1024.0);
    const float smallest = std::max(sizeMB - videoMB, 0.0f) + videoMB * floorKbps / bitRateKbps;
    const float estimate = smallest > 0 ? sizeMB / smallest : 1.0f;
    return std::max(estimate, 2.0f);
}

void VideoCompressParmDialog::showMode(int type)
{
    compressType = type;
    const int page = type == 0 ? 0 : (type == 1 ? 1 : 2);
    ui.stackedWidget->setCurrentIndex(page);
    ui.selectEasyModeLab->setVisible(page == 0);
    ui.selectTimesModeLab->setVisible(page == 1);
    ui.selectCustomModeLab->setVisible(page == 2);
}

void VideoCompressParmDialog::refreshUi()
{
    showMode(compressType);
    ui.ModeBtn_0->setChecked(compressModel == 0);
    ui.ModeBtn_1->setChecked(compressModel == 1);
    ui.ModeBtn_2->setChecked(compressModel != 0 && compressModel != 1);

    ui.stackedWidget_2->setCurrentIndex(rateControlType == 0 ? 1 : 0);
    if (rateControlType == 1) {
        // VBR has no button of its own: none is checked.
        rateControlGroup->setExclusive(false);
        ui.radioButton_0->setChecked(false);
        ui.radioButton_2->setChecked(false);
        rateControlGroup->setExclusive(true);
    } else {
        (rateControlType == 0 ? ui.radioButton_0 : ui.radioButton_2)->setChecked(true);
    }
    ui.lineEdit_QP->setText(QString::number(paramInfo.QP_min));
    ui.lineEdit_outBitRate->setText(QString::number(paramInfo.outBitRate));
    ui.lineEdit_IFrame->setText(QString::number(paramInfo.iFrameInterval));
    ui.videoEncodeFormatBox->setCurrentIndex(paramInfo.videotype == 1 ? 1 : 0);
    ui.videoOutFormatBox->setCurrentIndex(outputMp4 ? 0 : 1);

    ui.videoOutputBox->setItemText(0, outDir);
    if (auto *view = qobject_cast<QListView *>(ui.videoOutputBox->view()))
        view->setRowHidden(0, outDir.isEmpty());
    ui.videoOutputBox->setCurrentIndex(outToSourceDir ? 1 : 0);
    ui.outDirBtn->setVisible(!outToSourceDir);

    ui.label_7->show();
    sliderScale = 10.0f;
    refreshSlider();
}

void VideoCompressParmDialog::refreshSlider()
{
    QSlider *slider = ui.slider_times;
    slider->setPageStep(0);
    slider->setSingleStep(0);
    const double sizeMB = QFileInfo(sourcePath).size() / 1024.0 / 1024.0;
    float minimum = 2.0f;
    float maximum = 18.0f;
    float initial = compressTimes;
    int decimals = 0;
    if (!isEditMode) {
        const float estimate = calcMaxMultiple(static_cast<float>(sizeMB), streamInfo.videoDur,
                                               static_cast<float>(streamInfo.videoBitRate));
        if (estimate < 5.0f) {
            minimum = 1.1f;
            initial = 1.5f;
            maximum = std::floor(estimate * 10.0f) / 10.0f;
            decimals = 1;
        } else {
            initial = 4.0f;
            maximum = std::floor(estimate);
        }
    }
    slider->setRange(sliderUnits(minimum, sliderScale), sliderUnits(maximum, sliderScale));
    slider->setValue(sliderUnits(initial, sliderScale));
    ui.label_5->setText(multipleText(minimum, decimals));
    ui.label_6->setText(multipleText(maximum, decimals));
    ui.label_8->setText(QString::number(initial, 'f', 1));
    placeBubble(initial);

    const bool fileMode = !isEditMode;
    ui.timesLab->setVisible(fileMode);
    ui.srcSizeLab->setVisible(fileMode);
    ui.outSizeLab->setVisible(fileMode);
    ui.label_9->setVisible(fileMode);
    if (fileMode) {
        ui.srcSizeLab->setText(QStringLiteral("%1MB").arg(sizeMB, 0, 'f', 2));
        ui.timesLab->setText(multipleText(initial, 1));
        ui.outSizeLab->setText(QStringLiteral("%1MB").arg(sizeMB / initial, 0, 'f', 2));
    }

    // One connection per dialog, whichever refresh made it last.
    disconnect(sliderConnection);
    sliderConnection = connect(slider, &QSlider::valueChanged, this, [this, fileMode, sizeMB](int value) {
        ui.label_7->hide();
        const float multiple = value / sliderScale;
        ui.label_8->setText(QString::number(multiple, 'f', 1));
        placeBubble(multiple);
        if (fileMode) {
            ui.timesLab->setText(multipleText(multiple, 1));
            ui.outSizeLab->setText(QStringLiteral("%1MB").arg(sizeMB / multiple, 0, 'f', 2));
        }
    });
}

void VideoCompressParmDialog::placeBubble(float multiple)
{
    const QSlider *slider = ui.slider_times;
    const float minimum = slider->minimum() / sliderScale;
    const float maximum = slider->maximum() / sliderScale;
    const float fraction = (multiple - minimum) / (maximum - minimum);
    const int hintWidth = slider->minimumSizeHint().width();
    const double x =
        fraction * (slider->width() - hintWidth) + 0.5 * hintWidth + slider->x() - 0.5 * ui.label_8->width();
    ui.label_8->move(static_cast<int>(x), ui.label_8->y());
}

void VideoCompressParmDialog::onOutputIndexChanged(int index)
{
    const QString key = ui.videoOutputBox->itemData(index, kFolderRole).toString();
    if (key == kCustomDir) {
        outToSourceDir = false;
        ui.outDirBtn->show();
    } else if (key == kSourceDir) {
        outToSourceDir = true;
        ui.outDirBtn->hide();
    } else if (key == kChooseDir) {
        ui.outDirBtn->hide();
        chooseOutputDir();
    }
}

void VideoCompressParmDialog::chooseOutputDir()
{
    const QString start = outDir.isEmpty() ? platform::desktopDir() : outDir;
    const QString chosen = QFileDialog::getExistingDirectory(
        this, tr("OutPath"), start, QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    if (chosen.isEmpty()) {
        ui.videoOutputBox->setCurrentIndex(outToSourceDir ? 1 : 0);
        return;
    }
    outDir = chosen;
    ui.videoOutputBox->setItemText(0, outDir);
    if (auto *view = qobject_cast<QListView *>(ui.videoOutputBox->view()))
        view->setRowHidden(0, false);
    ui.videoOutputBox->setCurrentIndex(0);
    outToSourceDir = false;
}

void VideoCompressParmDialog::warn(const QString &text)
{
    MyMessageBox box(this);
    box.setWarnMessage(text);
    box.exec();
}

void VideoCompressParmDialog::onOkClicked()
{
    compressTimes = ui.slider_times->value() / sliderScale;
    if (compressType == -1) {
        const int bitRate = ui.lineEdit_outBitRate->text().toInt();
        const int qp = ui.lineEdit_QP->text().toInt();
        const int iFrame = ui.lineEdit_IFrame->text().toInt();
        QString control;
        if (rateControlType == 0) {
            if (bitRate < 1 || bitRate > 51200)
                return warn(QStringLiteral("输出码率不合法，请检查输出码率设置"));
            control = QStringLiteral("CBR");
        } else {
            if (qp < 18 || qp > 51)
                return warn(QStringLiteral("QP不合法，请检查QP设置"));
            control = rateControlType == 1 ? QStringLiteral("VBR") : QStringLiteral("CQP");
        }
        if (iFrame < 1 || iFrame > 200)
            return warn(QStringLiteral("I帧间隔不合法，请检查I帧间隔设置"));
        paramInfo.bitRateControlType = control;
        paramInfo.outBitRate = bitRate;
        paramInfo.QP_min = qp;
        paramInfo.QP_max = qp;
        paramInfo.iFrameInterval = iFrame;
    }
    accept();
}

void VideoCompressParmDialog::mousePressEvent(QMouseEvent *event)
{
    MzTitleDrag::press(this, event, dragOffset);
    QDialog::mousePressEvent(event);
}

void VideoCompressParmDialog::mouseReleaseEvent(QMouseEvent *event)
{
    QDialog::mouseReleaseEvent(event);
}

void VideoCompressParmDialog::mouseMoveEvent(QMouseEvent *event)
{
    MzTitleDrag::move(this, event, dragOffset, ui.widget->height());
    QDialog::mouseMoveEvent(event);
}
