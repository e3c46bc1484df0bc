#include "MzPhotoSetWindow.h"

#include <QFileDialog>
#include <QListView>
#include <QStandardPaths>

#include "MzTitleDrag.h"
#include "ShellLauncher.h"

MzPhotoSetWindow::MzPhotoSetWindow(QWidget *parent) : QDialog(parent)
{
    ui.setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint | Qt::Dialog);
    setAttribute(Qt::WA_TranslucentBackground);
    init();
    initConnect();
}

void MzPhotoSetWindow::init()
{
    ui.btn_out->hide();
    ui.comboBox_path->setMaxCount(3);
    ui.comboBox_path->clear();
    const QString texts[] = {QString(), QStringLiteral("原文件目录"), QStringLiteral("自定义目录")};
    const QString types[] = {QStringLiteral("type_1"), QStringLiteral("type_2"), QStringLiteral("type_3")};
    for (int i = 0; i < 3; ++i) {
        ui.comboBox_path->addItem(texts[i]);
        ui.comboBox_path->setItemData(i, types[i], PathTypeRole);
    }
    outpath.clear();
    outsuffix = QStringLiteral("jpg");
    simplemode = 1;
    setConfig(outpath, outsuffix, simplemode);
}

void MzPhotoSetWindow::initConnect()
{
    connect(ui.btn_close, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui.btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui.btn_mode_1, &QPushButton::clicked, this, [this] { setMode(0); });
    connect(ui.btn_mode_2, &QPushButton::clicked, this, [this] { setMode(1); });
    connect(ui.btn_mode_3, &QPushButton::clicked, this, [this] { setMode(2); });
    connect(ui.btn_out, &QPushButton::clicked, this, [this] { platform::ShellLauncher::openFolder(outpath); });
    connect(ui.comboBox_path, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &MzPhotoSetWindow::onPathTypeChanged);
    connect(ui.btn_confirm, &QPushButton::clicked, this, &MzPhotoSetWindow::confirm);
}

void MzPhotoSetWindow::setConfig(const QString &newOutpath, const QString &newOutsuffix, int newSimplemode)
{
    useSourceFolder = newOutpath.isEmpty();
    outpath = newOutpath;
    outsuffix = newOutsuffix;
    setMode(newSimplemode);
    ui.comboBox_format->setCurrentIndex(outsuffix.isEmpty() ? 1 : 0);
    ui.comboBox_path->setItemText(0, outpath);
    if (auto *view = qobject_cast<QListView *>(ui.comboBox_path->view()))
        view->setRowHidden(0, outpath.isEmpty());
    if (useSourceFolder) {
        ui.btn_out->hide();
        ui.comboBox_path->setCurrentIndex(1);
    } else {
        ui.btn_out->show();
        ui.comboBox_path->setCurrentIndex(0);
    }
}

void MzPhotoSetWindow::setMode(int level)
{
    simplemode = level;
    QPushButton *const buttons[] = {ui.btn_mode_1, ui.btn_mode_2, ui.btn_mode_3};
    for (int i = 0; i < 3; ++i)
        buttons[i]->setChecked(i == level);
}

void MzPhotoSetWindow::onPathTypeChanged(int index)
{
    const QString type = ui.comboBox_path->itemData(index, PathTypeRole).toString();
    if (type == QLatin1String("type_1")) {
        useSourceFolder = false;
        ui.btn_out->show();
    } else if (type == QLatin1String("type_2")) {
        useSourceFolder = true;
        ui.btn_out->hide();
    } else if (type == QLatin1String("type_3")) {
        ui.btn_out->hide();
        chooseOutPath();
    }
}

void MzPhotoSetWindow::chooseOutPath()
{
    const QString start =
        outpath.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::DesktopLocation) : outpath;
    const QString chosen = QFileDialog::getExistingDirectory(
        this, tr("OutPath"), start, QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    if (chosen.isEmpty()) {
        ui.comboBox_path->setCurrentIndex(useSourceFolder ? 1 : 0);
        return;
    }
    outpath = chosen;
    ui.comboBox_path->setItemText(0, outpath);
    if (auto *view = qobject_cast<QListView *>(ui.comboBox_path->view()))
        view->setRowHidden(0, false);
    ui.comboBox_path->setCurrentIndex(0);
    useSourceFolder = false;
}

void MzPhotoSetWindow::confirm()
{
    if (useSourceFolder)
        outpath.clear();
    outsuffix = ui.comboBox_format->currentIndex() == 1 ? QString() : QStringLiteral("jpg");
    emit sigCompressPhotoConfig(outpath, outsuffix, simplemode);
}

void MzPhotoSetWindow::mousePressEvent(QMouseEvent *event)
{
    MzTitleDrag::press(this, event, dragPosition);
    QDialog::mousePressEvent(event);
}

void MzPhotoSetWindow::mouseReleaseEvent(QMouseEvent *event)
{
    QDialog::mouseReleaseEvent(event);
}

void MzPhotoSetWindow::mouseMoveEvent(QMouseEvent *event)
{
    MzTitleDrag::move(this, event, dragPosition, ui.widget_window_title->height());
    QDialog::mouseMoveEvent(event);
}
