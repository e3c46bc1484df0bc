#include <QDir>
#include <QFileInfo>
#include <QListWidget>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <memory>

#include "DeviceSim.h"
#include "FileDragWidget.h"
#include "MzPhotoFuncPage.h"
#include "MzPhotoListModel.h"
#include "MzPhotoResourceItem.h"
#include "MzSqlOperate.h"
#include "PhotoDevices.h"
#include "PhotoPictures.h"
#include "TempWorkDir.h"
#include "WaitFor.h"

using dq::MzPhotoInfo;

namespace {

// Photos of several formats dropped on the page and started there, compressed for real by
// emulated devices, every card reaching its end with the engine's output file on disk.
TEST(PhotoPageRoadTest, DroppedPhotosOfEveryFormatEndCompressedOnDisk)
{
    TempWorkDir work;
    DeviceSim sim;
    ASSERT_TRUE(sim.start({"rk3588", "3531"})) << sim.lastError().toStdString();
    PhotoDevices devices;
    devices.use(sim.connectedDevices());
    MzPhotoResourceItem::setDeviceCheck([] { return true; });

    MzSqlOperate store;
    dq::MzPhotoListModel::Options options;
    options.saveIntervalMs = 400;
    options.dispatcher.sleepMs = 100;
    options.dispatcher.loadIntervalMs = 0;
    options.dispatcher.devices = devices.source();
    auto model = std::make_unique<dq::MzPhotoListModel>(options, nullptr);
    model->SetDatabase(&store);
    auto page = std::make_unique<MzPhotoFuncPage>();
    page->resize(1265, 880);
    page->setPhotoListModel(model.get());
    page->show();

    const QString in = work.filePath(QStringLiteral("in"));
    QDir().mkpath(in);
    struct Source
    {
        const char *name;
        const char *format;
    };
    const Source sources[] = {{"a.png", "png"}, {"b.jpg", "jpeg"},  {"C.JPG", "jpeg"},
                              {"d.bmp", "bmp"}, {"e.webp", "webp"}, {"f.tiff", "tiff"}};
    QStringList paths;
    for (const Source &s : sources) {
        paths << in + QLatin1Char('/') + QLatin1String(s.name);
        ASSERT_TRUE(PhotoTest::writePicture(paths.last(), s.format, QSize(640, 480)));
    }
    auto *drop = page->findChild<FileDragWidget *>(QStringLiteral("widget_filedrag"));
    QStringList accepted;
    for (const QString &path : paths)
        if (FileDragWidget::isPhotoFile(path))
            accepted << path;
    ASSERT_EQ(accepted, paths);
    emit drop->sigAddDropFiles(accepted);

    auto *list = page->findChild<QListWidget *>(QStringLiteral("listWidget"));
    ASSERT_EQ(list->count(), 6);
    page->onBatchCompressStart();

    auto cards = [list] {
        QList<MzPhotoInfo> out;
        for (int row = 0; row < list->count(); ++row)
            if (auto *card = qobject_cast<MzPhotoResourceItem *>(list->itemWidget(list->item(row))))
                out << card->getPhotoInfo();
        return out;
    };
    const bool ended = waitFor(
        [&] {
            const QList<MzPhotoInfo> shown = cards();
            return shown.size() == 6 && std::all_of(shown.begin(), shown.end(), [](const MzPhotoInfo &p) {
                       return p.status == MzPhotoStatusSuccess || p.status == MzPhotoStatusFailed;
                   });
        },
        120000);
    ASSERT_TRUE(ended);

    const QRegularExpression outputName(QStringLiteral("^.+_DQ\\d{6}_Tovra\\.jpg$"));
    for (const MzPhotoInfo &p : cards()) {
        SCOPED_TRACE(p.file_name.toStdString());
        EXPECT_EQ(p.status, MzPhotoStatusSuccess) << p.message.toStdString();
        EXPECT_TRUE(QFileInfo::exists(p.full_path));
        EXPECT_TRUE(outputName.match(QFileInfo(p.outpath).fileName()).hasMatch()) << p.outpath.toStdString();
        EXPECT_EQ(QFileInfo(p.outpath).path(), in);
        EXPECT_EQ(PhotoTest::formatOf(p.outpath), QByteArray("jpeg"));
        EXPECT_GT(p.outfilesize, 0);
        EXPECT_LT(p.outfilesize, p.file_size);
    }
    // Six sources and six results, nothing else.
    EXPECT_EQ(PhotoTest::filesIn(in).size(), 12);

    page.reset();
    model.reset();
    MzPhotoResourceItem::setDeviceCheck({});
}

} // namespace
