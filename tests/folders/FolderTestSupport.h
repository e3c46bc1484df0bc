#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <ostream>

#include <memory>
#include <thread>

#include "FileMd5.h"
#include "MzAutoOrgizationInfo.h"
#include "MzDeviceInfo.h"
#include "MzFileOrganizationManager.h"
#include "MzPhotoListModel.h"
#include "MzVideoCompressRecordInfo.h"
#include "MzVideoCompressManger.h"
#include "TempWorkDir.h"

// Writes a file of the given size (parent folders made); true when it is there.
bool writeFile(const QString &path, qint64 bytes = 1000);

// The names of the files in a folder, by name.
QStringList filesIn(const QString &dir);

// Stores the records as the engine leaves them: new rows come in unfinished, so an ended one gets
// its status, end time and ratio written after.
bool storeRecords(const QList<MzVideoCompressRecordInfo> &records);

// A photo model whose dispatcher sees these devices only (never the process-wide monitor's), and
// cycles often.
dq::MzPhotoListModel::Options photoModelOptions(const QList<MzDeviceInfo> &devices);

// Another program holding a lock on the working directory's database for a while, on a thread of
// its own: a write lock lets the store's reads through and makes its writes wait; an exclusive one
// makes every operation wait. The constructor returns once the lock is held.
class StoreLock
{
public:
    StoreLock(bool exclusive, int holdMs);
    ~StoreLock();

private:
    std::thread m_thread;
};

// A test with its own store, video engine (no devices, so handed-over tasks stay in its list),
// photo model and folder manager without worker: the test drives the cycle steps itself.
class FolderTest : public TempDirTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Rebuilds the manager with these options (engine and worker switch filled in when unset).
    void makeManager(MzFileOrganizationManager::Options options);
    // A folder as the page stores and registers it, then started with the settings.
    MzAutoOrgizationInfo addFolder(const QString &path, const MzAutoOrganziationCmpParamInfo &params = {},
                                   bool start = true);
    // One task scan over the started folders; the images reach the photo model before it returns.
    void scan();
    // Paths of the engine's automatic tasks, and of the watched-folder photo rows.
    QSet<QString> taskPaths() const;
    QSet<QString> photoPaths();
    QString dir(const QString &relative) const { return work.filePath(relative); }

    std::unique_ptr<MzVideoCompressManger> engine;
    std::unique_ptr<dq::MzPhotoListModel> model;
    std::unique_ptr<MzFileOrganizationManager> manager;
};

inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}
