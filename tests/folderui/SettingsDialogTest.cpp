#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>

#include <gtest/gtest.h>

#include "FolderUiTestSupport.h"
#include "MzFileOrgizationSettingDialog.h"
#include "TempWorkDir.h"

namespace {

class SettingsDialogTest : public TempDirTest
{
protected:
    template <typename T = QWidget> T *child(const char *name) { return dialog.findChild<T *>(name); }
    void ok() { child<QPushButton>("easyOkBtn")->click(); }

    MzFileOrgizationSettingDialog dialog;
};

bool sameParams(const MzAutoOrganziationCmpParamInfo &a, const MzAutoOrganziationCmpParamInfo &b)
{
    return a.fileType == b.fileType && a.compressMode == b.compressMode && a.videoEncodeType == b.videoEncodeType &&
           a.videoMp4Format == b.videoMp4Format && a.imgJPGFormat == b.imgJPGFormat && a.isCover == b.isCover &&
           a.outputPath == b.outputPath;
}

MzAutoOrganziationCmpParamInfo params(int fileType, int mode, int encode, bool mp4, bool jpg)
{
    MzAutoOrganziationCmpParamInfo p;
    p.fileType = fileType;
    p.compressMode = mode;
    p.videoEncodeType = encode;
    p.videoMp4Format = mp4;
    p.imgJPGFormat = jpg;
    return p;
}

} // namespace

TEST_F(SettingsDialogTest, NewDialogShowsTheDefaultsAndOkYieldsThem)
{
    EXPECT_TRUE(child<QCheckBox>("checkBox_0")->isChecked());
    EXPECT_TRUE(child<QCheckBox>("checkBox_1")->isChecked());
    EXPECT_TRUE(child<QPushButton>("ModeBtn_0")->isChecked());
    EXPECT_EQ(child<QComboBox>("combobox_videoEncode")->currentText(), QStringLiteral("H.265/HEVC"));
    EXPECT_EQ(child<QComboBox>("combobox_videoformat")->currentText(), QStringLiteral("原格式"));
    EXPECT_EQ(child<QComboBox>("combobox_imgformat")->currentText(), QStringLiteral("原格式"));
    EXPECT_TRUE(child<QPushButton>("btn_cover")->isChecked());
    EXPECT_EQ(child<QStackedWidget>("stackedWidget")->currentIndex(), 0);
    ok();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(sameParams(dialog.getCompressParamInfo(), MzAutoOrganziationCmpParamInfo()));
}

// A record in, OK, the record out: values the widgets cannot show come back as the one they show.
TEST_F(SettingsDialogTest, RecordsComeBackAsTheWidgetsShowThem)
{
    struct Case
    {
        MzAutoOrganziationCmpParamInfo in;
        MzAutoOrganziationCmpParamInfo out;
        bool video;
        bool image;
        const char *modeButton;
    };
    const Case cases[] = {
        {params(0, 1, 0, true, true), params(0, 1, 0, true, true), true, false, "ModeBtn_1"},
        {params(1, 2, 1, false, true), params(1, 2, 1, false, true), false, true, "ModeBtn_2"},
        {params(5, 3, 7, true, false), params(1, 2, 0, true, false), false, true, "ModeBtn_2"},
        {params(-1, -4, 1, false, false), params(-1, 2, 1, false, false), true, true, "ModeBtn_2"},
    };
    for (const Case &c : cases) {
        MzFileOrgizationSettingDialog one;
        one.setCompressParamInfo(c.in);
        EXPECT_EQ(one.findChild<QCheckBox *>("checkBox_0")->isChecked(), c.video);
        EXPECT_EQ(one.findChild<QCheckBox *>("checkBox_1")->isChecked(), c.image);
        EXPECT_TRUE(one.findChild<QPushButton *>(c.modeButton)->isChecked());
        one.findChild<QPushButton *>("easyOkBtn")->click();
        EXPECT_EQ(one.result(), QDialog::Accepted);
        EXPECT_TRUE(sameParams(one.getCompressParamInfo(), c.out)) << c.in.fileType << " " << c.in.compressMode;
    }
}

