/*
 * Runs whole compressions through the photo model, its SQLite store and an emulated device, then
 * compares the files left in the folder with the row left in the store. The fixture's tests share
 * one simulator, while each builds its own model. A photo is queued by guid, the model's status
 * signal records its ending under that guid, and the test waits for that record. In between, tests
 * step in: they rewrite the source once the upload count rises, block updates with a trigger, or
 * kill a child process at a step. A restart means destroying the model, then building another on
 * the same store object. The metadata test alone needs no device.
 */
#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonObject>
#include <QProcess>
#include <QTransform>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>

#include "AppPaths.h"
#include "ChildTest.h"
#include "DeviceSim.h"
#include "DiskLog.h"
#include "MzFileFingerprint.h"
#include "MzPhotoListModel.h"
#include "MzPhotoMetadata.h"
#include "MzSourceReplacement.h"
#include "MzSqlOperate.h"
#include "PhotoDevices.h"
#include "PhotoExif.h"
#include "PhotoPictures.h"
#include "StoreChange.h"
#include "TempWorkDir.h"
#include "WaitFor.h"

// Watched-folder photos whose results cover their sources: only a source that is still the one
// uploaded, with the end row stored first, as a noted step that the next start completes or rolls
// back, and with what the camera wrote.

using dq::MzPhotoInfo;
using dq::MzPhotoListModel;

