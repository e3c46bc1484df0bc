/*
 * Builds the two generated forms on bare widgets and checks what the layouts must keep: fixed
 * sizes, starting pages, texts and promoted classes. Each test then shows its form at a larger
 * size and checks which part takes the extra room.
 */
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>

#include <gtest/gtest.h>

#include "FileDragWidget.h"
#include "PageWidget.h"
#include "ui_MzVideoCompressItemWidget.h"
#include "ui_MzVideoCompressWidget.h"

namespace {

// Gives the size of a widget whose minimum and maximum agree. Otherwise the result is an invalid
// size of -1 by -1, which matches none of the expected ones, so a widget that can stretch fails
// the comparison.
QSize fixedSize(const QWidget *w)
{
    return w->minimumSize() == w->maximumSize() ? w->minimumSize() : QSize();
}

} // namespace

// The page's form: its promoted children, the fixed parts that the list and spacers fill around,
// and the texts that stay as the form sets them.
TEST(VideoFormsTest, PageFormKeepsItsFixedParts)
{
    QWidget page;
    Ui::MzVideoCompressWidgetClass ui;
    ui.setupUi(&page);
    EXPECT_EQ(page.objectName(), QStringLiteral("MzVideoCompressWidgetClass"));
    EXPECT_EQ(ui.stackedWidget->currentIndex(), 1);
    // The form has to create the promoted class itself; a plain widget in its place would make the
    // cast null.
    EXPECT_NE(qobject_cast<PageWidget *>(ui.pageWdg_video), nullptr);
    EXPECT_EQ(ui.pageWdg_video->parentWidget(), ui.widget_bottom);
    EXPECT_NE(qobject_cast<FileDragWidget *>(ui.widget_8), nullptr);

    const std::vector<std::pair<QWidget *, QSize>> fixed = {
        {ui.btn_add_files, {100, 36}},     {ui.widget_search, {350, 36}},
        {ui.btn_sel_all, {90, 36}},        {ui.btn_del, {76, 36}},
        {ui.label_outmode, {220, 36}},     {ui.combox_output, {400, 36}},
        {ui.btn_batchCompress, {120, 36}}, {ui.widget_8, {681, 371}},
        {ui.btn_add_file_1, {100, 36}},
    };
    for (const auto &[widget, size] : fixed)
        EXPECT_EQ(fixedSize(widget), size) << widget->objectName().toStdString();
    // The four strips around the list may take 256 pixels in height together, which leaves 880 -
    // 256 = 624 for the list below.
    EXPECT_EQ(ui.widget_top->maximumHeight() + ui.widget_bottom->maximumHeight() + ui.widget_2->maximumHeight() +
                  ui.widget->maximumHeight(),
              256);
    EXPECT_TRUE(ui.btn_sel_all->isCheckable());
    EXPECT_EQ(ui.listWidget_video->selectionMode(), QAbstractItemView::MultiSelection);

    page.resize(1600, 880);
    ui.stackedWidget->setCurrentIndex(0);
    page.show();
    // Positions and sizes are settled when the layout runs, so the form is shown and its events
    // handled before measuring.
    QApplication::processEvents();
    EXPECT_EQ(ui.listWidget_video->height(), 880 - 256);
    EXPECT_EQ(ui.btn_add_files->x(), 48);
    // right() is the last pixel inside the rectangle, hence the extra 1: a margin of 20 puts it at
    // 1579.
    EXPECT_EQ(ui.btn_del->geometry().right(), 1600 - 20 - 1);

    EXPECT_EQ(ui.btn_add_files->text(), QStringLiteral("添加视频"));
    EXPECT_EQ(ui.lineEdit_search->placeholderText(), QStringLiteral("输入名称模糊搜索 /Enter"));
    EXPECT_EQ(ui.label_2->text(), QStringLiteral("(已过滤压缩成功的视频文件)"));
    EXPECT_EQ(ui.label_5->text(), QStringLiteral("支持添加AVI、MP4、MKV、WMV、MPEG、TS、MOV、FLV视频格式"));
    EXPECT_EQ(ui.outDirBtn_2->toolTip(), QStringLiteral("前往输出目录"));
}

TEST(VideoFormsTest, RowFormWidensOnlyItsInformationBlock)
{
    QWidget row;
    Ui::MzVideoCompressItemWidgetClass ui;
    ui.setupUi(&row);
    EXPECT_EQ(row.size(), QSize(844, 110));
    EXPECT_EQ(row.maximumHeight(), 110);
    EXPECT_EQ(ui.stackedWidget->currentIndex(), 0);
    EXPECT_EQ(ui.stackedWidget_2->currentIndex(), 1);
    EXPECT_EQ(ui.stackedWidget->count(), 4);
    EXPECT_EQ(ui.stackedWidget_2->count(), 4);
    for (QPushButton *button :
         {ui.btn_set, ui.btn_start_cmp, ui.btn_del, ui.btn_retry, ui.btn_compare_play, ui.btn_retry_2, ui.btn_dir_2})
        EXPECT_EQ(fixedSize(button), QSize(56, 30)) << button->objectName().toStdString();
    EXPECT_EQ(ui.label_fail_msg->text(), QStringLiteral("压缩失败"));
    EXPECT_EQ(ui.btn_cm_suc->text(), QStringLiteral("压缩成功"));

    // The row grows from 844 to 1200 pixels while its height stays at the maximum of 110.
    row.resize(1200, 110);
    row.show();
    QApplication::processEvents();
    EXPECT_EQ(ui.widget_pic->width(), 160);
    EXPECT_EQ(ui.widget_7->width(), 150);
    EXPECT_EQ(ui.widget_17->width(), 210);
    EXPECT_EQ(ui.widget_pic->mapTo(&row, QPoint(0, 0)).x(), 12);
    // Takes the left margin of 12, the three fixed blocks and three gaps of 6 from 1200, which
    // leaves 650. The middle block must fill at least that much, so the extra width goes to it.
    EXPECT_GT(ui.widget_5->width(), 1200 - 12 - 160 - 150 - 210 - 3 * 6 - 1);
}
