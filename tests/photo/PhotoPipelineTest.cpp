/*
 * Runs photos through the photo model, its dispatcher and a device's picture service, and checks
 * the reports, the stored rows and the files left on disk. One pair of emulated devices serves the
 * whole suite, while each test gets a new model and report list. A test sets a fault on a device,
 * queues photos with queue() or compressOne(), waits for the final report and then compares. The
 * fault has to be set before the photo is queued, since the dispatcher works on its own thread.
 */
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include <httplib.h>

#include "DeviceSim.h"
#include "MzDeviceInfo.h"
#include "MzDeviceReply.h"
#include "MzDeviceStatusManager.h"
#include "MzErrorCode.h"
#include "MzPhotoCompressThread.h"
#include "MzPhotoListModel.h"
#include "MzSqlOperate.h"
#include "PhotoDevices.h"
#include "PhotoPictures.h"
#include "RunFfmpeg.h"
#include "TempWorkDir.h"
#include "WaitFor.h"

using dq::MzPhotoInfo;
using dq::MzPhotoListModel;

namespace {

// Photos compressed for real by emulated devices' picture services.
class PhotoPipelineTest : public TempDirTest
{
protected:
    // An assertion that fails here only returns from this function, so SetUp() checks sim again
    // before each test.
    static void SetUpTestSuite()
    {
        sim = new DeviceSim();
        ASSERT_TRUE(sim->start({"rk3588", "3531"})) << sim->lastError().toStdString();
    }
    static void TearDownTestSuite()
    {
        delete sim;
        sim = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(sim && sim->isRunning());
        // Faults stay on the shared emulators, so what an earlier test set has to go first.
        sim->clearFaults();
        // Only the first device is offered, so a fault set on index 0 reaches every photo unless a
        // test changes the list.
        useDevices({0});
        model = std::make_unique<MzPhotoListModel>(modelOptions(), nullptr);
        model->SetDatabase(&store);
        // With the model as context object the lambda runs on the model's thread, which is the
        // test's, so reports needs no lock. The connection ends with the model; a test that builds
        // another one has to connect again.
        QObject::connect(model.get(), &MzPhotoListModel::CompressStatusChanged, model.get(),
                         [this](const MzPhotoInfo &info) { reports.append(info); });
        QDir().mkpath(work.filePath("in"));
    }
    // Ends the model while everything it works with still stands. Left to the destructor, reports
    // would go first, as the member declared last, although the model's signal still appends to
    // it.
    void TearDown() override { model.reset(); }

    // A short timed save; the dispatcher cycles often and asks the loads every cycle, so that a
    // changed device list takes effect at once.
    MzPhotoListModel::Options modelOptions() const
    {
        MzPhotoListModel::Options options;
        options.saveIntervalMs = 400;
        options.dispatcher.sleepMs = 100;
        options.dispatcher.loadIntervalMs = 0;
        options.dispatcher.devices = devices.source();
        return options;
    }

    // A device monitor that the model listens to, watching the emulated devices (a monitor without
    // devices reports every device lost at each poll).
    std::unique_ptr<MzDeviceStatusManager> watchDevices()
    {
        MzDeviceStatusManager::Options options;
        options.tickMs = 50;
        auto monitor = std::make_unique<MzDeviceStatusManager>(options);
        monitor->updateDeviceInfos({sim->address(0), sim->address(1)});
        model->SetDeviceManager(monitor.get());
        // The model gets a plain pointer, so the caller has to keep the returned object for as
        // long as the model is to hear from it.
        return monitor;
    }

    // Replaces what the dispatcher is offered from its next look on. Photos already running on a
    // device that drops out of the list go on, and with an empty list new photos wait. The indices
    // are positions in the emulator's list and must be in range.
    void useDevices(const QList<int> &indices)
    {
        QList<MzDeviceInfo> list;
        const QList<MzDeviceInfo> all = sim->connectedDevices();
        for (int i : indices)
            list.append(all.at(i));
        devices.use(list);
    }

    // Name and format are separate, so the suffix can differ from the content. EXPECT is used
    // because gtest's ASSERT returns without a value and can't stand in a function that returns
    // one.
    QString source(const QString &name, const char *format, const QSize &size = QSize(640, 480), int seed = 1)
    {
        const QString path = work.filePath("in/" + name);
        EXPECT_TRUE(PhotoTest::writePicture(path, format, size, 95, seed)) << name.toStdString();
        return path;
    }

    // The last report of a photo once it has ended, or a default record.
    MzPhotoInfo ended(const QString &guid) const
    {
        // Searches backwards, so a photo that ended more than once gives its latest end. Progress
        // reports are passed over, and the empty default record tells waitEnded() that the photo
        // is still on its way.
        for (int i = reports.size() - 1; i >= 0; --i)
            if (reports.at(i).file_guid == guid &&
                (reports.at(i).status == MzPhotoStatusSuccess || reports.at(i).status == MzPhotoStatusFailed))
                return reports.at(i);
        return MzPhotoInfo();
    }
    // Counts final reports only: 1 means the photo ended once, and a second end caused by a late
    // answer or a time-out would show as 2.
    int endReports(const QString &guid) const
    {
        int n = 0;
        for (const MzPhotoInfo &r : reports)
            if (r.file_guid == guid && (r.status == MzPhotoStatusSuccess || r.status == MzPhotoStatusFailed))
                ++n;
        return n;
    }
    bool waitEnded(const QStringList &guids, int timeoutMs = 60000)
    {
        // An empty guid list counts as ended at once, since all_of() is true for no elements.
        return waitFor(
            [&] {
                return std::all_of(guids.begin(), guids.end(), [&](const QString &g) { return !ended(g).isEmpty(); });
            },
            timeoutMs);
    }
    // cover and module go in twice, with AddPhotos() and again inside params; taking both from the
    // same record keeps them in agreement. The call doesn't wait for the photos to end.
    QStringList queue(const QStringList &paths, const MzPhotoInfo &params)
    {
        const QStringList guids = model->AddPhotos(paths, params.cover, params.module);
        model->ImgAsyncCompressBatch(guids, params);
        return guids;
    }
    MzPhotoInfo compressOne(const QString &path, const MzPhotoInfo &params = PhotoTest::simpleParams())
    {
        // If nothing was added, value(0) gives an empty guid and ended() the default record,
        // instead of an access past the end. After a time-out the default record comes back as
        // well, next to the failed expectation.
        const QStringList guids = queue({path}, params);
        EXPECT_TRUE(waitEnded(guids)) << path.toStdString();
        return ended(guids.value(0));
    }
    MzPhotoFileInfo stored(const QString &guid)
    {
        // Reads the table as it stands and asks the model for nothing, so changes the model has
        // not saved yet are not seen. A photo without a row gives a default record with an empty
        // guid.
        QList<MzPhotoFileInfo> rows;
        store.MzPhotoTableSelectCmd(MzPhotoListModel::tableName(), rows, -1, {});
        for (const MzPhotoFileInfo &r : rows)
            if (r.file_guid == guid)
                return r;
        return MzPhotoFileInfo();
    }

