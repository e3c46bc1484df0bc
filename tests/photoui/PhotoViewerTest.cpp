#include <QApplication>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QThreadPool>

#include <gtest/gtest.h>

#include "MzPhotoCompareDisplayWindow.h"
#include "MzPhotoDisplayView.h"
#include "MzPhotoSingleDisplayWindow.h"
#include "TempWorkDir.h"
#include "WaitFor.h"

namespace {

class PhotoViewerTest : public TempDirTest
{
protected:
    // A real JPEG of the given pixel size, padded to exactly bytes when that is more than it needs.
    QString photo(const QString &name, QSize pixels, qint64 bytes = 0)
    {
        QImage image(pixels, QImage::Format_RGB32);
        image.fill(QColor(40, 120, 200));
        const QString path = work.filePath(name);
        EXPECT_TRUE(image.save(path, "JPG", 80));
        if (bytes > 0) {
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::Append));
            EXPECT_LT(file.size(), bytes);
            EXPECT_TRUE(file.write(QByteArray(static_cast<int>(bytes - file.size()), '\0')) > 0);
        }
        EXPECT_TRUE(bytes <= 0 || QFileInfo(path).size() == bytes);
        return path;
    }
    static QLabel *imageLabel(QWidget *view) { return view->findChild<QLabel *>(QStringLiteral("ImageLabel")); }
    static QScrollArea *area(QWidget *view)
    {
        return view->findChild<QScrollArea *>(QStringLiteral("ImageScrollArea"));
    }
    static QSize shown(QWidget *view)
    {
        const QPixmap pixmap = imageLabel(view)->pixmap(Qt::ReturnByValue);
        return pixmap.isNull() ? QSize() : pixmap.size();
    }
    static QPushButton *button(QWidget *view, const char *name)
    {
        return view->findChild<QPushButton *>(QLatin1String(name));
    }
    // A view of a fixed area size, shown.
    void showView(MzPhotoDisplayView &view, QSize areaSize)
    {
        view.resize(areaSize + QSize(0, 60));
        view.show();
        ASSERT_TRUE(waitFor([&] { return area(&view)->size() == areaSize; }, 5000));
    }
};

TEST_F(PhotoViewerTest, DecodesInTheBackgroundFromFourMebibytesOn)
{
    const QString below = photo(QStringLiteral("below.jpg"), QSize(64, 48), MzPhotoDisplayView::AsyncDecodeBytes - 1);
    const QString at = photo(QStringLiteral("at.jpg"), QSize(64, 48), MzPhotoDisplayView::AsyncDecodeBytes);

    MzPhotoDisplayView view;
    showView(view, QSize(300, 200));
    view.SetPhotoInfo(below, QStringLiteral("4.0MB 64*48"), false);
    EXPECT_TRUE(view.hasImage());
    EXPECT_EQ(shown(&view), QSize(64, 48));

    view.SetPhotoInfo(at, QStringLiteral("4.0MB 64*48"), false);
    // The area stays black until the picture arrives.
    EXPECT_FALSE(view.hasImage());
    EXPECT_EQ(shown(&view), QSize());
    ASSERT_TRUE(waitFor([&] { return view.hasImage(); }));
    EXPECT_EQ(shown(&view), QSize(64, 48));
    EXPECT_EQ(view.findChild<QLabel *>(QStringLiteral("ToolbarInfoLabel"))->text(), QStringLiteral("4.0MB 64*48"));
}

TEST_F(PhotoViewerTest, LateDecodeNeverReachesAClosedViewOrAnEarlierPhoto)
{
    const QString big = photo(QStringLiteral("big.jpg"), QSize(2000, 1500), MzPhotoDisplayView::AsyncDecodeBytes);
    const QString small = photo(QStringLiteral("small.jpg"), QSize(40, 30));

    for (int i = 0; i < 5; ++i) {
        QPointer<MzPhotoDisplayView> view = new MzPhotoDisplayView;
        view->SetPhotoInfo(big, QString(), false);
        delete view;
    }
    // A second photo given while the first still decodes stays shown.
    MzPhotoDisplayView view;
    showView(view, QSize(300, 200));
    view.SetPhotoInfo(big, QString(), false);
    view.SetPhotoInfo(small, QString(), false);
    QThreadPool::globalInstance()->waitForDone();
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(shown(&view), QSize(40, 30));
}

struct FitCase
{
    QSize image;
    QSize area;
    QSize expected;
};

class PhotoViewerFitTest : public PhotoViewerTest, public ::testing::WithParamInterface<FitCase>
{
};

