/*
 * Drives the video page through its own buttons and slots and checks what reaches the engine's
 * task list, the record store, the list rows and the text messages. The fixture builds an engine
 * that stays idle, puts the page on top of it and answers the device and volume checks from two
 * plain members, so a test changes the outcome of the next start by setting a member. Modal
 * dialogs are answered by a ModalAnswer that must be alive before the click or slot call that
 * opens them. Most tests therefore run the same way: prepare files or records, act, then compare
 * tasks, stored ids, rows and messages.
 */
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QThreadPool>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

#include "AppPaths.h"
#include "ModalAnswer.h"
#include "ShellLauncher.h"
#include "MzSqlOperate.h"
#include "MzVideoCompressManger.h"
#include "MzVideoCompressItemWidget.h"
#include "MzVideoCompressWidget.h"
#include "StoreHelpers.h"
#include "TempWorkDir.h"
#include "VideoCompressParmDialog.h"

namespace {

// The page on its own engine, whose scheduler never runs a cycle during a test, so that started
// tasks stay as they were handed in. Devices and volumes are the test's.
class VideoPageActionsTest : public TempDirTest
{
protected:
    void SetUp() override
    {
        MzVideoCompressManger::Timing timing;
        // 3600 * 1000 ms is one hour, far longer than a test runs, so a started task is still in
        // the list, unchanged, when the test looks at it.
        timing.cycleMs = 3600 * 1000;
        // The engine comes first because the page is handed its raw pointer.
        engine = std::make_unique<MzVideoCompressManger>(timing);
        page = std::make_unique<MzVideoCompressWidget>(engine.get());
        // Both callbacks capture the fixture rather than a value, so a test that changes connected
        // or freeMB halfway through changes the answer of the next check.
        page->taskStarter().setDeviceCheck([this] { return connected; });
        page->taskStarter().setVolumeProvider([this](const QString &) {
            MzStorageVolume volume;
            volume.valid = volume.ready = true;
            // This root shows up in the message for a full disk, which the tests compare word for
            // word, so changing it means changing those texts.
            volume.rootPath = QStringLiteral("/srv");
            volume.freeMB = freeMB;
            return volume;
        });
        // The spy is attached last, so it holds only what the page reports after it has been
        // built.
        messages = std::make_unique<QSignalSpy>(page.get(), &MzVideoCompressWidget::sig_textMsg);
    }

    void TearDown() override
    {
        // The page goes before the engine it points to, and pool jobs are waited for in between,
        // so that none is still running when the engine is destroyed.
        page.reset();
        QThreadPool::globalInstance()->waitForDone();
        engine.reset();
    }

    // Writes a real file of 64 KiB and describes it. The id is derived from the name alone, so a
    // second call with the same name yields the same id and path and simply rewrites the file; the
    // retry test uses this to describe the source of a record stored earlier.
    MzVideoFileInfo file(const QString &name)
    {
        const QString path = work.filePath(name);
        QFile data(path);
        EXPECT_TRUE(data.open(QIODevice::WriteOnly));
        data.write(QByteArray(64 * 1024, 'v'));
        data.close();
        MzVideoFileInfo info;
        info.fileId = QStringLiteral("file-") + name;
        info.filePath = path;
        info.fileName = name;
        info.fileFormat = QFileInfo(path).suffix();
        // The size is in MB: 64 KiB / 1024 = 0.0625.
        info.fileSize = 64.0f / 1024;
        return info;
    }

    // A failed or finished job of the store, for a source that exists.
    QString storeRecord(const QString &name, int status)
    {
        const MzVideoFileInfo source = file(name);
        MzVideoCompressRecordInfo record;
        record.selfId = QStringLiteral("record-") + name;
        record.fileName = name;
        record.inPath = source.filePath;
        record.inFileId = source.fileId;
        record.outPath = work.filePath(QStringLiteral("out-") + name);
        record.status = status;
        record.start_time = QStringLiteral("2026-12-30 10:00:00");
        record.taskFailReason = status == 0 ? QStringLiteral("upload failed") : QString();
        EXPECT_TRUE(MzSqlOperate::instance()->batchAddVideoCompressRecordItems({record}));
        // The store writes every new record unfinished; a finished one is marked done afterwards.
        if (status == 1) {
            EXPECT_TRUE(MzSqlOperate::instance()->changeVideoCompressRecordStatus(
                record.selfId, 1, QStringLiteral("2026-12-30 10:05:00"), 2.0f, QString()));
        }
        return record.selfId;
    }

