/*
 * Polls from a timer, which keeps firing inside the nested event loop of an exec(), and answers
 * the modal window found there. A message box's text is recorded before the answer can close it.
 */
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
    // An answer that does not close its window gives up after a while, so that a test fails rather
    // than hangs.
    m_tries = modal == m_last ? m_tries + 1 : 0;
    m_last = modal;
    // The count is 0 on the first sight of a window, so its text is recorded once, and at 5 ms a
    // tick it passes 200 after about a second.
    if (m_tries > 200) {
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
        return;
    }
    if (isMessageBox(modal) && m_tries == 0)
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
