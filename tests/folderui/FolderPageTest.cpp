/*
 * Tests the folder page's list, search, settings and drop area against the real manager and store.
 * Actions enter through the page's own widgets and signals while ModalAnswer deals with the
 * dialogs they open, and the outcome is compared between the page, the manager and the stored
 * rows, which have to agree. Some tests call addFolder and then makeManager, which leaves the
 * folders in the store alone, so that the page must load them itself. The page holds a pointer to
 * the manager: a test replaces the manager before it builds the page, and TearDown destroys the
 * page first.
 */
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

#include "FileDragWidget.h"
#include "FolderTestSupport.h"
#include "FolderUiTestSupport.h"
#include "MzFileOrgizationSettingDialog.h"
#include "MzSqlOperate.h"
#include "MzUtil.h"
#include "MzdirListItemWidget.h"
#include "MzdirListWidget.h"
#include "WaitFor.h"

namespace {

// The page on the real folder manager (no worker: the test runs the cycle steps) and store.
class FolderPageTest : public FolderTest
{
protected:
    void TearDown() override
    {
        page.reset();
        // Jobs still in the pool may use the manager, the model or the engine, which the base
        // TearDown destroys next.
        QThreadPool::globalInstance()->waitForDone();
        FolderTest::TearDown();
    }

    // A page whose stored folders have been loaded.
    void makePage()
    {
        page = std::make_unique<MzdirListWidget>(manager.get());
        page->setDeviceCheck([] { return true; });
        page->resize(1264, 876);
        // A failed ASSERT leaves only this helper; the test goes on with the failure recorded.
        ASSERT_TRUE(waitFor([this] { return loaded(); }, 5000));
    }
    // Compares counts, so it tells something only for a manager that has not registered the stored
    // folders yet: 0 against 2 before the load, 2 against 2 after it. With an empty store it is
    // true at once.
    bool loaded() { return manager->getFileOrganizationList().size() == storedRows().size(); }

    // Finds a widget by object name and type, and gives null when there is none.
    template <typename T = QWidget> T *child(const char *name) { return page->findChild<T *>(name); }
    QListWidget *list() { return child<QListWidget>("listWidget_dir"); }
    int stackIndex() { return child<QStackedWidget>("stackedWidget")->currentIndex(); }
    MzdirListItemWidget *row(int i)
    {
        return qobject_cast<MzdirListItemWidget *>(list()->itemWidget(list()->item(i)));
    }
    QStringList rowPaths()
    {
        QStringList paths;
        for (int i = 0; i < list()->count(); ++i)
            paths << list()->item(i)->data(MzdirListWidget::PathRole).toString();
        return paths;
    }
    QList<MzAutoOrgizationInfo> storedRows()
    {
        QList<MzAutoOrgizationInfo> rows;
        // With -2 the rows come back whatever their status: never started (-1), stopped (0) and
        // organizing (1).
        MzSqlOperate::instance()->getAutoOrgizationItems(rows, -2);
        return rows;
    }
    // Reads the store anew at each call. An unknown path gives a default record, whose selfId is
    // empty.
    MzAutoOrgizationInfo stored(const QString &path)
    {
        for (const MzAutoOrgizationInfo &info : storedRows()) {
            if (info.path == path)
                return info;
        }
        return {};
    }
    // Adds the folder through the page's dialog; the messages the page showed.
    QStringList addThroughDialog(const QString &path)
    {
        ModalAnswer answer(answerWith(true, false, path));
        // Each view has its own add button: index 0 is the list, index 1 the view shown while
        // there are no folders.
        child<QPushButton>(stackIndex() == 0 ? "btn_add_dirs" : "addDirBtn_0")->click();
        return answer.messages;
    }
    QPushButton *button(int i, const char *name) { return row(i)->findChild<QPushButton *>(name); }

    std::unique_ptr<MzdirListWidget> page;
};

} // namespace

