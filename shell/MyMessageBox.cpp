#include "MyMessageBox.h"

#include <QFontMetrics>
#include <QTimer>
#include <QToolTip>

#include "MzDropShadow.h"
#include "ui_MyMessageBox.h"

MyMessageBox::MyMessageBox(QWidget *parent) : MzFramelessDialog(parent), ui(new Ui::MessageBox)
{
    ui->setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint | Qt::Dialog);
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowTitle(ui->label_title->text());
    initStyle();
    initConnect();
}

MyMessageBox::~MyMessageBox()
{
    delete ui;
}

void MyMessageBox::initStyle()
{
    MzDropShadow::apply(this);
    ui->checkBox->setTristate(false);
    ui->widget_4->hide();
    ui->btn_cancel->hide();
    ui->btn_tips->hide();
    ui->label_submsg->hide();
}

void MyMessageBox::initConnect()
{
    connect(ui->btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->btn_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->btn_tips, &QPushButton::clicked, this,
            [this] { QToolTip::showText(ui->btn_tips->mapToGlobal(ui->btn_tips->rect().center()), m_tipText); });
}

bool MyMessageBox::messageNeedsWrap(const QFont &labelFont, const QString &message)
{
    QFont font(labelFont);
    font.setPixelSize(16);
    font.setFamily(QStringLiteral("MiSans Normal"));
    const QRect bounds = QFontMetrics(font).boundingRect(QRect(0, 0, 1000, 0), Qt::TextWordWrap, message);
    return bounds.width() > 360;
}

void MyMessageBox::applyWrapRule(const QString &message)
{
    ui->label_msg->setWordWrap(messageNeedsWrap(ui->label_msg->font(), message));
}

void MyMessageBox::setWarnMessage(const QString &message)
{
    ui->btn_cancel->hide();
    ui->label_msg->setText(message);
    ui->label_warn->show();
    applyWrapRule(message);
}

void MyMessageBox::setQuestionMessage(const QString &message)
{
    ui->btn_cancel->show();
    ui->label_msg->setText(message);
    ui->label_warn->hide();
    applyWrapRule(message);
}

void MyMessageBox::setSubMessage(const QString &text)
{
    ui->label_submsg->setText(text);
    ui->label_submsg->show();
}

void MyMessageBox::setCheckBoxText(const QString &text)
{
    if (text.isEmpty())
        return;
    ui->checkBox->setText(text);
    ui->widget_4->show();
}

bool MyMessageBox::isChecked() const
{
    return ui->checkBox->checkState() == Qt::Checked && !ui->checkBox->isHidden() && !ui->widget_4->isHidden();
}

void MyMessageBox::setWarnIconStyle(const QString &styleSheet)
{
    ui->label_warn->setStyleSheet(styleSheet);
}

void MyMessageBox::setOkButton(const QString &text, bool countdown, int seconds, int fixedWidth)
{
    m_okText = text;
    m_countdown = countdown;
    m_countdownSeconds = seconds;
    if (!countdown) {
        ui->btn_ok->setText(text);
    } else {
        if (!m_countdownTimer) {
            m_countdownTimer = new QTimer(this);
            connect(m_countdownTimer, &QTimer::timeout, this, &MyMessageBox::updateCountdown);
            m_countdownTimer->start(1000);
        }
        updateCountdown();
    }
    if (fixedWidth > 0)
        ui->btn_ok->setFixedWidth(fixedWidth);
}

void MyMessageBox::updateCountdown()
{
    ui->btn_ok->setText(QStringLiteral("%1(%2s)").arg(m_okText).arg(m_countdownSeconds));
    const int before = m_countdownSeconds--;
    if (before == 0) {
        if (m_countdownTimer) {
            m_countdownTimer->stop();
            m_countdownTimer->deleteLater();
            m_countdownTimer = nullptr;
        }
        reject();
    }
}

void MyMessageBox::setTitle(const QString &text)
{
    ui->label_title->setText(text);
    setWindowTitle(text);
}

void MyMessageBox::setTipText(const QString &text)
{
    m_tipText = text;
    ui->btn_tips->setToolTip(QStringLiteral("%1").arg(text));
    ui->btn_tips->show();
}
