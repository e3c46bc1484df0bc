/*
 * Turns files or folders dropped on the widget into one signal carrying their local paths. The
 * same filter runs at both steps of a drag: on entry its result accepts or refuses the drag, and
 * on the drop the paths it gathered are sent out. Photos and videos are told apart by suffix
 * alone, folders by asking the file system. The mode is read anew at each step.
 */
#include "FileDragWidget.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>

namespace {

bool hasSuffixIn(const QString &path, const QStringList &suffixes)
{
    // The suffix is what follows the last dot, in lower case, so "A.JPG" matches "jpg"; the lists
    // must therefore hold lower-case entries without a dot.
    return suffixes.contains(QFileInfo(path).suffix().toLower());
}

} // namespace

FileDragWidget::FileDragWidget(QWidget *parent) : QWidget(parent)
{
    ui.setupUi(this);
    mode = PhotoFiles;
    setAcceptDrops(true);
}

bool FileDragWidget::isPhotoFile(const QString &path)
{
    static const QStringList suffixes = {QStringLiteral("jpg"),   QStringLiteral("jpeg"), QStringLiteral("bmp"),
                                         QStringLiteral("png"),   QStringLiteral("webp"), QStringLiteral("tiff"),
                                         QStringLiteral("bitmap")};
    return hasSuffixIn(path, suffixes);
}

bool FileDragWidget::isVideoFile(const QString &path)
{
    static const QStringList suffixes = {QStringLiteral("avi"), QStringLiteral("mp4"),  QStringLiteral("mkv"),
                                         QStringLiteral("wmv"), QStringLiteral("mpeg"), QStringLiteral("ts"),
                                         QStringLiteral("mov"), QStringLiteral("flv")};
    return hasSuffixIn(path, suffixes);
}

bool FileDragWidget::isFolder(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

bool FileDragWidget::filterDropUrls(const QList<QUrl> &urls, QStringList &paths) const
{
    paths.clear();
    for (const QUrl &url : urls) {
        const QString path = url.toLocalFile();
        // A URL that is no local file, such as a web link, gives an empty path.
        if (path.isEmpty())
            continue;
        bool accepted;
        if (mode == PhotoFiles)
            accepted = isPhotoFile(path);
        else if (mode == VideoFiles)
            accepted = isVideoFile(path);
        else
            accepted = isFolder(path);
        if (accepted)
            paths.append(path);
    }
    if (paths.isEmpty())
        return false;
    // Two folders are refused in mode 2 but pass in mode 3.
    return !(mode == OneFolder && paths.size() > 1);
}

void FileDragWidget::dragEnterEvent(QDragEnterEvent *event)
{
    if (!event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    QStringList paths;
    // One acceptable item is enough for photos or videos; the filter leaves the others out.
    if (filterDropUrls(event->mimeData()->urls(), paths))
        event->acceptProposedAction();
    else
        event->ignore();
}

void FileDragWidget::dropEvent(QDropEvent *event)
{
    QStringList paths;
    filterDropUrls(event->mimeData()->urls(), paths);
    if (!paths.isEmpty())
        emit sigAddDropFiles(paths);
}
