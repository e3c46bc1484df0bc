/*
 * Runs a photo list model on generated pictures and checks the thumbnails it builds in the
 * background. The thumbnail tests share one flow: add pictures, request a page, wait, then compare
 * the GenerateThumbFinished reports with the files on disk or the stored rows. Results arrive
 * later, so tests poll with waitFor, and several add a fixed pause to let a surplus report or a
 * late file change show up. The last test covers only the progress and timing arithmetic.
 */
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "MzPhotoListModel.h"
#include "MzSqlOperate.h"
#include "PhotoPictures.h"
#include "TempWorkDir.h"
#include "WaitFor.h"

using dq::MzPhotoInfo;
using dq::MzPhotoListModel;
using PhotoTest::noDevices;

namespace {

class PhotoThumbTest : public TempDirTest
{
protected:
    // count photos of their own size, added one by one so that the list shows them in this order.
    QStringList addPictures(MzPhotoListModel &model, int count, const QSize &size = QSize(320, 240))
    {
        QStringList guids;
        for (int i = 0; i < count; ++i) {
            const QString path = work.filePath(QStringLiteral("pic%1.png").arg(i, 2, 10, QLatin1Char('0')));
            // Each picture is i pixels larger in both directions, so its size tells which one it
            // is: with the default size, pic00 is 320x240 and pic09 is 329x249.
            EXPECT_TRUE(PhotoTest::writePicture(path, "png", size + QSize(i, i), 95, i + 1));
            guids.append(model.AddPhotos({path}, 0, MzPhotoModulePhotoPage));
        }
        // Newest first: the last added leads the list.
        std::reverse(guids.begin(), guids.end());
        return guids;
    }
    // Searches the selected rows by guid. An unknown guid gives a default-constructed record
    // instead of an error.
    MzPhotoFileInfo stored(const QString &guid)
    {
        QList<MzPhotoFileInfo> out;
        store.MzPhotoTableSelectCmd(MzPhotoListModel::tableName(), out, -1, {});
        for (const MzPhotoFileInfo &r : out)
            if (r.file_guid == guid)
                return r;
        return MzPhotoFileInfo();
    }
    static bool thumbExists(const QString &guid) { return QFileInfo::exists(MzPhotoListModel::GetThumbPath(guid)); }
    // With exist false this holds only when none of the files is there, not when just one is
    // missing. An empty list passes either way.
    static bool allThumbs(const QStringList &guids, bool exist)
    {
        return std::all_of(guids.begin(), guids.end(), [exist](const QString &g) { return thumbExists(g) == exist; });
    }

    // Models receive a pointer to this member. They are local to the test bodies, so they are gone
    // before the store is destroyed.
    MzSqlOperate store;
};

} // namespace

TEST_F(PhotoThumbTest, PageBuildsOnlyMissingThumbnailsAndStoresThem)
{
    MzPhotoListModel model(noDevices(), nullptr);
    model.SetDatabase(&store);
    const QStringList guids = addPictures(model, 10);
    QList<MzPhotoFileInfo> done;
    // Rows 3 to 9 get a thumbnail file and a stored path, which leaves the three newest, 0 to 2,
    // for the model to build.
    for (int i = 3; i < 10; ++i) {
        MzPhotoFileInfo r = stored(guids.at(i));
        r.thumb_path = MzPhotoListModel::GetThumbPath(r.file_guid);
        ASSERT_TRUE(PhotoTest::writePicture(r.thumb_path, "jpeg", QSize(200, 120)));
        done.append(r);
    }
    ASSERT_TRUE(store.MzPhotoTableUpdateThumbCmd(MzPhotoListModel::tableName(), done));
    // The spy is attached before the page is requested, so an early report cannot be missed.
    QSignalSpy finished(&model, &MzPhotoListModel::GenerateThumbFinished);

    ASSERT_EQ(model.GetPhotoPage(1, 10, QString(), false, true).size(), 10);
    // Accepting more than three lets a surplus report fail the exact count below instead of a
    // timeout here. The stored width is polled too, so that the row is written before it is read.
    ASSERT_TRUE(waitFor([&] { return finished.size() >= 3 && stored(guids.at(2)).width > 0; }));
    QTest::qWait(200);

    ASSERT_EQ(finished.size(), 3);
    QSet<QString> reported;
    for (const QList<QVariant> &args : finished) {
        const MzPhotoInfo info = args.at(0).value<MzPhotoInfo>();
        reported.insert(info.file_guid);
        const int i = guids.indexOf(info.file_guid);
        // The list is newest first, so row i was added as number 9 - i: row 0 is 329x249 and row 2
        // is 327x247. The report carries the source's size, not the thumbnail's.
        EXPECT_EQ(info.width, 320 + (9 - i));
        EXPECT_EQ(info.height, 240 + (9 - i));
        EXPECT_EQ(info.thumb_path, MzPhotoListModel::GetThumbPath(info.file_guid));
        const MzPhotoFileInfo r = stored(info.file_guid);
        EXPECT_EQ(r.thumb_path, info.thumb_path);
        EXPECT_EQ(r.width, info.width);
        QImageReader thumb(info.thumb_path);
        EXPECT_EQ(thumb.format(), QByteArray("jpeg"));
        EXPECT_EQ(thumb.size(), QSize(200, 120));
    }
    // The set also catches a repeat: three reports with one guid twice would leave only two
    // entries.
    EXPECT_EQ(reported, (QSet<QString>{guids.at(0), guids.at(1), guids.at(2)}));
}

