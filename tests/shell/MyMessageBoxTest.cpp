/*
 * Tests the message box through its named child widgets: the warn and question forms, the check
 * box row, the wrap limit and the countdown on the OK button. Most cases set up a box without
 * showing it and read the children's state. The last two run exec(), so whatever has to act or
 * observe during that call is a timer set up beforehand.
 */
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include "MyMessageBox.h"

namespace {

QPushButton *button(MyMessageBox &box, const char *name)
{
    return box.findChild<QPushButton *>(name);
}

// A text of exactly the given width (or the nearest above) in the font the wrap rule measures.
QString textOfWidth(const QFont &labelFont, int width, bool &exact)
{
    // The font must match the one messageNeedsWrap() measures with; otherwise the widths built
    // here say nothing about its limit.
    QFont font(labelFont);
    font.setPixelSize(16);
    font.setFamily("MiSans Normal");
    const QFontMetrics fm(font);
    QString text;
    // Grows the text letter by letter, so the width may step over the target. If each letter added
    // 4 pixels, a request for 361 would stop at 364 with exact false.
    while (fm.boundingRect(QRect(0, 0, 1000, 0), Qt::TextWordWrap, text).width() < width)
        text += 'i';
    exact = fm.boundingRect(QRect(0, 0, 1000, 0), Qt::TextWordWrap, text).width() == width;
    return text;
}

} // namespace

TEST(MyMessageBox, WarnAndQuestionForms)
{
    MyMessageBox box;
    box.setQuestionMessage("q");
    box.setWarnMessage("w");
    // The box is never shown, so isVisible() would be false for all children; isHidden() tells an
    // explicit hide apart.
    EXPECT_TRUE(button(box, "btn_cancel")->isHidden());
    EXPECT_FALSE(button(box, "btn_ok")->isHidden());
    EXPECT_FALSE(box.findChild<QLabel *>("label_warn")->isHidden());
    EXPECT_EQ(box.findChild<QLabel *>("label_msg")->text(), "w");

    box.setQuestionMessage("q");
    EXPECT_FALSE(button(box, "btn_cancel")->isHidden());
    EXPECT_TRUE(box.findChild<QLabel *>("label_warn")->isHidden());
}

TEST(MyMessageBox, CheckBoxRow)
{
    MyMessageBox box;
    box.setCheckBoxText("");
    EXPECT_TRUE(box.findChild<QWidget *>("widget_4")->isHidden());
    // A tick in a hidden row doesn't count, yet it is kept and counts once a text shows the row.
    box.findChild<QCheckBox *>("checkBox")->setChecked(true);
    EXPECT_FALSE(box.isChecked());

    box.setCheckBoxText("是否删除原始视频");
    EXPECT_FALSE(box.findChild<QWidget *>("widget_4")->isHidden());
    EXPECT_TRUE(box.isChecked());
}

TEST(MyMessageBox, WrapBoundaryAt360Pixels)
{
    MyMessageBox box;
    const QFont font = box.findChild<QLabel *>("label_msg")->font();
    bool exact = false;
    const QString at360 = textOfWidth(font, 360, exact);
    // A text that stepped over 360 would rightly wrap, so this side of the limit is checked on an
    // exact hit alone.
    if (exact) {
        EXPECT_FALSE(MyMessageBox::messageNeedsWrap(font, at360));
    }
    const QString over = textOfWidth(font, 361, exact);
    EXPECT_TRUE(MyMessageBox::messageNeedsWrap(font, over));
    EXPECT_FALSE(MyMessageBox::messageNeedsWrap(font, "短消息"));

    box.setWarnMessage(over);
    EXPECT_TRUE(box.findChild<QLabel *>("label_msg")->wordWrap());
    box.setWarnMessage("短消息");
    EXPECT_FALSE(box.findChild<QLabel *>("label_msg")->wordWrap());
}

TEST(MyMessageBox, CountdownRejectsInTheStepShowingZero)
{
    MyMessageBox box;
    box.setWarnMessage("重启");
    box.setOkButton("我知道了", true, 2, 120);
    EXPECT_EQ(button(box, "btn_ok")->text(), "我知道了(2s)");
    EXPECT_EQ(button(box, "btn_ok")->width(), 120);
    QStringList seen;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const QString t = button(box, "btn_ok")->text();
        if (seen.isEmpty() || seen.last() != t)
            seen << t;
    });
    probe.start(50);
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_EQ(box.exec(), QDialog::Rejected);
    // Two steps of a second take about 2000 ms; the lower limit leaves room for timer tolerance.
    EXPECT_GE(elapsed.elapsed(), 1500);
    EXPECT_TRUE(seen.contains("我知道了(1s)"));
    // The probe may not get a turn between the last step and the reject; the button keeps the text.
    EXPECT_EQ(button(box, "btn_ok")->text(), "我知道了(0s)");
}

TEST(MyMessageBox, OkAcceptsAndRenames)
{
    MyMessageBox box;
    box.setOkButton("继续", false, 0, 0);
    EXPECT_EQ(button(box, "btn_ok")->text(), "继续");
    EXPECT_EQ(button(box, "btn_ok")->maximumWidth(), 68);
    // A zero timer waits for an event loop, so the click lands once exec() is running.
    QTimer::singleShot(0, button(box, "btn_ok"), &QPushButton::click);
    EXPECT_EQ(box.exec(), QDialog::Accepted);
}
