#pragma once

#include <QFileInfo>
#include <QList>
#include <QSet>
#include <QString>
#include <QWidget>

#include "ui_SelectWidget.h"

class QListWidgetItem;

// A frameless tool window listing every file below one folder whose name holds a text; reports the
// file double-clicked. Whoever shows it places it, fills it with filterItems and hides it.
class SelectWidget : public QWidget
{
    Q_OBJECT
public:
    explicit SelectWidget(QWidget *parent = nullptr);

    // Lists the files below folder whose names contain text (case-sensitive). The folder is read
    // only when it differs from the last one; the same folder filters the stored scan.
    void filterItems(const QString &folder, const QString &text);

signals:
    // The chosen file's full path and its text as listed.
    void sig_selectItemDoubleClicked(QString, QString);

private:
    struct Entry
    {
        QFileInfo info;
        QString prefix; // folder relative to the scanned root, empty directly in it
    };

    void scanFolder(const QString &path, const QString &prefix);
    void onItemDoubleClicked(QListWidgetItem *item);

    Ui_SelectWidget ui;
    QString currentFolder;
    QList<Entry> entries;
    // Folders already read in this scan, by canonical path, so that a link back into the tree
    // cannot make the scan loop.
    QSet<QString> scannedFolders;
};
