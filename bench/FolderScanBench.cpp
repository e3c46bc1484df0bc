/*
 * Builds a folder tree on disk and a matching store for each of three sizes, then times the
 * manager's scan by calling it directly. Each size runs in its own temporary folder, with its own
 * engine, photo model and manager that share the store. The order matters: the files are recorded
 * before the manager learns of the folder, and the work queued by registering must end before the
 * first timing. New files are added only after the cycles over a fully recorded tree, and the
 * slots are freed before each cycle that can hand files over.
 */
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

#include "MzFileOrganizationManager.h"
#include "MzMetaTypes.h"
#include "MzPhotoListModel.h"
#include "MzSqlOperate.h"
#include "MzUtil.h"
#include "MzVideoCompressManger.h"

// Times the watched-folder task scan over a tree whose files are all recorded already, and over
// the same tree with new files among them, with the real store. Nothing here is asserted.
namespace {

const int kFilesPerFolder = 1000;

// The number is padded to six digits: 7 gives f000007.jpg as an image and f000007.mp4 as a video.
QString fileName(int i, bool video)
{
    return QStringLiteral("f%1.%2").arg(i, 6, 10, QLatin1Char('0')).arg(video ? "mp4" : "jpg");
}

// Files i0 .. i1-1 of the tree: one in five a video, the rest images, a thousand to a folder.
QStringList makeFiles(const QString &root, int i0, int i1)
{
    QStringList paths;
    for (int i = i0; i < i1; ++i) {
        // The folder follows from the file's number alone: file 12345 goes to d012 as f012345.mp4,
        // a video because 12345 is divisible by 5. A later call with a higher range therefore
        // continues the same tree.
        const QString dir = QStringLiteral("%1/d%2").arg(root).arg(i / kFilesPerFolder, 3, 10, QLatin1Char('0'));
        // A folder is made at its first file, and also at i0, because a range may begin in the
        // middle of a folder.
        if (i % kFilesPerFolder == 0 || i == i0)
            QDir().mkpath(dir);
        const QString path = dir + QLatin1Char('/') + fileName(i, i % 5 == 0);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write("x");
        paths << path;
    }
    return paths;
}

// Writes a record for each path, chosen by extension: videos become compress records, the rest
// photo rows marked as successful in the watched-folder module. Both kinds are collected first and
// stored in one call each.
void recordAll(const QStringList &paths)
{
    QList<MzVideoCompressRecordInfo> records;
    QList<MzPhotoFileInfo> photos;
    for (const QString &path : paths) {
        if (path.endsWith(QLatin1String(".mp4"))) {
            MzVideoCompressRecordInfo r;
            r.selfId = MzUtil::createUuid();
            r.inPath = path;
            // Cutting four characters removes the extension: d000/f000005.mp4 gives
            // d000/f000005_DQ123456_Tovra.mp4.
            r.outPath = path.left(path.size() - 4) + QStringLiteral("_DQ123456_Tovra.mp4");
            r.isAutoCompress = true;
            r.start_time = QStringLiteral("2026-01-01 10:00:00");
            records << r;
        } else {
            MzPhotoFileInfo p;
            p.file_guid = MzUtil::createUuid();
            p.full_path = path;
            p.outpath = path.left(path.size() - 4) + QStringLiteral("_DQ123456_Tovra.jpg");
            p.status = MzPhotoStatusSuccess;
            p.module = MzPhotoModuleWatchedFolder;
            photos << p;
        }
    }
    MzSqlOperate::instance()->batchAddVideoCompressRecordItems(records);
    // The photo table has to exist before the rows go in, as no model has been set up at this
    // point.
    MzSqlOperate::instance()->MzPhotoTableCreateCmd(dq::MzPhotoListModel::tableName());
    MzSqlOperate::instance()->MzPhotoTableInsertCmd(dq::MzPhotoListModel::tableName(), photos);
}

// What the previous cycle handed over has finished: every slot is free again.
void freeSlots(MzVideoCompressManger &engine, dq::MzPhotoListModel &model)
{
    QStringList ids;
    for (const MzVideoCompressTaskInfo &task : engine.getTaskList(1))
        ids << task.selfTaskId;
    // The ids are gathered first, so the engine's tasks are not deleted while its list is being
    // walked.
    engine.deleteTasks(ids);
    QList<MzPhotoFileInfo> rows;
    for (dq::MzPhotoInfo photo : model.GetPhotoInfoByStatus(1003, MzPhotoModuleWatchedFolder)) {
        photo.status = MzPhotoStatusSuccess;
        rows << photo.toFileInfo();
    }
    // The photos' new status is written to the store in one call.
    MzSqlOperate::instance()->MzPhotoTableUpdateCmd(dq::MzPhotoListModel::tableName(), rows);
}

// Runs one scan cycle and prints its time and its store operations, taken as the difference of a
// running counter. Example: 50 operations over 10000 files print as 0.00500 per file. Events are
// processed only after the clock has been read, so delivering the images is not part of the time.
void timeCycle(MzFileOrganizationManager &manager, const MzAutoOrgizationInfo &folder, int files, const char *what)
{
    const quint64 ops0 = MzSqlOperate::operationCount();
    QElapsedTimer t;
    t.start();
    manager.scanTaskWork({folder});
    const double ms = t.nsecsElapsed() / 1e6;
    const quint64 ops = MzSqlOperate::operationCount() - ops0;
    std::printf("%-34s %7d files  cycle %9.1f ms  %6llu store operations  %.5f per file\n", what, files, ms,
                static_cast<unsigned long long>(ops), static_cast<double>(ops) / files);
    std::fflush(stdout);
    // The images handed over reach the model.
    QCoreApplication::processEvents();
}

// Measures one tree of known recorded files, then adds fresh unrecorded ones if asked. The manager
// holds pointers to the engine and the model, so it is declared after them and destroyed before
// them.
void run(int known, int fresh)
{
    QTemporaryDir work;
    // Comes before the store is constructed, because the store's database goes to the current
    // folder.
    QDir::setCurrent(work.path());
    MzSqlOperate store; // the tables in this folder's database
    const QString root = work.filePath(QStringLiteral("watched"));
    recordAll(makeFiles(root, 0, known));

    MzVideoCompressManger engine(MzVideoCompressManger::Timing{3600000, 0});
    // Its dispatcher sees no device (and never asks the process-wide monitor).
    dq::MzPhotoListModel::Options modelOptions;
    modelOptions.dispatcher.devices = [] { return QList<MzDeviceInfo>(); };
    dq::MzPhotoListModel model(modelOptions, nullptr);
    model.SetDatabase(MzSqlOperate::instance());
    MzFileOrganizationManager::Options options;
    options.engine = &engine;
    // The scans are called directly from here, so the manager's own worker stays off.
    options.runWorker = false;
    options.settleMs = 0;
    MzFileOrganizationManager manager(options);
    manager.setPhotoListModel(&model);
    MzAutoOrgizationInfo folder;
    folder.selfId = MzUtil::createUuid();
    folder.path = root;
    folder.status = MzAutoOrgizationOrganizing;
    // Registering queues a count and a recount: they end before anything is timed.
    bool counted = false;
    bool recounted = false;
    QObject::connect(&manager, &MzFileOrganizationManager::sig_auto_dirInfo, [&]() { counted = true; });
    QObject::connect(&manager, &MzFileOrganizationManager::sig_auto_compressInfo, [&]() { recounted = true; });
    manager.addFileOrganizationList({folder});
    while (!counted || !recounted)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);