namespace {

// 2020-06-01 12:00:00.5 UTC: a modification time that no file made now has.
constexpr qint64 kOldMtimeNs = 1591012800500000000LL;

using PhotoTest::exifOf;
using PhotoTest::Tags;
using PhotoTest::withExif;

bool setModificationTime(const QString &path, qint64 ns)
{
    // utimensat takes the access time first and the modification time second; both get the same
    // value. The split needs a non-negative ns: 1591012800500000000 becomes 1591012800 s and
    // 500000000 ns.
    const timespec times[2] = {{ns / 1000000000, ns % 1000000000}, {ns / 1000000000, ns % 1000000000}};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

// The working directory's store changed behind the program's back.
bool changeStore(const QStringList &statements)
{
    // The two-argument overload does the work. The path is resolved at the time of the call, so
    // the change goes to the store of whatever directory is current then.
    return changeStore(QDir::current().absoluteFilePath("mydatabase.db"), statements);
}

// Written into a source and later compared as text with what exifOf reads from the result, so the
// values must be spelled exactly as it returns them.
const Tags kCamera{{"Exif.Photo.DateTimeOriginal", "2021:05:01 10:00:00"},
                   {"Exif.Image.Make", "Canon"},
                   {"Exif.Image.Model", "Canon EOS 80D"},
                   {"Exif.Photo.ExposureTime", "1/250"}};

// Photos of a watched folder set to cover, compressed by emulated devices.
class PhotoCoverTest : public TempDirTest
{
protected:
    static void SetUpTestSuite()
    {
        // The pointer is set before the start is tried, so a failed start leaves a simulator that
        // exists but does not run.
        sim = std::make_unique<DeviceSim>();
        ASSERT_TRUE(sim->start({"rk3588"})) << sim->lastError().toStdString();
    }
    static void TearDownTestSuite() { sim.reset(); }

    void SetUp() override
    {
        // Checks both the pointer and the running state, in that order, so that a null simulator
        // is never dereferenced. A failure here skips the test body, but TearDown still runs.
        ASSERT_TRUE(sim && sim->isRunning());
        devices.use(sim->connectedDevices());
        start();
    }
    void TearDown() override
    {
        // The observer is set on the class, not on a model, so it would stay in force for later
        // tests if it were not cleared.
        MzSourceReplacement::setStepObserver({});
        // Must happen here and not in the fixture's destructor: endings is declared after model
        // and so is destroyed first, and a signal sent while the model goes down would then write
        // into a dead map.
        model.reset();
    }

    // A start of the photo engine in the working directory: the model and its store.
    void start()
    {
        MzPhotoListModel::Options options;
        options.dispatcher.sleepMs = 100;
        options.dispatcher.loadIntervalMs = 0;
        options.dispatcher.devices = devices.source();
        // The new model is built before the assignment destroys an old one. Tests that restart
        // therefore reset the model first, so that two models never work on the same store.
        model = std::make_unique<MzPhotoListModel>(options, nullptr);
        model->SetDatabase(&store);
        // With the model as context, Qt runs the lambda in the model's thread even if the signal
        // comes from another one, so endings needs no lock. The connection ends with the model,
        // while endings keeps its entries across restarts.
        QObject::connect(model.get(), &MzPhotoListModel::CompressStatusChanged, model.get(),
                         [this](const MzPhotoInfo &info) {
                             // Other statuses are ignored; recording one would let ended() return
                             // before the photo is finished.
                             if (info.status == MzPhotoStatusSuccess || info.status == MzPhotoStatusFailed)
                                 endings[info.file_guid] = info;
                         });
    }

    // Queued as a watched folder set to cover queues it.
    QString cover(const QString &path, const QString &outsuffix = QStringLiteral("jpg"))
    {
        const QStringList guids = model->AddPhotos({path}, 1, MzPhotoModuleWatchedFolder);
        model->ImgAsyncCompressBatch(guids,
                                     PhotoTest::simpleParams(outsuffix, QString(), 1, MzPhotoModuleWatchedFolder));
        // If nothing was added this is an empty guid, and ended() then waits out its whole timeout
        // and fails.
        return guids.value(0);
    }
    MzPhotoInfo ended(const QString &guid)
    {
        // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
        // After a timeout the caller gets a default MzPhotoInfo, so most tests check the status
        // next.
        EXPECT_TRUE(waitFor([&] { return endings.contains(guid); }, 60000));
        return endings.value(guid);
    }
    // The store's rows of the photo table.
    QList<MzPhotoFileInfo> rows()
    {
        QList<MzPhotoFileInfo> all;
        store.MzPhotoTableSelectCmd(MzPhotoListModel::tableName(), all, -1, {});
        return all;
    }
    MzPhotoFileInfo rowOf(const QString &guid)
    {
        // Reads the table again on each call, so it can be polled. An unknown guid gives a default
        // row, not a failure.
        for (const MzPhotoFileInfo &row : rows())
            if (row.file_guid == guid)
                return row;
        return MzPhotoFileInfo();
    }
    // The count runs on over the whole suite because the simulator is shared. Tests compare it
    // with a value taken before cover(); one taken afterwards could already include the upload
    // they wait for.
    int uploads() const { return sim->state(0).value("lastPictureUpload").toObject().value("uploads").toInt(); }

    static std::unique_ptr<DeviceSim> sim;
    PhotoDevices devices;
    // Declared before model so that it is destroyed after it: the model is given a pointer to this
    // store.
    MzSqlOperate store;
    std::unique_ptr<MzPhotoListModel> model;
    QMap<QString, MzPhotoInfo> endings;
};

std::unique_ptr<DeviceSim> PhotoCoverTest::sim;

} // namespace

// The result is of the picture that was uploaded, whatever size the edited version has: it is kept
// under its marked name, never in the new version's place.
TEST_F(PhotoCoverTest, ASourceRewrittenWhileTheDeviceWorksIsLeftAlone)
{
    // One edit has the same dimensions as the uploaded picture, the other has not, so a comparison
    // of picture sizes alone could not pass both rounds.
    for (const QSize &edited : {QSize(640, 480), QSize(800, 600)}) {
        SCOPED_TRACE(edited.width());
        const QString folder = work.filePath(QStringLiteral("rewritten%1").arg(edited.width()));
        QDir().mkpath(folder);
        const QString path = folder + "/photo.jpg";
        ASSERT_TRUE(PhotoTest::writePicture(path, "jpeg", QSize(640, 480)));
        const int before = uploads();
        const QString guid = cover(path);
        // The device must have the old bytes before the file is rewritten; an earlier edit would
        // simply be the version uploaded.
        ASSERT_TRUE(waitFor([&] { return uploads() > before; }, 30000));
        // An edited version saved over it while the device compresses the old one.
        ASSERT_TRUE(PhotoTest::writePicture(path, "jpeg", edited, 98, 7));
        const QByteArray newVersion = PhotoTest::readAll(path);

        const MzPhotoInfo r = ended(guid);
        ASSERT_EQ(r.status, MzPhotoStatusSuccess) << r.code;
        EXPECT_EQ(PhotoTest::readAll(path), newVersion);
        const QStringList files = PhotoTest::filesIn(folder);
        ASSERT_EQ(files.size(), 2) << files.join(' ').toStdString();
        EXPECT_TRUE(QFileInfo(r.outpath).fileName().startsWith("photo_DQ")) << r.outpath.toStdString();
        EXPECT_TRUE(files.contains(QFileInfo(r.outpath).fileName()));
        // In the 800x600 round this shows that the result was made from the uploaded 640x480
        // picture and not from the edit.
        EXPECT_EQ(QImage(r.outpath).size(), QSize(640, 480));
        EXPECT_TRUE(PhotoTest::filesIn(MzSourceReplacement::notesDir()).isEmpty());
        // Polled for up to 5 s, so the test does not rely on the row being stored by the time the
        // ending is signalled.
        EXPECT_TRUE(waitFor([&] { return rowOf(guid).status == MzPhotoStatusSuccess; }, 5000));
        EXPECT_EQ(rowOf(guid).outpath, r.outpath);
    }
}

TEST_F(PhotoCoverTest, AStoreThatCannotWriteTheEndRowCoversNothing)
{
    const QString folder = work.filePath("nostore");
    QDir().mkpath(folder);
    const QString path = folder + "/photo.jpg";
    ASSERT_TRUE(PhotoTest::writePicture(path, "jpeg", QSize(640, 480)));
    const QByteArray original = PhotoTest::readAll(path);
    const int before = uploads();
    const QString guid = cover(path);
    // The trigger goes in only after the upload, when the photo's row has been queued. It aborts
    // UPDATE statements alone; inserts and reads still work.
    ASSERT_TRUE(waitFor([&] { return uploads() > before; }, 30000));
    // Full, or made read-only, after the hand-over.
    ASSERT_TRUE(changeStore({"CREATE TRIGGER full BEFORE UPDATE ON MzPhotoFileInfo BEGIN SELECT RAISE(ABORT, "
                             "'database or disk is full'); END"}));
    const MzPhotoInfo r = ended(guid);
    EXPECT_EQ(PhotoTest::readAll(path), original);
    // The status is left open here, but an ending must not name the source as the result when the
    // cover was not made.
    EXPECT_NE(r.outpath, path);

    // Mended, then the next start: the row and the files agree.
    ASSERT_TRUE(changeStore({"DROP TRIGGER full"}));
    model.reset();
    start();
    EXPECT_TRUE(PhotoTest::filesIn(MzSourceReplacement::notesDir()).isEmpty());
    EXPECT_EQ(PhotoTest::readAll(path), original);
    const QList<MzPhotoFileInfo> stored = rows();
    ASSERT_EQ(stored.size(), 1);
    // Both endings are accepted as long as row and folder agree: a successful row needs its marked
    // result beside the source, any other row needs the source alone.
    if (stored.first().status == MzPhotoStatusSuccess)
        EXPECT_EQ(PhotoTest::filesIn(folder), (QStringList{"photo.jpg", QFileInfo(stored.first().outpath).fileName()}));
    else
        EXPECT_EQ(PhotoTest::filesIn(folder), QStringList{"photo.jpg"});
}

// The result's note goes once its end row is stored, even late: the next start keeps what the row names.
TEST_F(PhotoCoverTest, AResultWhoseEndRowWasStoredLateStaysAfterTheNextStart)
{
    const QString folder = work.filePath("refused");
    QDir().mkpath(folder);
    const QString path = folder + "/photo.jpg";
    ASSERT_TRUE(PhotoTest::writePicture(path, "jpeg", QSize(640, 480)));
    const int before = uploads();
    const QString guid = cover(path);
    ASSERT_TRUE(waitFor([&] { return uploads() > before; }, 30000));
    ASSERT_TRUE(changeStore({"CREATE TRIGGER full BEFORE UPDATE ON MzPhotoFileInfo BEGIN SELECT RAISE(ABORT, "
                             "'database or disk is full'); END"}));
    const MzPhotoInfo r = ended(guid);
    ASSERT_EQ(r.status, MzPhotoStatusSuccess) << r.code;
    // This save meets the trigger and is refused. The one after the drop must still have the end
    // row to write, so a refused save may not discard it.
    model->SaveDatabase(true);
    ASSERT_TRUE(changeStore({"DROP TRIGGER full"}));
    model->SaveDatabase(true);

    // The row names the result kept beside the source, and the next start leaves both.
    const QList<MzPhotoFileInfo> stored = rows();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.first().status, MzPhotoStatusSuccess);
    EXPECT_EQ(stored.first().outpath, r.outpath);
    model.reset();
    start();
    EXPECT_EQ(PhotoTest::filesIn(folder), (QStringList{"photo.jpg", QFileInfo(r.outpath).fileName()}));
}