TEST_P(PhotoViewerFitTest, FitsWithoutEverEnlarging)
{
    const FitCase c = GetParam();
    MzPhotoDisplayView view;
    showView(view, c.area);
    view.SetPhotoInfo(photo(QStringLiteral("fit.jpg"), c.image), QString(), false);
    EXPECT_EQ(shown(&view), c.expected);
    EXPECT_EQ(imageLabel(&view)->size(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Sizes, PhotoViewerFitTest,
                         ::testing::Values(FitCase{QSize(100, 50), QSize(300, 200), QSize(100, 50)},
                                           FitCase{QSize(300, 200), QSize(300, 200), QSize(300, 200)},
                                           // larger in one direction only
                                           FitCase{QSize(600, 100), QSize(300, 200), QSize(300, 50)},
                                           FitCase{QSize(100, 400), QSize(300, 200), QSize(50, 200)},
                                           FitCase{QSize(1200, 800), QSize(300, 200), QSize(300, 200)}));

TEST_F(PhotoViewerTest, PhotoDecodedBeforeTheViewIsShownAppearsOnShow)
{
    MzPhotoDisplayView view;
    view.resize(400, 300);
    view.SetPhotoInfo(photo(QStringLiteral("early.jpg"), QSize(50, 40)), QString(), false);
    EXPECT_EQ(shown(&view), QSize());
    view.show();
    EXPECT_EQ(shown(&view), QSize(50, 40));
}

TEST_F(PhotoViewerTest, MissingOrUndecodableFileLeavesTheAreaBlack)
{
    const QString broken = work.filePath(QStringLiteral("broken.png"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<html>not a picture</html>");
    file.close();
    MzPhotoDisplayView view;
    showView(view, QSize(300, 200));
    for (const QString &path : {work.filePath(QStringLiteral("gone.jpg")), broken}) {
        view.SetPhotoInfo(path, QStringLiteral("0B 0*0"), false);
        EXPECT_FALSE(view.hasImage()) << path.toStdString();
        EXPECT_EQ(shown(&view), QSize());
        EXPECT_EQ(view.findChild<QLabel *>(QStringLiteral("ToolbarInfoLabel"))->text(), QStringLiteral("0B 0*0"));
    }
}

TEST_F(PhotoViewerTest, SingleWindowOpensInTheNormalStateAndEscapeClosesNothing)
{
    MzPhotoSingleDisplayWindow window;
    EXPECT_EQ(window.size(), QSize(684, 470));
    window.setTitle(QStringLiteral("a.jpg"));
    window.SetPhotoInfo(photo(QStringLiteral("a.jpg"), QSize(800, 600)), QStringLiteral("info"), false);
    window.show();
    MzPhotoDisplayView *view = window.view();
    EXPECT_EQ(view->findChild<QLabel *>(QStringLiteral("TitleLabel"))->text(), QStringLiteral("原始图片"));
    EXPECT_FALSE(view->isWindow());
    EXPECT_TRUE(button(view, "ToolbarRestoreBtn")->isHidden());
    EXPECT_FALSE(shown(view).isEmpty());

    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&window, &escape);
    EXPECT_TRUE(window.isVisible());

    button(view, "ToolbarMaxBtn")->click();
    EXPECT_TRUE(view->isWindow());
    EXPECT_TRUE(view->isFullScreen());
    QApplication::sendEvent(&window, &escape);
    EXPECT_FALSE(view->isWindow());
    EXPECT_TRUE(window.isVisible());
}

TEST_F(PhotoViewerTest, CompareWindowShowsOneSideAloneAndBothAgain)
{
    MzPhotoCompareDisplayWindow window;
    EXPECT_EQ(window.size(), QSize(1000, 470));
    window.SetPhotos(photo(QStringLiteral("src.jpg"), QSize(800, 600)), QStringLiteral("src"),
                     work.filePath(QStringLiteral("missing_DQ123456_Tovra.jpg")), QStringLiteral("out"));
    MzPhotoDisplayView *left = window.leftView();
    MzPhotoDisplayView *right = window.rightView();
    EXPECT_EQ(right->findChild<QLabel *>(QStringLiteral("TitleLabel"))->text(), QStringLiteral("Tovra图片"));
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.findChild<QPushButton *>(QStringLiteral("TitlebarMaxBtn"))->isHidden());
    EXPECT_EQ(left->window(), &window);
    // The missing result leaves its side black with its text; the source is unaffected.
    EXPECT_FALSE(right->hasImage());
    EXPECT_EQ(right->findChild<QLabel *>(QStringLiteral("ToolbarInfoLabel"))->text(), QStringLiteral("out"));
    EXPECT_TRUE(left->hasImage());

    button(left, "ToolbarMaxBtn")->click();
    EXPECT_TRUE(right->isHidden());
    EXPECT_TRUE(left->isVisible());
    QWidget *content = left->parentWidget();
    EXPECT_TRUE(content->isFullScreen());
    button(left, "ToolbarRestoreBtn")->click();
    EXPECT_FALSE(content->isWindow());
    EXPECT_TRUE(right->isVisible());
    EXPECT_TRUE(left->isVisible());
}

} // namespace