    // Tasks come back in the order they were handed in, which the retry tests rely on when they
    // index the list.
    QList<MzVideoCompressTaskInfo> tasks() { return engine->getTaskList(-1); }

    QListWidget *list() { return page->findChild<QListWidget *>(QStringLiteral("listWidget_video")); }
    // The page's own widget of that name, not one of a row's.
    template <typename T = QPushButton> T *child(const char *name)
    {
        // findChildren searches the whole tree, including the widgets set on list rows, which may
        // hold children of the same name. Walking up the parents rejects a match that sits below a
        // row widget. The result is null when nothing is left, and the callers use it unchecked.
        for (T *widget : page->findChildren<T *>(QString::fromLatin1(name))) {
            QObject *owner = widget->parent();
            while (owner && !qobject_cast<MzVideoCompressItemWidget *>(owner))
                owner = owner->parent();
            if (!owner)
                return widget;
        }
        return nullptr;
    }

    // Row kinds from the top, with the file or task identifier of each row.
    QStringList rows()
    {
        QStringList shown;
        for (int row = 0; row < list()->count(); ++row) {
            const QListWidgetItem *item = list()->item(row);
            const int kind = item->data(MzVideoCompressWidget::KindRole).toInt();
            shown << QStringLiteral("%1:%2").arg(kind).arg(
                kind == MzVideoCompressWidget::WaitingKind ? item->data(MzVideoCompressWidget::FileIdRole).toString()
                                                           : item->data(MzVideoCompressWidget::TaskIdRole).toString());
        }
        return shown;
    }

    // Takes file ids and task or record ids mixed. Rows that match neither are deselected, so the
    // call replaces the selection instead of adding to it.
    void select(const QStringList &ids)
    {
        for (int row = 0; row < list()->count(); ++row) {
            QListWidgetItem *item = list()->item(row);
            item->setSelected(ids.contains(item->data(MzVideoCompressWidget::FileIdRole).toString()) ||
                              ids.contains(item->data(MzVideoCompressWidget::TaskIdRole).toString()));
        }
        // Selecting from code is not a click, so the page is told to recount here. One test below
        // leaves this call out on purpose.
        page->updateSelectionInfo();
    }

    // Empties the spy as it reads, so a call returns only the messages since the previous one and
    // an empty result means nothing new was said.
    QStringList textMessages()
    {
        QStringList texts;
        for (const QList<QVariant> &args : *messages)
            texts << args.at(0).toString();
        messages->clear();
        return texts;
    }

    // Accepts the parameter dialog as it opens, after the given changes.
    static ModalAnswer::Answer acceptDialog(std::function<void(VideoCompressParmDialog *)> change = {})
    {
        return [change](QWidget *modal) {
            if (auto *dialog = qobject_cast<VideoCompressParmDialog *>(modal)) {
                if (change)
                    change(dialog);
                // The dialog's own OK button is clicked, not accept(), so that the handler behind
                // the button takes over the changed settings as it would for a user.
                dialog->findChild<QPushButton *>(QStringLiteral("easyOkBtn"))->click();
            } else if (auto *box = qobject_cast<QDialog *>(modal)) {
                box->accept();
            }
        };
    }

