/*
 * Builds the store, video engine, photo model and folder manager that the folder tests share, and
 * lets a test drive them step by step. SetUp makes the engine and the model first and then a
 * manager holding pointers to both, so TearDown destroys them the other way round. addFolder
 * stores a folder, registers it and waits for the manager's reports; scan then hands its files
 * over, and taskPaths and photoPaths tell what arrived. The free functions prepare files and
 * records, and StoreLock blocks the database from a second connection.
 */
#include "FolderTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <chrono>
#include <future>

#include "EngineTestSupport.h"
#include "MzSqlOperate.h"
#include "MzUtil.h"

bool writeFile(const QString &path, qint64 bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QByteArray(static_cast<int>(bytes), 'x'));
    return true;
}

QStringList filesIn(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
}

bool storeRecords(const QList<MzVideoCompressRecordInfo> &records)
{
    MzSqlOperate *store = MzSqlOperate::instance();
    if (!store->batchAddVideoCompressRecordItems(records))
        return false;
    for (const MzVideoCompressRecordInfo &r : records) {
        // An empty end_time means the record has not ended and keeps the state its insert gave it.
        // A failed update ends the loop with the rows already in the store.
        if (!r.end_time.isEmpty() &&
            !store->changeVideoCompressRecordStatus(r.selfId, r.status, r.end_time, r.compressRatio, r.taskFailReason))
            return false;
    }
    return true;
}

StoreLock::StoreLock(bool exclusive, int holdMs)
{
    // The thread refers to this promise on the constructor's stack, so the constructor must wait
    // for the result before it returns.
    std::promise<bool> held;
    std::future<bool> locked = held.get_future();
    m_thread = std::thread([exclusive, holdMs, &held]() {
        const QString name = QStringLiteral("StoreLock");
        {
            // Qt allows a connection only in the thread that made it, so it is opened, used and
            // removed here. The fixed name allows one StoreLock at a time.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(QStringLiteral("mydatabase.db"));
            QSqlQuery query(db);
            const bool ok = db.open() && query.exec(exclusive ? QStringLiteral("BEGIN EXCLUSIVE")
                                                              : QStringLiteral("BEGIN IMMEDIATE"));
            held.set_value(ok);
            if (ok) {
                std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
                query.exec(QStringLiteral("COMMIT"));
            }
            query.finish();
            db.close();
        }
        // Stands after the block because db and query must be gone before their connection is
        // removed.
        QSqlDatabase::removeDatabase(name);
    });
    EXPECT_TRUE(locked.get());
}

StoreLock::~StoreLock()
{
    // Waits out the rest of the hold: destroyed 200 ms into a holdMs of 500, it blocks for about
    // 300 ms more.
    m_thread.join();
}

dq::MzPhotoListModel::Options photoModelOptions(const QList<MzDeviceInfo> &devices)
{
    dq::MzPhotoListModel::Options options;
    options.dispatcher.sleepMs = 100;
    options.dispatcher.loadIntervalMs = 0;
    options.dispatcher.devices = [devices]() { return devices; };
    return options;
}

void FolderTest::SetUp()
{
    useTestLogFromEnvironment();
    prepareStore();
    // Hour-long cycles: the engine never takes up a task, so what was handed over stays listed.
    engine = std::make_unique<MzVideoCompressManger>(MzVideoCompressManger::Timing{3600000, 0});
    model = std::make_unique<dq::MzPhotoListModel>(photoModelOptions({}), nullptr);
    model->SetDatabase(MzSqlOperate::instance());
    MzFileOrganizationManager::Options options;
    options.runWorker = false;
    options.settleMs = 0;
    makeManager(options);
}

void FolderTest::TearDown()
{
    manager.reset();
    model.reset();
    engine.reset();
}

void FolderTest::makeManager(MzFileOrganizationManager::Options options)
{
    // The old manager goes before the new one is built, so the two never share the store. The new
    // one starts without folders; nothing here registers the stored ones again.
    manager.reset();
    if (!options.engine)
        options.engine = engine.get();
    manager = std::make_unique<MzFileOrganizationManager>(options);
    manager->setPhotoListModel(model.get());
}

MzAutoOrgizationInfo FolderTest::addFolder(const QString &path, const MzAutoOrganziationCmpParamInfo &params,
                                           bool start)
{
    QDir().mkpath(path);
    MzAutoOrgizationInfo info;
    info.selfId = MzUtil::createUuid();
    info.path = path;
    info.paramInfo = params;
    EXPECT_TRUE(MzSqlOperate::instance()->batchAddAutoOrgizationItems({info}));
    // Watched from before the registration, since a report sent earlier than the spy would be
    // missed and the wait below would time out.
    QSignalSpy counts(manager.get(), &MzFileOrganizationManager::sig_auto_dirInfo);
    QSignalSpy recounts(manager.get(), &MzFileOrganizationManager::sig_auto_compressInfo);
    manager->addFileOrganizationList({info});
    if (start) {
        manager->startFileOrganization(info.selfId, path, params);
        info.status = MzAutoOrgizationOrganizing;
    }
    // The count and recount jobs that registering and starting queue are done before the test goes on.
    const int jobs = start ? 2 : 1;
    const auto seen = [&info](const QSignalSpy &spy) {
        int n = 0;
        for (const QList<QVariant> &args : spy)
            n += args.at(0).toString() == info.selfId ? 1 : 0;
        return n;
    };
    EXPECT_TRUE(waitUntil([&]() { return seen(counts) >= jobs && seen(recounts) >= jobs; }, 15000));
    return info;
}

void FolderTest::scan()
{
    QList<MzAutoOrgizationInfo> started;
    for (const MzAutoOrgizationInfo &info : manager->getFileOrganizationList()) {
        if (info.status == MzAutoOrgizationOrganizing)
            started.append(info);
    }
    manager->scanTaskWork(started);
    // The images travel by a queued signal to the model.
    settle(50);
}

QSet<QString> FolderTest::taskPaths() const
{
    QSet<QString> paths;
    // A set hides order and repeats: a file handed over twice looks like one handed over once.
    for (const MzVideoCompressTaskInfo &task : engine->getTaskList(1))
        paths.insert(task.filePath);
    return paths;
}

QSet<QString> FolderTest::photoPaths()
{
    QSet<QString> paths;
    for (const dq::MzPhotoInfo &photo : model->GetPhotoInfoByStatus(-1, MzPhotoModuleWatchedFolder))
        paths.insert(photo.full_path);
    return paths;
}
