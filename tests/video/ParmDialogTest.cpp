/*
 * Checks the compression settings dialog from the outside: tests fill it through setParams() or
 * setSource(), work its child widgets by object name, press OK and read the result from its public
 * fields. The estimate of the largest multiple is tested alone first, then through the slider
 * range it leads to. Warnings and folder pickers block in their own event loop, so a ModalAnswer
 * has to exist before the action that opens them. Each test gets a new fixture and with it an
 * untouched dialog.
 */
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStackedWidget>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include "ModalAnswer.h"
#include "ShellLauncher.h"
#include "TempWorkDir.h"
#include "VideoCompressParmDialog.h"

namespace {

// Inputs of one estimate and the multiple expected from it.
struct MultipleCase
{
    float sizeMB;
    float durationSec;
    float bitRateKbps;
    float expected;
};

class MaxMultipleTest : public ::testing::TestWithParam<MultipleCase>
{
};

// The examples above 2 fit one formula: the file's total rate, sizeMB * 8192 / durationSec,
// divided by that rate with the video part replaced by the floor bit rate. 100 MB over 600 s is
// 1365.3 kbps; less 1000 plus 100 leaves 465.3, and the quotient is 2.934. Results below 2 are
// raised to 2.
TEST_P(MaxMultipleTest, EstimatesSourceOverSmallestOutput)
{
    const MultipleCase c = GetParam();
    EXPECT_NEAR(VideoCompressParmDialog::calcMaxMultiple(c.sizeMB, c.durationSec, c.bitRateKbps), c.expected, 0.01);
}

INSTANTIATE_TEST_SUITE_P(Examples, MaxMultipleTest,
                         ::testing::Values(MultipleCase{100, 600, 1000, 2.934f}, MultipleCase{1024, 3600, 2000, 5.417f},
                                           MultipleCase{500, 600, 6000, 5.146f},
                                           // bit rate times duration beyond the size, and no bit rate at all
                                           MultipleCase{200, 60, 2560, 2.0f}, MultipleCase{100, 600, 0, 2.0f},
                                           // the floor bit rate: 100 kbps below 2560, 500 from 2560 on
                                           MultipleCase{1000, 3000, 2559, 10.052f},
                                           MultipleCase{1000, 3000, 2560, 4.072f},
                                           MultipleCase{1000, 16384, 500, 5.0f}));

// A dialog on a source of a given size (a sparse file) with its stream information complete.
class ParmDialogTest : public TempDirTest
{
protected:
    // resize() sets the length without writing data, so a source of 1000 MB costs next to nothing.
    // The checks are EXPECT rather than ASSERT because ASSERT can only be used in functions that
    // return void.
    QString sourceOf(double sizeMB, const QString &name = QStringLiteral("clip.mp4"))
    {
        const QString path = work.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_TRUE(file.resize(static_cast<qint64>(sizeMB * 1024 * 1024)));
        return path;
    }

    static MzVideoStreamInfo stream(float durationSec, int bitRateKbps)
    {
        MzVideoStreamInfo info;
        info.frameWidth = 1920;
        info.frameHeight = 1080;
        info.videoDur = durationSec;
        info.videoBitRate = bitRateKbps;
        return info;
    }

    // Gives null for a name or type that does not match, and the helpers below use the result
    // unchecked, so a renamed widget ends the test with a crash rather than a failed check.
    template <typename T = QWidget> T *child(const char *name) { return dialog.findChild<T *>(name); }
    QString text(const char *name) { return child<QLabel>(name)->text(); }
    QSlider *slider() { return child<QSlider>("slider_times"); }

    // Types key by key, because a validator filters typed input but not setText(). The field is
    // cleared first, as typing would otherwise add to the old text; an empty string leaves the
    // field empty.
    void setField(const char *name, const QString &typed)
    {
        auto *edit = child<QLineEdit>(name);
        edit->clear();
        QTest::keyClicks(edit, typed);
    }

