#include "SelectWidget.h"

#include <QDir>
#include <QListWidgetItem>

SelectWidget::SelectWidget(QWidget *parent) : QWidget(parent)
{
    ui.setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint | Qt::Tool);
    connect(ui.listWidget, &QListWidget::itemDoubleClicked, this, &SelectWidget::onItemDoubleClicked);
}

void SelectWidget::filterItems(const QString &folder, const QString &text)
{
    if (folder != currentFolder) {
        entries.clear();
        scannedFolders.clear();
        scanFolder(folder, QString());
        scannedFolders.clear();
    }
    ui.listWidget->clear();
    for (const Entry &entry : qAsConst(entries)) {
        const QString name = entry.info.fileName();
        if (!name.contains(text))
            continue;
        ui.listWidget->addItem(entry.prefix.isEmpty() ? name : QStringLiteral("%1/%2").arg(entry.prefix, name));
    }
    currentFolder = folder;
}

void SelectWidget::scanFolder(const QString &path, const QString &prefix)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty() || scannedFolders.contains(canonical))
        return;
    scannedFolders.insert(canonical);

    const QFileInfoList list = QDir(path).entryInfoList(QDir::NoFilter, QDir::Name | QDir::DirsFirst);
    for (const QFileInfo &info : list) {
        const QString name = info.fileName();
        if (name == QLatin1String(".") || name == QLatin1String("..") || name == QLatin1String("screen") ||
            name == QLatin1String("convertMp4"))
            continue;
        if (info.isDir()) {
            // A link to a folder is not followed: its target is either inside the tree already or
            // outside the folder the operator chose.
            if (info.isSymLink())
                continue;
            scanFolder(info.absoluteFilePath(), prefix.isEmpty() ? name : QStringLiteral("%1/%2").arg(prefix, name));
        } else {
            entries.append({info, prefix});
        }
    }
}

void SelectWidget::onItemDoubleClicked(QListWidgetItem *item)
{
    const QString text = item->text();
    emit sig_selectItemDoubleClicked(currentFolder + QLatin1Char('/') + text, text);
}