TEST_F(SettingsDialogTest, TheLastTickedFileTypeStaysTicked)
{
    auto *video = child<QCheckBox>("checkBox_0");
    auto *image = child<QCheckBox>("checkBox_1");
    video->click();
    EXPECT_FALSE(video->isChecked());
    image->click();
    EXPECT_TRUE(image->isChecked()) << "the only ticked type was unticked";
    ok();
    EXPECT_EQ(dialog.getCompressParamInfo().fileType, 1);

    MzFileOrgizationSettingDialog other;
    other.setCompressParamInfo(params(0, 0, 1, false, false));
    other.findChild<QCheckBox *>("checkBox_0")->click();
    EXPECT_TRUE(other.findChild<QCheckBox *>("checkBox_0")->isChecked());
}

TEST_F(SettingsDialogTest, OutputFolderIsAskedForWhenSourcesAreKept)
{
    ModalAnswer boxes(answerWith(true));
    child<QPushButton>("btn_cover")->click();
    EXPECT_EQ(child<QStackedWidget>("stackedWidget")->currentIndex(), 1);
    ok();
    EXPECT_EQ(boxes.messages, QStringList{QStringLiteral("请选择输出目录")});
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(dialog.getCompressParamInfo().isCover) << "a refused OK changed the record";
}

TEST_F(SettingsDialogTest, ChosenFolderIsKeptWithCoverOnAndStoredWholeWhenLong)
{
    const QString folder = makeLongFolder(work.filePath(QStringLiteral("out")), 200);
    ASSERT_GE(folder.size(), 200);
    ModalAnswer pick(answerWith(true, false, folder));
    child<QPushButton>("btn_cover")->click();
    child<QPushButton>("btn_select_2")->click();
    EXPECT_EQ(child<QLineEdit>("lineEdit_auto_savePath")->text(), folder);
    EXPECT_EQ(child<QLineEdit>("lineEdit_auto_savePath")->toolTip(), folder);
    ok();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.getCompressParamInfo().isCover);
    EXPECT_EQ(dialog.getCompressParamInfo().outputPath, folder);

    MzFileOrgizationSettingDialog again;
    again.findChild<QPushButton *>("btn_cover")->click();
    again.findChild<QPushButton *>("btn_select_2")->click();
    again.findChild<QPushButton *>("btn_cover")->click();
    EXPECT_EQ(again.findChild<QStackedWidget *>("stackedWidget")->currentIndex(), 0);
    again.findChild<QPushButton *>("easyOkBtn")->click();
    EXPECT_TRUE(again.getCompressParamInfo().isCover);
    EXPECT_EQ(again.getCompressParamInfo().outputPath, folder);
}

TEST_F(SettingsDialogTest, CancelledChooserChangesNothing)
{
    ModalAnswer cancel(answerWith(true, false, QString()));
    child<QPushButton>("btn_select_2")->click();
    EXPECT_TRUE(child<QLineEdit>("lineEdit_auto_savePath")->text().isEmpty());
    EXPECT_TRUE(dialog.getCompressParamInfo().outputPath.isEmpty());
}

// Only what the file system would refuse as a folder is refused.
TEST_F(SettingsDialogTest, OutputPathsTheFileSystemRefuses)
{
    QFile file(work.filePath(QStringLiteral("a file")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const struct
    {
        QString path;
        bool refused;
    } cases[] = {
        {work.filePath(QStringLiteral("not yet made")), false},
        {makeLongFolder(work.path(), 300), false},
        {work.filePath(QStringLiteral("a file")), true},
        {work.filePath(QString(256, QLatin1Char('x'))), true},
        {QStringLiteral("/a").repeated(2100), true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(!MzFileOrgizationSettingDialog::outputPathProblem(c.path).isEmpty(), c.refused)
            << c.path.left(80).toStdString();
}
