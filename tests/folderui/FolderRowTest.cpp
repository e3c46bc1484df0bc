#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "FolderUiTestSupport.h"
#include "MzFileOrgizationSettingDialog.h"
#include "MzMetaTypes.h"
#include "MzdirListItemWidget.h"
#include "TempWorkDir.h"

namespace {

class FolderRowTest : public TempDirTest
{
protected:
    void SetUp() override
    {
        registerFoundationMetaTypes();
        folder = work.filePath(QStringLiteral("素材 2024"));
        ASSERT_TRUE(QDir().mkpath(folder));
        row.setDeviceCheck([this] { return connected; });
    }
    void show(const MzAutoOrgizationInfo &info)
    {
        row.setAutoOrgizationInfo(info);
        row.setDirPath(info.path);
    }
    MzAutoOrgizationInfo record(int status, int fileType = -1, bool cover = true)
    {
        MzAutoOrgizationInfo info;
        info.selfId = QStringLiteral("id-1");
        info.path = folder;
        info.status = status;
        info.paramInfo.fileType = fileType;
        info.paramInfo.isCover = cover;
        return info;
    }
    template <typename T = QWidget> T *child(const char *name) { return row.findChild<T *>(name); }
    QString tip() { return child<QLabel>("label_13")->text(); }
    void clickStartStop() { child<QPushButton>("btn_start_stop")->click(); }

    QString folder;
    bool connected = true;
    MzdirListItemWidget row;
};

} // namespace

TEST_F(FolderRowTest, ProgressSentenceAndStatusView)
{
    struct Case
    {
        int status;
        int fileType;
        int videoTotal, imgTotal;
        float videoSize, imgSize;
        int videoSuc, videoFail, imgSuc, imgFail;
        float videoSave, imgSave;
        QString text;
        QString button;
        QString tag;
    };
    const Case cases[] = {
        {-1, -1, 4, 6, 60.0f, 40.0f, 0, 0, 0, 0, 0, 0, QStringLiteral("有10个文件待整理，预计节省75MB空间"),
         QStringLiteral("开始整理"), QString()},
        {-1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, QStringLiteral("有0个文件待整理，预计节省0MB空间"),
         QStringLiteral("开始整理"), QString()},
        {1, 0, 5, 7, 50, 7, 2, 1, 4, 1, 20.4f, 3.0f,
         QStringLiteral("已整理3个文件，累计节省20MB空间,\n还有2个文件待整理"), QStringLiteral("停止整理"),
         QStringLiteral("视频整理中")},
        {1, -1, 1, 1, 1, 1, 3, 0, 2, 1, 1.6f, 1.0f,
         QStringLiteral("已整理6个文件，累计节省3MB空间,\n还有0个文件待整理"), QStringLiteral("停止整理"),
         QStringLiteral("视频、图片整理中")},
        {0, 1, 5, 7, 1, 1, 5, 0, 3, 0, 9.0f, 2.0f,
         QStringLiteral("已整理3个文件，累计节省2MB空间,\n还有4个文件待整理"), QStringLiteral("开始整理"), QString()},
    };
    for (const Case &c : cases) {
        MzAutoOrgizationInfo info = record(c.status, c.fileType);
        info.videoTotalNum = c.videoTotal;
        info.imgTotalNum = c.imgTotal;
        info.videoTotalSize = c.videoSize;
        info.imgTotalSize = c.imgSize;
        info.videoSucNum = c.videoSuc;
        info.videoFailNum = c.videoFail;
        info.imgSucNum = c.imgSuc;
        info.imgFailNum = c.imgFail;
        info.videoSaveSpace = c.videoSave;
        info.imgSaveSpace = c.imgSave;
        show(info);
        EXPECT_EQ(tip(), c.text);
        EXPECT_EQ(child<QPushButton>("btn_start_stop")->text(), c.button);
        EXPECT_EQ(child<QPushButton>("btn_start_stop")->property("acttype").toString(),
                  c.status == 1 ? QStringLiteral("no") : QStringLiteral("yes"));
        EXPECT_EQ(!child("widget_12")->isHidden(), c.status == 1);
        if (c.status == 1) {
            EXPECT_EQ(child<QLabel>("label_tag")->text(), c.tag);
        }
        EXPECT_EQ(child<QLabel>("label_videoNum")->text(), QStringLiteral("%1个").arg(c.videoTotal));
        EXPECT_EQ(child<QLabel>("label_videoSize")->text(), QStringLiteral("%1M").arg(c.videoSize, 0, 'f', 1));
    }
}

