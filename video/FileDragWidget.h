#pragma once

#include <QList>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include "ui_FileDragWidget.h"

// A drop area for files or folders dragged from a file manager. The host picks what it accepts
// with setDropMode and takes the accepted local paths from sigAddDropFiles; the area itself adds,
// stores and paints nothing.
class FileDragWidget : public QWidget
{
    Q_OBJECT
public:
    // 0 photo files, 1 video files, 2 exactly one folder, any other value any number of folders.
    enum FileDragMode
    {
        PhotoFiles = 0,
        VideoFiles = 1,
        OneFolder = 2
    };

    explicit FileDragWidget(QWidget *parent = nullptr);

    void setDropMode(int newMode) { mode = newMode; }
    int dropMode() const { return mode; }

    static bool isPhotoFile(const QString &path);
    static bool isVideoFile(const QString &path);
    static bool isFolder(const QString &path);
    // The paths of urls that the mode accepts, in drag order; false when none is accepted or,
    // in mode 2, when more than one is.
    bool filterDropUrls(const QList<QUrl> &urls, QStringList &paths) const;

signals:
    void sigAddDropFiles(QStringList files);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    Ui::FileDragWidgetClass ui;
    int mode = PhotoFiles;
};
