/*
 * Checks the file picker against a small real folder tree. SetUp creates empty files below root,
 * filterItems reads that folder and narrows the list by a text, and listed() returns the shown
 * rows in order. The tree holds both b.mp4 and B.MP4, so the file system has to tell upper and
 * lower case apart.
 */
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <unistd.h>

#include "SelectWidget.h"
#include "TempWorkDir.h"

namespace {

class SelectWidgetTest : public TempDirTest
{
protected:
    void SetUp() override
    {
        root = work.filePath(QStringLiteral("v"));
        // The hidden file and the folders "screen" and "convertMp4" must stay out of the list.
        // "Screen" with a capital and "mp4box" are ordinary folders and must appear.
        for (const char *name : {"b.mp4", "a.mp4", "B.MP4", ".hidden.mp4", "s/x.mp4", "s/t/y.mp4", "screen/z.mp4",
                                 "convertMp4/c.mp4", "Screen/k.mp4", "mp4box/readme.txt"})
            touch(name);
    }
    void touch(const QString &relative)
    {
        const QString path = root + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
    }
    QStringList listed()
    {
        QStringList texts;
        auto *list = picker.findChild<QListWidget *>(QStringLiteral("listWidget"));
        for (int i = 0; i < list->count(); ++i)
            texts << list->item(i)->text();
        return texts;
    }

    QString root;
    SelectWidget picker;
};

} // namespace

TEST_F(SelectWidgetTest, ListsSubFoldersFirstAndSkipsWorkFolders)
{
    picker.filterItems(root, QString());
    // Within a level, capitals sort before small letters, so "Screen" precedes "mp4box" and
    // "B.MP4" precedes "a.mp4".
    EXPECT_EQ(listed(),
              QStringList({"Screen/k.mp4", "mp4box/readme.txt", "s/t/y.mp4", "s/x.mp4", "B.MP4", "a.mp4", "b.mp4"}));
    EXPECT_TRUE(picker.windowFlags() & Qt::FramelessWindowHint);
    // Qt::Tool consists of several bits shared with other window types, so the masked value is
    // compared as a whole.
    EXPECT_EQ((picker.windowFlags() & Qt::Tool), Qt::Tool);
}

TEST_F(SelectWidgetTest, FiltersNamesCaseSensitivelyWithoutReadingAgain)
{
    picker.filterItems(root, QStringLiteral("mp4"));
    // The filter looks at the file name alone: "mp4box/readme.txt" drops out although its folder
    // matches.
    EXPECT_EQ(listed(), QStringList({"Screen/k.mp4", "s/t/y.mp4", "s/x.mp4", "a.mp4", "b.mp4"}));
    touch("new.mp4");
    picker.filterItems(root, QStringLiteral("mp4"));
    EXPECT_FALSE(listed().contains("new.mp4"));
    // The trailing slash makes the path differ from the remembered one, so the folder is read
    // again and the new file turns up.
    picker.filterItems(root + QLatin1Char('/'), QStringLiteral("new"));
    EXPECT_EQ(listed(), QStringList({"new.mp4"}));
}

TEST_F(SelectWidgetTest, DoubleClickReportsPathAndText)
{
    picker.filterItems(root, QStringLiteral("y"));
    QSignalSpy chosen(&picker, &SelectWidget::sig_selectItemDoubleClicked);
    auto *list = picker.findChild<QListWidget *>(QStringLiteral("listWidget"));
    ASSERT_EQ(list->count(), 1);
    emit list->itemDoubleClicked(list->item(0));
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).toString(), root + QStringLiteral("/s/t/y.mp4"));
    EXPECT_EQ(chosen.at(0).at(1).toString(), QStringLiteral("s/t/y.mp4"));
}

// A link back up the tree would make the scan endless; links to folders are not followed.
TEST_F(SelectWidgetTest, LinksToFoldersAreNotFollowed)
{
    ASSERT_EQ(::symlink(QFile::encodeName(root).constData(), QFile::encodeName(root + "/s/t/up").constData()), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(work.path()).constData(), QFile::encodeName(root + "/out").constData()), 0);
    picker.filterItems(root, QStringLiteral("x"));
    // Following "out" would also list the same files under paths such as "out/v/s/x.mp4".
    EXPECT_EQ(listed(), QStringList({"mp4box/readme.txt", "s/x.mp4"}));
}

TEST_F(SelectWidgetTest, MissingFolderGivesEmptyList)
{
    picker.filterItems(work.filePath(QStringLiteral("nowhere")), QString());
    EXPECT_TRUE(listed().isEmpty());
}
