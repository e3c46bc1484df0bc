/*
 * Sends hand-made drag and drop events to a FileDragWidget and checks which drags each mode
 * accepts and which paths sigAddDropFiles then reports. The paths belong to real files and folders
 * in the test's scratch folder, so the widget can tell one from the other. A test sets the mode,
 * calls dragAndDrop and reads the signal through a spy.
 */
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "FileDragWidget.h"
#include "TempWorkDir.h"

namespace {

class FileDragWidgetTest : public TempDirTest
{
protected:
    QString file(const QString &name)
    {
        QFile f(work.filePath(name));
        f.open(QIODevice::WriteOnly);
        return f.fileName();
    }
    QString folder(const QString &name)
    {
        QDir(work.path()).mkpath(name);
        return work.filePath(name);
    }

    // Drags the urls over the target and, when it accepts, drops them; the drag's acceptance.
    bool dragAndDrop(const QList<QUrl> &urls, bool dropAnyway = false)
    {
        // The events keep only a pointer to this object. It can live on the stack because
        // sendEvent returns after the widget has handled the event.
        QMimeData data;
        if (!urls.isEmpty())
            data.setUrls(urls);
        else
            data.setText(QStringLiteral("plain text"));
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&target, &enter);
        const bool accepted = enter.isAccepted();
        // Qt itself offers a drop only to a widget that accepted the drag. sendEvent skips that
        // rule, so it is applied here.
        if (accepted || dropAnyway) {
            QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&target, &drop);
        }
        return accepted;
    }

    static QList<QUrl> urls(const QStringList &paths)
    {
        QList<QUrl> list;
        for (const QString &path : paths)
            list << QUrl::fromLocalFile(path);
        return list;
    }

    FileDragWidget target;
};

} // namespace

TEST_F(FileDragWidgetTest, StartsInPhotoModeWithDropsOn)
{
    EXPECT_EQ(target.dropMode(), 0);
    EXPECT_TRUE(target.acceptDrops());
    EXPECT_EQ(target.objectName(), QStringLiteral("FileDragWidgetClass"));
}

TEST_F(FileDragWidgetTest, DropModesAcceptTheirPaths)
{
    const QString video = file("a.mp4");
    const QString upperVideo = file("clip.MP4");
    const QString mpeg = file("clip.MPEG");
    const QString mpg = file("clip.MPG");
    const QString text = file("notes.txt");
    const QString photo = file("p.JPG");
    const QString pngFolder = folder("shots.png");
    const QString dirA = folder("a");
    const QString dirB = folder("b");

    struct Case
    {
        const char *name;
        int mode;
        QList<QUrl> urls;
        bool accepted;
        QStringList emitted;
    };
    // A mixed drag is accepted when something in it fits the mode, and just the fitting paths are
    // reported, in drag order. Mode 2 is stricter: files beside one folder are ignored, but a
    // second folder refuses the whole drag. The web link ending in .mp4 shows that a matching
    // suffix is not enough, as the address must be a local one.
    const std::vector<Case> cases = {
        {"text without urls", 1, {}, false, {}},
        {"two videos and a text file", 1, urls({video, text, upperVideo}), true, {video, upperVideo}},
        {"mpg is no video here", 1, urls({mpg}), false, {}},
        {"mpeg is", 1, urls({mpeg}), true, {mpeg}},
        {"a folder named like a photo", 0, urls({pngFolder, video}), true, {pngFolder}},
        {"photo suffix in capitals", 0, urls({photo}), true, {photo}},
        {"one folder and two files", 2, urls({video, dirA, text}), true, {dirA}},
        {"two folders in one-folder mode", 2, urls({dirA, dirB}), false, {}},
        {"any number of folders", 3, urls({dirA, video, dirB}), true, {dirA, dirB}},
        {"a web link", 1, {QUrl(QStringLiteral("https://example.com/a.mp4"))}, false, {}},
        {"a web link as a folder", 3, {QUrl(QStringLiteral("https://example.com/"))}, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        target.setDropMode(c.mode);
        // A new spy for each row starts counting at zero.
        QSignalSpy dropped(&target, &FileDragWidget::sigAddDropFiles);
        EXPECT_EQ(dragAndDrop(c.urls), c.accepted);
        if (c.emitted.isEmpty()) {
            EXPECT_EQ(dropped.count(), 0);
        } else {
            // One drop gives one signal with the whole list, not one per path. Stopping here on
            // another count keeps at(0) from reading an empty list.
            ASSERT_EQ(dropped.count(), 1);
            EXPECT_EQ(dropped.at(0).at(0).toStringList(), c.emitted);
        }
    }
}

TEST_F(FileDragWidgetTest, TheModeGovernsTheNextDrag)
{
    const QString video = file("a.mkv");
    QSignalSpy dropped(&target, &FileDragWidget::sigAddDropFiles);
    target.setDropMode(0);
    // The same path is refused now and accepted after the switch to mode 1, so the mode is looked
    // up at each drag.
    EXPECT_FALSE(dragAndDrop(urls({video})));
    target.setDropMode(1);
    EXPECT_TRUE(dragAndDrop(urls({video, video})));
    // The spy covers both drags, so a count of one also shows that the refused drag reported
    // nothing. A path dragged twice is reported twice.
    ASSERT_EQ(dropped.count(), 1);
    EXPECT_EQ(dropped.at(0).at(0).toStringList(), QStringList({video, video}));
}
