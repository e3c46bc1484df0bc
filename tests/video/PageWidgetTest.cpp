/*
 * Drives the paging bar the way an operator would, through child widgets found by object name, and
 * checks the labels it shows and the currentPageChanged signals it emits. Each test builds its own
 * bar and never shows it, so events are sent straight to the widgets and hidden state is read from
 * isHidden().
 */
#include <QLabel>
#include <QLineEdit>
#include <QComboBox>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "PageWidget.h"

namespace {

// What the bar shows: the numbers of the visible page labels, with ".." for a visible separator,
// and the current page in brackets.
QString shownPages(PageWidget &bar)
{
    QStringList parts;
    auto *left = bar.findChild<QLabel *>(QStringLiteral("leftSeparateLabel"));
    auto *right = bar.findChild<QLabel *>(QStringLiteral("rightSeparateLabel"));
    const char *blocks[] = {"leftPagesWidget", "centerPagesWidget", "rightPagesWidget"};
    // The left separator belongs after the first block and the right one after the second. For
    // page 5 of 10 the left one is hidden and the right one is not, which gives "1 2 3 4 [5] 6 ..
    // 8 9 10".
    for (int b = 0; b < 3; ++b) {
        for (QLabel *label : bar.findChild<QWidget *>(blocks[b])->findChildren<QLabel *>()) {
            // isVisible() would be false for every label here, because the bar itself is not
            // shown; isHidden() tells only whether the label was hidden explicitly.
            if (label->isHidden())
                continue;
            const bool current = label->property("currentPage").toString() == QLatin1String("true");
            parts << (current ? QStringLiteral("[%1]").arg(label->text()) : label->text());
        }
        if (b == 0 && !left->isHidden())
            parts << QStringLiteral("..");
        if (b == 1 && !right->isHidden())
            parts << QStringLiteral("..");
    }
    return parts.join(' ');
}

// Sends only the release, without a press before it, and returns once the widget has handled it,
// so the signal counts can be checked on the next line.
void release(QWidget *widget)
{
    QMouseEvent event(QEvent::MouseButtonRelease, QPointF(2, 2), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

} // namespace

TEST(PageWidgetTest, NumbersThePagesInThreeBlocks)
{
    struct Case
    {
        int pages;
        int page;
        QString shown;
    };
    const std::vector<Case> cases = {
        {1, 1, "[1]"},
        {9, 4, "1 2 3 [4] 5 6 7 8 9"},
        {10, 1, "[1] 2 3 4 5 6 .. 8 9 10"},
        {10, 5, "1 2 3 4 [5] 6 .. 8 9 10"},
        {10, 6, "1 2 3 .. 5 [6] 7 8 9 10"},
        {10, 10, "1 2 3 .. 5 6 7 8 9 [10]"},
        {20, 10, "1 2 3 .. 9 [10] 11 .. 18 19 20"},
        {20, 15, "1 2 3 .. 14 [15] 16 .. 18 19 20"},
        {20, 16, "1 2 3 .. 15 [16] 17 18 19 20"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shown.toStdString());
        PageWidget bar;
        // At the initial ten records a page, pages * 10 records fill exactly that many pages.
        bar.setTotal(c.pages * 10);
        bar.setCurrentPage(c.page, false);
        EXPECT_EQ(bar.getMaxPage(), c.pages);
        EXPECT_EQ(shownPages(bar), c.shown);
    }
}

TEST(PageWidgetTest, TotalsGivePageCountsWithoutSignals)
{
    PageWidget bar;
    QSignalSpy pages(&bar, &PageWidget::currentPageChanged);
    EXPECT_EQ(bar.findChild<QLabel *>(QStringLiteral("totallabel"))->text(), QStringLiteral("共1条"));
    // The page count is the total divided by ten, rounded up, and at least 1: 11 records need 2
    // pages, 95 need 10, and 0 still give 1. The last case shrinks the total again, which must not
    // emit a signal either.
    const std::vector<std::pair<int, int>> cases = {{0, 1}, {10, 1}, {11, 2}, {95, 10}, {3, 1}};
    for (const auto &[total, maxPage] : cases) {
        bar.setTotal(total);
        EXPECT_EQ(bar.getMaxPage(), maxPage) << total;
        EXPECT_EQ(bar.findChild<QLabel *>(QStringLiteral("totallabel"))->text(), QStringLiteral("共 %1 条").arg(total));
    }
    EXPECT_EQ(pages.count(), 0);
}

TEST(PageWidgetTest, ArrowsLabelsAndGotoBoxMoveWithinThePages)
{
    PageWidget bar;
    bar.setTotal(50);
    QSignalSpy pages(&bar, &PageWidget::currentPageChanged);
    auto *previous = bar.findChild<QLabel *>(QStringLiteral("previousPageLabel"));
    auto *next = bar.findChild<QLabel *>(QStringLiteral("nextPageLabel"));
    auto *box = bar.findChild<QLineEdit *>(QStringLiteral("pageLineEdit"));

    release(previous);
    EXPECT_EQ(pages.count(), 0);
    release(next);
    ASSERT_EQ(pages.count(), 1);
    // The signal carries the new page and the page size.
    EXPECT_EQ(pages.takeFirst(), QVariantList({2, 10}));

    // 50 records make 5 pages, so 999 is cut to the last page. From there neither the next arrow
    // nor Enter on the page already shown may emit anything.
    box->setText(QStringLiteral("999"));
    QTest::keyRelease(box, Qt::Key_Return);
    ASSERT_EQ(pages.count(), 1);
    EXPECT_EQ(pages.takeFirst(), QVariantList({5, 10}));
    release(next);
    QTest::keyRelease(box, Qt::Key_Enter);
    EXPECT_EQ(pages.count(), 0);
    EXPECT_EQ(box->text(), QStringLiteral("5"));

    const QList<QLabel *> labels =
        bar.findChild<QWidget *>(QStringLiteral("leftPagesWidget"))->findChildren<QLabel *>();
    // The third label of the left block carries page 3.
    release(labels.at(2));
    ASSERT_EQ(pages.count(), 1);
    EXPECT_EQ(pages.takeFirst(), QVariantList({3, 10}));
    bar.setCurrentPage(3, true);
    EXPECT_EQ(pages.count(), 0);
}

// The owner pages with the bar's size: every effective change reaches it, also one that keeps the
// page count, and a choice made before there are records is kept for them.
TEST(PageWidgetTest, PageSizeChangesReachTheOwner)
{
    struct Case
    {
        int total;
        int index;
        int maxPage;
    };
    const std::vector<Case> cases = {{45, 1, 3}, {15, 1, 1}, {15, 2, 1}, {0, 1, 1}, {0, 2, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.total << " records, index " << c.index);
        PageWidget bar;
        bar.setPageSizes({10, 20, 50});
        bar.setTotal(c.total);
        // The spy starts after the set-up calls, so that it counts only what the combo box causes.
        QSignalSpy pages(&bar, &PageWidget::currentPageChanged);
        auto *combo = bar.findChild<QComboBox *>(QStringLiteral("pageSizeComboBox"));
        combo->setCurrentIndex(c.index);
        const int size = QList<int>{10, 20, 50}.at(c.index);
        EXPECT_EQ(bar.getPageSize(), size);
        ASSERT_EQ(pages.count(), 1);
        EXPECT_EQ(pages.takeFirst(), QVariantList({1, size}));
        EXPECT_EQ(bar.getMaxPage(), c.maxPage);
        // Choosing the index that is already current is no change, so the owner must not be told
        // again.
        combo->setCurrentIndex(c.index);
        EXPECT_EQ(pages.count(), 0);
    }

    PageWidget bar;
    auto *combo = bar.findChild<QComboBox *>(QStringLiteral("pageSizeComboBox"));
    // The size is chosen while the bar has no total yet. 45 records then make 3 pages instead of
    // the 5 they would fill at ten a page.
    combo->setCurrentIndex(1);
    bar.setTotal(45);
    EXPECT_EQ(bar.getMaxPage(), 3);
}

TEST(PageWidgetTest, BlockSizesAreOddAndAtLeastThree)
{
    // An even size goes up to the next odd one and 3 is the smallest: 2 becomes 3, 4 becomes 5.
    // Hidden labels count as well, so a used size of 5 gives 15 labels over the three blocks.
    for (const auto &[asked, used] : std::vector<std::pair<int, int>>{{2, 3}, {3, 3}, {4, 5}, {7, 7}}) {
        PageWidget bar(nullptr, asked);
        EXPECT_EQ(bar.getBlockSize(), used);
        int labels = 0;
        for (const char *block : {"leftPagesWidget", "centerPagesWidget", "rightPagesWidget"})
            labels += bar.findChild<QWidget *>(block)->findChildren<QLabel *>().size();
        EXPECT_EQ(labels, 3 * used);
    }
}