// Run by the test below in a process of its own, which ends itself with SIGKILL at the step named.
TEST_F(PhotoCoverTest, DISABLED_CoveringRunEndsAtAStep)
{
    const QString dir = qEnvironmentVariable("KORVANE_COVERING_RUN_DIR");
    // The DISABLED_ prefix keeps this out of ordinary runs; without the variable it is skipped
    // even when disabled tests are asked for.
    if (dir.isEmpty())
        GTEST_SKIP() << "started by AnEndAtAnyStepOfACoverIsMadeGoodByTheNextStart";
    const QByteArray step = qgetenv("KORVANE_COVERING_RUN_STEP");
    // The step is captured by value because the observer is kept beyond this statement. SIGKILL
    // cannot be caught, so no destructor or cleanup runs and the files stay as they were at that
    // step.
    MzSourceReplacement::setStepObserver([step](const QString &, const char *reached) {
        if (step == reached)
            ::raise(SIGKILL);
    });
    // SetUp has already started a model in the fixture's directory. It has to go before the
    // directory changes, and both directory settings must be in place before start().
    model.reset();
    QDir::setCurrent(dir);
    platform::setApplicationDirOverride(dir);
    start();
    const QString guid = cover(qEnvironmentVariable("KORVANE_COVERING_RUN_SOURCE"));
    ended(guid);
    FAIL() << "the photo ended without passing " << step.constData();
}

