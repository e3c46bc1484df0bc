#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QListView>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include "ModalAnswer.h"
#include "MzPhotoSetWindow.h"
#include "ShellLauncher.h"
#include "TempWorkDir.h"

namespace {

class PhotoSetWindowTest : public TempDirTest
{
protected:
    template <typename T> T *child(const char *name) { return dialog.findChild<T *>(QLatin1String(name)); }
    QComboBox *pathBox() { return child<QComboBox>("comboBox_path"); }
    QComboBox *formatBox() { return child<QComboBox>("comboBox_format"); }
    bool firstRowHidden() { return qobject_cast<QListView *>(pathBox()->view())->isRowHidden(0); }
    bool folderButtonShown() { return !child<QPushButton>("btn_out")->isHidden(); }
    QList<bool> checkedModes()
    {
        return {child<QPushButton>("btn_mode_1")->isChecked(), child<QPushButton>("btn_mode_2")->isChecked(),
                child<QPushButton>("btn_mode_3")->isChecked()};
    }
    // What confirming reports: (outpath, outsuffix, simplemode).
    QVariantList confirm()
    {
        QSignalSpy spy(&dialog, &MzPhotoSetWindow::sigCompressPhotoConfig);
        child<QPushButton>("btn_confirm")->click();
        return spy.count() == 1 ? spy.at(0) : QVariantList();
    }
    // The folder dialog opened by "自定义目录" answers with folder, or is cancelled for "".
    void chooseCustomFolder(const QString &folder)
    {
        ModalAnswer answer([folder](QWidget *modal) {
            auto *picker = qobject_cast<QFileDialog *>(modal);
            if (!picker)
                return;
            EXPECT_EQ(picker->windowTitle(), QStringLiteral("OutPath"));
            if (folder.isEmpty()) {
                static_cast<QDialog *>(picker)->reject();
                return;
            }
            picker->setDirectory(folder);
            picker->selectFile(folder);
            static_cast<QDialog *>(picker)->accept();
        });
        pathBox()->setCurrentIndex(2);
    }
    QString folder(const QString &name)
    {
        const QString path = work.filePath(name);
        EXPECT_TRUE(QDir().mkpath(path));
        return path;
    }

