#pragma once

#include <QPoint>
#include <QString>

#include "MzFramelessDialog.h"
#include "ui_MzPhotoSetWindow.h"

class MzPhotoOutPathCombo;

// "输出设置": the compression level, the output format and the output folder of photos. It only
// reports the three values with sigCompressPhotoConfig; the receiver closes it.
class MzPhotoSetWindow : public MzFramelessDialog
{
    Q_OBJECT
public:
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
    void confirm();

    QPoint dragPosition;
    Ui_MzPhotoSetWindowClass ui;
    int simplemode = 1;
    QString outsuffix = QStringLiteral("jpg");
    MzPhotoOutPathCombo *pathCombo = nullptr;
};