TEST_F(PhotoCoverTest, AnEndAtAnyStepOfACoverIsMadeGoodByTheNextStart)
{
    const struct
    {
        const char *step;
        const char *sourceName;
        const char *format;
        const char *targetName;
        // True where the next start must finish the cover, false where it must undo it. An end at
        // "noted" keeps the original and fails the row; from "claimed" on, only the target may
        // remain. For example, case 3 works in run3 and must turn watched/b.png into
        // watched/b.jpg.
        bool covered;
    } cases[] = {
        {"noted", "a.jpg", "jpeg", "a.jpg", false},
        {"claimed", "a.jpg", "jpeg", "a.jpg", true},
        {"renamed", "a.jpg", "jpeg", "a.jpg", true},
        {"claimed", "b.png", "png", "b.jpg", true},
        {"renamed", "b.png", "png", "b.jpg", true},
        {"source removed", "b.png", "png", "b.jpg", true},
        // Before the cover's note: the result written aside, then saved under its output name.
        {"result written", "a.jpg", "jpeg", "a.jpg", false},
        {"result saved", "a.jpg", "jpeg", "a.jpg", false},
        {"result saved", "b.png", "png", "b.jpg", false},
    };
    const int count = static_cast<int>(std::size(cases));
    std::vector<std::unique_ptr<QProcess>> runs;
    QList<QByteArray> originals;
    for (int i = 0; i < count; ++i) {
        const QString dir = work.filePath(QStringLiteral("run%1").arg(i));
        const QString path = dir + "/watched/" + cases[i].sourceName;
        QDir().mkpath(dir + "/watched");
        ASSERT_TRUE(PhotoTest::writePicture(path, cases[i].format, QSize(640, 480), 95, i + 1));
        originals << PhotoTest::readAll(path);
        // All children are started before any is waited for, so they run side by side; each has a
        // directory of its own, and with it its own store and notes.
        runs.push_back(ChildTest::start("PhotoCoverTest.DISABLED_CoveringRunEndsAtAStep",
                                        {{"KORVANE_COVERING_RUN_DIR", dir},
                                         {"KORVANE_COVERING_RUN_STEP", cases[i].step},
                                         {"KORVANE_COVERING_RUN_SOURCE", path}}));
        ASSERT_TRUE(runs.back());
    }
    for (int i = 0; i < count; ++i) {
        ASSERT_TRUE(runs[i]->waitForFinished(120000)) << cases[i].step;
        // QProcess reports death by a signal as CrashExit. A child that never reaches its step
        // ends through FAIL() as a normal exit and is caught here.
        ASSERT_EQ(runs[i]->exitStatus(), QProcess::CrashExit) << "not ended at " << cases[i].step;
    }

    model.reset();
    for (int i = 0; i < count; ++i) {
        const auto &c = cases[i];
        SCOPED_TRACE(QStringLiteral("%1 of %2").arg(c.step, c.sourceName).toStdString());
        const QString dir = work.filePath(QStringLiteral("run%1").arg(i));
        const QString watched = dir + "/watched";
        QDir::setCurrent(dir);
        platform::setApplicationDirOverride(dir);
        start(); // the next start of the program in that folder
        const QList<MzPhotoFileInfo> stored = rows();
        ASSERT_EQ(stored.size(), 1);
        EXPECT_TRUE(PhotoTest::filesIn(MzSourceReplacement::notesDir()).isEmpty());
        if (c.covered) {
            EXPECT_EQ(PhotoTest::filesIn(watched), QStringList{c.targetName});
            EXPECT_EQ(stored.first().status, MzPhotoStatusSuccess);
            EXPECT_EQ(stored.first().outpath, watched + "/" + c.targetName);
            EXPECT_EQ(PhotoTest::formatOf(watched + "/" + c.targetName), "jpeg");
            // For a.jpg the name and format are the same before and after, so only the bytes show
            // that the result is in place.
            EXPECT_NE(PhotoTest::readAll(watched + "/" + c.targetName), originals[i]);
        } else {
            EXPECT_EQ(PhotoTest::filesIn(watched), QStringList{c.sourceName});
            EXPECT_EQ(PhotoTest::readAll(watched + "/" + c.sourceName), originals[i]);
            EXPECT_EQ(stored.first().status, MzPhotoStatusFailed);
        }
        // Released before the next round switches directories, as start() would otherwise build
        // the new model while this one still uses the store.
        model.reset();
    }
    QDir::setCurrent(work.path());
    platform::setApplicationDirOverride(work.path());
}

