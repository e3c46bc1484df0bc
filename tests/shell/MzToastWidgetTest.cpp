/*
 * Tests toasts that place themselves in numbered slots down a given area, and that size themselves
 * from their text. The fixture creates each toast, and slotPos() recomputes the expected position
 * from the toast's own size, so the checks don't depend on the installed fonts. Slots are taken in
 * showToast() and freed on closing, which makes the order of opening and closing matter in each
 * test.
 */
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "MzToastWidget.h"

namespace {

// The origin is not zero, so a position that leaves out the area's offset is noticed.
const QRect kArea(200, 100, 800, 600);

QSize textSize(const QString &text)
{
    // Has to match the toast's own font and its wrap width of 1000, or the expected sizes drift
    // from the real ones.
    QFont font(QStringLiteral("MiSans Normal"));
    font.setPixelSize(12);
    return QFontMetrics(font).boundingRect(QRect(0, 0, 1000, 0), Qt::TextWordWrap, text).size();
}

// The slot table is shared by the whole program: every test leaves it empty again.
struct ToastFixture : ::testing::Test
{
    void SetUp() override
    {
        parent.setGeometry(kArea);
        parent.show();
    }
    void TearDown() override
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<MzToastWidget *>(widget))
                widget->close();
        }
        // Deferred deletes wait for an event loop and none runs here, so they are flushed by hand
        // while the parent still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    MzToastWidget *toast(const QString &text, int seconds = 0)
    {
        auto *t = new MzToastWidget(&parent);
        t->showToast(text, kArea, seconds);
        t->show();
        return t;
    }

    static QPoint slotPos(const QWidget *t, int slot)
    {
        // For a toast of 200 by 40 in slot 1, x is 200 + 300 = 500 and y is 100 + 20 + 50 = 170.
        // The step uses this toast's height, not the heights of those above it.
        return QPoint(kArea.x() + (kArea.width() - t->width()) / 2, kArea.y() + 20 + slot * (t->height() + 10));
    }

    static void clickClose(MzToastWidget *t) { t->findChild<QPushButton *>(QStringLiteral("btn_close"))->click(); }

    QWidget parent;
};

} // namespace

TEST_F(ToastFixture, ToastsStackAndAFreedSlotIsTakenAgain)
{
    MzToastWidget *first = toast(QStringLiteral("设备已连接"));
    MzToastWidget *second = toast(QStringLiteral("[clip.mp4]\n压缩失败"));
    EXPECT_EQ(first->pos(), slotPos(first, 0));
    EXPECT_EQ(second->pos(), slotPos(second, 1));

    clickClose(first);
    MzToastWidget *third = toast(QStringLiteral("第三条消息"));
    EXPECT_EQ(third->pos(), slotPos(third, 0));
    EXPECT_EQ(second->pos(), slotPos(second, 1));
}

TEST_F(ToastFixture, TheEleventhToastLiesOverTheFirstAndFreesNoSlot)
{
    QList<MzToastWidget *> open;
    for (int i = 0; i < 10; ++i)
        open << toast(QStringLiteral("消息%1").arg(i));
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(open[i]->pos(), slotPos(open[i], i)) << i;

    MzToastWidget *eleventh = toast(QStringLiteral("消息10"));
    // All ten slots are taken, so the extra toast falls back to the first position without owning
    // it.
    EXPECT_EQ(eleventh->pos(), slotPos(eleventh, 0));
    clickClose(eleventh);

    // Slot 0 still belongs to the first toast: a freed slot further down is the next one taken.
    clickClose(open[5]);
    MzToastWidget *next = toast(QStringLiteral("消息11"));
    EXPECT_EQ(next->pos(), slotPos(next, 5));
}

TEST_F(ToastFixture, ATimedToastClosesAndAnUntimedOneStays)
{
    QPointer<MzToastWidget> stays = toast(QStringLiteral("一直显示"), 0);
    QPointer<MzToastWidget> timed = toast(QStringLiteral("一秒后关闭"), 1);
    // The pointer turns null on destruction, so this waits for the toast to be deleted, not merely
    // hidden.
    ASSERT_TRUE(QTest::qWaitFor([&timed] { return timed.isNull(); }, 5000));
    ASSERT_FALSE(stays.isNull());
    EXPECT_TRUE(stays->isVisible());

    // The timed toast's slot is free again; the untimed one keeps slot 0.
    MzToastWidget *next = toast(QStringLiteral("下一条"));
    EXPECT_EQ(next->pos(), slotPos(next, 1));
}

TEST_F(ToastFixture, SizeFollowsTheTextAndLongTextWraps)
{
    const QString shortText = QStringLiteral("任务已添加");
    MzToastWidget *small = toast(shortText);
    // The fixed margins around the text are 80 pixels across and 30 down.
    EXPECT_EQ(small->size(), textSize(shortText) + QSize(80, 30));

    // Twelve characters repeated ten times at about 12 pixels each come to some 1440, beyond the
    // 1000 at which text wraps.
    const QString longText = QStringLiteral("这是一条很长的提示消息，").repeated(10);
    ASSERT_GT(textSize(longText).height(), textSize(shortText).height());
    MzToastWidget *large = toast(longText);
    EXPECT_EQ(large->size(), textSize(longText) + QSize(80, 30));
    // 1080 is the wrap width of 1000 plus the 80 pixels of margin.
    EXPECT_LE(large->width(), 1080);
    EXPECT_TRUE(large->findChild<QLabel *>(QStringLiteral("label_msg"))->wordWrap());
}

TEST_F(ToastFixture, WithoutParentOnlyTheAreaWidthCounts)
{
    auto *lone = new MzToastWidget;
    lone->showToast(QStringLiteral("没有父窗口"), kArea, 0);
    lone->show();
    // The area's origin (200, 100) is left out: a toast 200 wide would sit at (300, 20).
    EXPECT_EQ(lone->pos(), QPoint((kArea.width() - lone->width()) / 2, 20));
}
