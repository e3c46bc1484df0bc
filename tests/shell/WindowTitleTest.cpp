/*
 * Builds each frameless window and compares its window title with the expected text, then checks
 * that setTitle() changes the window title too.
 */
#include <QLabel>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "MyMessageBox.h"
#include "MzAboutWindow.h"
#include "MzCommonSettingDialog.h"
#include "MzDevConnectDialog.h"
#include "MzDialog.h"
#include "TempWorkDir.h"

// The task bar and the window list name each frameless window by the title its strip shows.
TEST(WindowTitleTest, FramelessWindowsCarryTheTitleTheyShow)
{
    TempWorkDir work;
    // Factories instead of finished windows: each is built in its own round and destroyed before
    // the next.
    const struct {
        const char *title;
        std::function<QWidget *()> make;
    } cases[] = {
        {"通用设置", [] { return new MzCommonSettingDialog; }},
        {"连接设置", [] { return new MzDevConnectDialog; }},
        {"提示", [] { return new MyMessageBox; }},
        {"关于", [] { return new MzAboutWindow; }},
        {"窗口标题", [] { return new MzDialog(nullptr); }},
    };
    for (const auto &c : cases) {
        std::unique_ptr<QWidget> window(c.make());
        EXPECT_EQ(window->windowTitle(), QString::fromUtf8(c.title)) << window->metaObject()->className();
    }

    // A title set after construction has to replace the default checked above, such as "提示" for
    // the message box.
    MyMessageBox box;
    box.setTitle(QStringLiteral("升级"));
    EXPECT_EQ(box.windowTitle(), QStringLiteral("升级"));
    MzDialog viewer(nullptr);
    viewer.setTitle(QStringLiteral("图片预览"));
    EXPECT_EQ(viewer.windowTitle(), QStringLiteral("图片预览"));
}
