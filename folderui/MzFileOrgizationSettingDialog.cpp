/*
 * Turns a compression parameter record into widget states and back. setCompressParamInfo stores
 * the record and updateUi spreads it over the controls; onOkBtnClicked checks the output folder,
 * reads the controls back into the record and closes the dialog. The folder chooser is the
 * exception: it writes its path into the record at once, before the dialog is accepted. The two
 * file type boxes watch each other, so the handlers also run when updateUi sets them from code.
 */
#include "MzFileOrgizationSettingDialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QToolTip>

#include "AppPaths.h"
#include "MyMessageBox.h"
#include "MzTitleDrag.h"

namespace {

// Linux limits: a whole path and one name, in bytes of the encoded name.
constexpr int kPathMax = 4096;
constexpr int kNameMax = 255;

} // namespace

MzFileOrgizationSettingDialog::MzFileOrgizationSettingDialog(QWidget *parent) : MzFramelessDialog(parent)
{
    ui.setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint | Qt::Dialog);
    setAttribute(Qt::WA_TranslucentBackground);
    // The task bar shows the title the strip shows, not the class name.
    setWindowTitle(ui.label->text());
    initUi();
    initConnect();
    // Runs with the signals already connected, so its tick changes pass through keepOneFileType.
    // It shows the default record until setCompressParamInfo replaces it.
    updateUi();
}

MzFileOrgizationSettingDialog::~MzFileOrgizationSettingDialog() = default;

void MzFileOrgizationSettingDialog::initUi()
{
    // The ids equal the compressMode values, which lets onOkBtnClicked read the mode with
    // checkedId. A button group is exclusive by default.
    modeGroup = new QButtonGroup(this);
    modeGroup->addButton(ui.ModeBtn_0, 0);
    modeGroup->addButton(ui.ModeBtn_1, 1);
    modeGroup->addButton(ui.ModeBtn_2, 2);
    // Without a partial state, a box that is not ticked reports Unchecked, the value
    // keepOneFileType tests for.
    ui.checkBox_0->setTristate(false);
    ui.checkBox_1->setTristate(false);
}

void MzFileOrgizationSettingDialog::initConnect()
{
    connect(ui.closeBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui.easyQuitBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui.easyOkBtn, &QPushButton::clicked, this, &MzFileOrgizationSettingDialog::onOkBtnClicked);
    connect(ui.checkBox_0, &QCheckBox::stateChanged, this, &MzFileOrgizationSettingDialog::onVideoCheckStateChanged);
    connect(ui.checkBox_1, &QCheckBox::stateChanged, this, &MzFileOrgizationSettingDialog::onImgCheckStateChanged);
    // setChecked does not emit clicked, so updateUi has to switch the stacked page itself.
    connect(ui.btn_cover, &QPushButton::clicked, this, &MzFileOrgizationSettingDialog::onCoverBtnToggled);
    connect(ui.btn_select_2, &QPushButton::clicked, this, &MzFileOrgizationSettingDialog::onSelectDirBtnClicked);
}

void MzFileOrgizationSettingDialog::setCompressParamInfo(MzAutoOrganziationCmpParamInfo info)
{
    paramInfo = std::move(info);
    updateUi();
}

MzAutoOrganziationCmpParamInfo MzFileOrgizationSettingDialog::getCompressParamInfo() const
{
    return paramInfo;
}

void MzFileOrgizationSettingDialog::updateUi()
{
    // The box that ends ticked is set first, so that the at-least-one rule never sees both unticked.
    const bool video = paramInfo.fileType == -1 || paramInfo.fileType == 0;
    // fileType -1 stands for both kinds, 0 for videos only and any other value for images only.
    // With 1, video is false and image true, so the image box is ticked before the video box is
    // cleared.
    const bool image = paramInfo.fileType != 0;
    if (video) {
        ui.checkBox_0->setChecked(true);
        ui.checkBox_1->setChecked(image);
    } else {
        ui.checkBox_1->setChecked(true);
        ui.checkBox_0->setChecked(false);
    }
    ui.ModeBtn_0->setChecked(paramInfo.compressMode == 0);
    ui.ModeBtn_1->setChecked(paramInfo.compressMode == 1);
    // A mode other than 0 or 1 lands on the third button. In an exclusive group only a call with
    // true moves the check, so the order of these three calls does not matter.
    ui.ModeBtn_2->setChecked(paramInfo.compressMode != 0 && paramInfo.compressMode != 1);
    ui.combobox_videoEncode->setCurrentIndex(paramInfo.videoEncodeType == 1 ? 1 : 0);
    ui.combobox_videoformat->setCurrentIndex(paramInfo.videoMp4Format ? 0 : 1);
    ui.combobox_imgformat->setCurrentIndex(paramInfo.imgJPGFormat ? 0 : 1);
    ui.btn_cover->setChecked(paramInfo.isCover);
    ui.stackedWidget->setCurrentIndex(paramInfo.isCover ? 0 : 1);
    ui.lineEdit_auto_savePath->setText(paramInfo.outputPath);
    ui.lineEdit_auto_savePath->setToolTip(paramInfo.outputPath);
}