TEST_F(FolderRowTest, NameAndPathLabels)
{
    const QString dotted = work.filePath(QStringLiteral("holiday.2024"));
    ASSERT_TRUE(QDir().mkpath(dotted));
    row.setDirPath(dotted);
    EXPECT_EQ(child<QLabel>("label_name")->text(), QStringLiteral("holiday"));
    const QString wide = work.filePath(QString(80, QChar(0x6587)));
    ASSERT_TRUE(QDir().mkpath(wide));
    row.setDirPath(wide);
    EXPECT_TRUE(child<QLabel>("label_name")->text().contains(QChar(0x2026)));
    EXPECT_EQ(child<QLabel>("label_name")->toolTip(), QString(80, QChar(0x6587)));
    EXPECT_EQ(child<QLabel>("label_path")->toolTip(), wide);
}

TEST_F(FolderRowTest, StartChecksDeviceThenFolderThenAsksAboutCover)
{
    QSignalSpy starts(&row, &MzdirListItemWidget::sig_startFileOrgization);
    connected = false;
    show(record(-1));
    ASSERT_TRUE(QDir(folder).removeRecursively());
    {
        ModalAnswer boxes(answerWith(true));
        clickStartStop();
        connected = true;
        clickStartStop();
        EXPECT_EQ(boxes.messages, (QStringList{QStringLiteral("设备未连接"), QStringLiteral("当前文件夹不存在")}));
    }
    ASSERT_TRUE(QDir().mkpath(folder));
    {
        ModalAnswer decline(answerWith(false));
        clickStartStop();
        EXPECT_EQ(decline.messages, QStringList{QStringLiteral("当前文件整理会覆盖原文件，是否继续?")});
    }
    EXPECT_EQ(starts.count(), 0);
    EXPECT_EQ(row.getAutoOrgizationInfo().status, -1);
    {
        ModalAnswer accept(answerWith(true));
        clickStartStop();
    }
    ASSERT_EQ(starts.count(), 1);
    EXPECT_EQ(starts.first().at(0).toString(), QStringLiteral("id-1"));
    EXPECT_EQ(row.getAutoOrgizationInfo().status, 1);
    EXPECT_EQ(child<QPushButton>("btn_start_stop")->text(), QStringLiteral("停止整理"));
}

TEST_F(FolderRowTest, StartWithoutCoverAsksNothingAndStopAsks)
{
    QSignalSpy starts(&row, &MzdirListItemWidget::sig_startFileOrgization);
    QSignalSpy stops(&row, &MzdirListItemWidget::sig_stopFileOrgization);
    show(record(0, -1, false));
    ModalAnswer boxes(answerWith(true));
    clickStartStop();
    EXPECT_TRUE(boxes.messages.isEmpty());
    EXPECT_EQ(starts.count(), 1);
    clickStartStop();
    EXPECT_EQ(boxes.messages, QStringList{QStringLiteral("确认停止文件自动整理吗？")});
    EXPECT_EQ(stops.count(), 1);
    EXPECT_EQ(row.getAutoOrgizationInfo().status, 0);
}

TEST_F(FolderRowTest, DeleteCarriesTheCheckBox)
{
    QSignalSpy deletes(&row, &MzdirListItemWidget::sig_delFileOrgization);
    show(record(0));
    for (bool tick : {true, false}) {
        ModalAnswer boxes(answerWith(true, tick));
        child<QPushButton>("btn_del")->click();
        EXPECT_EQ(boxes.messages, QStringList{QStringLiteral("确认停用并删除文件整理？")});
    }
    {
        ModalAnswer cancel(answerWith(false, true));
        child<QPushButton>("btn_del")->click();
    }
    ASSERT_EQ(deletes.count(), 2);
    EXPECT_TRUE(deletes.at(0).at(2).toBool());
    EXPECT_FALSE(deletes.at(1).at(2).toBool());
}