TEST_F(PhotoCoverTest, ACoveredCameraPhotoKeepsItsCaptureDateCameraAndModificationTime)
{
    const QString folder = work.filePath("camera");
    QDir().mkpath(folder);
    const QString path = folder + "/IMG_1054.JPG";
    const QByteArray shot = withExif(PhotoTest::encode(PhotoTest::picture(QSize(640, 480)), "jpeg", 95), kCamera, 6);
    ASSERT_TRUE(PhotoTest::writeBytes(path, shot));
    // Set after the bytes are written, since writing would move the time to now.
    ASSERT_TRUE(setModificationTime(path, kOldMtimeNs));

    const MzPhotoInfo r = ended(cover(path));
    ASSERT_EQ(r.status, MzPhotoStatusSuccess) << r.code;
    EXPECT_EQ(r.outpath, path);
    EXPECT_EQ(PhotoTest::filesIn(folder), QStringList{"IMG_1054.JPG"});
    const QByteArray covered = PhotoTest::readAll(path);
    EXPECT_LT(covered.size(), shot.size());
    for (const auto &tag : kCamera)
        EXPECT_EQ(exifOf(covered, tag.first), tag.second) << tag.first;
    // The device turned the pixels upright as the tag told it: the carried tag leaves them so.
    EXPECT_EQ(QImage::fromData(covered).size(), QSize(480, 640));
    // Orientation 6 asks a viewer for a quarter turn. With the pixels already turned from 640x480
    // to 480x640, keeping 6 would turn the picture twice.
    EXPECT_EQ(exifOf(covered, "Exif.Image.Orientation"), "1");
    // Compared to the nanosecond; the half second in the value shows up a time that was cut to
    // whole seconds.
    EXPECT_EQ(MzFileFingerprint::of(path).mtimeNs, kOldMtimeNs);
}