    // Declared ahead of the engine and the page, so it is constructed before them and destroyed
    // after them.
    MzSqlOperate tables; // the store's tables in this test's folder
    std::unique_ptr<MzVideoCompressManger> engine;
    std::unique_ptr<MzVideoCompressWidget> page;
    std::unique_ptr<QSignalSpy> messages;
    // Read by the callbacks of SetUp at the time of each check; the defaults let a start through.
    bool connected = true;
    double freeMB = 100000;
};

TEST_F(VideoPageActionsTest, QuickStartWritesMp4BesideTheSourceAndStoresTheRecordFirst)
{
    const MzVideoFileInfo source = file(QStringLiteral("CLIP.MPG"));
    page->addWaitingFiles({source});
    // With the second argument true the start goes ahead without a dialog; no ModalAnswer is in
    // place to close one.
    page->slot_startCompress(source, true);

    ASSERT_EQ(tasks().size(), 1);
    const MzVideoCompressTaskInfo task = tasks().first();
    EXPECT_EQ(task.outputFormat, QStringLiteral("mp4"));
    EXPECT_EQ(QFileInfo(task.outPath).path(), work.path());
    EXPECT_TRUE(QFileInfo(task.outPath).fileName().startsWith(QLatin1String("CLIP_DQ")));
    EXPECT_EQ(task.compressType, 0);
    EXPECT_EQ(task.compressModel, 1);
    EXPECT_FLOAT_EQ(task.compressTimes, 4.0f);
    EXPECT_EQ(task.params.videotype, 1);
    // The engine has not run a cycle, so the record can only come from the start itself. Task and
    // record share one id, which is what lets a later retry or delete find the record.
    EXPECT_EQ(storedRecordIds(), QStringList{task.selfTaskId});
    // The file had a waiting row before the start. A single row of kind 2 shows that the row was
    // replaced and not doubled.
    EXPECT_EQ(rows(), QStringList{QStringLiteral("2:") + task.selfTaskId});
    EXPECT_TRUE(textMessages().isEmpty());
}

TEST_F(VideoPageActionsTest, NoDeviceAndNothingToStartAreTold)
{
    // Nothing has been added yet, so batch start and delete each have to say so instead of doing
    // nothing silently.
    child("btn_batchCompress")->click();
    EXPECT_EQ(textMessages(), QStringList{QStringLiteral("暂无可压缩视频文件")});
    child("btn_del")->click();
    EXPECT_EQ(textMessages(), QStringList{QStringLiteral("当前未选中记录")});

    const MzVideoFileInfo source = file(QStringLiteral("clip.mp4"));
    page->addWaitingFiles({source});
    connected = false;
    child("btn_batchCompress")->click();
    page->slot_startCompress(source, true);
    // The retry normally opens the parameter dialog. No ModalAnswer is alive here, so the device
    // check has to refuse before that point or the test would hang on the dialog.
    page->slot_retryTask(source, QStringLiteral("x"), true);
    EXPECT_EQ(textMessages(),
              (QStringList{QStringLiteral("设备未连接"), QStringLiteral("设备未连接"), QStringLiteral("设备未连接")}));
    EXPECT_TRUE(tasks().isEmpty());

    connected = true;
    // Same file id but a path that was never written: with the device back, the missing source is
    // the next reason to refuse, again before the dialog.
    MzVideoFileInfo gone = source;
    gone.filePath = work.filePath(QStringLiteral("gone.mp4"));
    page->slot_retryTask(gone, QStringLiteral("x"), true);
    EXPECT_EQ(textMessages(), QStringList{QStringLiteral("文件不存在，原文件可能被移走或名称被修改！")});
}

TEST_F(VideoPageActionsTest, FilesChosenInTheImportDialogHeadTheListInDialogOrder)
{
    const QStringList names = {QStringLiteral("x.mp4"), QStringLiteral("y.avi"), QStringLiteral("z.mkv")};
    QStringList paths;
    for (const QString &name : names)
        paths << file(name).filePath;
    // Added before the import so that the test can tell heading the list from being appended to
    // it.
    page->addWaitingFiles({file(QStringLiteral("earlier.mp4"))});

    ModalAnswer choose([&paths](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        if (!dialog)
            return;
        EXPECT_EQ(dialog->objectName(), QStringLiteral("VideoFileDialog"));
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("导入视频文件"));
        // The directory is set before the names, because the quoted names below carry no path and
        // are looked up in the current directory of the dialog.
        dialog->setDirectory(QFileInfo(paths.first()).path());
        dialog->selectFile(QStringLiteral("\"%1\" \"%2\" \"%3\"")
                               .arg(QFileInfo(paths.at(0)).fileName(), QFileInfo(paths.at(1)).fileName(),
                                    QFileInfo(paths.at(2)).fileName()));
        // QFileDialog declares accept() protected, while in QDialog it is public. The cast only
        // gets past the access check; the call is virtual and still runs the file dialog's own
        // version.
        static_cast<QDialog *>(dialog)->accept();
    });
    child("btn_add_files")->click();
    QStringList top;
    // The second bound keeps a short list from handing a null item to itemWidget; the comparison
    // below then fails with the names that are there.
    for (int row = 0; row < 3 && row < list()->count(); ++row) {
        const auto *widget = qobject_cast<MzVideoCompressItemWidget *>(list()->itemWidget(list()->item(row)));
        top << widget->getVideoFileInfo().fileName;
    }
    EXPECT_EQ(top, names);
    // Three imported files plus the earlier one, which therefore sits in the fourth row.
    EXPECT_EQ(list()->count(), 4);
}