// Thumbnails built for a page without keepThumbs go again once the page is left; with it they stay.
TEST_F(PhotoThumbTest, LeavingAPageDropsItsThumbnailsUnlessKept)
{
    MzPhotoListModel model(noDevices(), nullptr);
    model.SetDatabase(&store);
    const QStringList guids = addPictures(model, 12, QSize(900, 700));
    const QStringList first = guids.mid(0, 6);
    const QStringList second = guids.mid(6, 6);

    model.GetPhotoPage(1, 6, QString(), false, true);
    // The second page is requested without waiting for the first, so thumbnails already built and
    // those not yet begun must both end up absent.
    model.GetPhotoPage(2, 6, QString(), false, false);
    // Missing files for the first page prove little alone, as that is also the state before any
    // build; the second page's files show that work has gone on.
    ASSERT_TRUE(waitFor([&] { return allThumbs(second, true) && allThumbs(first, false); }));

    // The first page's thumbnails were dropped above, so they have to be built again, this time to
    // be kept.
    model.GetPhotoPage(1, 6, QString(), true, false);
    ASSERT_TRUE(waitFor([&] { return allThumbs(first, true); }));
    model.GetPhotoPage(2, 6, QString(), true, false);
    ASSERT_TRUE(waitFor([&] { return allThumbs(second, true); }));
    // A removal could come after the second page is complete, so give it time before checking.
    QTest::qWait(200);
    EXPECT_TRUE(allThumbs(first, true));
}

TEST_F(PhotoThumbTest, UnreadablePictureIsReportedWithoutSize)
{
    MzPhotoListModel model(noDevices(), nullptr);
    model.SetDatabase(&store);
    const QString path = work.filePath("broken.jpg");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    file.close();
    const QStringList guids = model.AddPhotos({path}, 0, 0);
    QSignalSpy finished(&model, &MzPhotoListModel::GenerateThumbFinished);

    model.GetPhotoPage(1, 10, QString(), false, true);
    // A file that cannot be decoded still produces a report, so a listener is not left waiting for
    // it.
    ASSERT_TRUE(waitFor([&] { return finished.size() == 1; }));
    const MzPhotoInfo info = finished.at(0).at(0).value<MzPhotoInfo>();
    EXPECT_EQ(info.width, 0);
    EXPECT_EQ(info.height, 0);
    EXPECT_FALSE(thumbExists(guids.at(0)));
}

// A picture's size is read before it is decoded: a header declaring more pixels than the bound gets
// no thumbnail and no size; one within it is decoded at a fraction of its size for the thumbnail.
TEST_F(PhotoThumbTest, ALyingHeaderIsReadBeforeTheThumbnailIsDecoded)
{
    MzPhotoListModel model(noDevices(), nullptr);
    model.SetDatabase(&store);
    const QByteArray tiny = PhotoTest::encode(PhotoTest::picture(QSize(64, 48)), "jpeg", 50);
    const QString bomb = work.filePath("bomb.jpg");
    const QString large = work.filePath("large.jpg");
    const QString png = work.filePath("bomb.png");
    // Only the declared size is large. 65500x65500 is about 4290 million pixels and 23000x23000 is
    // 529 million, both to be refused; 16000x16000 is 256 million and must pass, so the bound has
    // to lie between 256 and 529 million.
    ASSERT_TRUE(PhotoTest::writeBytes(bomb, PhotoTest::withJpegSize(tiny, 65500, 65500)));
    ASSERT_TRUE(PhotoTest::writeBytes(large, PhotoTest::withJpegSize(tiny, 16000, 16000)));
    ASSERT_TRUE(PhotoTest::writeBytes(png, PhotoTest::pngDeclaring(23000, 23000)));
    const QStringList guids = model.AddPhotos({bomb, large, png}, 0, MzPhotoModulePhotoPage);
    QSignalSpy finished(&model, &MzPhotoListModel::GenerateThumbFinished);

    model.GetPhotoPage(1, 10, QString(), false, true);
    ASSERT_TRUE(waitFor([&] { return finished.size() == 3; }, 20000));
    // Keyed by source path, so the checks do not depend on the order of the reports.
    QMap<QString, MzPhotoInfo> reported;
    for (const QList<QVariant> &args : finished) {
        const MzPhotoInfo info = args.at(0).value<MzPhotoInfo>();
        reported.insert(info.full_path, info);
    }
    for (const QString &refused : {bomb, png}) {
        EXPECT_EQ(reported.value(refused).width, 0) << refused.toStdString();
        EXPECT_EQ(reported.value(refused).height, 0);
        EXPECT_FALSE(QFileInfo::exists(MzPhotoListModel::GetThumbPath(reported.value(refused).file_guid)));
    }
    EXPECT_EQ(reported.value(large).width, 16000);
    EXPECT_EQ(reported.value(large).height, 16000);
    // A square source still gives 200x120: the thumbnail's shape does not follow the picture's.
    EXPECT_EQ(QImageReader(MzPhotoListModel::GetThumbPath(reported.value(large).file_guid)).size(), QSize(200, 120));
    EXPECT_EQ(guids.size(), 3);
}

