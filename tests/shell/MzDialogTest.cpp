/*
 * Tests a dialog that draws its own title bar: content replacement, keyboard handling, dragging,
 * the maximise state and painting. A fixture shows a 400 by 300 dialog at (100, 100) before each
 * test. Mouse input is sent straight to the dialog as synthetic events, so results can be checked
 * right after each call. WindowMove's hook stands in for the window system where a drag of a
 * maximised dialog is handed over; it outlives a single test and is therefore reset after each
 * one.
 */
#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "MzDialog.h"
#include "WindowMove.h"

namespace {

QWidget *titleBar(MzDialog &dialog)
{
    return dialog.findChild<QWidget *>(QStringLiteral("TitlebarWidget"));
}

QPushButton *titleButton(MzDialog &dialog, const char *name)
{
    return dialog.findChild<QPushButton *>(QString::fromLatin1(name));
}

void mouse(QWidget &target, QEvent::Type type, const QPoint &pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    // The global position is worked out from where the target is now, so an event built after the
    // dialog has moved maps to a different screen point.
    QMouseEvent event(type, pos, target.mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&target, &event);
}

struct DialogFixture : ::testing::Test
{
    void SetUp() override
    {
        dialog.resize(400, 300);
        dialog.move(100, 100);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    }
    // A hook may hold references to a test's local variables, so it must be gone before the next
    // test can trigger it.
    void TearDown() override { platform::WindowMove::setHook({}); }

    MzDialog dialog;
};

} // namespace

TEST_F(DialogFixture, ContentReplacementKeepsOnNullAndDeletesTheReplaced)
{
    // QPointer turns null when its widget is destroyed, which lets the test ask about a deleted
    // widget without touching it.
    QPointer<QWidget> first = new QWidget;
    dialog.setContentWidget(first);
    dialog.setContentWidget(nullptr);
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first->parentWidget(), &dialog);

    QPointer<QWidget> second = new QWidget;
    dialog.setContentWidget(second);
    // No event loop runs between the replacement and this check, so the old content has to be
    // deleted at once, not by deleteLater().
    EXPECT_TRUE(first.isNull());
    ASSERT_FALSE(second.isNull());
    auto *layout = qobject_cast<QVBoxLayout *>(dialog.layout());
    EXPECT_EQ(layout->count(), 2);
    EXPECT_EQ(layout->itemAt(1)->widget(), second.data());
    EXPECT_EQ(layout->stretch(1), 1);

    // Handing over the current content again must not delete it.
    dialog.setContentWidget(second);
    EXPECT_FALSE(second.isNull());
}

TEST_F(DialogFixture, ReturnTriggersNoButtonAndEscapeOnlyLeavesFullScreen)
{
    auto *content = new QWidget;
    auto *edit = new QLineEdit(content);
    auto *okButton = new QPushButton(QStringLiteral("确定"), content);
    auto *layout = new QVBoxLayout(content);
    layout->addWidget(edit);
    layout->addWidget(okButton);
    dialog.setContentWidget(content);
    // Only a button already inside the dialog becomes its default button.
    okButton->setDefault(true);
    // The content joins a dialog that is already on screen, so the test waits until the button
    // shows before it sends keys.
    ASSERT_TRUE(QTest::qWaitFor([okButton] { return okButton->isVisible(); }, 5000));
    QSignalSpy clicked(okButton, &QPushButton::clicked);

    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Return);
    QTest::keyClick(edit, Qt::Key_Enter);
    QTest::keyClick(&dialog, Qt::Key_Return);
    EXPECT_EQ(clicked.count(), 0);
    EXPECT_TRUE(dialog.isVisible());
    // Rejected is 0 too, so result() alone would reveal just an accept; the visibility check above
    // covers a reject.
    EXPECT_EQ(dialog.result(), 0);

    // QDialog would reject on Escape by default; here the dialog has to stay open.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialog.isVisible());

    // In full screen the content becomes a window of its own. Escape, sent to the dialog, has to
    // bring it back inside and show the title bar again without closing the dialog.
    dialog.setContentFullScreen(true);
    EXPECT_TRUE(titleBar(dialog)->isHidden());
    EXPECT_TRUE(content->isWindow());
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(titleBar(dialog)->isHidden());
    EXPECT_FALSE(content->isWindow());
    EXPECT_TRUE(dialog.isVisible());
}

TEST_F(DialogFixture, DragStartsOnlyWithTheLeftButtonInTheTitleBarAndPastTwoPixels)
{
    // The case names count an offset as horizontal plus vertical pixels: {1, 1} is two and stays
    // put, {2, 1} is three and starts a drag. The press at y 60 is below the title bar, while y 20
    // is inside it.
    const struct
    {
        const char *name;
        Qt::MouseButton button;
        Qt::MouseButtons buttons;
        QPoint press;
        QPoint offset;
        bool moves;
    } cases[] = {
        {"right button", Qt::RightButton, Qt::RightButton, {50, 20}, {30, 10}, false},
        {"left and right together", Qt::LeftButton, Qt::LeftButton | Qt::RightButton, {50, 20}, {30, 10}, false},
        {"below the title bar", Qt::LeftButton, Qt::LeftButton, {50, 60}, {30, 10}, false},
        {"two pixels", Qt::LeftButton, Qt::LeftButton, {50, 20}, {1, 1}, false},
        {"three pixels", Qt::LeftButton, Qt::LeftButton, {50, 20}, {2, 1}, true},
        {"a long drag", Qt::LeftButton, Qt::LeftButton, {50, 20}, {30, -10}, true},
    };
    for (const auto &c : cases) {
        const QPoint start = dialog.pos();
        mouse(dialog, QEvent::MouseButtonPress, c.press, c.button, c.buttons);
        // As in real Qt move events, the button is NoButton and the held buttons are passed
        // separately.
        mouse(dialog, QEvent::MouseMove, c.press + c.offset, Qt::NoButton, c.buttons);
        mouse(dialog, QEvent::MouseButtonRelease, c.press + c.offset, c.button, Qt::NoButton);
        // The dialog follows the full offset, with the first pixels not lost to the threshold: the
        // long drag goes from (100, 100) to (130, 90).
        EXPECT_EQ(dialog.pos(), c.moves ? start + c.offset : start) << c.name;
        // Puts the dialog back so that a case that moved it doesn't shift the next one.
        dialog.move(100, 100);
    }
}