// A desktop folder that is not there would leave the picker on a name it cannot choose.
TEST_F(VideoPageActionsTest, OutputFolderPickerStartsAtTheDesktopElseAtHome)
{
    // No user-dirs.dirs of the machine's user names another desktop.
    struct RestoreConfigHome
    {
        // Both values are read when the object is created, before the variable is overwritten, and
        // the destructor puts them back even when an ASSERT leaves the test early. Whether it was
        // set is kept apart, since an unset variable and an empty one both read as an empty value.
        const bool wasSet = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        const QByteArray value = qgetenv("XDG_CONFIG_HOME");
        ~RestoreConfigHome() { wasSet ? qputenv("XDG_CONFIG_HOME", value) : qunsetenv("XDG_CONFIG_HOME"); }
    } restoreConfigHome;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(work.filePath(QStringLiteral(".config"))));
    const QString elsewhere = work.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    // Moves the working directory away from both expected folders, so a picker that merely starts
    // in the current directory cannot pass.
    QDir::setCurrent(elsewhere);

    const QString desktop = work.filePath(QStringLiteral("Desktop"));
    // The missing folder has to be tried first, because the second round creates it.
    for (const bool desktopExists : {false, true}) {
        SCOPED_TRACE(desktopExists);
        if (desktopExists) {
            ASSERT_TRUE(QDir().mkpath(desktop));
        }
        const QString expected = desktopExists ? desktop : QDir::homePath();
        EXPECT_EQ(platform::desktopDir(), expected);

        QString start;
        QStringList selected;
        bool canChoose = false;
        // The picker's state is copied out while it is open, then it is cancelled. The copies
        // start empty in each round, so a picker that never opened fails the checks below.
        ModalAnswer look([&](QWidget *modal) {
            if (auto *picker = qobject_cast<QFileDialog *>(modal)) {
                start = picker->directory().absolutePath();
                selected = picker->selectedFiles();
                auto *buttons = picker->findChild<QDialogButtonBox *>();
                canChoose = buttons && buttons->button(QDialogButtonBox::Open)->isEnabled();
            }
            static_cast<QDialog *>(modal)->reject();
        });
        auto *output = child<QComboBox>("combox_output");
        // setCurrentIndex signals a change only when the index differs. The second round thus also
        // needs the cancelled pick of the first to have put the combo box back on another entry.
        output->setCurrentIndex(output->findData(QStringLiteral("type_3"), Qt::UserRole + 1));
        EXPECT_EQ(start, expected);
        EXPECT_EQ(selected, QStringList{expected});
        EXPECT_TRUE(canChoose);
    }
}

TEST_F(VideoPageActionsTest, FinishedRowsAloneAreNothingToStart)
{
    const QString done = storeRecord(QStringLiteral("done.mp4"), 1);
    // The record was written straight to the store, so the list has to be read again before its
    // row can be selected.
    page->refreshVideoList(true);
    select({done});
    child("btn_batchCompress")->click();
    EXPECT_EQ(textMessages(), QStringList{QStringLiteral("暂无可压缩视频文件")});
    EXPECT_TRUE(tasks().isEmpty());
}

TEST_F(VideoPageActionsTest, OutputSettingsDialogFeedsTheBatchStartOfAllWaitingFiles)
{
    page->addWaitingFiles(
        {file(QStringLiteral("a.mp4")), file(QStringLiteral("b.avi")), file(QStringLiteral("c.mkv"))});
    {
        // The slider works in tenths: 60 becomes 6.0 times, as the label and the tasks show. Entry
        // 1 of the format box keeps the format of the source, so the three files end as mp4, avi
        // and mkv.
        ModalAnswer answer(acceptDialog([](VideoCompressParmDialog *dialog) {
            dialog->findChild<QPushButton *>(QStringLiteral("selectTimesModeBtn"))->click();
            dialog->findChild<QSlider *>(QStringLiteral("slider_times"))->setValue(60);
            dialog->findChild<QComboBox *>(QStringLiteral("videoOutFormatBox"))->setCurrentIndex(1);
        }));
        child("btn_set")->click();
    }
    EXPECT_EQ(child<QLabel>("label_outmode")->text(), QStringLiteral("倍数模式 6倍"));

    // Nothing is selected, and in that case the batch start takes the waiting files as a whole.
    child("btn_batchCompress")->click();
    const QList<MzVideoCompressTaskInfo> started = tasks();
    ASSERT_EQ(started.size(), 3);
    QStringList formats;
    for (const MzVideoCompressTaskInfo &task : started) {
        EXPECT_EQ(task.compressType, 1);
        EXPECT_FLOAT_EQ(task.compressTimes, 6.0f);
        // The type number follows the output format: 0 for avi, 1 for mp4 and mkv.
        EXPECT_EQ(task.params.videotype, task.outputFormat == QLatin1String("avi") ? 0 : 1);
        formats << task.outputFormat;
    }
    // Sorted because the test does not care in which order the files were handed in.
    formats.sort();
    EXPECT_EQ(formats, (QStringList{QStringLiteral("avi"), QStringLiteral("mkv"), QStringLiteral("mp4")}));
    EXPECT_EQ(storedRecordIds().size(), 3);
    for (const QString &row : rows())
        EXPECT_TRUE(row.startsWith(QLatin1String("2:"))) << row.toStdString();
}