    MzPhotoSetWindow dialog;
};

TEST_F(PhotoSetWindowTest, FreshDialogIsBalancedJpegBesideTheSource)
{
    EXPECT_EQ(dialog.objectName(), QStringLiteral("MzPhotoSetWindowClass"));
    // The task bar names the dialog by the title its strip shows.
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("输出设置"));
    EXPECT_EQ(dialog.size(), QSize(440, 420));
    EXPECT_TRUE(dialog.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(checkedModes(), (QList<bool>{false, true, false}));
    EXPECT_EQ(formatBox()->currentText(), QStringLiteral("JPG"));
    ASSERT_EQ(pathBox()->count(), 3);
    EXPECT_EQ(pathBox()->currentText(), QStringLiteral("原文件目录"));
    EXPECT_TRUE(firstRowHidden());
    EXPECT_FALSE(folderButtonShown());
    const QStringList types = {"type_1", "type_2", "type_3"};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(pathBox()->itemData(i, Qt::UserRole + 1).toString(), types.at(i));
    EXPECT_EQ(pathBox()->itemText(2), QStringLiteral("自定义目录"));
    EXPECT_EQ(confirm(), (QVariantList{QString(), QStringLiteral("jpg"), 1}));
}

TEST_F(PhotoSetWindowTest, LoadsTheCallersValues)
{
    dialog.setConfig(QString(), QString(), 0);
    EXPECT_EQ(checkedModes(), (QList<bool>{true, false, false}));
    EXPECT_EQ(formatBox()->currentText(), QStringLiteral("原格式"));
    EXPECT_EQ(pathBox()->currentIndex(), 1);
    EXPECT_TRUE(firstRowHidden());
    EXPECT_EQ(confirm(), (QVariantList{QString(), QString(), 0}));

    const QString out = folder(QStringLiteral("out"));
    dialog.setConfig(out, QStringLiteral("png"), 2);
    EXPECT_EQ(checkedModes(), (QList<bool>{false, false, true}));
    // Any format but keeping the source's is JPEG.
    EXPECT_EQ(formatBox()->currentText(), QStringLiteral("JPG"));
    EXPECT_EQ(pathBox()->currentIndex(), 0);
    EXPECT_EQ(pathBox()->itemText(0), out);
    EXPECT_FALSE(firstRowHidden());
    EXPECT_TRUE(folderButtonShown());
    EXPECT_EQ(confirm(), (QVariantList{out, QStringLiteral("jpg"), 2}));
}

TEST_F(PhotoSetWindowTest, RepairsWhatCannotBeShown)
{
    // A level outside 0..2 checks no button; a click on the checked one keeps exactly one checked.
    dialog.setConfig(QString(), QStringLiteral("jpg"), 7);
    EXPECT_EQ(checkedModes(), (QList<bool>{false, false, false}));
    child<QPushButton>("btn_mode_3")->click();
    child<QPushButton>("btn_mode_3")->click();
    EXPECT_EQ(checkedModes(), (QList<bool>{false, false, true}));
    EXPECT_EQ(confirm().value(2), 2);

    // The hidden first entry made current while no folder is known still means beside the source.
    pathBox()->setCurrentIndex(0);
    EXPECT_TRUE(folderButtonShown());
    EXPECT_EQ(confirm().value(0), QString());
}

TEST_F(PhotoSetWindowTest, SourceFolderAfterACustomOneSavesAnEmptyFolder)
{
    const QString out = folder(QStringLiteral("out"));
    dialog.open();
    dialog.setConfig(out, QStringLiteral("jpg"), 1);
    pathBox()->setCurrentIndex(1);
    EXPECT_FALSE(folderButtonShown());
    EXPECT_EQ(confirm(), (QVariantList{QString(), QStringLiteral("jpg"), 1}));
    EXPECT_EQ(pathBox()->itemText(0), out);
    // Confirming leaves closing to the receiver.
    EXPECT_TRUE(dialog.isVisible());
    dialog.reject();
}

TEST_F(PhotoSetWindowTest, ChosenFolderBecomesTheTarget)
{
    const QString out = folder(QStringLiteral("chosen"));
    chooseCustomFolder(out);
    EXPECT_EQ(pathBox()->currentIndex(), 0);
    EXPECT_EQ(QDir(pathBox()->itemText(0)), QDir(out));
    EXPECT_FALSE(firstRowHidden());
    EXPECT_TRUE(folderButtonShown());
    EXPECT_EQ(QDir(confirm().value(0).toString()), QDir(out));
}

TEST_F(PhotoSetWindowTest, CancelledFolderDialogRestoresThePreviousChoice)
{
    chooseCustomFolder(QString());
    EXPECT_EQ(pathBox()->currentIndex(), 1);
    EXPECT_FALSE(folderButtonShown());

    const QString out = folder(QStringLiteral("known"));
    dialog.setConfig(out, QStringLiteral("jpg"), 1);
    chooseCustomFolder(QString());
    EXPECT_EQ(pathBox()->currentIndex(), 0);
    EXPECT_TRUE(folderButtonShown());
    EXPECT_EQ(confirm().value(0), out);
}

TEST_F(PhotoSetWindowTest, FolderButtonOpensTheFolderAndCloseButtonsReject)
{
    QStringList launched;
    platform::ShellLauncher::setHook([&launched](const QString &program, const QStringList &arguments) {
        launched << program << arguments;
        return true;
    });
    const QString out = folder(QStringLiteral("out"));
    dialog.setConfig(out, QStringLiteral("jpg"), 1);
    child<QPushButton>("btn_out")->click();
    platform::ShellLauncher::setHook({});
    EXPECT_EQ(launched, (QStringList{QStringLiteral("xdg-open"), QUrl::fromLocalFile(out).toString()}));

    // Without a file browser the operator is told, in a box over the dialog.
    platform::ShellLauncher::setHook([](const QString &, const QStringList &) { return false; });
    {
        ModalAnswer boxes;
        child<QPushButton>("btn_out")->click();
        platform::ShellLauncher::setHook({});
        EXPECT_EQ(boxes.messages, QStringList{QStringLiteral("无法打开文件夹：") + QDir::toNativeSeparators(out)});
    }

    for (const char *name : {"btn_close", "btn_cancel"}) {
        dialog.open();
        QSignalSpy spy(&dialog, &MzPhotoSetWindow::sigCompressPhotoConfig);
        child<QPushButton>(name)->click();
        EXPECT_EQ(dialog.result(), QDialog::Rejected) << name;
        EXPECT_FALSE(dialog.isVisible()) << name;
        EXPECT_EQ(spy.count(), 0) << name;
    }
}

TEST_F(PhotoSetWindowTest, DragsOnlyByTheTitleStripWithTheLeftButton)
{
    dialog.show();
    dialog.move(100, 100);
    const QPoint start = dialog.pos();
    auto send = [this](QEvent::Type type, QPoint local, Qt::MouseButtons buttons) {
        QMouseEvent event(type, local, dialog.mapToGlobal(local),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(&dialog, &event);
    };
    // Pressed below the strip: nothing moves until the pointer is within the top 45 px.
    send(QEvent::MouseButtonPress, QPoint(20, 200), Qt::LeftButton);
    send(QEvent::MouseMove, QPoint(30, 150), Qt::LeftButton);
    EXPECT_EQ(dialog.pos(), start);
    send(QEvent::MouseMove, QPoint(30, 20), Qt::LeftButton);
    EXPECT_EQ(dialog.pos(), start + QPoint(10, -180));
    const QPoint moved = dialog.pos();
    send(QEvent::MouseMove, QPoint(60, 10), Qt::LeftButton | Qt::RightButton);
    EXPECT_EQ(dialog.pos(), moved);
}

} // namespace
