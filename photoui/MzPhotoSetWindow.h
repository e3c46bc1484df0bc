#pragma once

#include <QDialog>
#include <QPoint>
#include <QString>

#include "ui_MzPhotoSetWindow.h"

// "输出设置": the compression level, the output format and the output folder of photos. It only
// reports the three values with sigCompressPhotoConfig; the receiver closes it.
class MzPhotoSetWindow : public QDialog
{
    Q_OBJECT
public:
    // Item data role of the folder combo's entries: "type_1" the custom folder, "type_2" beside each
    // source, "type_3" choose a folder now.
    static constexpr int PathTypeRole = Qt::UserRole + 1;

    explicit MzPhotoSetWindow(QWidget *parent = nullptr);

    // An empty outpath means beside each source, an empty outsuffix keeps each source's format.
    void setConfig(const QString &outpath, const QString &outsuffix, int simplemode);
    void setMode(int level);

signals:
    void sigCompressPhotoConfig(QString outpath, QString outsuffix, int simplemode);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void init();
    void initConnect();
    void onPathTypeChanged(int index);
    void chooseOutPath();
    void confirm();

    QPoint dragPosition;
    Ui_MzPhotoSetWindowClass ui;
    int simplemode = 1;
    QString outsuffix = QStringLiteral("jpg");
    QString outpath;
    bool useSourceFolder = true;
};