TEST(PhotoMetadata, TheCarriedOrientationFitsTheResultsPixels)
{
    TempWorkDir work;
    // The picture must not be square: 96x64 and its turned form differ in shape, which is what
    // tells the two results below apart.
    const QImage stored = PhotoTest::picture(QSize(96, 64), 3);
    const QString source = work.filePath("turned.jpg");
    ASSERT_TRUE(PhotoTest::writeBytes(source, withExif(PhotoTest::encode(stored, "jpeg", 95), kCamera, 6)));
    const QByteArray asStored = PhotoTest::encode(stored.scaled(48, 32), "jpeg", 80);
    const QByteArray upright =
        PhotoTest::encode(stored.transformed(QTransform().rotate(90)).scaled(32, 48), "jpeg", 80);
    // Same source and same tag in both calls, only the pixels differ: 48x32 still lies as stored
    // and keeps 6, while 32x48 is already upright and gets 1.
    EXPECT_EQ(MzPhotoMetadata::orientationFor(source, asStored, 6), 6);
    EXPECT_EQ(MzPhotoMetadata::orientationFor(source, upright, 6), 1);

    QByteArray carried = upright;
    // carry() changes the array it is given, so it works on a copy.
    ASSERT_TRUE(MzPhotoMetadata::carry(source, carried));
    EXPECT_EQ(exifOf(carried, "Exif.Image.Orientation"), "1");
    EXPECT_EQ(exifOf(carried, "Exif.Image.Model"), "Canon EOS 80D");
    // A source without metadata leaves the result as it is.
    const QString plain = work.filePath("plain.jpg");
    ASSERT_TRUE(PhotoTest::writePicture(plain, "jpeg", QSize(96, 64)));
    QByteArray untouched = asStored;
    // Having nothing to carry counts as success, and the bytes must come back identical.
    ASSERT_TRUE(MzPhotoMetadata::carry(plain, untouched));
    EXPECT_EQ(untouched, asStored);
}

// The result is on the disk before anything names it, and the folder after each change of its
// names: a power cut leaves the original or the whole result, and the row says which.
TEST_F(PhotoCoverTest, ACoverIsOnTheDiskBeforeItsNoteGoes)
{
    const struct
    {
        const char *sourceName;
        const char *format;
        const char *targetName;
    } cases[] = {
        {"a.jpg", "jpeg", "a.jpg"},
        {"b.png", "png", "b.jpg"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sourceName);
        const QString folder = work.filePath(QStringLiteral("disk-%1").arg(c.format));
        QDir().mkpath(folder);
        const QString path = folder + "/" + c.sourceName;
        ASSERT_TRUE(PhotoTest::writePicture(path, c.format, QSize(640, 480)));
        const QString folderSync = QStringLiteral("folder ") + QFileInfo(folder).fileName();
        // The marked result is synced before the note's folder, so a note never names a file that
        // is not yet on the disk. For a.jpg the file entry is "file a_DQ*", and the folder's own
        // entry comes back after each change of names in it.
        QStringList order{"folder UnfinishedPhotos",
                          "step result written",
                          folderSync,
                          "step result saved",
                          "file " + QFileInfo(path).completeBaseName() + "_DQ*",
                          folderSync,
                          "folder Replacing",
                          "step noted",
                          "step claimed",
                          "step renamed",
                          folderSync};
        // Only b.png to b.jpg leaves a second name to remove, which adds one more step and one
        // more folder sync.
        if (QString(c.sourceName) != c.targetName)
            order << "step source removed" << folderSync;
        order << "step replaced";
        // Has to exist before cover() queues the photo so that the first syncs are in the log;
        // each round gets a new one.
        const DiskLog disk;
        const MzPhotoInfo r = ended(cover(path));
        ASSERT_EQ(r.status, MzPhotoStatusSuccess) << r.code;
        EXPECT_EQ(r.outpath, folder + "/" + c.targetName);
        EXPECT_EQ(PhotoTest::filesIn(folder), QStringList{c.targetName});
        EXPECT_EQ(disk.inOrder(order), QString());
    }
}