TEST_F(FolderPageTest, StoredFoldersAppearInStoreOrderAfterTheLoad)
{
    const MzAutoOrgizationInfo a = addFolder(dir(QStringLiteral("a")), {}, false);
    const MzAutoOrgizationInfo b = addFolder(dir(QStringLiteral("b b")), {}, true);
    // The new manager knows neither folder, so both can come only from the store, as after a
    // restart. The null engine is replaced by the fixture's in makeManager.
    makeManager(MzFileOrganizationManager::Options{60000, 0, nullptr, false});
    // Built without makePage, which would wait for the load: the checks that follow need the page
    // as it is before the event loop has run it.
    page = std::make_unique<MzdirListWidget>(manager.get());
    EXPECT_EQ(stackIndex(), 1);
    EXPECT_EQ(list()->count(), 0);
    ASSERT_TRUE(waitFor([this] { return list()->count() == 2; }, 5000));
    EXPECT_EQ(stackIndex(), 0);
    EXPECT_EQ(rowPaths(), (QStringList{a.path, b.path}));
    EXPECT_EQ(list()->item(1)->data(MzdirListWidget::SelfIdRole).toString(), b.selfId);
    EXPECT_EQ(manager->getFileOrganizationStatus(b.selfId), 1) << "a started folder is organized again";
    EXPECT_EQ(button(1, "btn_start_stop")->text(), QStringLiteral("停止整理"));
}

TEST_F(FolderPageTest, AddedFolderIsStoredNeverStartedAndRegistered)
{
    makePage();
    EXPECT_EQ(stackIndex(), 1);
    const QString path = dir(QStringLiteral("视频 素材/第 1 批"));
    ASSERT_TRUE(QDir().mkpath(path));
    ASSERT_TRUE(writeFile(path + QStringLiteral("/clip one.mp4"), 2 * 1024 * 1024));
    EXPECT_TRUE(addThroughDialog(path).isEmpty());
    EXPECT_EQ(stackIndex(), 0);
    ASSERT_EQ(rowPaths(), QStringList{path});
    const MzAutoOrgizationInfo info = stored(path);
    // The length of a UUID without braces: 32 hex digits and four hyphens.
    EXPECT_EQ(info.selfId.size(), 36);
    EXPECT_EQ(info.status, -1);
    // The defaults of a new folder: results go into the folder itself and replace their sources.
    EXPECT_EQ(info.paramInfo.outputPath, path);
    EXPECT_EQ(info.paramInfo.fileType, -1);
    EXPECT_TRUE(info.paramInfo.isCover);
    ASSERT_EQ(manager->getFileOrganizationList().size(), 1);
    EXPECT_EQ(manager->getFileOrganizationList().first().selfId, info.selfId);
    // The count job the registration queued reaches the row.
    ASSERT_TRUE(waitFor([this] { return row(0)->getAutoOrgizationInfo().videoTotalNum == 1; }, 10000));
    // 2 * 1024 * 1024 bytes show as 2.0M, so the label counts in units of 1024.
    EXPECT_EQ(row(0)->findChild<QLabel *>(QStringLiteral("label_videoSize"))->text(), QStringLiteral("2.0M"));
    EXPECT_EQ(page->getDirInfoList().first().videoTotalNum, 1);

    // The same path again is refused with a message, and the store still has its single row.
    EXPECT_EQ(addThroughDialog(path), QStringList{QStringLiteral("文件夹已存在")});
    EXPECT_EQ(storedRows().size(), 1);
    // A folder inside a watched one is the manager's nesting: it is taken.
    const QString inner = path + QStringLiteral("/内层");
    ASSERT_TRUE(QDir().mkpath(inner));
    EXPECT_TRUE(addThroughDialog(inner).isEmpty());
    EXPECT_EQ(rowPaths(), (QStringList{path, inner}));
}