QString MzFileOrgizationSettingDialog::outputPathProblem(const QString &path)
{
    const QByteArray encoded = QFile::encodeName(path);
    // The path limit counts the terminating zero byte, so 4095 bytes pass and 4096 are refused.
    // The name limit does not count it, so a name of exactly 255 bytes passes.
    if (encoded.size() >= kPathMax)
        return QStringLiteral("输出目录路径过长");
    for (const QString &name : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        // Bytes count, not characters: in UTF-8 a common Chinese character takes three, so 86 of
        // them make 258 bytes and are refused.
        if (QFile::encodeName(name).size() > kNameMax)
            return QStringLiteral("输出目录路径过长");
    }
    const QFileInfo info(path);
    // A path that does not exist yet is accepted; only an existing entry that is no folder is
    // refused.
    if (info.exists() && !info.isDir())
        return QStringLiteral("输出目录不是文件夹");
    return QString();
}

// Checks first and writes the record afterwards, so a refused path leaves the dialog open and the
// record as it was. When sources are replaced the path is not checked, but it is still stored.
void MzFileOrgizationSettingDialog::onOkBtnClicked()
{
    const QString path = ui.lineEdit_auto_savePath->text();
    if (!ui.btn_cover->isChecked()) {
        if (path.isEmpty()) {
            warn(QStringLiteral("请选择输出目录"));
            return;
        }
        const QString problem = outputPathProblem(path);
        if (!problem.isEmpty()) {
            warn(problem);
            return;
        }
    }
    const bool video = ui.checkBox_0->isChecked();
    const bool image = ui.checkBox_1->isChecked();
    // Both boxes give -1, the video box alone 0, anything else 1. No tick at all would also read
    // as images, which is why keepOneFileType must hold.
    paramInfo.fileType = video && image ? -1 : (video ? 0 : 1);
    const int mode = modeGroup->checkedId();
    paramInfo.compressMode = mode == 0 || mode == 1 ? mode : 2;
    paramInfo.videoEncodeType = ui.combobox_videoEncode->currentIndex() == 1 ? 1 : 0;
    paramInfo.videoMp4Format = ui.combobox_videoformat->currentIndex() == 0;
    paramInfo.imgJPGFormat = ui.combobox_imgformat->currentIndex() == 0;
    paramInfo.isCover = ui.btn_cover->isChecked();
    // The whole path, however long: the field holds what the chooser gave.
    paramInfo.outputPath = path;
    accept();
}

void MzFileOrgizationSettingDialog::onVideoCheckStateChanged(int state)
{
    keepOneFileType(ui.checkBox_0, ui.checkBox_1, state);
}

void MzFileOrgizationSettingDialog::onImgCheckStateChanged(int state)
{
    keepOneFileType(ui.checkBox_1, ui.checkBox_0, state);
}

void MzFileOrgizationSettingDialog::keepOneFileType(QCheckBox *box, const QCheckBox *other, int state)
{
    if (state != Qt::Unchecked || other->checkState() != Qt::Unchecked)
        return;
    // Ticking the box again re-enters this method through stateChanged, now with Checked, and the
    // first test ends that inner call.
    box->setCheckState(Qt::Checked);
    QToolTip::showText(box->mapToGlobal(box->rect().center()), QStringLiteral("视频、图片必须至少选中一个"));
}

void MzFileOrgizationSettingDialog::onCoverBtnToggled()
{
    ui.stackedWidget->setCurrentIndex(ui.btn_cover->isChecked() ? 0 : 1);
}

void MzFileOrgizationSettingDialog::onSelectDirBtnClicked()
{
    const QString start = !paramInfo.outputPath.isEmpty() ? paramInfo.outputPath : platform::desktopDir();
    const QString chosen = QFileDialog::getExistingDirectory(
        this, QStringLiteral("输出目录"), start, QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    // A cancelled chooser returns an empty string; the earlier path stays.
    if (chosen.isEmpty())
        return;
    // Forward slashes are what outputPathProblem splits names at. Storing the path here also makes
    // the next chooser start in this folder.
    paramInfo.outputPath = QDir::fromNativeSeparators(chosen);
    ui.lineEdit_auto_savePath->setText(paramInfo.outputPath);
    ui.lineEdit_auto_savePath->setToolTip(paramInfo.outputPath);
}

void MzFileOrgizationSettingDialog::warn(const QString &text)
{
    MyMessageBox box(this);
    box.setWarnMessage(text);
    box.exec();
}

void MzFileOrgizationSettingDialog::mousePressEvent(QMouseEvent *event)
{
    MzTitleDrag::press(this, event, dragPosition);
    QDialog::mousePressEvent(event);
}

void MzFileOrgizationSettingDialog::mouseReleaseEvent(QMouseEvent *event)
{
    QDialog::mouseReleaseEvent(event);
}

void MzFileOrgizationSettingDialog::mouseMoveEvent(QMouseEvent *event)
{
    MzTitleDrag::move(this, event, dragPosition, ui.widget_top->height());
    QDialog::mouseMoveEvent(event);
}