TEST_F(DialogFixture, DraggingAMaximisedDialogHandsTheMoveToTheWindowSystem)
{
    QWindow *askedFor = nullptr;
    // Returning true means that the window system has taken over the move.
    platform::WindowMove::setHook([&askedFor](QWindow *window) {
        askedFor = window;
        return true;
    });
    dialog.setMaximized(true);
    ASSERT_TRUE(titleButton(dialog, "TitlebarMaxBtn")->isHidden());

    mouse(dialog, QEvent::MouseButtonPress, {50, 20}, Qt::LeftButton, Qt::LeftButton);
    // The hand-over happens on the press itself, before any movement, and switches the buttons
    // back to the normal state.
    EXPECT_EQ(askedFor, dialog.windowHandle());
    EXPECT_FALSE(titleButton(dialog, "TitlebarMaxBtn")->isHidden());
    EXPECT_TRUE(titleButton(dialog, "TitlebarRestoreBtn")->isHidden());
    // No manual drag follows a hand-over.
    const QPoint before = dialog.pos();
    mouse(dialog, QEvent::MouseMove, {90, 40}, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(dialog.pos(), before);
    mouse(dialog, QEvent::MouseButtonRelease, {90, 40}, Qt::LeftButton, Qt::NoButton);

    // A window system that refuses leaves the buttons as they were.
    platform::WindowMove::setHook([](QWindow *) { return false; });
    // The accepted hand-over above left the normal state, so the dialog is maximised again for the
    // refusal.
    dialog.setMaximized(true);
    mouse(dialog, QEvent::MouseButtonPress, {50, 20}, Qt::LeftButton, Qt::LeftButton);
    mouse(dialog, QEvent::MouseButtonRelease, {50, 20}, Qt::LeftButton, Qt::NoButton);
    EXPECT_TRUE(titleButton(dialog, "TitlebarMaxBtn")->isHidden());
    EXPECT_FALSE(titleButton(dialog, "TitlebarRestoreBtn")->isHidden());
}

TEST_F(DialogFixture, SetMaximizedEmitsNothingTheButtonsDo)
{
    QSignalSpy maxClicked(&dialog, &MzDialog::MaxBtnClicked);
    QSignalSpy restoreClicked(&dialog, &MzDialog::RestoreBtnClicked);

    dialog.setMaximized(true);
    EXPECT_TRUE(dialog.isMaximized());
    EXPECT_TRUE(titleButton(dialog, "TitlebarMaxBtn")->isHidden());
    EXPECT_FALSE(titleButton(dialog, "TitlebarRestoreBtn")->isHidden());
    dialog.setMaximized(false);
    EXPECT_FALSE(dialog.isMaximized());
    EXPECT_FALSE(titleButton(dialog, "TitlebarMaxBtn")->isHidden());
    // Both signals are summed, so a single zero rules out either; the clicks below then have to
    // raise each count to one.
    EXPECT_EQ(maxClicked.count() + restoreClicked.count(), 0);

    titleButton(dialog, "TitlebarMaxBtn")->click();
    EXPECT_EQ(maxClicked.count(), 1);
    EXPECT_TRUE(dialog.isMaximized());
    titleButton(dialog, "TitlebarRestoreBtn")->click();
    EXPECT_EQ(restoreClicked.count(), 1);
    EXPECT_FALSE(dialog.isMaximized());
    // With NoFocus, neither a click nor Tab moves the keyboard focus to a title button.
    for (const char *name : {"TitlebarMinBtn", "TitlebarMaxBtn", "TitlebarRestoreBtn", "TitlebarCloseBtn"})
        EXPECT_EQ(titleButton(dialog, name)->focusPolicy(), Qt::NoFocus) << name;
}

TEST_F(DialogFixture, PaintsABlueTitleBarOverAWhiteBodyWithABlueBorder)
{
    dialog.setTitle(QStringLiteral("图片查看"));
    const QImage picture = dialog.grab().toImage();
    // Image pixels match widget coordinates at a device pixel ratio of 1; y 20 is in the title bar
    // and y 150 in the body.
    EXPECT_EQ(QColor(picture.pixel(200, 20)), QColor(0x3b, 0x86, 0xe3));
    EXPECT_EQ(QColor(picture.pixel(200, 150)), QColor(Qt::white));
    // The antialiased one-pixel border straddles the edge, so it shows as a lighter blue.
    const QColor border(picture.pixel(200, picture.height() - 1));
    // The limits allow for blending: an even mix of the title bar blue with white has red 157 and
    // blue 241, which passes both.
    EXPECT_LT(border.red(), 200);
    EXPECT_GT(border.blue(), border.red() + 50);
}
