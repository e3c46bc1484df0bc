/*
 * Fills an empty page with one white panel that holds a picture and a text. The widgets and
 * layouts are parented under the page, so they are destroyed with it and the caller keeps nothing.
 */
#include "MzEmptyState.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

// The page must come without a layout: Qt refuses to install a second one on the same widget.
void MzEmptyState::fill(QWidget *page, const QString &picture, const QString &text)
{
    // A panel of its own: the page's style sheet belongs to the form that holds the page.
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *panel = new QWidget(page);
    panel->setObjectName(QStringLiteral("widget_EmptyPanel"));
    panel->setAttribute(Qt::WA_StyledBackground);
    panel->setStyleSheet(QStringLiteral("QWidget#widget_EmptyPanel{background-color:#ffffff; border-radius:20px;}"
                                        "QLabel{font-family:\"MiSans Normal\"; font-size:16px;"
                                        " color:rgba(0,0,0,0.6); background:transparent;}"));
    outer->addWidget(panel);

    auto *layout = new QVBoxLayout(panel);
    auto *image = new QLabel(panel);
    image->setObjectName(QStringLiteral("lab_EmptyPicture"));
    image->setPixmap(QPixmap(picture));
    image->setAlignment(Qt::AlignCenter);
    auto *label = new QLabel(text, panel);
    label->setObjectName(QStringLiteral("lab_EmptyText"));
    label->setAlignment(Qt::AlignCenter);
    // Equal stretches above and below share the spare height, which keeps the picture and text
    // centred vertically.
    layout->addStretch();
    layout->addWidget(image);
    layout->addWidget(label);
    layout->addStretch();
}
