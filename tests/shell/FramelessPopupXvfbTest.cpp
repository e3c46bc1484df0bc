#include <QAbstractItemView>
#include <QComboBox>
#include <QCursor>
#include <QDialog>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <functional>
#include <memory>

#include "MzCommonSettingDialog.h"
#include "MzDevConnectDialog.h"
#include "MzDeviceStatusManager.h"
#include "MzFileOrgizationSettingDialog.h"
#include "MzPhotoSetWindow.h"
#include "QtPrinters.h"
#include "TempWorkDir.h"
#include "VideoCompressParmDialog.h"
#include "WaitFor.h"

namespace {

// Openbox on the private X server while it lives: a window manager that puts every window, frameless
// ones too, into a frame of its own, as desktops do.
class Openbox
{
public:
    Openbox()
    {
        const QString ready = m_flagDir.filePath(QStringLiteral("ready"));
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start(QStringLiteral("openbox"), {QStringLiteral("--startup"), QStringLiteral("touch ") + ready});
        m_running = m_process.waitForStarted(5000) && waitFor([&] { return QFile::exists(ready); }, 10000);
    }
    ~Openbox()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
    bool running() const { return m_running; }

private:
    QTemporaryDir m_flagDir;
    QProcess m_process;
    bool m_running = false;
};

// Where the X server has a window: what Qt believes of a window's place is what is under test.
class XServer
{
public:
    XServer() : m_connection(xcb_connect(nullptr, nullptr))
    {
        if (!xcb_connection_has_error(m_connection))
            m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    }
    ~XServer() { xcb_disconnect(m_connection); }

    QRect onScreen(const QWidget *widget) const
    {
        const QWidget *window = widget->window();
        const auto id = static_cast<xcb_window_t>(window->winId());
        xcb_translate_coordinates_reply_t *reply = xcb_translate_coordinates_reply(
            m_connection, xcb_translate_coordinates(m_connection, id, m_root, 0, 0), nullptr);
        if (!reply)
            return QRect();
        const QPoint origin(reply->dst_x, reply->dst_y);
        free(reply);
        return QRect(origin + widget->mapTo(window, QPoint(0, 0)), widget->size());
    }

private:
    xcb_connection_t *m_connection;
    xcb_window_t m_root = 0;
};

struct DialogCase
{
    const char *name;
    std::function<QDialog *(QWidget *owner)> make;
    QStringList combos;
};

QDialog *customParameters(QWidget *owner)
{
    auto *dialog = new VideoCompressParmDialog(owner);
    dialog->setDialogType(true);
    dialog->setParams(0, 1, 4.0f, MzVideoCompressParamInfo(), true, QString(), true);
    dialog->findChild<QPushButton *>(QStringLiteral("selectCustomModeBtn"))->click();
    return dialog;
}

QDialog *adapterPage(QWidget *owner)
{
    auto *dialog = new MzDevConnectDialog(owner);
    dialog->findChild<QPushButton *>(QStringLiteral("pBtn_NetConfig"))->click();
    auto *combo = dialog->findChild<QComboBox *>(QStringLiteral("comboBox_Network"));
    if (combo->count() == 0)
        combo->addItem(QStringLiteral("USB Ethernet"));
    return dialog;
}

const DialogCase kDialogs[] = {
    {"photo output settings",
     [](QWidget *owner) { return new MzPhotoSetWindow(owner); },
     {QStringLiteral("comboBox_format"), QStringLiteral("comboBox_path")}},
    {"video parameters",
     customParameters,
     {QStringLiteral("videoOutputBox"), QStringLiteral("videoOutFormatBox"), QStringLiteral("videoEncodeFormatBox")}},
    {"folder settings",
     [](QWidget *owner) { return new MzFileOrgizationSettingDialog(owner); },
     {QStringLiteral("combobox_videoEncode"), QStringLiteral("combobox_videoformat"),
      QStringLiteral("combobox_imgformat")}},
    {"common settings",
     [](QWidget *owner) { return new MzCommonSettingDialog(owner); },
     {QStringLiteral("combobox_hour"), QStringLiteral("combobox_min")}},
    {"device connection's adapters", adapterPage, {QStringLiteral("comboBox_Network")}},
};

class FramelessPopupTest : public TempDirTest
{
protected:
    void TearDown() override { MzDeviceStatusManager::instance()->updateDeviceInfos({}); }

