#include "MzDialog.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "MzBarButton.h"
#include "WindowMove.h"

namespace {

constexpr int kTitleBarHeight = 44;

QString buttonRules(const QString &objectName, const QString &image)
{
    const QString plain = QStringLiteral(":/PhotoPage/Resources/PhotoPage/%1.png").arg(image);
    const QString hover = QStringLiteral(":/PhotoPage/Resources/PhotoPage/%1_hover.png").arg(image);
    return QStringLiteral("QWidget#MzDialog QPushButton#%1{ min-width:20px; max-width:20px; min-height:20px; "
                          "max-height:20px; background:transparent; border-image: url(%2); }"
                          "QWidget#MzDialog QPushButton#%1:hover{ border-image: url(%3); }"
                          "QWidget#MzDialog QPushButton#%1:pressed{ border-image: url(%3); }")
        .arg(objectName, plain, hover);
}

} // namespace

MzDialog::MzDialog(QWidget *parent) : MzFramelessDialog(parent)
{
    setObjectName(QStringLiteral("MzDialog"));
    setWindowFlags(Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setModal(true);
    initTitleBar();
    setWindowTitle(m_titleLabel->text());

    QString sheet = QStringLiteral("QWidget#MzDialog{ background-color:rgb(255, 255, 255);}");
    sheet += QStringLiteral("QWidget#MzDialog ") + titleBarRule();
    sheet += QStringLiteral("QWidget#MzDialog QLabel#TitlebarLabel{ font-size:14px; color:#ffffff; "
                            "font-family:\"MiSans Normal\"; font-weight:normal; }");
    sheet += buttonRules(QStringLiteral("TitlebarMinBtn"), QStringLiteral("dlg_min"));
    sheet += buttonRules(QStringLiteral("TitlebarMaxBtn"), QStringLiteral("dlg_max"));
    sheet += buttonRules(QStringLiteral("TitlebarRestoreBtn"), QStringLiteral("dlg_restore"));
    sheet += buttonRules(QStringLiteral("TitlebarCloseBtn"), QStringLiteral("dlg_close"));
    setStyleSheet(sheet);

    initConnect();
}

QString MzDialog::titleBarRule() const
{
    return QStringLiteral("QWidget#TitlebarWidget{ min-height:44px; max-height:44px; background:#3b86e3; padding:0px; "
                          "margin:0px; border-top-left-radius:%1px; border-top-right-radius:%2px; }")
        .arg(m_radius)
        .arg(m_radius);
}

void MzDialog::initTitleBar()
{
    m_titleLabel = new QLabel(QStringLiteral("窗口标题"), this);
    m_titleLabel->setObjectName(QStringLiteral("TitlebarLabel"));
    m_titleLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    m_minBtn = MzBarButton::create(QStringLiteral("TitlebarMinBtn"), QStringLiteral("最小化"), this);
    m_maxBtn = MzBarButton::create(QStringLiteral("TitlebarMaxBtn"), QStringLiteral("最大化"), this);
    m_restoreBtn = MzBarButton::create(QStringLiteral("TitlebarRestoreBtn"), QStringLiteral("还原"), this);
    m_restoreBtn->hide();
    m_closeBtn = MzBarButton::create(QStringLiteral("TitlebarCloseBtn"), QStringLiteral("关闭"), this);

    m_titleBar = new QWidget(this);
    m_titleBar->setObjectName(QStringLiteral("TitlebarWidget"));
    auto *titleLayout = new QHBoxLayout(m_titleBar);
    titleLayout->setContentsMargins(25, 0, 15, 0);
    titleLayout->setSpacing(10);
    titleLayout->addWidget(m_titleLabel);
    titleLayout->addStretch();
    titleLayout->addWidget(m_minBtn);
    titleLayout->addWidget(m_maxBtn);
    titleLayout->addWidget(m_restoreBtn);
    titleLayout->addWidget(m_closeBtn);

    m_contentWidget = new QWidget(this);

    m_mainLayout = new QVBoxLayout(this);
    m_mainLayout->setContentsMargins(0, 0, 0, 0);
    m_mainLayout->setSpacing(0);
    m_mainLayout->addWidget(m_titleBar, 0);
    m_mainLayout->addWidget(m_contentWidget, 1);
}

void MzDialog::initConnect()
{
    connect(m_minBtn, &QPushButton::clicked, this, &MzDialog::OnMin);
    connect(m_maxBtn, &QPushButton::clicked, this, &MzDialog::OnMax);
    connect(m_restoreBtn, &QPushButton::clicked, this, &MzDialog::OnRestore);
    connect(m_closeBtn, &QPushButton::clicked, this, &MzDialog::OnClose);
}

void MzDialog::setTitle(const QString &text)
{
    m_titleLabel->setText(text);
    setWindowTitle(text);
}

void MzDialog::setContentWidget(QWidget *widget)
{
    if (!widget || widget == m_contentWidget)
        return;
    const int index = m_mainLayout->indexOf(m_contentWidget);
    m_mainLayout->removeWidget(m_contentWidget);
    delete m_contentWidget;
    m_contentWidget = widget;
    m_mainLayout->insertWidget(index, m_contentWidget, 1);
}

void MzDialog::showMaximizeButton(bool show)
{
    m_maxBtn->setVisible(show);
    m_restoreBtn->setVisible(!show);
}

void MzDialog::setMaximized(bool maximized)
{
    showMaximizeButton(!maximized);
    if (maximized)
        showMaximized();
    else
        showNormal();
}

void MzDialog::setContentFullScreen(bool fullScreen)
{
    if (fullScreen) {
        m_titleBar->hide();
        m_contentWidget->setWindowFlags(Qt::Dialog);
        m_contentWidget->showFullScreen();
    } else {
        m_titleBar->show();
        m_contentWidget->setWindowFlags(Qt::SubWindow);
        m_contentWidget->showNormal();
    }
}

void MzDialog::setRadius(int radius)
{
    m_radius = radius;
    m_titleBar->setStyleSheet(titleBarRule());
    m_titleBar->style()->unpolish(m_titleBar);
    m_titleBar->style()->polish(m_titleBar);
}

void MzDialog::OnMin()
{
    showMinimized();
}

void MzDialog::OnMax()
{
    setMaximized(true);
    emit MaxBtnClicked();
}

void MzDialog::OnRestore()
{
    setMaximized(false);
    emit RestoreBtnClicked();
}

void MzDialog::OnClose()
{
    close();
}

void MzDialog::mousePressEvent(QMouseEvent *event)
{
    const QRect titleArea(0, 0, m_titleBar->width(), kTitleBarHeight);
    if (event->buttons() == Qt::LeftButton && titleArea.contains(event->pos())) {
        if (isMaximized() && platform::WindowMove::startSystemMove(windowHandle())) {
            // The window system takes the window out of the maximised state as it moves it.
            showMaximizeButton(true);
            event->ignore();
            return;
        }
        m_dragging = true;
        m_dragStart = event->pos();
        grabMouse();
    }
    QWidget::mousePressEvent(event);
}

void MzDialog::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragging) {
        const QPoint offset = event->pos() - m_dragStart;
        if (offset.manhattanLength() > 2)
            move(pos() + offset);
    }
    QWidget::mouseMoveEvent(event);
}

void MzDialog::mouseReleaseEvent(QMouseEvent *event)
{
    m_dragging = false;
    releaseMouse();
    QWidget::mouseReleaseEvent(event);
}

void MzDialog::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        if (m_contentWidget->isFullScreen())
            setContentFullScreen(false);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->ignore();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void MzDialog::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::white);
    painter.setPen(QPen(QColor(59, 134, 227, 255), 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    if (m_radius <= 0)
        painter.drawRect(rect());
    else
        painter.drawRoundedRect(rect(), m_radius, m_radius, Qt::AbsoluteSize);
}