TEST_F(VideoPageActionsTest, BatchStartOfSelectedWaitingAndFailedRowsReplacesTheFailedRecord)
{
    const QString failed = storeRecord(QStringLiteral("failed.mp4"), 0);
    const QString done = storeRecord(QStringLiteral("done.mp4"), 1);
    const MzVideoFileInfo waiting = file(QStringLiteral("wait.mp4"));
    page->addWaitingFiles({file(QStringLiteral("other.mp4")), waiting});
    // One row of each sort is selected. The waiting file and the failed job start, which makes two
    // tasks, while the finished one is passed over without a message because there was something
    // else to start.
    select({waiting.fileId, failed, done});

    child("btn_batchCompress")->click();
    ASSERT_EQ(tasks().size(), 2);
    // The finished record stays and two new ones join it. The id of the failed record is missing
    // here on purpose: the new job has taken its place.
    QStringList expected{done};
    for (const MzVideoCompressTaskInfo &task : tasks())
        expected << task.selfTaskId;
    expected.sort();
    EXPECT_EQ(storedRecordIds(), expected);
    EXPECT_FALSE(rows().contains(QStringLiteral("3:") + failed));
    EXPECT_TRUE(rows().contains(QStringLiteral("1:file-other.mp4")));
    EXPECT_TRUE(textMessages().isEmpty());
}

TEST_F(VideoPageActionsTest, RefusedRestartKeepsTheFailedRowAndTheWaitingFile)
{
    const QString failed = storeRecord(QStringLiteral("failed.mp4"), 0);
    const MzVideoFileInfo waiting = file(QStringLiteral("wait.mp4"));
    page->addWaitingFiles({waiting});
    // The rows before the attempts are the yardstick for both refusals below.
    const QStringList before = rows();

    freeMB = 0;
    select({waiting.fileId, failed});
    child("btn_batchCompress")->click();
    EXPECT_EQ(textMessages(), QStringList{QStringLiteral("/srv盘存储空间不足")});
    // Filling the list again from the store shows that the old record is really still there and
    // not just its row on screen.
    page->refreshVideoList(true);
    EXPECT_EQ(rows(), before);
    EXPECT_EQ(storedRecordIds(), QStringList{failed});

    // Space is restored first, so that the second refusal can come only from the store.
    freeMB = 100000;
    // New records can no longer be inserted. The start has to give up before it hands tasks to the
    // engine or drops the old record; otherwise a job would run without a record or the failed one
    // would be lost.
    ASSERT_TRUE(refuseRecordInserts(work.filePath(QStringLiteral("mydatabase.db"))));
    // Selected anew because the refresh may have rebuilt the rows.
    select({waiting.fileId, failed});
    child("btn_batchCompress")->click();
    EXPECT_EQ(textMessages(), QStringList{MzVideoTaskStarter::recordsNotStoredText()});
    EXPECT_TRUE(tasks().isEmpty());
    page->refreshVideoList(true);
    EXPECT_EQ(rows(), before);
    EXPECT_EQ(storedRecordIds(), QStringList{failed});
}

