#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>

#include <gtest/gtest.h>

#include "MzPhotoResourceItem.h"
#include "MzPhotoSetWindow.h"
#include "ShellLauncher.h"
#include "TempWorkDir.h"
#include "WaitFor.h"

namespace {

struct SizeCase
{
    qint64 bytes;
    const char *text;
};

class PhotoCardSizeTest : public ::testing::TestWithParam<SizeCase>
{
};

TEST_P(PhotoCardSizeTest, SizeTextAtItsBoundaries)
{
    EXPECT_EQ(MzPhotoResourceItem::sizeText(GetParam().bytes), QString::fromUtf8(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(Boundaries, PhotoCardSizeTest,
                         ::testing::Values(SizeCase{0, "0B"}, SizeCase{1023, "1023B"}, SizeCase{1024, "1KB"},
                                           SizeCase{1048575, "1023KB"}, SizeCase{1048576, "1.0MB"},
                                           SizeCase{1572864, "1.5MB"}, SizeCase{5LL << 30, "5120.0MB"}));

class PhotoCardTest : public TempDirTest
{
protected:
    PhotoCardTest()
    {
        MzPhotoResourceItem::setDeviceCheck([this] { return connected; });
    }
    ~PhotoCardTest() override
    {
        MzPhotoResourceItem::setDeviceCheck({});
        platform::ShellLauncher::setHook({});
    }

    QString image(const QString &name)
    {
        QImage picture(QSize(64, 48), QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        const QString path = work.filePath(name);
        EXPECT_TRUE(picture.save(path));
        return path;
    }
    dq::MzPhotoInfo record(int status, const QString &name = QStringLiteral("a.jpg"))
    {
        dq::MzPhotoInfo info;
        info.file_guid = QStringLiteral("guid-") + name;
        info.full_path = image(name);
        info.file_name = name;
        info.file_suffix = QFileInfo(name).suffix();
        info.file_size = 3000;
        info.width = 64;
        info.height = 48;
        info.status = status;
        return info;
    }
    template <typename T> T *child(const char *name) { return card.findChild<T *>(QLatin1String(name)); }
    QPushButton *button(const char *name) { return child<QPushButton>(name); }
    QLabel *label(const char *name) { return child<QLabel>(name); }
    QStringList messages() const
    {
        QStringList out;
        for (const QList<QVariant> &m : textSpy)
            out << m.at(0).toString();
        return out;
    }
    MzPhotoSetWindow *settings() { return card.findChild<MzPhotoSetWindow *>(); }
    // The settings dialog the card opened: its folder, format and level as shown.
    QVariantList preset()
    {
        MzPhotoSetWindow *window = settings();
        if (!window)
            return {};
        const auto *path = window->findChild<QComboBox *>(QStringLiteral("comboBox_path"));
        const auto *format = window->findChild<QComboBox *>(QStringLiteral("comboBox_format"));
        int level = -1;
        for (int i = 0; i < 3; ++i)
            if (window->findChild<QPushButton *>(QStringLiteral("btn_mode_%1").arg(i + 1))->isChecked())
                level = i;
        return {path->currentIndex() == 1 ? QString() : path->currentText(),
                format->currentIndex() == 1 ? QString() : QStringLiteral("jpg"), level};
    }
    void closeSettings()
    {
        if (MzPhotoSetWindow *window = settings()) {
            window->reject();
            QApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    bool connected = true;
    MzPhotoResourceItem card;
    QSignalSpy textSpy{&card, &MzPhotoResourceItem::sigTextMsg};
    QSignalSpy recompressSpy{&card, &MzPhotoResourceItem::sigReCompress};
};

TEST_F(PhotoCardTest, StatusTable)
{
    struct Row
    {
        int status;
        int statusPage;
        int buttonPage;
    };
    const Row rows[] = {{0, 0, 0}, {4, 1, 1}, {1, 2, 1}, {3, 3, 2}, {2, 4, 3}};
    for (const Row &row : rows) {
        card.setPhotoInfo(record(row.status));
        EXPECT_EQ(child<QStackedWidget>("stackedWidget")->currentIndex(), row.statusPage) << row.status;
        EXPECT_EQ(child<QStackedWidget>("stackedWidget_2")->currentIndex(), row.buttonPage) << row.status;
        EXPECT_EQ(label("label_size_current")->isHidden(), row.status != 2) << row.status;
    }
    // A status outside the table leaves both stacks where they were.
    card.setStatus(9);
    EXPECT_EQ(child<QStackedWidget>("stackedWidget")->currentIndex(), 4);
    EXPECT_EQ(child<QStackedWidget>("stackedWidget_2")->currentIndex(), 3);
}

TEST_F(PhotoCardTest, ShowsTheRecord)
{
    dq::MzPhotoInfo info = record(2, QStringLiteral("photo.PNG"));
    info.file_size = 3 * 1048576;
    info.outfilesize = 1048576;
    info.compresstime = 7;
    info.outpath = image(QStringLiteral("photo_DQ123456_Tovra.jpg"));
    card.setPhotoInfo(info);
    EXPECT_EQ(label("label_name")->text(), QStringLiteral("photo.PNG"));
    EXPECT_EQ(label("label_format")->text(), QStringLiteral("PNG"));
    EXPECT_EQ(label("label_ratio")->text(), QStringLiteral("64*48"));
    EXPECT_EQ(label("label_size_primary")->text(), QStringLiteral("3.0MB"));
    EXPECT_EQ(label("label_size_current")->text(), QStringLiteral("1.0MB"));
    EXPECT_EQ(label("label_compare")->text(), QStringLiteral("3.0倍"));
    EXPECT_EQ(label("label_compress_time")->text(), QStringLiteral("耗时7秒"));
    EXPECT_TRUE(label("label_3")->isHidden());
    EXPECT_TRUE(label("label_noimage_tip")->isHidden());

    // A result size of 0 leaves the multiple as it was.
    info.outfilesize = 0;
    card.setPhotoInfo(info);
    EXPECT_EQ(label("label_compare")->text(), QStringLiteral("3.0倍"));

    const QString longName = QString(60, QLatin1Char('n')) + QStringLiteral(".jpg");
    info.file_name = longName;
    card.setPhotoInfo(info);
    EXPECT_TRUE(label("label_name")->text().contains(QChar(0x2026)));
    EXPECT_EQ(label("label_name")->toolTip(), longName);
}

TEST_F(PhotoCardTest, UpdatesOnlyForItsOwnPhoto)
{
    dq::MzPhotoInfo info = record(1);
    card.setPhotoInfo(info);
    // A fresh card shows the form's progress until the first update.
    EXPECT_EQ(label("label_percent")->text(), QStringLiteral("100%"));

    dq::MzPhotoInfo other = info;
    other.file_guid = QStringLiteral("someone-else");
    other.progress = 40;
    other.status = 3;
    card.onCompressStatusChange(other);
    other.thumb_path = image(QStringLiteral("thumb.jpg"));
    other.width = 999;
    card.onThumbReady(other);
    EXPECT_EQ(card.getPhotoInfo().status, 1);
    EXPECT_EQ(card.getPhotoInfo().width, 64);
    EXPECT_EQ(label("label_percent")->text(), QStringLiteral("100%"));

    info.progress = 40;
    card.onCompressStatusChange(info);
    EXPECT_EQ(label("label_percent")->text(), QStringLiteral("40%"));
    EXPECT_EQ(child<QProgressBar>("bar_compress")->value(), 40);

    info.thumb_path = image(QStringLiteral("thumb.jpg"));
    info.width = 640;
    info.height = 480;
    card.onThumbReady(info);
    EXPECT_EQ(label("label_ratio")->text(), QStringLiteral("640*480"));
    EXPECT_TRUE(child<QWidget>("widget_image")->styleSheet().contains(info.thumb_path));

    info.status = 3;
    info.message = QStringLiteral("设备繁忙");
    card.onCompressStatusChange(info);
    EXPECT_EQ(child<QStackedWidget>("stackedWidget")->currentIndex(), 3);
    EXPECT_EQ(button("btn_error")->toolTip(), QStringLiteral("设备繁忙"));
}

TEST_F(PhotoCardTest, MissingSourceAndOutputAreTold)
{
    dq::MzPhotoInfo info = record(2);
    info.outpath = work.filePath(QStringLiteral("gone_DQ000001_Tovra.jpg"));
    card.setPhotoInfo(info);
    EXPECT_FALSE(label("label_3")->isHidden());
    button("btn_4")->click();
    button("btn_6")->click();
    const QString outputText = QStringLiteral("文件不存在，压缩文件可能被移走或名称被修改！");
    EXPECT_EQ(messages(), (QStringList{outputText, outputText}));
    button("btn_5")->click();
    EXPECT_NE(settings(), nullptr);
    closeSettings();

    QFile::remove(info.full_path);
    QSignalSpy single(&card, &MzPhotoResourceItem::sigOpenPhotoSingleWin);
    QMouseEvent press(QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(child<QWidget>("widget_image"), &press);
    EXPECT_EQ(single.count(), 0);
    EXPECT_FALSE(label("label_noimage_tip")->isHidden());
    EXPECT_EQ(messages().last(), QStringLiteral("文件不存在，原文件可能被移走或名称被修改！"));

    // No device and no source: only the device is named.
    connected = false;
    card.setPhotoInfo(record(0, QStringLiteral("b.jpg")));
    QFile::remove(card.getPhotoInfo().full_path);
    textSpy.clear();
    button("btn_2")->click();
    EXPECT_EQ(messages(), QStringList{QStringLiteral("设备未连接")});
    EXPECT_EQ(recompressSpy.count(), 0);
}

TEST_F(PhotoCardTest, ViewersAndFoldersAreAskedForWithTheRecord)
{
    QStringList launched;
    platform::ShellLauncher::setHook([&launched](const QString &program, const QStringList &arguments) {
        launched << program << arguments;
        return true;
    });
    dq::MzPhotoInfo info = record(2);
    info.outpath = image(QStringLiteral("a_DQ123456_Tovra.jpg"));
    card.setPhotoInfo(info);
    QSignalSpy single(&card, &MzPhotoResourceItem::sigOpenPhotoSingleWin);
    QSignalSpy compare(&card, &MzPhotoResourceItem::sigOpenPhotoCompareWin);
    QMouseEvent press(QEvent::MouseButtonPress, QPoint(5, 5), Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(child<QWidget>("widget_image"), &press);
    button("btn_4")->click();
    ASSERT_EQ(single.count(), 1);
    ASSERT_EQ(compare.count(), 1);
    EXPECT_EQ(single.at(0).at(0).value<dq::MzPhotoInfo>().file_guid, info.file_guid);

    button("btn_opendir")->click();
    EXPECT_TRUE(launched.join(QLatin1Char(' ')).contains(QStringLiteral("a.jpg")));
    launched.clear();
    button("btn_6")->click();
    EXPECT_TRUE(launched.join(QLatin1Char(' ')).contains(QStringLiteral("a_DQ123456_Tovra.jpg")));
    EXPECT_TRUE(messages().isEmpty());

    // Without a file manager the operator is told which folder did not open.
    platform::ShellLauncher::setHook([](const QString &, const QStringList &) { return false; });
    button("btn_opendir")->click();
    button("btn_6")->click();
    const QString notOpened = QStringLiteral("无法打开文件夹：") + QDir::toNativeSeparators(work.path());
    EXPECT_EQ(messages(), (QStringList{notOpened, notOpened}));
}

TEST_F(PhotoCardTest, RetryPresetsTheDialogFromTheRecord)
{
    struct Case
    {
        const char *outpath; // relative to the work folder when it has a folder
        const char *outsuffix;
        const char *suffix;
        bool folderExpected;
        const char *formatExpected;
    };
    const Case cases[] = {
        {"out/a_DQ123456_Tovra.jpg", "jpg", "png", true, "jpg"},
        // a name without any folder: beside the source
        {"a_DQ123456_Tovra.jpg", "jpg", "png", false, "jpg"},
        {"", "png", "png", false, ""},
        // the comparison is exact: "JPG" is another format than "jpg"
        {"", "jpg", "JPG", false, "jpg"},
    };
    QDir().mkpath(work.filePath(QStringLiteral("out")));
    for (const Case &c : cases) {
        dq::MzPhotoInfo info = record(3, QStringLiteral("a.") + QLatin1String(c.suffix));
        const QString relative = QString::fromUtf8(c.outpath);
        info.outpath = relative.contains(QLatin1Char('/')) ? work.filePath(relative) : relative;
        info.outsuffix = QString::fromUtf8(c.outsuffix);
        info.simplemode = 2;
        card.setPhotoInfo(info);
        button("btn_3")->click();
        const QString folder = c.folderExpected ? work.filePath(QStringLiteral("out")) : QString();
        EXPECT_EQ(preset(), (QVariantList{folder, QString::fromUtf8(c.formatExpected), 2})) << c.outpath;
        closeSettings();
    }
}

TEST_F(PhotoCardTest, SetAndCompressHandsOverTheChosenSettings)
{
    card.setPhotoInfo(record(0));
    button("btn_1")->click();
    EXPECT_EQ(preset(), (QVariantList{QString(), QStringLiteral("jpg"), 1}));
    closeSettings();
    EXPECT_EQ(recompressSpy.count(), 0);
    EXPECT_EQ(card.getPhotoInfo().outsuffix, QStringLiteral("jpg"));

    const QString folder = work.filePath(QStringLiteral("chosen"));
    QDir().mkpath(folder);
    button("btn_1")->click();
    MzPhotoSetWindow *window = settings();
    ASSERT_NE(window, nullptr);
    window->setConfig(folder, QStringLiteral("jpg"), 2);
    window->findChild<QPushButton *>(QStringLiteral("btn_confirm"))->click();
    ASSERT_EQ(recompressSpy.count(), 1);
    const auto sent = recompressSpy.at(0).at(0).value<dq::MzPhotoInfo>();
    EXPECT_EQ(sent.outpath, folder);
    EXPECT_EQ(sent.outsuffix, QStringLiteral("jpg"));
    EXPECT_EQ(sent.simplemode, 2);
    // The dialog closed and is gone.
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(settings(), nullptr);

    button("btn_2")->click();
    EXPECT_EQ(recompressSpy.count(), 2);
}

} // namespace
