#include "ModalAnswer.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>

#include "MyMessageBox.h"

ModalAnswer::ModalAnswer(Answer answer) : m_answer(std::move(answer))
{
    m_timer.setInterval(5);
    connect(&m_timer, &QTimer::timeout, this, &ModalAnswer::poll);
    m_timer.start();
}

bool ModalAnswer::isMessageBox(QWidget *modal)
{
    return qobject_cast<MyMessageBox *>(modal) != nullptr;
}

QString ModalAnswer::messageText(QWidget *modal)
{
    const auto *label = modal ? modal->findChild<QLabel *>(QStringLiteral("label_msg")) : nullptr;
    return label ? label->text() : QString();
}

void ModalAnswer::poll()
{
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible())
        return;
    if (isMessageBox(modal))
        messages << messageText(modal);
    if (m_answer) {
        m_answer(modal);
    } else if (auto *dialog = qobject_cast<QDialog *>(modal)) {
        if (isMessageBox(modal))
            dialog->accept();
        else
            dialog->reject();
    }
}