    // The same scan runs twice: the first meets the folder for the first time, the second shows
    // the cost of a repeated cycle.
    timeCycle(manager, folder, known, "all known, cold");
    timeCycle(manager, folder, known, "all known");
    if (fresh > 0) {
        // These files are only made on disk, not recorded. With known at 100000 and fresh at 10000
        // they fill folders d100 to d109 with 2000 videos and 8000 images.
        makeFiles(root, known, known + fresh);
        for (const char *what : {"new among them, cycle 1", "new among them, cycle 2", "new among them, cycle 3"}) {
            freeSlots(engine, model);
            timeCycle(manager, folder, known + fresh, what);
        }
    }
    QElapsedTimer t;
    t.start();
    manager.scanDirWork({folder});
    std::printf("%-34s %7d files  count %9.1f ms\n", "count of the folder", known + fresh, t.nsecsElapsed() / 1e6);
    // Leaves the temporary folder before its destructor removes it on return.
    QDir::setCurrent(QDir::tempPath());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    registerFoundationMetaTypes();
    for (int known : {10000, 50000, 100000}) {
        std::printf("-- %d recorded files\n", known);
        // Only the largest tree gets new files; the smaller two show how the cost of a cycle grows
        // with the number of known files.
        run(known, known == 100000 ? 10000 : 0);
    }
    return 0;
}