    // Static because SetUpTestSuite() runs before any fixture object exists.
    static DeviceSim *sim;
    // Declared before the model, because devices.source() captures this object and the dispatcher
    // calls the function from its own thread.
    PhotoDevices devices;
    MzSqlOperate store;
    std::unique_ptr<MzPhotoListModel> model;
    QList<MzPhotoInfo> reports;
};

DeviceSim *PhotoPipelineTest::sim = nullptr;

} // namespace

// Every source type comes back smaller, decodable, of the requested type and under its marked name.
TEST_F(PhotoPipelineTest, SourcesOfEveryTypeComeBackSmallerUnderTheirMarkedNames)
{
    struct Case
    {
        QString name;
        const char *format;
        QString outsuffix;
        QByteArray outFormat;
    };
    const QList<Case> cases = {
        {"a.png", "png", "jpg", "jpeg"}, {"b.jpg", "jpeg", "jpg", "jpeg"},   {"c.JPG", "jpeg", "jpg", "jpeg"},
        {"d.bmp", "bmp", "jpg", "jpeg"}, {"e.webp", "webp", "webp", "webp"}, {"f.tiff", "tiff", "jpg", "jpeg"},
        {"g.bmp", "bmp", "png", "png"},
    };
    QStringList guids;
    QList<QByteArray> originals;
    for (int i = 0; i < cases.size(); ++i) {
        // Each picture has a seed of its own, so no two sources share their content even where
        // type and size agree.
        const QString path = source(cases.at(i).name, cases.at(i).format, QSize(640, 480), i + 1);
        originals.append(PhotoTest::readAll(path));
        // Queued one at a time because the output suffix differs from photo to photo.
        guids += queue({path}, PhotoTest::simpleParams(cases.at(i).outsuffix));
    }
    ASSERT_TRUE(waitEnded(guids, 120000));

    for (int i = 0; i < cases.size(); ++i) {
        const Case &c = cases.at(i);
        const MzPhotoInfo r = ended(guids.at(i));
        SCOPED_TRACE(c.name.toStdString());
        ASSERT_EQ(r.status, MzPhotoStatusSuccess) << r.code << " " << r.message.toStdString();
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.progress, 100);
        // For a.png asked as jpg, a name such as a_DQ012345_Tovra.jpg matches. The suffix is the
        // requested one, so the result of c.JPG ends in a lower-case .jpg.
        const QString base = QFileInfo(c.name).completeBaseName();
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^%1_DQ\\d{6}_Tovra\\.%2$").arg(base, c.outsuffix))
                        .match(QFileInfo(r.outpath).fileName())
                        .hasMatch())
            << r.outpath.toStdString();
        EXPECT_EQ(QFileInfo(r.outpath).path(), work.filePath("in"));
        EXPECT_EQ(PhotoTest::formatOf(r.outpath), c.outFormat);
        EXPECT_EQ(QFileInfo(r.outpath).size(), r.outfilesize);
        EXPECT_LT(r.outfilesize, r.file_size);
        EXPECT_EQ(PhotoTest::readAll(r.full_path), originals.at(i));
    }
    // Saves now instead of waiting for the timed save, so that the rows read below hold the final
    // state.
    model->SaveDatabase(true);
    for (int i = 0; i < cases.size(); ++i) {
        const MzPhotoFileInfo row = stored(guids.at(i));
        EXPECT_EQ(row.status, MzPhotoStatusSuccess);
        EXPECT_EQ(row.outpath, ended(guids.at(i)).outpath);
        EXPECT_EQ(row.outfilesize, ended(guids.at(i)).outfilesize);
        EXPECT_GT(row.endtime, row.starttime);
    }
    // Seven sources and seven results, nothing else.
    EXPECT_EQ(PhotoTest::filesIn(work.filePath("in")).size(), 14);
}

