/*
 * Lays out in code the look that the upgrade windows share. build() nests a background, a title
 * strip and a body layout in the dialog and returns the body; the caller then passes that layout
 * to addLine() for each line of text. The dialog ends up owning the widgets through Qt's parent
 * chain, so callers free nothing.
 */
#include "MzUpgradeWindowFrame.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

QVBoxLayout *MzUpgradeWindowFrame::build(QDialog *dialog, const QString &title)
{
    dialog->setWindowFlags(Qt::FramelessWindowHint | Qt::Dialog);
    // Without this the dialog's own square corners would show behind the 4px rounded ones of
    // widgetBg.
    dialog->setAttribute(Qt::WA_TranslucentBackground);
    dialog->setWindowTitle(title);
    dialog->setFixedSize(420, 240);

    auto *outer = new QVBoxLayout(dialog);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *background = new QWidget(dialog);
    background->setObjectName(QStringLiteral("widgetBg"));
    background->setStyleSheet(
        QStringLiteral("#widgetBg{background-color:#ffffff;border:1px solid #3b86e3;border-radius:4px;}"));
    outer->addWidget(background);

    auto *frame = new QVBoxLayout(background);
    frame->setContentsMargins(0, 0, 0, 20);
    frame->setSpacing(0);

    auto *titleBar = new QWidget(background);
    titleBar->setObjectName(QStringLiteral("widget_Title"));
    titleBar->setFixedHeight(44);
    titleBar->setStyleSheet(QStringLiteral(
        "#widget_Title{background-color:#3b86e3;border-top-left-radius:4px;border-top-right-radius:4px;}"));
    auto *titleLayout = new QHBoxLayout(titleBar);
    titleLayout->setContentsMargins(25, 0, 18, 0);
    auto *titleLabel = new QLabel(title, titleBar);
    titleLabel->setObjectName(QStringLiteral("labFunc"));
    titleLabel->setStyleSheet(QStringLiteral("font-family:\"MiSans Normal\";font-size:18px;color:#ffffff;"));
    auto *close = new QPushButton(titleBar);
    close->setObjectName(QStringLiteral("pBtn_Close"));
    close->setFixedSize(14, 14);
    close->setFocusPolicy(Qt::NoFocus);
    close->setStyleSheet(
        QStringLiteral("QPushButton{border:none;border-image:url(:/Home page/Resources/Home Page/关闭 1.png);}"
                       "QPushButton:hover{border-image:url(:/Home page/Resources/Home Page/关闭-hover.png);}"));
    // reject() is virtual, so a dialog that overrides it can refuse to close from this button.
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    titleLayout->addWidget(titleLabel);
    titleLayout->addStretch();
    titleLayout->addWidget(close);
    frame->addWidget(titleBar);

    auto *body = new QVBoxLayout();
    // Of the height of 240, the strip takes 44, this top margin 20 and the frame's bottom margin
    // 20, which leaves 156 for the lines.
    body->setContentsMargins(30, 20, 30, 0);
    body->setSpacing(12);
    frame->addLayout(body);
    frame->addStretch();
    return body;
}

// The label starts without a parent; addWidget() gives it to the widget holding the layout, so
// body should already sit in a window, as build()'s does.
QLabel *MzUpgradeWindowFrame::addLine(QVBoxLayout *body, const char *objectName, const QString &text, int pixelSize)
{
    auto *label = new QLabel(text);
    label->setObjectName(QString::fromLatin1(objectName));
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(
        QStringLiteral("font-family:\"MiSans Normal\";font-size:%1px;color:rgba(1,1,1,0.8);").arg(pixelSize));
    body->addWidget(label);
    return label;
}
