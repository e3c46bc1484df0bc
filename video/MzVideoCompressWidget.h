#pragma once

#include <QList>
#include <QWidget>

#include "MzVideoFileInfo.h"

// The video page. For now it brings up the video engine (and with it the device services) and
// holds the list of files added but not yet started; the list, its rows and the compression
// dialog come later.
class MzVideoCompressWidget : public QWidget
{
    Q_OBJECT
public:
    explicit MzVideoCompressWidget(QWidget *parent = nullptr);

    // Removes the rows of the files still waiting (added, never started) from the task store.
    void deleteWaitingFileInfos();

signals:
    void sig_textMsg(QString msg);
    void sig_toastMsg(QString msg, int dur);

private:
    // Files added to the page and not yet started.
    QList<MzVideoFileInfo> waitingFiles;
};
