/*
 * Tests a delayed callback that merges repeated triggers, and a list delegate that sizes its
 * editor. The delay tests run on real time: QTest waits keep the event loop turning so that timers
 * can fire, with generous upper limits for slow machines.
 */
#include <QIcon>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QTest>

#include <gtest/gtest.h>

#include "MzDelayedRefresh.h"
#include "MzListWidgetDelegate.h"

TEST(MzDelayedRefresh, ThreeTriggersGiveOneCallback)
{
    MzDelayedRefresh refresh;
    int calls = 0;
    refresh.setCallback([&calls] { ++calls; });
    refresh.setDelay(1000);
    // The triggers fall at about 0, 300 and 600 ms, all within the first one's 1000 ms, so no
    // callback is due yet.
    for (int i = 0; i < 3; ++i) {
        if (i > 0)
            QTest::qWait(300);
        refresh.trigger();
    }
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(QTest::qWaitFor([&calls] { return calls == 1; }, 5000));
    QTest::qWait(300);
    EXPECT_EQ(calls, 1);
}

TEST(MzDelayedRefresh, NewDelayAppliesFromTheNextTrigger)
{
    MzDelayedRefresh refresh;
    int calls = 0;
    refresh.setCallback([&calls] { ++calls; });
    refresh.setDelay(100);
    refresh.trigger();
    // The 100 ms wait already running must keep its length: with 60000 ms the callback would miss
    // the 5 second limit.
    refresh.setDelay(60000);
    EXPECT_TRUE(QTest::qWaitFor([&calls] { return calls == 1; }, 5000));
    refresh.trigger();
    QTest::qWait(500);
    EXPECT_EQ(calls, 1);
}

TEST(MzDelayedRefresh, FiringWithoutCallbackAndDestroyingWhileWaitingDoNothing)
{
    int calls = 0;
    {
        MzDelayedRefresh refresh;
        refresh.setDelay(10);
        refresh.trigger();
        QTest::qWait(100);
        // The 10 ms delay ran out with no callback set; setting one afterwards must not replay
        // that trigger.
        refresh.setCallback([&calls] { ++calls; });
        QTest::qWait(50);
        EXPECT_EQ(calls, 0);
        refresh.setDelay(50);
        // The scope ends with 50 ms still pending, and the counter outlives the object so that a
        // late call would show.
        refresh.trigger();
    }
    QTest::qWait(150);
    EXPECT_EQ(calls, 0);
}

// Unlike the standard delegate, which leaves the decoration free, the editor covers the whole item.
TEST(MzListWidgetDelegate, EditorCoversTheItemRectangle)
{
    QListWidget list;
    list.resize(300, 200);
    list.setIconSize(QSize(24, 24));
    list.setItemDelegate(new MzListWidgetDelegate(&list));
    QPixmap icon(24, 24);
    icon.fill(Qt::blue);
    auto *item = new QListWidgetItem(QIcon(icon), QStringLiteral("文件夹"), &list);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    list.show();
    list.openPersistentEditor(item);
    auto *editor = list.viewport()->findChild<QLineEdit *>();
    ASSERT_NE(editor, nullptr);
    // Both rectangles are in viewport coordinates, since the editor is a child of the viewport.
    EXPECT_EQ(editor->geometry(), list.visualItemRect(item));

    MzListWidgetDelegate delegate;
    QWidget plain;
    QStyleOptionViewItem option;
    option.rect = QRect(3, 4, 50, 20);
    delegate.updateEditorGeometry(&plain, option, QModelIndex());
    EXPECT_EQ(plain.geometry(), option.rect);
}