TEST_F(FolderRowTest, FolderGoneWhileOrganizingStopsTheRowOnce)
{
    QSignalSpy stops(&row, &MzdirListItemWidget::sig_stopFileOrgization);
    MzAutoOrgizationInfo info = record(1);
    info.videoTotalNum = 3;
    info.videoSucNum = 2;
    show(info);
    ASSERT_TRUE(QDir(folder).removeRecursively());
    row.setCompressStatistics(3, 0, 5.0f, 0, 0, 0.0f);
    row.setDirStatistics(1, 1, 1.0f, 1.0f);
    EXPECT_EQ(stops.count(), 1);
    EXPECT_EQ(row.getAutoOrgizationInfo().status, 0);
    EXPECT_FALSE(row.findChild<QLabel *>(QStringLiteral("label_reTip"))->isHidden());
    EXPECT_EQ(child<QLabel>("label_videoNum")->text(), QStringLiteral("0个"));
    EXPECT_EQ(tip(), QStringLiteral("已整理0个文件，累计节省0MB空间,\n还有0个文件待整理"));
}

TEST_F(FolderRowTest, OpeningFolders)
{
    QSignalSpy opens(&row, &MzdirListItemWidget::sig_openDir);
    MzAutoOrgizationInfo info = record(0, -1, false);
    info.paramInfo.outputPath = work.filePath(QStringLiteral("nowhere"));
    show(info);
    QMenu *menu = child<QPushButton>("btn_dir")->menu();
    ASSERT_NE(menu, nullptr);
    ModalAnswer boxes(answerWith(true));
    menu->actions().at(0)->trigger();
    menu->actions().at(1)->trigger();
    ASSERT_TRUE(QDir().mkpath(info.paramInfo.outputPath));
    menu->actions().at(1)->trigger();
    EXPECT_EQ(boxes.messages, QStringList{QStringLiteral("压缩文件目录不存在")});
    ASSERT_EQ(opens.count(), 2);
    EXPECT_EQ(opens.at(0).at(0).toString(), folder);
    EXPECT_EQ(opens.at(1).at(0).toString(), info.paramInfo.outputPath);
}

// Switching replacement on for a running folder asks the start's question; declined, it stays off.
TEST_F(FolderRowTest, CoverTurnedOnInSettingsOfARunningFolderIsConfirmed)
{
    QSignalSpy updates(&row, &MzdirListItemWidget::sig_updateCompressParamInfo);
    const QString out = work.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(out));
    for (bool yes : {false, true}) {
        MzAutoOrgizationInfo info = record(1, -1, false);
        info.paramInfo.outputPath = out;
        show(info);
        QStringList asked;
        ModalAnswer answer([&](QWidget *modal) {
            if (auto *dialog = qobject_cast<MzFileOrgizationSettingDialog *>(modal)) {
                dialog->findChild<QPushButton *>(QStringLiteral("btn_cover"))->click();
                dialog->findChild<QPushButton *>(QStringLiteral("easyOkBtn"))->click();
                return;
            }
            answerWith(yes)(modal);
        });
        child<QPushButton>("btn_set")->click();
        EXPECT_EQ(answer.messages, QStringList{QStringLiteral("当前文件整理会覆盖原文件，是否继续?")});
        EXPECT_EQ(row.getAutoOrgizationInfo().paramInfo.isCover, yes);
        EXPECT_EQ(row.getAutoOrgizationInfo().status, 1);
    }
    ASSERT_EQ(updates.count(), 2);
    EXPECT_FALSE(updates.at(0).at(2).value<MzAutoOrganziationCmpParamInfo>().isCover);
    EXPECT_TRUE(updates.at(1).at(2).value<MzAutoOrganziationCmpParamInfo>().isCover);

    // A stopped folder is asked when it starts, not when its settings change.
    MzAutoOrgizationInfo stopped = record(0, -1, false);
    stopped.paramInfo.outputPath = out;
    show(stopped);
    ModalAnswer answer([&](QWidget *modal) {
        if (auto *dialog = qobject_cast<MzFileOrgizationSettingDialog *>(modal)) {
            dialog->findChild<QPushButton *>(QStringLiteral("btn_cover"))->click();
            dialog->findChild<QPushButton *>(QStringLiteral("easyOkBtn"))->click();
        }
    });
    child<QPushButton>("btn_set")->click();
    EXPECT_TRUE(answer.messages.isEmpty());
    EXPECT_TRUE(row.getAutoOrgizationInfo().paramInfo.isCover);
}

TEST_F(FolderRowTest, CancelledSettingsChangeNothing)
{
    QSignalSpy updates(&row, &MzdirListItemWidget::sig_updateCompressParamInfo);
    show(record(1, 0));
    ModalAnswer answer(answerWith(false));
    child<QPushButton>("btn_set")->click();
    EXPECT_EQ(updates.count(), 0);
    EXPECT_EQ(row.getAutoOrgizationInfo().paramInfo.fileType, 0);
}
