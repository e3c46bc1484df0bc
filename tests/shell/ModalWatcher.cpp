/*
 * Polls for an active modal widget from a timer, which keeps firing inside the nested event loop
 * of exec(), so a test blocked in that call gets its dialog answered.
 */
#include "ModalWatcher.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include "MyMessageBox.h"

ModalWatcher::ModalWatcher(Inspector inspector) : inspect(std::move(inspector))
{
    connect(&timer, &QTimer::timeout, this, &ModalWatcher::poll);
    timer.start(10);
}

void ModalWatcher::poll()
{
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible())
        return;
    if (auto *box = qobject_cast<MyMessageBox *>(modal)) {
        messages << box->findChild<QLabel *>(QStringLiteral("label_msg"))->text();
        iconStyles << box->findChild<QLabel *>(QStringLiteral("label_warn"))->styleSheet();
        // The click can end the box's exec(), so text and style are read first.
        box->findChild<QPushButton *>(QStringLiteral("btn_ok"))->click();
        return;
    }
    dialogs << QString::fromLatin1(modal->metaObject()->className());
    if (inspect)
        inspect(modal);
    // reject() ends exec() with Rejected; other modal widgets can just be closed.
    if (auto *dialog = qobject_cast<QDialog *>(modal))
        dialog->reject();
    else
        modal->close();
}