TEST_F(FolderPageTest, DroppedFoldersThatCannotBeWatchedAreNamed)
{
    makePage();
    const QString good = dir(QStringLiteral("good"));
    const QString locked = dir(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkpath(good));
    ASSERT_TRUE(QDir().mkpath(locked));
    // Write permission alone: the folder exists but cannot be listed, a different refusal from the
    // missing one.
    ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::WriteOwner));
    const bool lockWorks = !QFileInfo(locked).isReadable();
    ModalAnswer answer(answerWith(true));
    // Emits the drop widget's signal in place of a real drag. The list names good twice, yet it
    // may appear as one row only.
    emit child<FileDragWidget>("widget")->sigAddDropFiles({good, dir(QStringLiteral("gone")), locked, good});
    // Restored before the first ASSERT, which could leave the test with a folder that cannot be
    // cleaned up.
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Root reads every folder: there the locked one is taken.
    const QStringList taken = lockWorks ? QStringList{good} : QStringList{good, locked};
    EXPECT_EQ(rowPaths(), taken);
    // One message covers the whole drop, so both reasons are looked for in the same text.
    ASSERT_EQ(answer.messages.size(), 1);
    EXPECT_TRUE(answer.messages.first().contains(QStringLiteral("文件夹不存在")));
    if (lockWorks) {
        EXPECT_TRUE(answer.messages.first().contains(QStringLiteral("文件夹无法读取")));
    }
    EXPECT_EQ(storedRows().size(), taken.size());
}

TEST_F(FolderPageTest, FailedInsertIsReportedAndNotListed)
{
    makePage();
    {
        // A second connection renames the table under the running page, so the next insert fails.
        // It comes after makePage because the load reads that table.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "breaker");
        db.setDatabaseName(work.filePath("mydatabase.db"));
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        ASSERT_TRUE(query.exec("ALTER TABLE AutoOrgizationInfoTable RENAME TO Gone"));
        db.close();
    }
    QSqlDatabase::removeDatabase("breaker");
    const QString path = dir(QStringLiteral("w"));
    ASSERT_TRUE(QDir().mkpath(path));
    EXPECT_EQ(addThroughDialog(path), QStringList{QStringLiteral("文件夹添加失败，请重试")});
    EXPECT_EQ(list()->count(), 0);
    EXPECT_EQ(stackIndex(), 1);
    // A folder without a stored row must not linger in the page or the manager either, where it
    // would be listed or organized until the next start and then be lost.
    EXPECT_TRUE(page->getDirInfoList().isEmpty());
    EXPECT_TRUE(manager->getFileOrganizationList().isEmpty());
}

TEST_F(FolderPageTest, StartStopAndRemoveReachManagerAndStore)
{
    const QString path = dir(QStringLiteral("w"));
    ASSERT_TRUE(writeFile(path + QStringLiteral("/v.mp4"), 1024 * 1024));
    makePage();
    ASSERT_TRUE(addThroughDialog(path).isEmpty());
    const QString id = stored(path).selfId;
    {
        ModalAnswer yes(answerWith(true));
        button(0, "btn_start_stop")->click();
        EXPECT_EQ(yes.messages, QStringList{QStringLiteral("当前文件整理会覆盖原文件，是否继续?")});
    }
    EXPECT_EQ(manager->getFileOrganizationStatus(id), 1);
    EXPECT_EQ(stored(path).status, 1);
    EXPECT_EQ(page->getDirInfoList().first().status, 1);
    // Takes the place of the worker's scan. It picks up only folders the manager reports as
    // organizing, hence the status checks before it.
    scan();
    ASSERT_EQ(taskPaths(), QSet<QString>{path + QStringLiteral("/v.mp4")});

    {
        ModalAnswer yes(answerWith(true));
        button(0, "btn_start_stop")->click();
    }
    EXPECT_EQ(manager->getFileOrganizationStatus(id), 0);
    EXPECT_EQ(stored(path).status, 0);
    EXPECT_TRUE(taskPaths().isEmpty()) << "the stopped folder's waiting task stays";

    // A rebuild (a search) shows the row as its record now is.
    child<QLineEdit>("lineEdit_search")->setText(QStringLiteral("w"));
    // setText does not emit editingFinished, so the search is triggered by hand. The text is the
    // folder's own name, which keeps the row in the list.
    emit child<QLineEdit>("lineEdit_search")->editingFinished();
    ASSERT_EQ(list()->count(), 1);
    EXPECT_EQ(row(0)->getAutoOrgizationInfo().status, 0);

    {
        ModalAnswer yes(answerWith(true, true));
        button(0, "btn_del")->click();
    }
    EXPECT_EQ(list()->count(), 0);
    EXPECT_EQ(stackIndex(), 1);
    EXPECT_TRUE(storedRows().isEmpty());
    EXPECT_TRUE(manager->getFileOrganizationList().isEmpty());
    // The folder can be added again.
    EXPECT_TRUE(addThroughDialog(path).isEmpty());
    // The duplicate check has to forget a removed path, or this add would be refused as already
    // present.
    EXPECT_EQ(list()->count(), 1);
}

