#include "MzPhotoOutPathCombo.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QListView>
#include <QPushButton>

#include "AppPaths.h"

MzPhotoOutPathCombo::MzPhotoOutPathCombo(QComboBox *combo, QPushButton *openButton, QWidget *dialogParent)
    : QObject(combo), m_combo(combo), m_openButton(openButton), m_dialogParent(dialogParent)
{
}

void MzPhotoOutPathCombo::fill()
{
    m_combo->setMaxCount(3);
    m_combo->clear();
    const QString texts[] = {QString(), QStringLiteral("原文件目录"), QStringLiteral("自定义目录")};
    const QString types[] = {QStringLiteral("type_1"), QStringLiteral("type_2"), QStringLiteral("type_3")};
    for (int i = 0; i < 3; ++i) {
        m_combo->addItem(texts[i]);
        m_combo->setItemData(i, types[i], PathTypeRole);
    }
}

void MzPhotoOutPathCombo::connectCombo()
{
    connect(m_combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &MzPhotoOutPathCombo::onIndexChanged);
}

void MzPhotoOutPathCombo::showFolderRow(bool shown)
{
    m_combo->setItemText(0, m_folder);
    if (auto *view = qobject_cast<QListView *>(m_combo->view()))
        view->setRowHidden(0, !shown);
}

void MzPhotoOutPathCombo::setFolder(const QString &folder)
{
    m_useSourceFolder = folder.isEmpty();
    m_folder = folder;
    showFolderRow(!folder.isEmpty());
    m_openButton->setVisible(!m_useSourceFolder);
    m_combo->setCurrentIndex(m_useSourceFolder ? 1 : 0);
}

void MzPhotoOutPathCombo::onIndexChanged(int index)
{
    const QString type = m_combo->itemData(index, PathTypeRole).toString();
    if (type == QLatin1String("type_1")) {
        m_useSourceFolder = false;
        m_openButton->show();
    } else if (type == QLatin1String("type_2")) {
        m_useSourceFolder = true;
        m_openButton->hide();
    } else if (type == QLatin1String("type_3")) {
        m_openButton->hide();
        chooseOutPath();
    }
}

void MzPhotoOutPathCombo::chooseOutPath()
{
    const QString chosen = askOutPath(m_dialogParent, m_folder);
    if (chosen.isEmpty()) {
        // The previous choice comes back.
        m_combo->setCurrentIndex(m_useSourceFolder ? 1 : 0);
        return;
    }
    m_folder = chosen;
    showFolderRow(true);
    m_combo->setCurrentIndex(0);
    m_useSourceFolder = false;
}

QString MzPhotoOutPathCombo::askOutPath(QWidget *parent, const QString &current)
{
    const QString start = current.isEmpty() ? platform::desktopDir() : current;
    return QFileDialog::getExistingDirectory(parent, QCoreApplication::translate("MzPhotoOutPathCombo", "OutPath"),
                                             start, QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
}