// "原格式" keeps a .bitmap source's type: the device is asked for BITMAP and a Windows bitmap comes back.
TEST_F(PhotoPipelineTest, OriginalFormatOfABitmapSourceComesBackAsABitmap)
{
    const QString path = source("h.bitmap", "bmp");
    // QString() as the suffix asks to keep the source's type. The result's name ends in bitmap
    // while its content reads back as bmp, which is Qt's name for the format.
    const MzPhotoInfo r = compressOne(path, PhotoTest::simpleParams(QString()));
    ASSERT_EQ(r.status, MzPhotoStatusSuccess) << r.code << " " << r.message.toStdString();
    EXPECT_EQ(r.imageType, QStringLiteral("bitmap"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^h_DQ\\d{6}_Tovra\\.bitmap$"))
                    .match(QFileInfo(r.outpath).fileName())
                    .hasMatch())
        << r.outpath.toStdString();
    EXPECT_EQ(PhotoTest::formatOf(r.outpath), QByteArray("bmp"));
    EXPECT_EQ(QFileInfo(r.outpath).size(), r.outfilesize);
    EXPECT_LE(r.outfilesize, r.file_size);
}

// Every failure ends the photo with its code, leaves the source as it was and writes no file.
TEST_F(PhotoPipelineTest, FailuresEndWithTheirCodeAndLeaveNoFile)
{
    struct Case
    {
        const char *name;
        QString key;
        QString value;
        int code;
    };
    // Key and value set the fault, and code is what the photo must end with. The numbers 502, 404
    // and 509 are expected unchanged, while the other faults map to the program's own codes. An
    // endless download ends like an oversized one, because both go past the source's size.
    const QList<Case> cases = {
        {"refused", "picturecode", "502", 502},
        {"upload500", "http500", "/pictureCompress/imgAsyncCompress", MzErrorCompressRequestFailed},
        {"progress500", "http500", "/pictureCompress/imgAsyncCompressProgress", MzErrorCompressRequestFailed},
        {"status3", "picturestatus", "3", MzErrorCompressFailed},
        {"numericid", "picturenumericid", "on", MzErrorTaskNotExists},
        {"notfound", "picturedownload", "notfound", 404},
        {"empty", "picturedownload", "empty", MzErrorDownloadImageFailed},
        {"larger", "picturedownload", "oversized", MzErrorMultipleLessOne},
        {"progresscode", "pictureprogresscode", "509", 509},
        // Answers without end are refused at their bound: a JSON answer at 1 MiB, the image past
        // the source's size; one that trickles ends with the deadline of its exchange.
        {"endlessupload", "endless", "/pictureCompress/imgAsyncCompress", MzErrorCompressRequestFailed},
        {"endlessprogress", "endless", "/pictureCompress/imgAsyncCompressProgress", MzErrorCompressRequestFailed},
        {"endlessdownload", "picturedownload", "endless", MzErrorMultipleLessOne},
        {"trickleprogress", "trickle", "/pictureCompress/imgAsyncCompressProgress", MzErrorRequestTimeout},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sim->clearFaults();
        ASSERT_TRUE(sim->set(0, c.key, c.value));
        // The counter is compared as a difference, so bytes counted for earlier cases don't
        // matter.
        const double sentBefore = sim->state(0).value("faultBytesSent").toDouble();
        // Each case has its own folder, so the file list below shows only what this photo left.
        const QString folder = work.filePath(QString("f_") + c.name);
        QDir().mkpath(folder);
        const QString path = folder + "/photo.png";
        ASSERT_TRUE(PhotoTest::writePicture(path, "png"));
        const QByteArray original = PhotoTest::readAll(path);

        const MzPhotoInfo r = compressOne(path);

        EXPECT_EQ(r.status, MzPhotoStatusFailed);
        int code = c.code;
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.message, getErrorMessage(code));
        EXPECT_EQ(r.outfilesize, 0);
        EXPECT_EQ(PhotoTest::readAll(path), original);
        EXPECT_EQ(PhotoTest::filesIn(folder), QStringList{"photo.png"});
        EXPECT_EQ(endReports(r.file_guid), 1);
        // Shows that an endless answer is cut off and not read on. The device may have sent no
        // more than the larger of the JSON bound and the source's size, plus an allowance for
        // bytes under way. For a source of 300 KB the JSON bound of 1 MiB decides.
        EXPECT_LT(sim->state(0).value("faultBytesSent").toDouble() - sentBefore,
                  double(qMax<qint64>(MzDeviceReply::MaxJsonBytes, original.size()) + DeviceSim::bytesInFlight()));
    }
    sim->clearFaults();
}

// A device's task id is a value: one holding "&" and "=" adds nothing to the progress and download
// queries, which find the task under its whole id.
TEST_F(PhotoPipelineTest, ATaskIdIsSentWholeInItsQueries)
{
    // Put into a query unescaped, the & would start a second taskId parameter and the # would cut
    // off the rest, so the device would look for a different id.
    ASSERT_TRUE(sim->set(0, "pictureidsuffix", "&taskId=other #1"));
    const MzPhotoInfo r = compressOne(source("photo.png", "png"));
    EXPECT_EQ(r.status, MzPhotoStatusSuccess) << r.code;
    EXPECT_TRUE(QFileInfo::exists(r.outpath));
}

// The file is deleted right after queueing, before the dispatcher is to read it. The empty folder
// at the end shows that the failure left no result either.
TEST_F(PhotoPipelineTest, SourceGoneBeforeUploadEndsWithoutARequest)
{
    const QString path = source("gone.png", "png");
    const QStringList guids = queue({path}, PhotoTest::simpleParams());
    QFile::remove(path);
    ASSERT_TRUE(waitEnded(guids));
    EXPECT_EQ(ended(guids.at(0)).code, MzErrorPhotoNotExists);
    EXPECT_TRUE(PhotoTest::filesIn(work.filePath("in")).isEmpty());
}