// The worker uses the model's queues: destroying the model waits for it, and nothing is reported
// afterwards.
TEST_F(PhotoThumbTest, DestroyingTheModelStopsAndJoinsTheWorker)
{
    // Atomic because the direct connection below runs the counter in whichever thread emits the
    // signal.
    std::atomic<int> reports{0};
    auto model = std::make_unique<MzPhotoListModel>(noDevices(), nullptr);
    model->SetDatabase(&store);
    // Large pictures make the builds slow, so that work is still outstanding when the model is
    // destroyed after 50 ms.
    addPictures(*model, 8, QSize(2400, 1800));
    // A queued delivery to the model would be discarded with it and hide a late report; a direct
    // one is counted at the moment of emission.
    QObject::connect(
        model.get(), &MzPhotoListModel::GenerateThumbFinished, model.get(),
        [&reports](const MzPhotoInfo &) { ++reports; }, Qt::DirectConnection);
    model->GetPhotoPage(1, 8, QString(), false, true);
    QTest::qWait(50);
    model.reset();
    const int atEnd = reports;
    QTest::qWait(500);
    EXPECT_EQ(reports, atEnd);
    // Fewer than eight shows that destruction abandons the remaining builds instead of finishing
    // them.
    EXPECT_LT(atEnd, 8);
}

// Built thumbnails reach the rows the model keeps cached: the next page shows them and builds nothing again.
TEST_F(PhotoThumbTest, BuiltThumbnailsReachTheCachedRows)
{
    MzPhotoListModel model(noDevices(), nullptr);
    model.SetDatabase(&store);
    const QStringList guids = addPictures(model, 3);
    QSignalSpy finished(&model, &MzPhotoListModel::GenerateThumbFinished);
    model.GetPhotoPage(1, 10, QString(), false, true);
    ASSERT_TRUE(waitFor([&] { return finished.size() == 3; }));
    // Handles events still pending, so a row update delivered through the event loop is applied
    // before the page is read again.
    QCoreApplication::processEvents();

    for (const MzPhotoInfo &photo : model.GetPhotoPage(1, 10, QString(), false, false)) {
        EXPECT_EQ(photo.thumb_path, MzPhotoListModel::GetThumbPath(photo.file_guid));
        EXPECT_GT(photo.width, 0);
        EXPECT_GT(photo.height, 0);
    }
    QTest::qWait(200);
    EXPECT_EQ(finished.size(), 3);
}

