#include "MzPhotoSetWindow.h"

#include "MyMessageBox.h"
#include "MzPhotoOutPathCombo.h"
#include "MzTitleDrag.h"
#include "MzVideoCompressWidget.h"
#include "ShellLauncher.h"

MzPhotoSetWindow::MzPhotoSetWindow(QWidget *parent) : MzFramelessDialog(parent)
{
    ui.setupUi(this);
    setWindowTitle(ui.label_window_title->text());
    setWindowFlags(Qt::FramelessWindowHint | Qt::Dialog);
    setAttribute(Qt::WA_TranslucentBackground);
    init();
    initConnect();
}

void MzPhotoSetWindow::init()
{
    ui.btn_out->hide();
    pathCombo = new MzPhotoOutPathCombo(ui.comboBox_path, ui.btn_out, this);
    pathCombo->fill();
    outsuffix = QStringLiteral("jpg");
    simplemode = 1;
    setConfig(QString(), outsuffix, simplemode);
}

void MzPhotoSetWindow::initConnect()
{
    connect(ui.btn_close, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui.btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui.btn_mode_1, &QPushButton::clicked, this, [this] { setMode(0); });
    connect(ui.btn_mode_2, &QPushButton::clicked, this, [this] { setMode(1); });
    connect(ui.btn_mode_3, &QPushButton::clicked, this, [this] { setMode(2); });
    connect(ui.btn_out, &QPushButton::clicked, this, [this] {
        const QString folder = pathCombo->folder();
        if (platform::ShellLauncher::openFolder(folder))
            return;
        MyMessageBox box(this);
        box.setWarnMessage(MzVideoCompressWidget::folderNotOpenedText(folder));
        box.exec();
    });
    pathCombo->connectCombo();
    connect(ui.btn_confirm, &QPushButton::clicked, this, &MzPhotoSetWindow::confirm);
}

void MzPhotoSetWindow::setConfig(const QString &newOutpath, const QString &newOutsuffix, int newSimplemode)
{
    outsuffix = newOutsuffix;
    setMode(newSimplemode);
    ui.comboBox_format->setCurrentIndex(outsuffix.isEmpty() ? 1 : 0);
    pathCombo->setFolder(newOutpath);
}

void MzPhotoSetWindow::setMode(int level)
{
    simplemode = level;
    QPushButton *const buttons[] = {ui.btn_mode_1, ui.btn_mode_2, ui.btn_mode_3};
    for (int i = 0; i < 3; ++i)
        buttons[i]->setChecked(i == level);
}

void MzPhotoSetWindow::confirm()
{
    outsuffix = ui.comboBox_format->currentIndex() == 1 ? QString() : QStringLiteral("jpg");
    emit sigCompressPhotoConfig(pathCombo->target(), outsuffix, simplemode);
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