// An output folder that cannot be made fails the photo (1010) instead of writing elsewhere.
TEST_F(PhotoPipelineTest, OutputFolderThatCannotBeMadeFailsWithSaveError)
{
    const QString path = source("photo.png", "png");
    const QByteArray original = PhotoTest::readAll(path);
    // A plain file where a folder is needed makes the creation fail for any user, which taking
    // away the write permission would not do for root.
    QFile blocker(work.filePath("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    const MzPhotoInfo r = compressOne(path, PhotoTest::simpleParams("jpg", work.filePath("blocker/out")));

    EXPECT_EQ(r.code, MzErrorSaveToDiskFailed);
    EXPECT_EQ(PhotoTest::readAll(path), original);
    EXPECT_EQ(PhotoTest::filesIn(work.filePath("in")), QStringList{"photo.png"});
    // A result that fell back to the working folder would show up in this list. The three names
    // taken out may be there for other reasons, and removeAll() does nothing for one that is
    // absent.
    QStringList cwd = PhotoTest::filesIn(work.path());
    cwd.removeAll("blocker");
    cwd.removeAll("mydatabase.db");
    cwd.removeAll("config.ini");
    EXPECT_TRUE(cwd.isEmpty()) << cwd.join(",").toStdString();
}

// Neither level of out/deeper exists beforehand, so success also shows that the whole path gets
// made.
TEST_F(PhotoPipelineTest, OutputFolderModeLeavesTheSourceAlone)
{
    const QString path = source("photo.png", "png");
    const QByteArray original = PhotoTest::readAll(path);
    const MzPhotoInfo r = compressOne(path, PhotoTest::simpleParams("jpg", work.filePath("out/deeper")));
    ASSERT_EQ(r.status, MzPhotoStatusSuccess);
    EXPECT_EQ(QFileInfo(r.outpath).path(), work.filePath("out/deeper"));
    EXPECT_EQ(PhotoTest::formatOf(r.outpath), QByteArray("jpeg"));
    EXPECT_EQ(PhotoTest::readAll(path), original);
}

// Cover mode leaves exactly one file: the result, under the source's name with its real type's suffix.
TEST_F(PhotoPipelineTest, CoverLeavesOneFileOfTheRightNameAndType)
{
    struct Case
    {
        QString name;
        const char *format;
        QString outsuffix;
        QString left;
        QByteArray leftFormat;
    };
    // A png asked as jpg becomes x.jpg, and x.png goes away. y.JPG is a JPEG already, so it keeps
    // its name, capital suffix included.
    const QList<Case> cases = {
        {"x.png", "png", "jpg", "x.jpg", "jpeg"},
        {"y.JPG", "jpeg", "jpg", "y.JPG", "jpeg"},
        {"z.bmp", "bmp", "webp", "z.webp", "webp"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString folder = work.filePath("cover_" + QFileInfo(c.name).completeBaseName());
        QDir().mkpath(folder);
        const QString path = folder + "/" + c.name;
        ASSERT_TRUE(PhotoTest::writePicture(path, c.format));
        // Taken now, because the source is gone or replaced once the photo has ended.
        const qint64 before = QFileInfo(path).size();

        const MzPhotoInfo r =
            compressOne(path, PhotoTest::simpleParams(c.outsuffix, QString(), 1, MzPhotoModuleWatchedFolder));

        ASSERT_EQ(r.status, MzPhotoStatusSuccess) << r.code;
        EXPECT_EQ(PhotoTest::filesIn(folder), QStringList{c.left});
        EXPECT_EQ(r.outpath, folder + "/" + c.left);
        EXPECT_EQ(PhotoTest::formatOf(r.outpath), c.leftFormat);
        EXPECT_LT(QFileInfo(r.outpath).size(), before);
    }
}

// A lost device ends only the photos that run on it; a removed one likewise; waiting photos stay.
TEST_F(PhotoPipelineTest, LostAndRemovedDevicesEndOnlyTheirOwnPhotos)
{
    const std::unique_ptr<MzDeviceStatusManager> owner = watchDevices();
    MzDeviceStatusManager &monitor = *owner;
    // Slow uploads keep the photos running long enough for the signals below to find them at work.
    ASSERT_TRUE(sim->set(0, "slowupload", "40"));
    ASSERT_TRUE(sim->set(1, "slowupload", "40"));

    QStringList onFirst;
    for (int i = 0; i < 2; ++i)
        onFirst += queue({source(QString("a%1.png").arg(i), "png", QSize(640, 480), i + 1)}, PhotoTest::simpleParams());
    // Both have to be running on the first device before the list changes, or one that still waits
    // would go to the second device.
    ASSERT_TRUE(waitFor(
        [&] { return model->compressThread()->GetRunningTasksOnDevice(sim->address(0)).size() == onFirst.size(); }));
    useDevices({1});
    QStringList onSecond;
    for (int i = 0; i < 2; ++i)
        onSecond +=
            queue({source(QString("b%1.png").arg(i), "png", QSize(640, 480), i + 7)}, PhotoTest::simpleParams());
    ASSERT_TRUE(waitFor(
        [&] { return model->compressThread()->GetRunningTasksOnDevice(sim->address(1)).size() == onSecond.size(); }));
    // With no device offered, w.png can't start, so it has to remain waiting through both signals.
    useDevices({});
    const QStringList waiting = queue({source("w.png", "png")}, PhotoTest::simpleParams());

    // The signal is sent by hand while the emulators still run, so the address alone decides which
    // photos end. The pause after it also gives an unwanted second report time to arrive.
    emit monitor.sigDeviceConnectFail(sim->address(0));
    QTest::qWait(100);
    for (const QString &g : onFirst) {
        EXPECT_EQ(ended(g).code, MzErrorDeviceDisconnect);
        EXPECT_EQ(endReports(g), 1);
    }
    for (const QString &g : onSecond + waiting)
        EXPECT_TRUE(ended(g).isEmpty());

    emit monitor.sigDeviceRemoved({sim->address(1)});
    QTest::qWait(100);
    for (const QString &g : onSecond) {
        EXPECT_EQ(ended(g).code, MzErrorDeviceRemove);
        EXPECT_EQ(endReports(g), 1);
    }
    EXPECT_TRUE(ended(waiting.at(0)).isEmpty());
    EXPECT_EQ(model->compressThread()->GetTaskByGuid(waiting.at(0)).status, MzPhotoStatusWaiting);
    // Checked again because removing the second device must not report the first device's photos
    // once more.
    for (const QString &g : onFirst)
        EXPECT_EQ(endReports(g), 1);
    // Five sources, a0, a1, b0, b1 and w, and no result among them.
    EXPECT_EQ(PhotoTest::filesIn(work.filePath("in")).size(), 5);
}

TEST_F(PhotoPipelineTest, EveryDeviceLostEndsEveryRunningPhoto)
{
    const std::unique_ptr<MzDeviceStatusManager> owner = watchDevices();
    MzDeviceStatusManager &monitor = *owner;
    ASSERT_TRUE(sim->set(0, "slowupload", "40"));
    const QStringList guids =
        queue({source("a.png", "png"), source("b.png", "png", QSize(640, 480), 2)}, PhotoTest::simpleParams());
    // Both have to be running when the signal comes, since it is not meant to end a photo that
    // still waits.
    ASSERT_TRUE(waitFor([&] { return model->compressThread()->GetTasks(MzPhotoStatusCompressing, 0).size() == 2; }));

    // The argument names no single device, and both running photos have to end.
    emit monitor.sigDeviceConnectFail(QString());
    QTest::qWait(100);
    for (const QString &g : guids)
        EXPECT_EQ(ended(g).code, MzErrorDeviceDisconnect);
}

// The shown progress of a photo-page photo climbs to 50 while it uploads and ends at 100; a watched
// folder's photo shows none. The ended photos reach the table without being asked.
TEST_F(PhotoPipelineTest, ShownProgressClimbsWhileUploadingAndEndedPhotosAreStored)
{
    ASSERT_TRUE(sim->set(0, "slowupload", "150"));
    const QString page = source("page.png", "png");
    const QString automatic = source("auto.png", "png", QSize(640, 480), 3);
    const QStringList pageGuid = queue({page}, PhotoTest::simpleParams());
    const QStringList autoGuid =
        queue({automatic}, PhotoTest::simpleParams("jpg", QString(), 0, MzPhotoModuleWatchedFolder));
    ASSERT_TRUE(waitEnded(pageGuid + autoGuid));

    QList<int> pageProgress;
    for (const MzPhotoInfo &r : qAsConst(reports)) {
        // Looks at reports of the running photo only; the final one with its 100 would break the
        // upper limit of 90 below.
        if (r.file_guid == pageGuid.at(0) && r.status == MzPhotoStatusCompressing) {
            pageProgress.append(r.progress);
            if (r.stage == MzPhotoStageUpload) {
                EXPECT_LE(r.progress, 50);
            }
        }
        if (r.file_guid == autoGuid.at(0) && r.status == MzPhotoStatusCompressing) {
            EXPECT_EQ(r.progress, 0);
        }
    }
    // At least three reports are needed to speak of a climb, and the sorted check means the value
    // never steps back. The last running value may lie anywhere from 30 to 90, because how far it
    // gets before the end depends on timing.
    ASSERT_GE(pageProgress.size(), 3);
    EXPECT_TRUE(std::is_sorted(pageProgress.begin(), pageProgress.end()));
    EXPECT_GE(pageProgress.last(), 30);
    EXPECT_LE(pageProgress.last(), 90);
    EXPECT_EQ(ended(pageGuid.at(0)).progress, 100);

    // Nothing here calls SaveDatabase(), so the rows have to come from the timed save. At 400 ms
    // an interval, 5000 ms leave room for about twelve of them.
    EXPECT_TRUE(waitFor(
        [&] {
            return stored(pageGuid.at(0)).status == MzPhotoStatusSuccess &&
                   stored(autoGuid.at(0)).status == MzPhotoStatusSuccess;
        },
        5000));
}

// Ending the program in the middle (quit or an abrupt end) leaves no row running at the next start.
TEST_F(PhotoPipelineTest, QuitInTheMiddleLeavesNoRunningRow)
{
    ASSERT_TRUE(sim->set(0, "slowupload", "40"));
    const QStringList closed = queue({source("a.png", "png")}, PhotoTest::simpleParams());
    ASSERT_TRUE(waitFor([&] { return model->compressThread()->GetTasks(MzPhotoStatusCompressing, 0).size() == 1; }));
    // The rows are read straight after this call with no wait, so it has to have written them by
    // the time it returns.
    model->CloseAllTask();
    EXPECT_EQ(stored(closed.at(0)).status, MzPhotoStatusFailed);
    EXPECT_EQ(stored(closed.at(0)).code, MzErrorCloseClient);

    const QStringList cut = queue({source("b.png", "png", QSize(640, 480), 2)}, PhotoTest::simpleParams());
    ASSERT_TRUE(waitFor([&] { return model->compressThread()->GetTasks(MzPhotoStatusCompressing, 0).size() == 1; }));
    // Plays the abrupt end: the model goes without CloseAllTask(). The next model then opens the
    // same store, and from there on the row must be failed and no photo may count as live.
    model.reset();
    MzPhotoListModel next(modelOptions(), nullptr);
    next.SetDatabase(&store);
    EXPECT_EQ(stored(cut.at(0)).status, MzPhotoStatusFailed);
    EXPECT_TRUE(next.GetPhotoGuidsByStatus(dq::MzPhotoStatusQueryLive, -1).isEmpty());
    EXPECT_EQ(PhotoTest::filesIn(work.filePath("in")), (QStringList{"a.png", "b.png"}));
}

// A file that takes the planned output name while the photo compresses is never overwritten: the
// result gets a name of its own.
TEST_F(PhotoPipelineTest, AnOutputNameTakenMeanwhileIsNeverOverwritten)
{
    const QString path = source("photo.png", "png");
    const QStringList guids = queue({path}, PhotoTest::simpleParams());
    // The planned name is in the row as soon as queue() returns, so the test can take it while the
    // photo is still on its way.
    const QString planned = stored(guids.at(0)).outpath;
    ASSERT_FALSE(planned.isEmpty());
    QFile other(planned);
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("someone else's file");
    other.close();

    ASSERT_TRUE(waitEnded(guids));
    const MzPhotoInfo r = ended(guids.at(0));
    ASSERT_EQ(r.status, MzPhotoStatusSuccess);
    EXPECT_NE(r.outpath, planned);
    EXPECT_EQ(PhotoTest::readAll(planned), QByteArray("someone else's file"));
    EXPECT_EQ(PhotoTest::formatOf(r.outpath), QByteArray("jpeg"));
}

// Removing a photo while it uploads stops the upload without a report and forgets the photo.
TEST_F(PhotoPipelineTest, RemovingAnUploadingPhotoStopsItSilently)
{
    ASSERT_TRUE(sim->set(0, "slowupload", "40"));
    const QStringList guids = queue({source("photo.png", "png")}, PhotoTest::simpleParams());
    ASSERT_TRUE(waitFor([&] { return model->compressThread()->GetTasks(MzPhotoStatusCompressing, 0).size() == 1; }));
    // Progress reports count here as well as final ones, so the plain size is compared again after
    // a pause in which a late report could arrive.
    const int before = reports.size();

    model->RemovePhotos(guids);
    QTest::qWait(300);

    EXPECT_EQ(reports.size(), before);
    EXPECT_EQ(model->compressThread()->GetTaskCount(-1), 0);
    EXPECT_TRUE(stored(guids.at(0)).file_guid.isEmpty());
    EXPECT_EQ(PhotoTest::filesIn(work.filePath("in")), QStringList{"photo.png"});
}

// A failed photo queued again starts over and can succeed.
TEST_F(PhotoPipelineTest, AFailedPhotoQueuedAgainStartsOver)
{
    ASSERT_TRUE(sim->set(0, "picturecode", "502"));
    const QString path = source("photo.png", "png");
    const MzPhotoInfo failed = compressOne(path);
    ASSERT_EQ(failed.code, 502);
    sim->clearFaults();
    // Without this, waitEnded() would find the first failure and return before the second run has
    // ended.
    reports.clear();

    model->ImgAsyncCompressBatch({failed.file_guid}, PhotoTest::simpleParams());
    ASSERT_TRUE(waitEnded({failed.file_guid}));
    const MzPhotoInfo again = ended(failed.file_guid);
    EXPECT_EQ(again.status, MzPhotoStatusSuccess);
    EXPECT_EQ(again.code, 0);
    EXPECT_TRUE(again.message.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(again.outpath));
}

// A device that stops answering ends the photo with a time-out (1004), reported once.
TEST_F(PhotoPipelineTest, ARequestThatStallsEndsWithATimeoutOnce)
{
    MzPhotoListModel::Options options = modelOptions();
    options.requestTimeoutMs = 500;
    // The time-out goes in with the constructor's options, so the fixture's model is replaced, and
    // the store and the report connection have to be set up again for the new one.
    model = std::make_unique<MzPhotoListModel>(options, nullptr);
    model->SetDatabase(&store);
    QObject::connect(model.get(), &MzPhotoListModel::CompressStatusChanged, model.get(),
                     [this](const MzPhotoInfo &info) { reports.append(info); });
    ASSERT_TRUE(sim->set(0, "hang", "/pictureCompress/imgAsyncCompressProgress"));

    const MzPhotoInfo r = compressOne(source("photo.png", "png"));
    // Takes the fault away. The pause then gives a late answer the chance to cause a second
    // report, which endReports() would count.
    sim->clearFaults();
    QTest::qWait(300);

    EXPECT_EQ(r.code, MzErrorRequestTimeout);
    EXPECT_EQ(r.message, QStringLiteral("请求超时"));
    EXPECT_EQ(endReports(r.file_guid), 1);
    EXPECT_EQ(PhotoTest::filesIn(work.filePath("in")), QStringList{"photo.png"});
}

// An output folder removed while its photo compresses is made again for the result.
TEST_F(PhotoPipelineTest, AnOutputFolderRemovedMeanwhileIsMadeAgain)
{
    const QString path = source("photo.png", "png");
    const QString folder = work.filePath("out");
    const QStringList guids = queue({path}, PhotoTest::simpleParams("jpg", folder));
    // The folder is there as soon as the photo is queued. Removing it now means that it has to be
    // made a second time when the result is saved.
    ASSERT_TRUE(QFileInfo(folder).isDir());
    ASSERT_TRUE(QDir(folder).removeRecursively());

    ASSERT_TRUE(waitEnded(guids));
    const MzPhotoInfo r = ended(guids.at(0));
    ASSERT_EQ(r.status, MzPhotoStatusSuccess) << r.code;
    EXPECT_EQ(QFileInfo(r.outpath).path(), folder);
    EXPECT_EQ(PhotoTest::formatOf(r.outpath), QByteArray("jpeg"));
}

// A device that hands back half of its picture with a length that matches the half: the result is
// no whole picture, so nothing is written anywhere and the source stays as it was, replacing or not.
TEST_F(PhotoPipelineTest, AResultCutShortIsRefusedAndNothingIsWritten)
{
    ASSERT_TRUE(sim->set(0, "picturedownload", "half"));
    struct Case
    {
        QString name;
        const char *format;
        QString outsuffix;
        int cover;
    };
    // Each format runs once replacing its source and once writing to another folder, so both ways
    // of saving are shown to refuse the half picture.
    const QList<Case> cases = {
        {"a.jpg", "jpeg", "jpg", 1},
        {"b.webp", "webp", "webp", 1},
        {"c.jpg", "jpeg", "jpg", 0},
        {"d.webp", "webp", "webp", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString folder = work.filePath("half_" + QFileInfo(c.name).completeBaseName());
        QDir().mkpath(folder);
        const QString path = folder + "/" + c.name;
        ASSERT_TRUE(PhotoTest::writePicture(path, c.format, QSize(640, 480), 95));
        const QByteArray original = PhotoTest::readAll(path);
        // Used by the rows with cover 0 alone. For the others no such folder is asked for, and
        // filesIn() gives an empty list for a missing one too.
        const QString out = work.filePath("out_" + QFileInfo(c.name).completeBaseName());

        const MzPhotoInfo r = compressOne(
            path, PhotoTest::simpleParams(c.outsuffix, c.cover ? QString() : out, c.cover, MzPhotoModuleWatchedFolder));

        EXPECT_EQ(r.status, MzPhotoStatusFailed);
        EXPECT_EQ(r.code, MzErrorDownloadImageFailed);
        EXPECT_EQ(PhotoTest::readAll(path), original);
        EXPECT_EQ(PhotoTest::filesIn(folder), QStringList{c.name});
        EXPECT_TRUE(PhotoTest::filesIn(out).isEmpty());
    }
}

// A source is what its content says: a clip named .jpg, or a header declaring more pixels than the
// bound, is failed with its reason before anything is sent, and stays byte for byte.
TEST_F(PhotoPipelineTest, ASourceThatIsNoPictureWithinTheBoundIsNeverSentNorReplaced)
{
    const QString clips = work.filePath("clips");
    QDir().mkpath(clips);
    const QString clip = clips + "/video_named.jpg";
    // The -f mp4 is needed because ffmpeg would otherwise choose the container by the .jpg name.
    ASSERT_TRUE(runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:d=1", "-pix_fmt", "yuv420p", "-c:v",
                           "libx264", "-f", "mp4", clip}));
    const QString liar = clips + "/liar.jpg";
    // The real picture is 64 x 48, while its header declares 65500 x 65500, about 4.29 billion
    // pixels.
    ASSERT_TRUE(PhotoTest::writeBytes(
        liar, PhotoTest::withJpegSize(PhotoTest::encode(PhotoTest::picture(QSize(64, 48)), "jpeg"), 65500, 65500)));
    const QByteArray clipBytes = PhotoTest::readAll(clip);
    const QByteArray liarBytes = PhotoTest::readAll(liar);
    // The emulator is shared by the suite: an upload an earlier test left on its way is counted once it
    // arrives, so the count is taken once it has stood still for a while.
    const auto uploadCount = [] {
        return sim->state(0).value("lastPictureUpload").toObject().value("uploads").toInt();
    };
    int uploads = uploadCount();
    QElapsedTimer waited;
    QElapsedTimer still;
    waited.start();
    still.start();
    // Ends after 1.5 seconds without a change, or after 15 in any case. A change seen at 1.2
    // seconds starts the quiet time again, so the loop then runs to at least 2.7.
    while (still.elapsed() < 1500 && waited.elapsed() < 15000) {
        QTest::qWait(100);
        const int now = uploadCount();
        if (now != uploads) {
            uploads = now;
            still.restart();
        }
    }

    // Cover mode makes the test strict: a source accepted by mistake would be replaced, and the
    // byte comparison below would show it.
    const MzPhotoInfo video =
        compressOne(clip, PhotoTest::simpleParams(QString(), QString(), 1, MzPhotoModuleWatchedFolder));
    const MzPhotoInfo bomb =
        compressOne(liar, PhotoTest::simpleParams(QString(), QString(), 1, MzPhotoModuleWatchedFolder));

    EXPECT_EQ(video.code, MzErrorPictureUnsupported);
    EXPECT_EQ(video.message, QStringLiteral("原文件不是支持的图片"));
    EXPECT_EQ(bomb.code, MzErrorPictureTooLarge);
    EXPECT_EQ(bomb.message, QStringLiteral("图片尺寸超出上限"));
    EXPECT_EQ(PhotoTest::readAll(clip), clipBytes);
    EXPECT_EQ(PhotoTest::readAll(liar), liarBytes);
    EXPECT_EQ(PhotoTest::filesIn(clips), (QStringList{"liar.jpg", "video_named.jpg"}));
    EXPECT_EQ(uploadCount(), uploads);
}

// A source that does not decode whole is still compressed, but what is left of it is never
// replaced by a re-encode: the result keeps its marked name.
TEST_F(PhotoPipelineTest, ASourceCutShortIsNotReplaced)
{
    const QString folder = work.filePath("damaged");
    QDir().mkpath(folder);
    const QString path = folder + "/half.jpg";
    const QByteArray whole = PhotoTest::encode(PhotoTest::picture(QSize(640, 480)), "jpeg", 95);
    // The first half keeps the header, so type and size can still be read, but the lower part of
    // the picture is missing.
    ASSERT_TRUE(PhotoTest::writeBytes(path, whole.left(whole.size() / 2)));
    const QByteArray original = PhotoTest::readAll(path);

    const MzPhotoInfo r = compressOne(path, PhotoTest::simpleParams("jpg", QString(), 1, MzPhotoModuleWatchedFolder));

    ASSERT_EQ(r.status, MzPhotoStatusSuccess) << r.code;
    EXPECT_EQ(PhotoTest::readAll(path), original);
    EXPECT_NE(r.outpath, path);
    EXPECT_TRUE(QRegularExpression("^half_DQ\\d{6}_Tovra\\.jpg$").match(QFileInfo(r.outpath).fileName()).hasMatch())
        << r.outpath.toStdString();
    // The damaged source and the marked result stand side by side, although cover was asked for.
    EXPECT_EQ(PhotoTest::filesIn(folder).size(), 2);
}

// A whole picture of the wrong size (16 x 16 for a 640 x 480 photo), or of another picture (a device
// that mixed up its tasks), is refused like a broken one.
TEST_F(PhotoPipelineTest, AResultOfAnotherSizeOrPictureIsRefused)
{
    for (const char *fault : {"picturetiny", "pictureother"}) {
        SCOPED_TRACE(fault);
        // Clears the fault of the round before, or picturetiny would still act while pictureother
        // is tested.
        ASSERT_TRUE(sim->clearFaults());
        ASSERT_TRUE(sim->set(0, fault, "on"));
        const QString folder = work.filePath(fault);
        QDir().mkpath(folder);
        const QString path = folder + "/photo.png";
        ASSERT_TRUE(PhotoTest::writePicture(path, "png", QSize(640, 480)));
        const QByteArray original = PhotoTest::readAll(path);

        const MzPhotoInfo r =
            compressOne(path, PhotoTest::simpleParams("jpg", QString(), 1, MzPhotoModuleWatchedFolder));

        EXPECT_EQ(r.code, MzErrorDownloadImageFailed);
        EXPECT_EQ(PhotoTest::readAll(path), original);
        EXPECT_EQ(PhotoTest::filesIn(folder), QStringList{"photo.png"});
    }
}

namespace {

// A picture service that takes any upload, says it is done at once and hands back the bytes it was
// given, with a length that matches them: a device that cuts its result short.
class FixedPictureService
{
public:
    // Registers the handlers, then binds, then starts the thread, which serves requests as soon as
    // it runs. If no address could be bound, no thread starts and address() is empty, so a test
    // has to check it before use.
    explicit FixedPictureService(const QByteArray &result) : m_result(result.toStdString())
    {
        // The data field is a string that itself holds JSON, so its inner quotes are escaped. The
        // raw literals keep their backslashes, and the load answer becomes
        // {"code":0,"message":"success","data":"{\"waitTaskNum\":0}"}.
        const auto envelope = [](const std::string &data) {
            return std::string(R"({"code":0,"message":"success","data":")") + data + "\"}";
        };
        m_server.Get("/pictureCompress/getSystemLoad", [envelope](const httplib::Request &, httplib::Response &res) {
            res.set_content(envelope(R"({\"waitTaskNum\":0})"), "application/json");
        });
        m_server.Post("/pictureCompress/imgAsyncCompress",
                      [envelope](const httplib::Request &, httplib::Response &res) {
                          res.set_content(envelope(R"({\"taskId\":\"t1\"})"), "application/json");
                      });
        m_server.Get("/pictureCompress/imgAsyncCompressProgress",
                     [envelope](const httplib::Request &, httplib::Response &res) {
                         res.set_content(envelope(R"({\"taskId\":\"t1\",\"status\":\"2\"})"), "application/json");
                     });
        // set_content() takes the length from the bytes, so the HTTP answer itself looks complete
        // and only the picture shows the cut.
        m_server.Get("/pictureCompress/downloadImg", [this](const httplib::Request &, httplib::Response &res) {
            res.set_content(m_result, "image/jpeg");
        });
        // One request per connection, so no idle connection holds a worker thread when the
        // destructor stops the server.
        m_server.set_keep_alive_max_count(1);
        for (int attempt = 0; attempt < 20 && m_ip.empty(); ++attempt) {
            // The port is fixed, so a free place is sought among loopback addresses. A number from
            // 10 to 49 is appended to the 2, which makes the second part 210 to 249. The loop ends
            // with the first bind that succeeds or after 20 tries.
            const std::string ip = "127.2" + std::to_string(QRandomGenerator::global()->bounded(10, 50)) + "." +
                                   std::to_string(QRandomGenerator::global()->bounded(1, 250)) + "." +
                                   std::to_string(QRandomGenerator::global()->bounded(1, 250));
            if (m_server.bind_to_port(ip.c_str(), dq::MzPhotoCompressThread::PicturePort))
                m_ip = ip;
        }
        if (!m_ip.empty())
            m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~FixedPictureService()
    {
        // stop() makes listen_after_bind() return, so the join can finish. The join is needed
        // because destroying a std::thread that is still joinable ends the process, and because
        // the thread uses this object's members.
        m_server.stop();
        if (m_thread.joinable())
            m_thread.join();
    }
    QString address() const { return QString::fromStdString(m_ip); }

private:
    // Read by the download handler on a server thread and not changed after construction, so it
    // needs no lock.
    std::string m_result;
    httplib::Server m_server;
    std::string m_ip;
    std::thread m_thread;
};

} // namespace

// A progressive JPEG cut at half is no result either, in cover mode or beside the source.
TEST_F(PhotoPipelineTest, AProgressiveResultCutShortIsRefused)
{
    const QImage image = PhotoTest::picture(QSize(640, 480));
    const QByteArray progressive = PhotoTest::encode(image, "jpeg", 60, true);
    // The result is encoded at quality 60 and halved, while the source uses 95, so its size gives
    // no reason to refuse it. Half a progressive JPEG can still hold coarse data for the whole
    // area, where a baseline one lacks its lower rows, so this cut is harder to notice.
    FixedPictureService service(progressive.left(progressive.size() / 2));
    ASSERT_FALSE(service.address().isEmpty());
    MzDeviceInfo device;
    device.ip = service.address();
    device.isConnect = true;
    device.deviceType = 1;
    // Replaces the emulated device, so both photos go to the service above. That service is a
    // local of this test and stays up until both have ended.
    devices.use({device});
    for (const int cover : {1, 0}) {
        SCOPED_TRACE(cover);
        // A folder for each mode, so the list of files after the second photo is not mixed with
        // the first one's.
        const QString folder = work.filePath(QStringLiteral("progressive%1").arg(cover));
        QDir().mkpath(folder);
        const QString path = folder + "/photo.jpg";
        ASSERT_TRUE(PhotoTest::writeBytes(path, PhotoTest::encode(image, "jpeg", 95, true)));
        const QByteArray original = PhotoTest::readAll(path);

        const MzPhotoInfo r =
            compressOne(path, PhotoTest::simpleParams("jpg", QString(), cover, MzPhotoModuleWatchedFolder));

        EXPECT_EQ(r.code, MzErrorDownloadImageFailed);
        EXPECT_EQ(PhotoTest::readAll(path), original);
        EXPECT_EQ(PhotoTest::filesIn(folder), QStringList{"photo.jpg"});
    }
}