TEST_F(VideoPageActionsTest, RetryReplacesAFailedRecordAndKeepsAFinishedOne)
{
    const QString failed = storeRecord(QStringLiteral("failed.mp4"), 0);
    const QString done = storeRecord(QStringLiteral("done.mp4"), 1);
    // Describes the same file that storeRecord wrote, with the same id and path.
    const MzVideoFileInfo failedSource = file(QStringLiteral("failed.mp4"));
    const MzVideoFileInfo doneSource = file(QStringLiteral("done.mp4"));

    {
        ModalAnswer reject; // the dialog cancelled: nothing changes
        page->slot_retryTask(failedSource, failed, true);
    }
    EXPECT_TRUE(tasks().isEmpty());
    EXPECT_EQ(storedRecordIds(), (QStringList{done, failed}));

    {
        freeMB = 0;
        // The dialog is accepted this time, so the refusal comes from the volume check after it,
        // and the failed record must outlive that too.
        ModalAnswer answer(acceptDialog());
        page->slot_retryTask(failedSource, failed, true);
    }
    EXPECT_EQ(textMessages(), QStringList{QStringLiteral("/srv盘存储空间不足")});
    EXPECT_EQ(storedRecordIds(), (QStringList{done, failed}));

    freeMB = 100000;
    {
        ModalAnswer answer(acceptDialog([](VideoCompressParmDialog *dialog) {
            dialog->findChild<QPushButton *>(QStringLiteral("ModeBtn_0"))->click();
        }));
        // The third argument tells whether the row shows a failed job. With true the old record
        // gives way to the new one, with false it stays. The one ModalAnswer serves the dialogs of
        // both retries.
        page->slot_retryTask(failedSource, failed, true);
        page->slot_retryTask(doneSource, done, false);
    }
    const QList<MzVideoCompressTaskInfo> started = tasks();
    ASSERT_EQ(started.size(), 2);
    // Mode 0 comes from the button clicked in the dialog; a quick start would have given 1.
    EXPECT_EQ(started.at(0).compressModel, 0);
    EXPECT_EQ(started.at(0).filePath, failedSource.filePath);
    QStringList expected{done, started.at(0).selfTaskId, started.at(1).selfTaskId};
    expected.sort();
    EXPECT_EQ(storedRecordIds(), expected);
}

TEST_F(VideoPageActionsTest, DeleteOfASelectionRemovesFilesTasksAndRecords)
{
    const QString done = storeRecord(QStringLiteral("done.mp4"), 1);
    const MzVideoFileInfo running = file(QStringLiteral("run.mp4"));
    const MzVideoFileInfo waiting = file(QStringLiteral("wait.mp4"));
    // Put into the file table as well, so that the end of the test can see whether the delete
    // reaches that table and not just the list.
    ASSERT_TRUE(MzSqlOperate::instance()->addVideoFileInfoItem(waiting));
    page->addWaitingFiles({running, waiting});
    page->slot_startCompress(running, true);
    ASSERT_EQ(tasks().size(), 1);
    const QString taskId = tasks().first().selfTaskId;
    // A waiting file, a task and a finished record, each named by the id its row carries; the
    // question must count all three.
    select({waiting.fileId, taskId, done});

    {
        // Without a callback the helper confirms the question and keeps its text in messages.
        ModalAnswer answer;
        child("btn_del")->click();
        EXPECT_EQ(answer.messages, QStringList{QStringLiteral("确认删除3条记录?")});
    }
    EXPECT_TRUE(tasks().isEmpty());
    EXPECT_TRUE(storedRecordIds().isEmpty());
    EXPECT_TRUE(rows().isEmpty());
    MzVideoFileInfo row;
    // The query succeeds even when no row matches and then leaves the result untouched, so the
    // empty id below means the file is gone, while a failed query stops the test here.
    ASSERT_TRUE(MzSqlOperate::instance()->getVideoFileInfoDetail(row, waiting.fileId));
    EXPECT_TRUE(row.fileId.isEmpty());
}

TEST_F(VideoPageActionsTest, DeleteOfOneRowAsksFirst)
{
    const QString done = storeRecord(QStringLiteral("done.mp4"), 1);
    {
        ModalAnswer cancel([](QWidget *modal) { qobject_cast<QDialog *>(modal)->reject(); });
        page->slot_delTask(QStringLiteral("file-done.mp4"), done);
        EXPECT_EQ(cancel.messages, QStringList{QStringLiteral("是否确认删除?")});
    }
    EXPECT_EQ(storedRecordIds(), QStringList{done});
    // A row without a task id is a waiting file. No ModalAnswer is alive, so this call has to
    // return without a question.
    page->slot_delTask(QStringLiteral("file-wait.mp4"), QString());
    {
        ModalAnswer answer;
        page->slot_delTask(QStringLiteral("file-done.mp4"), done);
    }
    EXPECT_TRUE(storedRecordIds().isEmpty());
}

