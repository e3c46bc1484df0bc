#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImageReader>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include "MzDialog.h"
#include "MzFontLoader.h"

namespace {

QSet<QString> resourcePathsIn(const QString &text)
{
    static const QRegularExpression path(QStringLiteral(":/[^)\"<>\\n]*?\\.(?:png|gif|jpg|jpeg|svg|ttf|ttc)"));
    QSet<QString> paths;
    auto it = path.globalMatch(text);
    while (it.hasNext())
        paths.insert(it.next().captured(0));
    return paths;
}

} // namespace

TEST(Bundle, MiSansNormalResolvesToTheBundledCjkFont)
{
    // The test main loads the font as the program's main does.
    const QString family = QApplication::font().family();
    ASSERT_NE(family, QStringLiteral("宋体"));

    QFont styled(QStringLiteral("MiSans Normal"));
    styled.setPixelSize(16);
    EXPECT_EQ(QFontInfo(styled).family(), family);
    const QFontMetrics metrics(styled);
    for (const QChar c : QStringLiteral("提示未检测到压缩设备接入，请检查设备连接情况。"))
        EXPECT_TRUE(metrics.inFont(c)) << QString(c).toStdString();
}

TEST(Bundle, EveryPictureDecodesAndAnimationsMove)
{
    int pictures = 0;
    QDirIterator it(QStringLiteral(":/"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!path.endsWith(QStringLiteral(".png")) && !path.endsWith(QStringLiteral(".gif")))
            continue;
        ++pictures;
        QImageReader reader(path);
        const QImage image = reader.read();
        EXPECT_FALSE(image.isNull()) << path.toStdString();
        if (path.endsWith(QStringLiteral(".gif"))) {
            EXPECT_GT(reader.imageCount(), 1) << path.toStdString();
        }
    }
    EXPECT_GT(pictures, 100);
}

TEST(Bundle, PicturesHaveTheSizesTheirWidgetsUse)
{
    const struct
    {
        const char *path;
        QSize size;
    } cases[] = {
        {":/Video page/Resources/Video page/提示1.png", {14, 14}},
        {":/Home page/Resources/Home Page/提示.png", {14, 14}},
        {":/Common/Resources/Common/icon_close.png", {20, 20}},
        {":/Common/Resources/Common/mz_item_check.png", {16, 16}},
        {":/PhotoPage/Resources/PhotoPage/dlg_min.png", {20, 20}},
        {":/PhotoPage/Resources/PhotoPage/defaultPic.png", {240, 240}},
        {":/Home page/Resources/Home Page/btn全选nor.png", {102, 36}},
        {":/Video page/Resources/Video page/拖拽添加视频.png", {90, 102}},
        {":/Video page/Resources/Video page/压缩1体积优先.png", {81, 131}},
        {":/connect/Resources/connectpage/提示-完成.png", {14, 14}},
        {":/Home page/Resources/Video page/auto.gif", {42, 42}},
        {":/korvane/Resources/mz_play_slider.png", {16, 16}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(QImageReader(QString::fromUtf8(c.path)).size(), c.size) << c.path;
}

// Every picture a form or the dialog base's style sheet names is in the bundle.
TEST(Bundle, EveryPathTheFormsNameExists)
{
    QSet<QString> paths;
    const QDir forms(QStringLiteral(KORVANE_FORMS_DIR));
    const QStringList files = forms.entryList({QStringLiteral("*.ui")}, QDir::Files);
    ASSERT_FALSE(files.isEmpty());
    for (const QString &name : files) {
        QFile file(forms.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        paths += resourcePathsIn(QString::fromUtf8(file.readAll()));
    }
    MzDialog dialog;
    paths += resourcePathsIn(dialog.styleSheet());
    EXPECT_GT(paths.size(), 10);
    for (const QString &path : paths)
        EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
    EXPECT_TRUE(QFile::exists(MzFontLoader::bundledFontPath()));
}
