#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>

#include <gtest/gtest.h>

#include <memory>

#include "FileDragWidget.h"
#include "ModalAnswer.h"
#include "MzPhotoFuncPage.h"
#include "MzPhotoListModel.h"
#include "MzPhotoResourceItem.h"
#include "MzPhotoSetWindow.h"
#include "MzSqlOperate.h"
#include "PageWidget.h"
#include "PhotoPictures.h"
#include "ShellLauncher.h"
#include "TempWorkDir.h"
#include "WaitFor.h"

using dq::MzPhotoInfo;

namespace {

struct SizeCase
{
    qint64 size;
    const char *text;
};

class PhotoPageSizeTest : public ::testing::TestWithParam<SizeCase>
{
};

TEST_P(PhotoPageSizeTest, InformationTextOfTheViewers)
{
    EXPECT_EQ(MzPhotoFuncPage::photoSizeText(GetParam().size, 4000, 3000), QString::fromUtf8(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(Boundaries, PhotoPageSizeTest,
                         ::testing::Values(SizeCase{1572864, "1.5MB 4000*3000"}, SizeCase{1048576, "1.0MB 4000*3000"},
                                           SizeCase{1048575, "1023KB 4000*3000"}, SizeCase{1024, "1KB 4000*3000"},
                                           SizeCase{500, "500B 4000*3000"}, SizeCase{0, "0B 4000*3000"}));

// The page on a model of its own whose dispatcher sees no device: photos wait once started.
class PhotoPageTest : public TempDirTest
{
protected:
    PhotoPageTest()
    {
        MzPhotoResourceItem::setDeviceCheck([this] { return connected; });
        QDir().mkpath(work.filePath(QStringLiteral("in")));
        model = std::make_unique<dq::MzPhotoListModel>(PhotoTest::noDevices(), nullptr);
        model->SetDatabase(&store);
    }
    ~PhotoPageTest() override
    {
        page.reset();
        model.reset();
        MzPhotoResourceItem::setDeviceCheck({});
    }

    void open()
    {
        page = std::make_unique<MzPhotoFuncPage>();
        texts = std::make_unique<QSignalSpy>(page.get(), &MzPhotoFuncPage::sig_textMsg);
        page->resize(1265, 880);
        page->setPhotoListModel(model.get());
        page->show();
    }
    QString photo(const QString &name)
    {
        const QString path = work.filePath(QStringLiteral("in/") + name);
        EXPECT_TRUE(PhotoTest::writePicture(path, "jpeg", QSize(64, 48)));
        return path;
    }
    // Stored photos of the page that ended earlier, with real sources.
    void storeEnded(const QString &guid, int status, qint64 starttime)
    {
        MzPhotoFileInfo row = PhotoTest::row(guid, status, MzPhotoModulePhotoPage, starttime);
        row.full_path = photo(row.file_name);
        row.file_size = QFileInfo(row.full_path).size();
        if (status == MzPhotoStatusSuccess) {
            row.outpath = photo(guid + QStringLiteral("_DQ123456_Tovra.jpg"));
            row.outfilesize = 100;
        }
        ASSERT_TRUE(store.MzPhotoTableInsertCmd(dq::MzPhotoListModel::tableName(), {row}));
    }
    void drop(const QStringList &paths) { emit dragArea()->sigAddDropFiles(paths); }

    template <typename T> T *child(const char *name) { return page->findChild<T *>(QLatin1String(name)); }
    FileDragWidget *dragArea() { return child<FileDragWidget>("widget_filedrag"); }
    QListWidget *list() { return child<QListWidget>("listWidget"); }
    int stackPage() { return child<QStackedWidget>("stackedWidget")->currentIndex(); }
    MzPhotoResourceItem *card(int row)
    {
        return qobject_cast<MzPhotoResourceItem *>(list()->itemWidget(list()->item(row)));
    }
    int rowOf(const QString &guid)
    {
        for (int row = 0; row < list()->count(); ++row)
            if (card(row)->getPhotoInfo().file_guid == guid)
                return row;
        return -1;
    }
    void select(const QString &guid)
    {
        const int row = rowOf(guid);
        ASSERT_GE(row, 0);
        list()->item(row)->setSelected(true);
        emit list()->itemClicked(list()->item(row));
    }
    QString chooseText() { return child<QLabel>("label_choose_num")->text(); }
    bool chooseShown() { return !child<QWidget>("widget_choose")->isHidden(); }
    bool filterShown() { return !child<QLabel>("label_filter")->isHidden(); }
    QStringList messages()
    {
        QStringList out;
        for (const QList<QVariant> &m : *texts)
            out << m.at(0).toString();
        return out;
    }
    int statusOf(const QString &guid)
    {
        for (const MzPhotoInfo &p : model->GetPhotoList(true))
            if (p.file_guid == guid)
                return p.status;
        return -1;
    }

    bool connected = true;
    MzSqlOperate store;
    std::unique_ptr<dq::MzPhotoListModel> model;
    std::unique_ptr<MzPhotoFuncPage> page;
    std::unique_ptr<QSignalSpy> texts;
};

TEST_F(PhotoPageTest, StartsOnTheDropAreaAndListsDroppedPhotos)
{
    open();
    EXPECT_EQ(stackPage(), 0);
    EXPECT_EQ(child<QComboBox>("comboBox_path")->count(), 3);
    EXPECT_EQ(child<QComboBox>("comboBox_path")->currentText(), QStringLiteral("原文件目录"));
    EXPECT_EQ(child<QLineEdit>("lineEdit_mode")->text(), QStringLiteral("均衡模式"));
    EXPECT_TRUE(child<QPushButton>("btn_out")->isHidden());
    EXPECT_EQ(dragArea()->dropMode(), 0);

    const QString a = photo(QStringLiteral("a.jpg"));
    drop({a, photo(QStringLiteral("b.JPG"))});
    EXPECT_EQ(stackPage(), 1);
    EXPECT_EQ(list()->count(), 2);
    // The same file again is another photo.
    drop({a});
    EXPECT_EQ(list()->count(), 3);
    EXPECT_EQ(chooseText(), QStringLiteral("3个图片文件待压缩"));
    EXPECT_FALSE(filterShown());
    // Nothing selected: the select-all button offers to select.
    EXPECT_TRUE(child<QPushButton>("btn_select_all")->styleSheet().contains(QStringLiteral("btn全选nor")));
}

// The drop area paints nothing itself: its two frames draw the dashed box round it, as on the
// video page, or the operator sees no place to drop photos.
TEST_F(PhotoPageTest, DropAreaShowsItsDashedOutline)
{
    open();
    ASSERT_EQ(stackPage(), 0);
    const QImage shown = dragArea()->grab().toImage();
    ASSERT_EQ(shown.size(), QSize(681, 371));
    const auto outlined = [&shown](int x0, int y0, int dx, int dy, int steps) {
        int blue = 0;
        for (int i = 0; i < steps; ++i) {
            const QColor c = shown.pixelColor(x0 + i * dx, y0 + i * dy);
            blue += c.blue() - c.red() > 80 ? 1 : 0;
        }
        return blue;
    };
    const int w = shown.width(), h = shown.height();
    EXPECT_GT(outlined(0, 40, 0, 1, h - 80), 40) << "left edge";
    EXPECT_GT(outlined(w - 1, 40, 0, 1, h - 80), 40) << "right edge";
    EXPECT_GT(outlined(40, 0, 1, 0, w - 80), 80) << "top edge";
    EXPECT_GT(outlined(40, h - 1, 1, 0, w - 80), 80) << "bottom edge";
    EXPECT_GT(outlined(40, 241, 1, 0, w - 80) + outlined(40, 240, 1, 0, w - 80), 80) << "line between the parts";
}

TEST_F(PhotoPageTest, PressOnTheDropAreaOpensTheImportDialog)
{
    open();
    const QString a = photo(QStringLiteral("chosen.jpg"));
    ModalAnswer choose([&a](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        if (!dialog)
            return;
        EXPECT_EQ(dialog->objectName(), QStringLiteral("PhotoFileDialog"));
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("导入图片文件"));
        dialog->setDirectory(QFileInfo(a).path());
        dialog->selectFile(QFileInfo(a).fileName());
        static_cast<QDialog *>(dialog)->accept();
    });
    QMouseEvent press(QEvent::MouseButtonPress, QPoint(10, 10), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(dragArea(), &press);
    ASSERT_EQ(list()->count(), 1);
    EXPECT_EQ(card(0)->getPhotoInfo().full_path, a);
}

TEST_F(PhotoPageTest, SelectionCountsAndBatchTakesOnlyNewAndFailed)
{
    storeEnded(QStringLiteral("done"), MzPhotoStatusSuccess, 1000);
    storeEnded(QStringLiteral("failed"), MzPhotoStatusFailed, 2000);
    open();
    drop({photo(QStringLiteral("new.jpg"))});
    ASSERT_EQ(list()->count(), 3);
    const QString fresh = card(0)->getPhotoInfo().file_guid;
    EXPECT_EQ(card(0)->getPhotoInfo().status, MzPhotoStatusNew);

    // Successful photos only: no counter, and nothing to start.
    select(QStringLiteral("done"));
    EXPECT_FALSE(chooseShown());
    page->onBatchCompressStart();
    EXPECT_EQ(messages(), QStringList{QStringLiteral("暂无可压缩图片文件")});

    select(QStringLiteral("failed"));
    select(fresh);
    EXPECT_EQ(chooseText(), QStringLiteral("已选中2个图片文件"));
    EXPECT_TRUE(filterShown());
    EXPECT_TRUE(child<QPushButton>("btn_select_all")->styleSheet().contains(QStringLiteral("btn取消全选nor")));

    connected = false;
    page->onBatchCompressStart();
    EXPECT_EQ(messages().last(), QStringLiteral("设备未连接"));
    EXPECT_EQ(statusOf(fresh), MzPhotoStatusNew);

    connected = true;
    page->onBatchCompressStart();
    EXPECT_EQ(statusOf(fresh), MzPhotoStatusWaiting);
    EXPECT_EQ(statusOf(QStringLiteral("failed")), MzPhotoStatusWaiting);
    EXPECT_EQ(statusOf(QStringLiteral("done")), MzPhotoStatusSuccess);
    EXPECT_TRUE(list()->selectedItems().isEmpty());
    EXPECT_EQ(card(rowOf(fresh))->getPhotoInfo().status, MzPhotoStatusWaiting);
}

TEST_F(PhotoPageTest, BatchWithoutSelectionTakesNewPhotosOfEveryPageAndFilter)
{
    open();
    QStringList paths;
    for (int i = 0; i < 12; ++i)
        paths << photo(QStringLiteral("p%1.jpg").arg(i));
    paths << photo(QStringLiteral("other.jpg"));
    drop(paths);
    EXPECT_EQ(list()->count(), 10);

    // A search without a match: the list page with no card, the counter over the whole list.
    child<QLineEdit>("lineEdit")->setText(QStringLiteral("nothing-like-it"));
    emit child<QLineEdit>("lineEdit")->editingFinished();
    EXPECT_EQ(stackPage(), 1);
    EXPECT_EQ(list()->count(), 0);
    EXPECT_EQ(chooseText(), QStringLiteral("13个图片文件待压缩"));
    // With every card selected (here none at all), the button offers to deselect.
    EXPECT_TRUE(child<QPushButton>("btn_select_all")->styleSheet().contains(QStringLiteral("btn取消全选nor")));

    child<QLineEdit>("lineEdit")->setText(QStringLiteral("OTHER"));
    emit child<QLineEdit>("lineEdit")->editingFinished();
    ASSERT_EQ(list()->count(), 1);
    page->onBatchCompressStart();
    int waiting = 0;
    for (const MzPhotoInfo &p : model->GetPhotoList(true))
        waiting += p.status == MzPhotoStatusWaiting ? 1 : 0;
    EXPECT_EQ(waiting, 13);

    child<QLineEdit>("lineEdit")->clear();
    EXPECT_EQ(list()->count(), 10);
}

TEST_F(PhotoPageTest, SelectAllTogglesAndDeleteAsksFirst)
{
    open();
    drop({photo(QStringLiteral("a.jpg")), photo(QStringLiteral("b.jpg"))});
    child<QPushButton>("btn_delete")->click();
    EXPECT_EQ(messages(), QStringList{QStringLiteral("当前未选中记录")});

    child<QPushButton>("btn_select_all")->click();
    EXPECT_EQ(list()->selectedItems().size(), 2);
    child<QPushButton>("btn_select_all")->click();
    EXPECT_TRUE(list()->selectedItems().isEmpty());

    child<QPushButton>("btn_select_all")->click();
    {
        ModalAnswer cancel([](QWidget *modal) {
            if (auto *box = qobject_cast<QDialog *>(modal))
                box->reject();
        });
        child<QPushButton>("btn_delete")->click();
        EXPECT_EQ(cancel.messages, QStringList{QStringLiteral("确认删除2条记录?")});
    }
    EXPECT_EQ(list()->count(), 2);
    ModalAnswer ok;
    child<QPushButton>("btn_delete")->click();
    EXPECT_EQ(stackPage(), 0);
    EXPECT_TRUE(model->GetPhotoList(true).isEmpty());
}

TEST_F(PhotoPageTest, DeletingWaitingPhotosStopsTheirTasks)
{
    open();
    drop({photo(QStringLiteral("a.jpg")), photo(QStringLiteral("b.jpg"))});
    page->onBatchCompressStart();
    ASSERT_EQ(model->GetPhotoGuidsByStatus(dq::MzPhotoStatusQueryLive, MzPhotoModulePhotoPage).size(), 2);
    child<QPushButton>("btn_select_all")->click();
    ModalAnswer ok;
    child<QPushButton>("btn_delete")->click();
    EXPECT_TRUE(model->GetPhotoGuidsByStatus(dq::MzPhotoStatusQueryLive, MzPhotoModulePhotoPage).isEmpty());
    EXPECT_EQ(stackPage(), 0);
}

TEST_F(PhotoPageTest, PageChangeShowsTheNextPageAndClearsTheSelection)
{
    open();
    QStringList paths;
    for (int i = 0; i < 12; ++i)
        paths << photo(QStringLiteral("p%1.jpg").arg(i));
    drop(paths);
    select(card(0)->getPhotoInfo().file_guid);
    emit child<PageWidget>("widget_page_mg")->currentPageChanged(2, 10);
    EXPECT_EQ(list()->count(), 2);
    EXPECT_TRUE(list()->selectedItems().isEmpty());
    EXPECT_EQ(chooseText(), QStringLiteral("12个图片文件待压缩"));
}

TEST_F(PhotoPageTest, RecompressingASuccessAddsAPhotoAndAFailureReusesItsCard)
{
    storeEnded(QStringLiteral("done"), MzPhotoStatusSuccess, 1000);
    storeEnded(QStringLiteral("failed"), MzPhotoStatusFailed, 2000);
    open();
    ASSERT_EQ(list()->count(), 2);

    MzPhotoInfo done = card(rowOf(QStringLiteral("done")))->getPhotoInfo();
    emit card(rowOf(QStringLiteral("done")))->sigReCompress(done);
    EXPECT_EQ(list()->count(), 3);
    EXPECT_EQ(statusOf(QStringLiteral("done")), MzPhotoStatusSuccess);
    int sameSource = 0;
    for (const MzPhotoInfo &p : model->GetPhotoList(true))
        sameSource += p.full_path == done.full_path ? 1 : 0;
    EXPECT_EQ(sameSource, 2);

    MzPhotoInfo failed = card(rowOf(QStringLiteral("failed")))->getPhotoInfo();
    emit card(rowOf(QStringLiteral("failed")))->sigReCompress(failed);
    EXPECT_EQ(list()->count(), 3);
    EXPECT_EQ(statusOf(QStringLiteral("failed")), MzPhotoStatusWaiting);
}

// The retry dialog stays with the photo it was opened for while a refresh hands its card another one.
TEST_F(PhotoPageTest, RetryDialogAppliesToItsPhotoAfterTheCardMovedOn)
{
    // A dispatcher that gives up on its waiting photos (1007) within about 0.6 s.
    dq::MzPhotoListModel::Options fast = PhotoTest::noDevices();
    fast.dispatcher.sleepMs = 20;
    model = std::make_unique<dq::MzPhotoListModel>(fast, nullptr);
    model->SetDatabase(&store);
    storeEnded(QStringLiteral("f2"), MzPhotoStatusFailed, 1000);
    storeEnded(QStringLiteral("f3"), MzPhotoStatusFailed, 2000);
    open();
    drop({photo(QStringLiteral("w.jpg"))});
    ASSERT_EQ(list()->count(), 3);
    const QString waiting = card(0)->getPhotoInfo().file_guid;
    MzPhotoResourceItem *retried = card(rowOf(QStringLiteral("f2")));
    retried->findChild<QPushButton *>(QStringLiteral("btn_3"))->click();
    MzPhotoSetWindow *dialog = retried->findChild<MzPhotoSetWindow *>();
    ASSERT_NE(dialog, nullptr);

    page->onBatchCompressStart();
    // Failed, the photo goes behind the earlier ones: the dialog's card shows the next photo then.
    ASSERT_TRUE(waitFor([&] { return retried->getPhotoInfo().file_guid == QStringLiteral("f3"); }));
    ASSERT_EQ(statusOf(waiting), MzPhotoStatusFailed);

    const QString folder = work.filePath(QStringLiteral("again"));
    dialog->setConfig(folder, QStringLiteral("jpg"), 2);
    dialog->findChild<QPushButton *>(QStringLiteral("btn_confirm"))->click();
    EXPECT_EQ(statusOf(QStringLiteral("f2")), MzPhotoStatusWaiting);
    EXPECT_EQ(statusOf(QStringLiteral("f3")), MzPhotoStatusFailed);
    MzPhotoInfo queued;
    for (const MzPhotoInfo &p : model->GetPhotoList(true))
        if (p.file_guid == QStringLiteral("f2"))
            queued = p;
    EXPECT_EQ(QDir(QFileInfo(queued.outpath).path()), QDir(folder));
    EXPECT_EQ(queued.simplemode, 2);
    // The card's own photo keeps its settings.
    EXPECT_TRUE(card(rowOf(QStringLiteral("f3")))->getPhotoInfo().outpath.isEmpty());
}

TEST_F(PhotoPageTest, UpdatesGoToTheirCardAndWatchedFolderPhotosAreIgnored)
{
    open();
    drop({photo(QStringLiteral("a.jpg"))});
    MzPhotoInfo info = card(0)->getPhotoInfo();
    info.status = MzPhotoStatusCompressing;
    info.progress = 35;
    info.module = MzPhotoModuleWatchedFolder;
    page->OnCompressStatusChanged(info);
    EXPECT_EQ(card(0)->getPhotoInfo().status, MzPhotoStatusNew);
    info.module = MzPhotoModulePhotoPage;
    page->OnCompressStatusChanged(info);
    EXPECT_EQ(card(0)->getPhotoInfo().status, MzPhotoStatusCompressing);
    EXPECT_EQ(card(0)->findChild<QLabel *>(QStringLiteral("label_percent"))->text(), QStringLiteral("35%"));
}

TEST_F(PhotoPageTest, OutputFolderChoiceKeepsTheCustomFolder)
{
    open();
    auto *box = child<QComboBox>("comboBox_path");
    const QString out = work.filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    {
        ModalAnswer cancel([](QWidget *modal) {
            if (auto *dialog = qobject_cast<QFileDialog *>(modal))
                static_cast<QDialog *>(dialog)->reject();
        });
        box->setCurrentIndex(2);
    }
    EXPECT_EQ(box->currentIndex(), 1);
    {
        ModalAnswer pick([&out](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            if (!dialog)
                return;
            dialog->setDirectory(out);
            dialog->selectFile(out);
            static_cast<QDialog *>(dialog)->accept();
        });
        box->setCurrentIndex(2);
    }
    EXPECT_EQ(box->currentIndex(), 0);
    EXPECT_FALSE(child<QPushButton>("btn_out")->isHidden());
    // Without a file browser the operator is told which folder did not open.
    platform::ShellLauncher::setHook([](const QString &, const QStringList &) { return false; });
    texts->clear();
    child<QPushButton>("btn_out")->click();
    platform::ShellLauncher::setHook({});
    EXPECT_EQ(messages(), QStringList{QStringLiteral("无法打开文件夹：") + QDir::toNativeSeparators(out)});
    box->setCurrentIndex(1);
    EXPECT_EQ(QDir(box->itemText(0)), QDir(out));
    EXPECT_FALSE(qobject_cast<QListView *>(box->view())->isRowHidden(0));

    // Beside each source again: the batch asks for no folder.
    drop({photo(QStringLiteral("a.jpg"))});
    page->onBatchCompressStart();
    const MzPhotoInfo waiting = model->GetPhotoList(true).first();
    EXPECT_EQ(QFileInfo(waiting.outpath).path(), work.filePath(QStringLiteral("in")));
    box->setCurrentIndex(0);
    drop({photo(QStringLiteral("b.jpg"))});
    page->onBatchCompressStart();
    bool inOut = false;
    for (const MzPhotoInfo &p : model->GetPhotoList(true))
        inOut = inOut || (p.file_name == QStringLiteral("b.jpg") && QDir(QFileInfo(p.outpath).path()) == QDir(out));
    EXPECT_TRUE(inOut);
}

} // namespace