// A photo removed while its thumbnail is being made leaves no thumbnail file behind. The source is a
// pipe, so the worker is held inside the build until the test writes the picture.
TEST_F(PhotoThumbTest, PhotoRemovedWhileItsThumbnailIsMadeLeavesNoFile)
{
    MzPhotoListModel model(noDevices(), nullptr);
    model.SetDatabase(&store);
    const QString plain = addPictures(model, 1).first();
    const QString pipe = work.filePath(QStringLiteral("held.png"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString held = model.AddPhotos({pipe}, 0, MzPhotoModulePhotoPage).first();
    // Closes the pipe when a fatal assertion leaves the test early. It is declared after the model
    // and so destroyed before it: the worker's read then ends, and the model's destructor, which
    // waits for the worker, can return.
    struct Writer
    {
        int fd = -1;
        ~Writer()
        {
            if (fd >= 0)
                ::close(fd);
        }
    } writer;
    QSignalSpy finished(&model, &MzPhotoListModel::GenerateThumbFinished);

    model.GetPhotoPage(1, 10, QString(), false, true);
    // The newest photo comes first: once the pipe has a reader, the worker is building its thumbnail.
    ASSERT_TRUE(waitFor(
        [&] {
            // A non-blocking open for writing fails while a pipe has no reader, so success means
            // that the reading side is open.
            writer.fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
            return writer.fd >= 0;
        },
        10000));
    model.RemovePhotos({held});
    // Clears O_NONBLOCK, so the write waits for the reader when the pipe is full instead of
    // stopping partway through the picture.
    ASSERT_EQ(::fcntl(writer.fd, F_SETFL, 0), 0);
    // A valid picture is sent, so the absence of a thumbnail comes from the removal and not from a
    // decoding failure.
    const QByteArray picture = PhotoTest::readAll(work.filePath(QStringLiteral("pic00.png")));
    ASSERT_EQ(::write(writer.fd, picture.constData(), size_t(picture.size())), picture.size());
    ::close(writer.fd);
    // Keeps the destructor from closing the same descriptor number a second time.
    writer.fd = -1;

    // The plain photo stands behind the held one in the list, so its thumbnail serves as the sign
    // that the worker has moved on.
    ASSERT_TRUE(waitFor([&] { return !finished.isEmpty() && thumbExists(plain); }));
    QTest::qWait(100);
    EXPECT_FALSE(thumbExists(held));
    for (const QList<QVariant> &args : finished)
        EXPECT_NE(args.at(0).value<MzPhotoInfo>().file_guid, held);
}

TEST(PhotoProgressTest, ShownProgressStepsByStageAndSize)
{
    struct Case
    {
        qint64 bytes;
        int status;
        int stage;
        int from;
        int expected;
    };
    const qint64 mib = 1024 * 1024;
    // A 2 MiB photo gains 10 per step while uploading or compressing, a 20 MiB one gains 5. Upload
    // holds at 50; compression holds at 90 for the small photo and 95 for the large one. Waiting
    // and new photos show 0 whatever came before, while success and failure both show 100.
    const Case cases[] = {
        {2 * mib, MzPhotoStatusCompressing, MzPhotoStageUpload, 0, 10},
        {2 * mib, MzPhotoStatusCompressing, MzPhotoStageUpload, 40, 50},
        {2 * mib, MzPhotoStatusCompressing, MzPhotoStageUpload, 50, 50},
        {2 * mib, MzPhotoStatusCompressing, MzPhotoStageCompress, 50, 60},
        {2 * mib, MzPhotoStatusCompressing, MzPhotoStageCompress, 90, 90},
        {2 * mib, MzPhotoStatusCompressing, MzPhotoStageDownload, 85, 90},
        {20 * mib, MzPhotoStatusCompressing, MzPhotoStageUpload, 45, 50},
        {20 * mib, MzPhotoStatusCompressing, MzPhotoStageCompress, 50, 55},
        {20 * mib, MzPhotoStatusCompressing, MzPhotoStageCompress, 95, 95},
        {2 * mib, MzPhotoStatusWaiting, MzPhotoStageNone, 30, 0},
        {2 * mib, MzPhotoStatusNew, MzPhotoStageNone, 30, 0},
        {2 * mib, MzPhotoStatusSuccess, MzPhotoStageNone, 30, 100},
        {2 * mib, MzPhotoStatusFailed, MzPhotoStageNone, 30, 100},
    };
    for (const Case &c : cases) {
        MzPhotoInfo p;
        p.file_size = c.bytes;
        p.status = c.status;
        p.stage = c.stage;
        p.progress = c.from;
        EXPECT_EQ(MzPhotoListModel::CalcProgress(p), c.expected) << c.bytes << " " << c.status << " " << c.from;
    }
    // Sizes in MiB against milliseconds: 100 ms per 10 MiB, rounded to the nearest ten with halves
    // going up, and at least 100. So 14 gives 100, 15 gives 200 and 25 gives 300.
    const std::pair<double, int> steps[] = {{5, 100}, {10, 100}, {14, 100}, {15, 200}, {25, 300}, {100, 1000}};
    for (const auto &s : steps)
        EXPECT_EQ(MzPhotoListModel::ProgressStepMs(qint64(s.first * mib)), s.second) << s.first;
    // The delay is 1000 ms up to 1 MiB, then grows by about 200 ms per further MiB: 2.5 gives 1000
    // + 1.5 * 200 = 1300. It is capped at 5000, which 40 and 90 both reach.
    const std::pair<double, int> delays[] = {{0.5, 1000}, {1.0, 1000}, {1.4, 1100},
                                             {2.5, 1300}, {40, 5000},  {90, 5000}};
    for (const auto &d : delays)
        EXPECT_EQ(MzPhotoListModel::ProgressQueryDelayMs(qint64(d.first * mib)), d.second) << d.first;
}