// The file manager is asked over D-Bus and waited for; when none answers, the folder opens.
TEST_F(VideoPageActionsTest, OpenInExplorerShowsTheFileOrElseItsFolder)
{
    // The comma in the folder and the space and non-ASCII character in the file name exercise the
    // encoding of the address checked below.
    QDir(work.path()).mkpath(QStringLiteral("a,b"));
    const QString path = work.filePath(QStringLiteral("a,b/片 1.mp4"));
    QFile(path).open(QIODevice::WriteOnly);
    for (const bool answers : {true, false}) {
        QList<QStringList> calls;
        platform::ShellLauncher::setHook([&](const QString &program, const QStringList &arguments) {
            calls.append(QStringList{program} + arguments);
            // Only dbus-send fails in the second round; xdg-open still succeeds, so the page has
            // two calls to make and nothing to complain about.
            return program != QLatin1String("dbus-send") || answers;
        });
        page->slot_gotoFile(path, false);
        // The hook refers to the list of this round and has to be removed before that list goes
        // out of scope, and before an ASSERT can leave the test.
        platform::ShellLauncher::setHook({});
        ASSERT_EQ(calls.size(), answers ? 1 : 2);
        EXPECT_EQ(calls[0].first(), QStringLiteral("dbus-send"));
        EXPECT_TRUE(calls[0].contains(QStringLiteral("--print-reply")));
        // dbus-send separates the items of an array by commas, and toEncoded leaves a comma as it
        // is. Without %2C the one address would arrive as two.
        const QString url = QString::fromLatin1(QUrl::fromLocalFile(path).toEncoded()).replace(',', "%2C");
        EXPECT_TRUE(calls[0].contains(QStringLiteral("array:string:") + url)) << calls[0].join(' ').toStdString();
        if (!answers) {
            EXPECT_EQ(calls[1], (QStringList{QStringLiteral("xdg-open"),
                                             QUrl::fromLocalFile(work.filePath(QStringLiteral("a,b"))).toString()}));
        }
    }
    EXPECT_EQ(messages->count(), 0);
    page->slot_gotoFile(work.filePath(QStringLiteral("gone.mp4")), true);
    // The spy is read directly from here on and not emptied, so the indexes run on: 0 is the
    // missing file, 1 the folder of the file, 2 the output folder.
    ASSERT_EQ(messages->count(), 1);
    EXPECT_EQ(messages->at(0).at(0).toString(), QStringLiteral("文件不存在，原文件可能被移走或名称被修改！"));

    // No file manager at all: the operator is told which folder could not be opened.
    platform::ShellLauncher::setHook([](const QString &, const QStringList &) { return false; });
    page->slot_gotoFile(path, false);
    page->findChild<QPushButton *>(QStringLiteral("outDirBtn_2"))->click();
    platform::ShellLauncher::setHook({});
    ASSERT_EQ(messages->count(), 3);
    EXPECT_EQ(messages->at(1).at(0).toString(),
              QStringLiteral("无法打开文件夹：") + QDir::toNativeSeparators(work.filePath(QStringLiteral("a,b"))));
    EXPECT_TRUE(messages->at(2).at(0).toString().startsWith(QStringLiteral("无法打开文件夹：")));
}

} // namespace

// The engine reports a failure to the page before it finds that the task, already finishing, goes
// on: a retry from the row's failed look is a second job, and the first keeps the record its result
// is written to.
TEST_F(VideoPageActionsTest, RetryOfATaskTheEngineStillRunsKeepsItsRecord)
{
    const MzVideoFileInfo source = file(QStringLiteral("run.mp4"));
    page->addWaitingFiles({source});
    page->slot_startCompress(source, true);
    ASSERT_EQ(tasks().size(), 1);
    const QString oldTask = tasks().first().selfTaskId;

    // Sent in the engine's name, so only the page learns of the failure. The engine still lists
    // the task, which is the state the retry has to notice.
    emit engine->sig_vcTaskStatusChanged(oldTask, 0, QStringLiteral("Device disconnected"), 2);
    QCoreApplication::processEvents();
    {
        ModalAnswer answer(acceptDialog());
        page->slot_retryTask(source, oldTask, true);
    }
    const QList<MzVideoCompressTaskInfo> now = tasks();
    ASSERT_EQ(now.size(), 2);
    // Both ids are expected, unlike the retry of a failed job that exists only in the store, whose
    // record is replaced.
    QStringList expected{oldTask, now.at(1).selfTaskId};
    expected.sort();
    EXPECT_EQ(storedRecordIds(), expected);
}