TEST_F(FolderPageTest, SearchFiltersOnEnterAndClearShowsAll)
{
    const QString a = dir(QStringLiteral("Alpha"));
    const QString b = dir(QStringLiteral("beta"));
    addFolder(a, {}, false);
    addFolder(b, {}, false);
    makeManager(MzFileOrganizationManager::Options{60000, 0, nullptr, false});
    makePage();
    // makePage waits for the manager's count; the rows are waited for on their own.
    ASSERT_TRUE(waitFor([this] { return list()->count() == 2; }, 5000));
    auto *search = child<QLineEdit>("lineEdit_search");
    search->setText(QStringLiteral("alpha"));
    EXPECT_EQ(list()->count(), 2) << "typing alone rebuilt the list";
    emit search->editingFinished();
    EXPECT_EQ(list()->count(), 0) << "the filter is case-sensitive";
    // A search without a match stays on the list view; index 1 is for having no folders at all.
    EXPECT_EQ(stackIndex(), 0);
    search->setText(QStringLiteral("Alpha"));
    emit search->editingFinished();
    EXPECT_EQ(rowPaths(), QStringList{a});
    // A folder added meanwhile is stored and registered, but filtered out.
    const QString c = dir(QStringLiteral("gamma"));
    ASSERT_TRUE(QDir().mkpath(c));
    EXPECT_TRUE(addThroughDialog(c).isEmpty());
    EXPECT_EQ(rowPaths(), QStringList{a});
    EXPECT_EQ(manager->getFileOrganizationList().size(), 3);
    // Clearing brings the rows back without editingFinished, unlike the typed text above. The new
    // folder comes last, in the order of adding.
    search->clear();
    EXPECT_EQ(rowPaths(), (QStringList{a, b, c}));
}

TEST_F(FolderPageTest, ResultsFollowOnTheRow)
{
    const QString path = dir(QStringLiteral("w"));
    ASSERT_TRUE(QDir().mkpath(path));
    makePage();
    ASSERT_TRUE(addThroughDialog(path).isEmpty());
    const QString id = stored(path).selfId;
    {
        ModalAnswer yes(answerWith(true));
        button(0, "btn_start_stop")->click();
    }
    // The counts the add and the start asked for arrive first; these reports follow them.
    manager->waitForJobs();
    // The jobs have ended, but their reports may still be queued. Delivered now, they cannot
    // overwrite the figures emitted next.
    QCoreApplication::processEvents();
    emit manager->sig_auto_compressInfo(id, 2, 1, 12.6f, 3, 0, 1.2f);
    emit manager->sig_auto_dirInfo(id, path, 4, 3, 1.0f, 30.0f);
    // The video total comes with the second report, so once it is 3 the first has arrived as well.
    ASSERT_TRUE(waitFor([this] { return row(0)->getAutoOrgizationInfo().videoTotalNum == 3; }, 5000));
    // Organized: 2 + 1 videos and 3 + 0 photos, failures included, make 6. Waiting: 4 photos + 3
    // videos - 6 = 1. Saved: 12.6 + 1.2 = 13.8, shown as 14.
    EXPECT_EQ(row(0)->findChild<QLabel *>(QStringLiteral("label_13"))->text(),
              QStringLiteral("已整理6个文件，累计节省14MB空间,\n还有1个文件待整理"));
    const MzAutoOrgizationInfo kept = page->getDirInfoList().first();
    EXPECT_EQ(kept.videoSucNum, 2);
    EXPECT_EQ(kept.imgTotalNum, 4);
    EXPECT_FLOAT_EQ(kept.videoSaveSpace, 12.6f);
}

