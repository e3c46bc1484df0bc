#pragma once

#include <QObject>
#include <QString>

class QComboBox;
class QPushButton;
class QWidget;

// The output-folder combo of the photo page and of the settings dialog: entry 0 the custom folder
// (its row hidden while none is known), 1 "原文件目录" (beside each source), 2 "自定义目录" (choose
// one now), with the button that opens the custom folder shown while it is the target.
class MzPhotoOutPathCombo : public QObject
{
public:
    // Item data role of the entries: "type_1", "type_2" and "type_3".
    static constexpr int PathTypeRole = Qt::UserRole + 1;

    MzPhotoOutPathCombo(QComboBox *combo, QPushButton *openButton, QWidget *dialogParent);

    // Replaces whatever entries the combo holds by the three.
    void fill();
    // From now on a change of the entry takes effect (and "自定义目录" opens the folder dialog).
    void connectCombo();
    // An empty folder means beside each source.
    void setFolder(const QString &folder);

    QString folder() const { return m_folder; }
    bool useSourceFolder() const { return m_useSourceFolder; }
    // The folder results go to: "" while they go beside each source.
    QString target() const { return m_useSourceFolder ? QString() : m_folder; }

    // The folder dialog of an output folder, starting at current or the Desktop; "" when cancelled.
    static QString askOutPath(QWidget *parent, const QString &current);

private:
    void onIndexChanged(int index);
    void chooseOutPath();
    void showFolderRow(bool shown);

    QComboBox *m_combo = nullptr;
    QPushButton *m_openButton = nullptr;
    QWidget *m_dialogParent = nullptr;
    QString m_folder;
    bool m_useSourceFolder = true;
};
