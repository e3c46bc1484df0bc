#include "FolderUiTestSupport.h"

#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFileDialog>

ModalAnswer::Answer answerWith(bool ok, bool tick, const QString &folder)
{
    return [ok, tick, folder](QWidget *modal) {
        auto *dialog = qobject_cast<QDialog *>(modal);
        if (!dialog)
            return;
        if (auto *picker = qobject_cast<QFileDialog *>(modal)) {
            if (folder.isEmpty()) {
                static_cast<QDialog *>(picker)->reject();
                return;
            }
            picker->setDirectory(QFileInfo(folder).path());
            picker->selectFile(folder);
            static_cast<QDialog *>(picker)->accept();
            return;
        }
        if (!ModalAnswer::isMessageBox(modal)) {
            dialog->reject();
            return;
        }
        if (tick) {
            if (auto *box = modal->findChild<QCheckBox *>(QStringLiteral("checkBox")))
                box->setChecked(true);
        }
        if (ok)
            dialog->accept();
        else
            dialog->reject();
    };
}

QString makeLongFolder(const QString &base, int length)
{
    QString path = base;
    int part = 0;
    while (path.size() < length)
        path += QStringLiteral("/输出 目录 %1 abcdefghij").arg(++part);
    QDir().mkpath(path);
    return path;
}