// The output folder chosen in a row's settings reaches the manager and the store whole.
TEST_F(FolderPageTest, LongOutputFolderIsStoredWhole)
{
    const QString path = dir(QStringLiteral("w"));
    ASSERT_TRUE(QDir().mkpath(path));
    const QString out = makeLongFolder(dir(QStringLiteral("out")), 200);
    makePage();
    ASSERT_TRUE(addThroughDialog(path).isEmpty());
    bool edited = false;
    ModalAnswer answer([&](QWidget *modal) {
        if (auto *dialog = qobject_cast<MzFileOrgizationSettingDialog *>(modal)) {
            // Once, and out of the answer: the folder chooser the edit opens needs answering too.
            if (!edited) {
                edited = true;
                // Choosing a folder opens a second modal dialog and blocks until it is closed, so
                // the clicks run from the event loop, where the answer can be called again for
                // that chooser.
                QTimer::singleShot(0, dialog, [dialog] {
                    // An added folder starts with isCover true, so one click turns it off.
                    dialog->findChild<QPushButton *>(QStringLiteral("btn_cover"))->click();
                    dialog->findChild<QPushButton *>(QStringLiteral("btn_select_2"))->click();
                    dialog->findChild<QPushButton *>(QStringLiteral("easyOkBtn"))->click();
                });
            }
            // The settings dialog stays open for the queued clicks, whose last one confirms it;
            // other dialogs get the usual answer below.
            return;
        }
        answerWith(true, false, out)(modal);
    });
    button(0, "btn_set")->click();
    const MzAutoOrgizationInfo info = stored(path);
    EXPECT_FALSE(info.paramInfo.isCover);
    EXPECT_EQ(info.paramInfo.outputPath, out);
    // Checks the test's own premise: with a short path, the equal strings would say nothing about
    // cutting.
    EXPECT_GE(info.paramInfo.outputPath.size(), 200);
    EXPECT_EQ(manager->getFileOrganizationList().first().paramInfo.outputPath, out);
    EXPECT_EQ(page->getDirInfoList().first().paramInfo.outputPath, out);
}

TEST_F(FolderPageTest, PressOnTheDropAreaOpensTheFolderDialog)
{
    makePage();
    ASSERT_EQ(stackIndex(), 1);
    const QString path = dir(QStringLiteral("拖 放"));
    ASSERT_TRUE(QDir().mkpath(path));
    QString caption;
    ModalAnswer answer([&](QWidget *modal) {
        // Read while the dialog is open, as it is closed by the time the click returns.
        caption = modal->windowTitle();
        answerWith(true, false, path)(modal);
    });
    QTest::mouseClick(child("label_5"), Qt::LeftButton);
    EXPECT_EQ(caption, QStringLiteral("选择文件夹"));
    EXPECT_EQ(rowPaths(), QStringList{path});
}

// A started folder that is gone when the list is built is stopped in the page, the manager and the store.
TEST_F(FolderPageTest, StartedFolderMissingAtLoadIsStoppedEverywhere)
{
    const MzAutoOrgizationInfo gone = addFolder(dir(QStringLiteral("gone")), {}, true);
    // addFolder creates the folder on disk, so it can be removed only afterwards; its row stays in
    // the store as started.
    ASSERT_TRUE(QDir(gone.path).removeRecursively());
    makeManager(MzFileOrganizationManager::Options{60000, 0, nullptr, false});
    makePage();
    ASSERT_EQ(list()->count(), 1);
    EXPECT_EQ(row(0)->getAutoOrgizationInfo().status, 0);
    // The page is never shown, so isVisible would be false for any label; isHidden tells whether
    // the label itself was hidden.
    EXPECT_FALSE(row(0)->findChild<QLabel *>(QStringLiteral("label_reTip"))->isHidden());
    EXPECT_EQ(page->getDirInfoList().first().status, 0);
    EXPECT_EQ(manager->getFileOrganizationStatus(gone.selfId), 0);
    // If the store still said started, the next load would take the folder for a running one
    // again.
    EXPECT_EQ(stored(gone.path).status, 0);
}