    // Opens each dialog over a frameless owner openings times and notes every dialog that is not centred
    // on its owner and every list that does not open at its combo box, as the X server has them.
    QStringList misplaced(int openings)
    {
        QStringList found;
        QWidget owner;
        owner.setWindowFlags(Qt::FramelessWindowHint);
        owner.setAttribute(Qt::WA_TranslucentBackground);
        owner.setGeometry(30, 20, 1200, 760);
        owner.show();
        if (!QTest::qWaitForWindowExposed(&owner))
            return {QStringLiteral("owner not shown")};
        const XServer server;
        const QPoint ownerCentre = server.onScreen(&owner).center();
        const auto where = [](const QRect &rect) { return QStringLiteral("%1,%2").arg(rect.left()).arg(rect.top()); };
        for (const DialogCase &row : kDialogs) {
            for (int opening = 0; opening < openings; ++opening) {
                const QString what = QStringLiteral("%1 (opening %2)").arg(QLatin1String(row.name)).arg(opening);
                std::unique_ptr<QDialog> dialog(row.make(&owner));
                dialog->open();
                if (!QTest::qWaitForWindowExposed(dialog.get())) {
                    found << what + QStringLiteral(": not shown");
                    continue;
                }
                QTest::qWait(150);
                const QRect placed = server.onScreen(dialog.get());
                const QPoint offCentre = placed.center() - ownerCentre;
                if (qAbs(offCentre.x()) > 50 || qAbs(offCentre.y()) > 50)
                    found << what + QStringLiteral(": dialog at ") + where(placed);
                for (const QString &name : row.combos) {
                    auto *combo = dialog->findChild<QComboBox *>(name);
                    if (!combo) {
                        found << what + QStringLiteral(": no ") + name;
                        continue;
                    }
                    combo->showPopup();
                    QWidget *popup = combo->view()->window();
                    if (!QTest::qWaitForWindowExposed(popup)) {
                        found << what + QStringLiteral(": list of %1 not shown").arg(name);
                        continue;
                    }
                    const QRect box = server.onScreen(combo);
                    const QRect list = server.onScreen(popup);
                    if (qAbs(list.left() - box.left()) > 2 || !list.adjusted(0, -2, 0, 2).intersects(box))
                        found << what + QStringLiteral(": list of %1 at %2, its box at %3")
                                            .arg(name, where(list), where(box));
                    combo->hidePopup();
                }
                dialog->reject();
            }
        }
        return found;
    }
};

// The lists of every frameless dialog draw their items as the dialogs' style sheets ask: 40 pixels
// high on dark grey, as the Windows style has them, not as the menu entries Fusion paints, and no
// more rows than a list shows at once.
TEST_F(FramelessPopupTest, ListItemsAreDrawnAsTheStyleSheetsAsk)
{
    QWidget owner;
    owner.setGeometry(30, 20, 1200, 760);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    for (const DialogCase &row : kDialogs) {
        std::unique_ptr<QDialog> dialog(row.make(&owner));
        dialog->open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get())) << row.name;
        for (const QString &name : row.combos) {
            auto *combo = dialog->findChild<QComboBox *>(name);
            ASSERT_TRUE(combo) << row.name << " " << name.toStdString();
            if (combo->count() < 2)
                combo->addItem(QStringLiteral("其他"));
            // Away from the list, so that no row is drawn hovered.
            QCursor::setPos(0, 0);
            combo->showPopup();
            QAbstractItemView *view = combo->view();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(view->window())) << name.toStdString();
            QTest::qWait(50);
            // A row that is neither the current one nor hidden, away from its text.
            int other = -1;
            for (int i = 0; i < combo->count() && other < 0; ++i) {
                if (i != combo->currentIndex() && view->visualRect(combo->model()->index(i, 0)).height() > 0)
                    other = i;
            }
            ASSERT_GE(other, 0) << name.toStdString();
            const QRect item = view->visualRect(combo->model()->index(other, 0));
            const QColor paint = view->viewport()->grab().toImage().pixelColor(item.right() - 6, item.center().y());
            EXPECT_GE(item.height(), 38) << row.name << " " << name.toStdString();
            // At most maxVisibleItems rows show (the hours and minutes scroll), as on Windows.
            EXPECT_LE(view->window()->height(), combo->maxVisibleItems() * (item.height() + 2) + 12)
                << row.name << " " << name.toStdString();
            EXPECT_LT(qMax(paint.red(), qMax(paint.green(), paint.blue())), 60)
                << row.name << " " << name.toStdString() << " " << paint.name().toStdString();
            combo->hidePopup();
        }
        dialog->reject();
    }
}

// Each frameless dialog opens centred on its owner and each of its drop-down lists at its combo box,
// on the screen as the X server has them.
TEST_F(FramelessPopupTest, ListsOpenAtTheirComboBoxWithoutWindowManager)
{
    EXPECT_EQ(misplaced(2), QStringList());
}

// The same under a window manager that reparents them, whichever way its reparenting and Qt's
// handling of a dialog's first placement interleave: that order differs from one opening to the
// next, so each dialog is opened several times, as a user does.
TEST_F(FramelessPopupTest, ListsOpenAtTheirComboBoxUnderAReparentingWindowManager)
{
    const Openbox windowManager;
    ASSERT_TRUE(windowManager.running()) << "openbox is needed for this test";
    EXPECT_EQ(misplaced(8), QStringList());
}

} // namespace