    // Clicks OK and returns the warnings shown on the way.
    QStringList pressOk()
    {
        // Must be created before the click: a warning box keeps mouseClick() from returning until
        // the timer of this object has accepted the box. Without a warning the list stays empty.
        ModalAnswer answer;
        QTest::mouseClick(child<QPushButton>("easyOkBtn"), Qt::LeftButton);
        return answer.messages;
    }

    // Starts in easy mode and reaches the custom page through its button, so the fields are tested
    // after a real mode change. On OK this mode is reported as compressType -1.
    void customMode()
    {
        dialog.setDialogType(true);
        dialog.setParams(0, 1, 4.0f, MzVideoCompressParamInfo(), true, QString(), true);
        QTest::mouseClick(child<QPushButton>("selectCustomModeBtn"), Qt::LeftButton);
    }

    VideoCompressParmDialog dialog;
};

// Neither setParams() nor setSource() is called here, so these are the values the dialog has
// straight after construction.
TEST_F(ParmDialogTest, FormAloneShowsItsSamplesOnTheCustomAndQpPages)
{
    EXPECT_EQ(dialog.objectName(), QStringLiteral("VideoCompressParmDialogClass"));
    EXPECT_EQ(dialog.minimumHeight(), 500);
    EXPECT_EQ(dialog.maximumHeight(), 500);
    EXPECT_TRUE(dialog.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(dialog.testAttribute(Qt::WA_TranslucentBackground));
    // Page 2 of the outer stack holds the custom fields and page 1 the slider; in the inner stack
    // page 0 is for QP and page 1 for the bit rate.
    EXPECT_EQ(child<QStackedWidget>("stackedWidget")->currentIndex(), 2);
    EXPECT_EQ(child<QStackedWidget>("stackedWidget_2")->currentIndex(), 0);
    EXPECT_EQ(slider()->value(), 50);
    EXPECT_EQ(slider()->minimum(), 0);
    EXPECT_EQ(slider()->maximum(), 99);
    EXPECT_EQ(text("label_5"), QStringLiteral("2倍"));
    EXPECT_EQ(text("label_6"), QStringLiteral("18倍"));
    EXPECT_EQ(text("outSizeLab"), QStringLiteral("3.5MB"));
    for (const char *name :
         {"selectEasyModeBtn", "selectTimesModeBtn", "selectCustomModeBtn", "ModeBtn_0", "ModeBtn_1", "ModeBtn_2"})
        EXPECT_FALSE(child<QPushButton>(name)->isChecked()) << name;
    EXPECT_FALSE(child<QRadioButton>("radioButton_0")->isChecked());
    EXPECT_FALSE(child<QRadioButton>("radioButton_2")->isChecked());
    EXPECT_EQ(child<QComboBox>("videoOutputBox")->count(), 3);
}

// One source and the slider it should lead to. Slider positions are tenths of a multiple, so 15
// stands for 1.5, and the output size is the source size divided by that multiple: 100 MB / 1.5 =
// 66.67 MB.
struct SliderCase
{
    double sizeMB;
    float durationSec;
    int bitRateKbps;
    int minimum, value, maximum;
    const char *minLabel;
    const char *maxLabel;
    const char *bubble;
    const char *srcSize;
    const char *outSize;
};

// The parameter comes in through WithParamInterface because the fixture already derives from the
// gtest base class, which TestWithParam would bring in a second time.
class ParmDialogSliderTest : public ParmDialogTest, public ::testing::WithParamInterface<SliderCase>
{
};

TEST_P(ParmDialogSliderTest, FileModeOffersUpToTheLargestMultiple)
{
    const SliderCase c = GetParam();
    dialog.setDialogType(false);
    dialog.setSource(sourceOf(c.sizeMB), stream(c.durationSec, c.bitRateKbps));

    EXPECT_EQ(slider()->minimum(), c.minimum);
    EXPECT_EQ(slider()->value(), c.value);
    EXPECT_EQ(slider()->maximum(), c.maximum);
    EXPECT_EQ(text("label_5"), QString::fromUtf8(c.minLabel));
    EXPECT_EQ(text("label_6"), QString::fromUtf8(c.maxLabel));
    EXPECT_EQ(text("label_8"), QString::fromUtf8(c.bubble));
    EXPECT_EQ(text("srcSizeLab"), QString::fromUtf8(c.srcSize));
    EXPECT_EQ(text("timesLab"), QString::fromUtf8(c.bubble) + QStringLiteral("倍"));
    EXPECT_EQ(text("outSizeLab"), QString::fromUtf8(c.outSize));
    EXPECT_FALSE(child<QLabel>("timesLab")->isHidden());
    EXPECT_FALSE(child<QLabel>("label_9")->isHidden());
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, ParmDialogSliderTest,
    ::testing::Values(SliderCase{100, 600, 1000, 11, 15, 29, "1.1倍", "2.9倍", "1.5", "100.00MB", "66.67MB"},
                      SliderCase{500, 600, 6000, 20, 40, 50, "2倍", "5倍", "4.0", "500.00MB", "125.00MB"},
                      // an estimate of exactly 5 takes the whole-number range
                      SliderCase{1000, 16384, 500, 20, 40, 50, "2倍", "5倍", "4.0", "1000.00MB", "250.00MB"},
                      // the estimate is at least 2
                      SliderCase{200, 60, 2560, 11, 15, 20, "1.1倍", "2.0倍", "1.5", "200.00MB", "133.33MB"}));

TEST_F(ParmDialogTest, UnprobeableSourceOffersTheSmallestRange)
{
    const QString path = work.filePath(QStringLiteral("broken.mp4"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a video");
    file.close();

    // With empty stream information the range is the one that belongs to the lowest estimate, 2.
    dialog.setSource(path, MzVideoStreamInfo());
    EXPECT_EQ(slider()->minimum(), 11);
    EXPECT_EQ(slider()->value(), 15);
    EXPECT_EQ(slider()->maximum(), 20);
    EXPECT_EQ(text("label_5"), QStringLiteral("1.1倍"));
    EXPECT_EQ(text("label_6"), QStringLiteral("2.0倍"));
}

TEST_F(ParmDialogTest, MissingSourceStillOpensWithZeroSizes)
{
    // The file is never created, so its size counts as 0. The estimate then falls back to 2, which
    // puts the maximum at 20, and both sizes read zero.
    dialog.setSource(work.filePath(QStringLiteral("gone.mp4")), stream(600, 1000));
    EXPECT_EQ(slider()->maximum(), 20);
    EXPECT_EQ(text("srcSizeLab"), QStringLiteral("0.00MB"));
    EXPECT_EQ(text("outSizeLab"), QStringLiteral("0.00MB"));
}

TEST_F(ParmDialogTest, EditModeOffersTwoToEighteenWithoutPreview)
{
    dialog.setDialogType(true);
    // The multiple 6.0 becomes slider position 60. No source is set in this mode, so there is no
    // size to preview and the size labels are hidden.
    dialog.setParams(1, 1, 6.0f, MzVideoCompressParamInfo(), true, QString(), true);
    EXPECT_EQ(slider()->minimum(), 20);
    EXPECT_EQ(slider()->value(), 60);
    EXPECT_EQ(slider()->maximum(), 180);
    EXPECT_EQ(text("label_5"), QStringLiteral("2倍"));
    EXPECT_EQ(text("label_6"), QStringLiteral("18倍"));
    EXPECT_EQ(text("label_8"), QStringLiteral("6.0"));
    for (const char *name : {"timesLab", "srcSizeLab", "outSizeLab", "label_9"})
        EXPECT_TRUE(child<QLabel>(name)->isHidden()) << name;
    EXPECT_EQ(child<QStackedWidget>("stackedWidget")->currentIndex(), 1);
    EXPECT_FALSE(child<QLabel>("selectTimesModeLab")->isHidden());
    EXPECT_TRUE(child<QLabel>("selectEasyModeLab")->isHidden());
}

TEST_F(ParmDialogTest, MovingTheSliderUpdatesBubbleAndPreviewAndHidesTheHint)
{
    dialog.setSource(sourceOf(100), stream(600, 1000));
    EXPECT_FALSE(child<QLabel>("label_7")->isHidden());
    const int bubbleAtStart = child<QLabel>("label_8")->x();

    // 2.5 times on 100 MB leaves 40 MB. The first move hides the hint, and the later move to 20
    // must not bring it back.
    slider()->setValue(25);
    EXPECT_TRUE(child<QLabel>("label_7")->isHidden());
    EXPECT_EQ(text("label_8"), QStringLiteral("2.5"));
    EXPECT_EQ(text("timesLab"), QStringLiteral("2.5倍"));
    EXPECT_EQ(text("outSizeLab"), QStringLiteral("40.00MB"));
    EXPECT_GT(child<QLabel>("label_8")->x(), bubbleAtStart);

    slider()->setValue(20);
    EXPECT_TRUE(child<QLabel>("label_7")->isHidden());

    pressOk();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // Position 20 comes back as a multiple of 2.0.
    EXPECT_FLOAT_EQ(dialog.compressTimes, 2.0f);
}

TEST_F(ParmDialogTest, EasyModeReturnsPresetSliderValueAndParamsApartFromCodec)
{
    MzVideoCompressParamInfo params;
    // Easy mode shows none of these values, yet they have to come through OK unchanged; only the
    // codec is taken from its combo box.
    params.outBitRate = 777;
    params.QP_min = params.QP_max = 40;
    dialog.setDialogType(true);
    dialog.setParams(0, 1, 4.0f, params, true, QString(), true);
    EXPECT_TRUE(child<QPushButton>("ModeBtn_1")->isChecked());
    EXPECT_FALSE(child<QPushButton>("selectEasyModeBtn")->isChecked());

    // The preset clicked here replaces preset 1 from setParams(), while the multiple stays at 4.0
    // although this mode does not use the slider.
    QTest::mouseClick(child<QPushButton>("ModeBtn_2"), Qt::LeftButton);
    child<QComboBox>("videoEncodeFormatBox")->setCurrentIndex(0);
    child<QComboBox>("videoOutFormatBox")->setCurrentIndex(1);
    EXPECT_TRUE(pressOk().isEmpty());

    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.compressType, 0);
    EXPECT_EQ(dialog.compressModel, 2);
    EXPECT_FLOAT_EQ(dialog.compressTimes, 4.0f);
    EXPECT_FALSE(dialog.outputMp4);
    EXPECT_EQ(dialog.paramInfo.videotype, 0);
    EXPECT_EQ(dialog.paramInfo.outBitRate, 777);
    EXPECT_EQ(dialog.paramInfo.QP_min, 40);
    EXPECT_EQ(dialog.paramInfo.bitRateControlType, QStringLiteral("CQP"));
}

// One filling of the custom fields; cbr picks the radio button, and with it the page that is
// shown.
struct ValidationCase
{
    bool cbr;
    const char *qp;
    const char *bitRate;
    const char *iFrame;
    const char *warning; // empty: accepted
};

class ParmDialogValidationTest : public ParmDialogTest, public ::testing::WithParamInterface<ValidationCase>
{
};

TEST_P(ParmDialogValidationTest, CustomFieldsAreCheckedOnOk)
{
    const ValidationCase c = GetParam();
    customMode();
    QTest::mouseClick(child<QRadioButton>(c.cbr ? "radioButton_0" : "radioButton_2"), Qt::LeftButton);
    EXPECT_EQ(child<QStackedWidget>("stackedWidget_2")->currentIndex(), c.cbr ? 1 : 0);
    setField("lineEdit_QP", QString::fromUtf8(c.qp));
    setField("lineEdit_outBitRate", QString::fromUtf8(c.bitRate));
    setField("lineEdit_IFrame", QString::fromUtf8(c.iFrame));

    const QStringList warnings = pressOk();
    // Tests the first character, so an empty string means that OK has to be accepted.
    if (*c.warning) {
        // The list holds exactly one text: checking stops at the first bad field.
        EXPECT_EQ(warnings, QStringList{QString::fromUtf8(c.warning)});
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        // A refused OK must not write anything back. In the CBR cases the radio button has already
        // been switched, but paramInfo still says CQP.
        EXPECT_EQ(dialog.paramInfo.bitRateControlType, QStringLiteral("CQP"));
    } else {
        EXPECT_TRUE(warnings.isEmpty());
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.compressType, -1);
        EXPECT_EQ(dialog.paramInfo.bitRateControlType, c.cbr ? QStringLiteral("CBR") : QStringLiteral("CQP"));
        // One QP field feeds both limits, and it is stored in CBR mode too, where its page is not
        // in front.
        EXPECT_EQ(dialog.paramInfo.QP_min, QString::fromUtf8(c.qp).toInt());
        EXPECT_EQ(dialog.paramInfo.QP_max, QString::fromUtf8(c.qp).toInt());
        EXPECT_EQ(dialog.paramInfo.outBitRate, QString::fromUtf8(c.bitRate).toInt());
        EXPECT_EQ(dialog.paramInfo.iFrameInterval, QString::fromUtf8(c.iFrame).toInt());
    }
}

INSTANTIATE_TEST_SUITE_P(Fields, ParmDialogValidationTest,
                         ::testing::Values(ValidationCase{true, "32", "", "100", "输出码率不合法，请检查输出码率设置"},
                                           ValidationCase{true, "32", "51200", "200", ""},
                                           ValidationCase{true, "32", "1", "1", ""},
                                           ValidationCase{false, "1", "500", "100", "QP不合法，请检查QP设置"},
                                           ValidationCase{false, "", "500", "100", "QP不合法，请检查QP设置"},
                                           ValidationCase{false, "18", "500", "100", ""},
                                           ValidationCase{false, "51", "500", "100", ""},
                                           ValidationCase{false, "32", "500", "", "I帧间隔不合法，请检查I帧间隔设置"},
                                           ValidationCase{true, "32", "500", "", "I帧间隔不合法，请检查I帧间隔设置"}));

TEST_F(ParmDialogTest, ValidatorsRefuseWhatCanNeverBeValid)
{
    customMode();
    // The keys are judged one at a time: 5 is taken, and the 2 is dropped because 52 is above 51.
    // In the same way 51201 stops at 5120. For the interval the leading 0 is dropped, 20 is taken,
    // and the last 1 would make 201, above 200.
    setField("lineEdit_QP", QStringLiteral("52"));
    EXPECT_EQ(child<QLineEdit>("lineEdit_QP")->text(), QStringLiteral("5"));
    setField("lineEdit_outBitRate", QStringLiteral("51201"));
    EXPECT_EQ(child<QLineEdit>("lineEdit_outBitRate")->text(), QStringLiteral("5120"));
    setField("lineEdit_IFrame", QStringLiteral("0201"));
    EXPECT_EQ(child<QLineEdit>("lineEdit_IFrame")->text(), QStringLiteral("20"));
    for (const char *name : {"lineEdit_QP", "lineEdit_outBitRate", "lineEdit_IFrame"})
        EXPECT_EQ(child<QLineEdit>(name)->contextMenuPolicy(), Qt::NoContextMenu) << name;
}

TEST_F(ParmDialogTest, VbrShowsTheQpPageWithNoRadioAndIsKeptOnOk)
{
    MzVideoCompressParamInfo params;
    params.bitRateControlType = QStringLiteral("VBR");
    params.QP_min = params.QP_max = 30;
    // Type -1 opens the custom page. VBR has no radio button of its own, so none is checked, and
    // since none is clicked the type is kept on OK.
    dialog.setParams(-1, 1, 4.0f, params, true, QString(), true);
    EXPECT_FALSE(child<QRadioButton>("radioButton_0")->isChecked());
    EXPECT_FALSE(child<QRadioButton>("radioButton_2")->isChecked());
    EXPECT_EQ(child<QStackedWidget>("stackedWidget")->currentIndex(), 2);
    EXPECT_EQ(child<QStackedWidget>("stackedWidget_2")->currentIndex(), 0);
    EXPECT_EQ(child<QLineEdit>("lineEdit_QP")->text(), QStringLiteral("30"));

    // 9 is refused with a warning and the dialog stays usable, so the second OK can succeed with
    // 28.
    setField("lineEdit_QP", QStringLiteral("9"));
    EXPECT_EQ(pressOk(), QStringList{QStringLiteral("QP不合法，请检查QP设置")});
    setField("lineEdit_QP", QStringLiteral("28"));
    EXPECT_TRUE(pressOk().isEmpty());
    EXPECT_EQ(dialog.paramInfo.bitRateControlType, QStringLiteral("VBR"));
    EXPECT_EQ(dialog.paramInfo.QP_max, 28);
}

TEST_F(ParmDialogTest, EmptyOutDirWritesBesideTheSourceAndHidesItsRow)
{
    dialog.setParams(0, 1, 4.0f, MzVideoCompressParamInfo(), true, QString(), false);
    auto *box = child<QComboBox>("videoOutputBox");
    EXPECT_TRUE(dialog.outToSourceDir);
    // Row 0 is the custom folder, row 1 writes beside the source, and row 2 opens the folder
    // picker. Without a custom folder row 0 has nothing to show and is hidden.
    EXPECT_EQ(box->currentIndex(), 1);
    EXPECT_TRUE(qobject_cast<QListView *>(box->view())->isRowHidden(0));
    EXPECT_TRUE(child<QPushButton>("outDirBtn")->isHidden());
    EXPECT_EQ(box->itemData(2, Qt::UserRole + 1).toString(), QStringLiteral("type_3"));
}

TEST_F(ParmDialogTest, CancelledFolderPickerRestoresTheCustomFolder)
{
    dialog.setParams(0, 1, 4.0f, MzVideoCompressParamInfo(), true, work.path(), false);
    auto *box = child<QComboBox>("videoOutputBox");
    EXPECT_EQ(box->currentIndex(), 0);
    EXPECT_EQ(box->itemText(0), work.path());
    EXPECT_FALSE(child<QPushButton>("outDirBtn")->isHidden());

    ModalAnswer cancel; // rejects the folder picker
    // Returns only after the picker has been closed. Row 2 is an action rather than a setting, so
    // the box has to go back to the row that was current before.
    box->setCurrentIndex(2);
    EXPECT_EQ(box->currentIndex(), 0);
    EXPECT_FALSE(dialog.outToSourceDir);
    EXPECT_EQ(dialog.outDir, work.path());
    EXPECT_FALSE(child<QPushButton>("outDirBtn")->isHidden());
}

TEST_F(ParmDialogTest, ChosenFolderBecomesTheCustomFolder)
{
    const QString chosen = work.filePath(QStringLiteral("out"));
    // The folder must exist before the picker is asked to select it.
    ASSERT_TRUE(QDir().mkpath(chosen));
    dialog.setSource(sourceOf(10), stream(60, 1000));
    auto *box = child<QComboBox>("videoOutputBox");
    EXPECT_EQ(box->currentIndex(), 1);
    // Row 0 already names the source's folder, although row 1 is the current one.
    EXPECT_EQ(box->itemText(0), work.path());

    ModalAnswer pick([&](QWidget *modal) {
        if (auto *picker = qobject_cast<QFileDialog *>(modal)) {
            EXPECT_EQ(picker->windowTitle(), QStringLiteral("OutPath"));
            picker->setDirectory(chosen);
            picker->selectFile(chosen);
            // accept() is protected in QFileDialog but public in QDialog. The call through the
            // base class compiles and, being virtual, still runs the picker's own version.
            static_cast<QDialog *>(picker)->accept();
        }
    });
    box->setCurrentIndex(2);
    EXPECT_EQ(box->currentIndex(), 0);
    // Compared as QDir, so that a different spelling of the same path does not matter.
    EXPECT_EQ(QDir(dialog.outDir), QDir(chosen));
    EXPECT_EQ(QDir(box->itemText(0)), QDir(chosen));
    EXPECT_FALSE(dialog.outToSourceDir);
    EXPECT_FALSE(qobject_cast<QListView *>(box->view())->isRowHidden(0));
    EXPECT_FALSE(child<QPushButton>("outDirBtn")->isHidden());
}

TEST_F(ParmDialogTest, FolderButtonOpensTheCustomFolderInTheFileBrowser)
{
    QStringList launched;
    // The hook is static and holds a reference to a local list, so it has to be reset before this
    // test ends. Returning true reports a successful launch.
    platform::ShellLauncher::setHook([&launched](const QString &program, const QStringList &arguments) {
        launched << program << arguments;
        return true;
    });
    dialog.setParams(0, 1, 4.0f, MzVideoCompressParamInfo(), true, work.path(), false);
    child<QPushButton>("outDirBtn")->click();
    platform::ShellLauncher::setHook({});
    EXPECT_EQ(launched, (QStringList{QStringLiteral("xdg-open"), QUrl::fromLocalFile(work.path()).toString()}));

    // Without a file browser the operator is told, in a box over the dialog.
    platform::ShellLauncher::setHook([](const QString &, const QStringList &) { return false; });
    // Accepts the box that the failed launch opens and keeps its text for the check below.
    ModalAnswer boxes;
    child<QPushButton>("outDirBtn")->click();
    platform::ShellLauncher::setHook({});
    EXPECT_EQ(boxes.messages, QStringList{QStringLiteral("无法打开文件夹：") + QDir::toNativeSeparators(work.path())});
    // The task bar names the dialog by its title strip.
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("输出设置"));
}

TEST_F(ParmDialogTest, CloseAndCancelReject)
{
    for (const char *name : {"closeBtn", "easyQuitBtn"}) {
        VideoCompressParmDialog other;
        other.setParams(0, 1, 4.0f, MzVideoCompressParamInfo(), true, QString(), true);
        // A new dialog already has the result Rejected. Without this line the check would pass
        // even if the button did nothing.
        other.setResult(QDialog::Accepted);
        QTest::mouseClick(other.findChild<QPushButton *>(name), Qt::LeftButton);
        EXPECT_EQ(other.result(), QDialog::Rejected) << name;
    }
}

TEST_F(ParmDialogTest, OnlyTheTitleBarDragsTheDialog)
{
    dialog.setParams(0, 1, 4.0f, MzVideoCompressParamInfo(), true, QString(), true);
    dialog.move(100, 100);
    // Sends press, move and release straight to the dialog, 30 to the right and 20 down. The
    // global positions are built from the dialog's current position, so that they agree with the
    // local ones.
    auto drag = [this](int y) {
        const QPoint start = dialog.pos() + QPoint(200, y);
        QMouseEvent press(QEvent::MouseButtonPress, QPoint(200, y), start, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(&dialog, &press);
        QMouseEvent move(QEvent::MouseMove, QPoint(230, y + 20), start + QPoint(30, 20), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(&dialog, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, QPoint(230, y + 20), start + QPoint(30, 20), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&dialog, &release);
    };
    // A press 100 below the top edge must leave the dialog in place. One 20 below it lies in the
    // title bar and moves the dialog by the full distance, from (100, 100) to (130, 120).
    drag(100);
    EXPECT_EQ(dialog.pos(), QPoint(100, 100));
    drag(20);
    EXPECT_EQ(dialog.pos(), QPoint(130, 120));
}

} // namespace