// A drag over rows or the keyboard selects without a click, so the counters of the last click are
// stale: the batch start and delete act on the rows selected now and ask about those.
TEST_F(VideoPageActionsTest, BatchActionsCountTheSelectionAsItIsNow)
{
    const MzVideoFileInfo first = file(QStringLiteral("a.mp4"));
    const MzVideoFileInfo second = file(QStringLiteral("b.mp4"));
    const MzVideoFileInfo third = file(QStringLiteral("c.mp4"));
    page->addWaitingFiles({first, second, third});
    // Sets the selection without updateSelectionInfo, so the page's counters still say that
    // nothing is selected. Going by them, the batch start would take all three files instead of
    // b.mp4 alone.
    for (int row = 0; row < list()->count(); ++row)
        list()->item(row)->setSelected(list()->item(row)->data(MzVideoCompressWidget::FileIdRole) == second.fileId);

    child("btn_batchCompress")->click();
    ASSERT_EQ(tasks().size(), 1);
    EXPECT_EQ(tasks().first().fileId, second.fileId);

    list()->clearSelection();
    // a.mp4 and c.mp4 are still waiting, so the question must speak of 2 even though the counters
    // were not updated.
    for (int row = 0; row < list()->count(); ++row)
        list()->item(row)->setSelected(list()->item(row)->data(MzVideoCompressWidget::KindRole).toInt() ==
                                       MzVideoCompressWidget::WaitingKind);
    {
        ModalAnswer answer;
        child("btn_del")->click();
        EXPECT_EQ(answer.messages, QStringList{QStringLiteral("确认删除2条记录?")});
    }
    EXPECT_EQ(rows(), QStringList{QStringLiteral("2:") + tasks().first().selfTaskId});
}

// A start refills the row in place with the next waiting file: the second click of a double click
// on the start button must not start that file too.
TEST_F(VideoPageActionsTest, DoubleClickOnStartStartsOneFile)
{
    const MzVideoFileInfo first = file(QStringLiteral("a.mp4"));
    const MzVideoFileInfo second = file(QStringLiteral("b.mp4"));
    page->addWaitingFiles({first, second});
    page->show();
    auto *row = qobject_cast<MzVideoCompressItemWidget *>(list()->itemWidget(list()->item(0)));
    ASSERT_TRUE(row);
    ASSERT_EQ(row->getVideoFileInfo().fileId, first.fileId);
    // The same button takes both clicks, so the second lands on a row that already shows the next
    // file.
    auto *start = row->findChild<QPushButton *>(QStringLiteral("btn_start_cmp"));
    // What the window system delivers for a double click.
    QTest::mouseClick(start, Qt::LeftButton);
    // The double-click event acts as the second press and needs its own release, without which the
    // button would not be clicked a second time.
    QTest::mouseDClick(start, Qt::LeftButton);
    QTest::mouseRelease(start, Qt::LeftButton);
    // Lets queued work run before counting, so that a late second start would show up as well.
    QCoreApplication::processEvents();

    ASSERT_EQ(tasks().size(), 1);
    EXPECT_EQ(tasks().first().fileId, first.fileId);
    EXPECT_TRUE(rows().contains(QStringLiteral("1:") + second.fileId));
}

// The first click of a double click on the batch start starts the selection and clears it; the
// second would start every waiting file that is left.
TEST_F(VideoPageActionsTest, DoubleClickOnBatchStartStartsTheSelectionOnce)
{
    const MzVideoFileInfo chosen = file(QStringLiteral("a.mp4"));
    page->addWaitingFiles({chosen, file(QStringLiteral("b.mp4")), file(QStringLiteral("c.mp4"))});
    page->show();
    // Two files stay unselected; they are the ones a second batch start would pick up once the
    // selection is gone.
    select({chosen.fileId});
    QPushButton *start = child("btn_batchCompress");
    QTest::mouseClick(start, Qt::LeftButton);
    QTest::mouseDClick(start, Qt::LeftButton);
    QTest::mouseRelease(start, Qt::LeftButton);
    QCoreApplication::processEvents();

    // One task in place of three: the second click was ignored and b.mp4 and c.mp4 were not
    // started.
    ASSERT_EQ(tasks().size(), 1);
    EXPECT_EQ(tasks().first().fileId, chosen.fileId);
}
