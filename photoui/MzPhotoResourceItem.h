#pragma once

#include <QString>
#include <QWidget>

#include <functional>

#include "MzPhotoInfo.h"
#include "ui_MzPhotoResourceItem.h"

class MzPhotoSetWindow;

// The card of one photo job on the photo page: thumbnail, name, format, resolution and sizes, the
// state of its job and the buttons that fit it. It keeps its own copy of the job's record, starts
// no compression and opens no viewer itself: it asks the page through its signals.
class MzPhotoResourceItem : public QWidget
{
    Q_OBJECT
public:
    using DeviceCheck = std::function<bool()>;

    explicit MzPhotoResourceItem(QWidget *parent = nullptr);

    void setPhotoInfo(dq::MzPhotoInfo info);
    dq::MzPhotoInfo getPhotoInfo() const { return photoInfo; }
    void onThumbReady(dq::MzPhotoInfo info);
    // The source check: refreshes the thumbnail and the missing-source tip; true when the source exists.
    bool setThumb(const QString &sourcePath);
    void setStatus(int status);

    // "67.2MB", "1023KB", "500B".
    static QString sizeText(qint64 bytes);
    // Whether a device is connected; the device monitor unless a check is set (an empty one restores it).
    static bool deviceConnected();
    static void setDeviceCheck(DeviceCheck check);

signals:
    void sigOpenPhotoSingleWin(dq::MzPhotoInfo info);
    void sigOpenPhotoCompareWin(dq::MzPhotoInfo info);
    void sigReCompress(dq::MzPhotoInfo info);
    void sigTextMsg(QString msg);
    void sigToastMsg(QString msg, int dur);

public slots:
    void onCompressStatusChange(dq::MzPhotoInfo info);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void initUi();
    void initConnect();
    void setFileName();
    void setFormat();
    void setResolution();
    void setSourceSize();
    void setResultSize();
    void setRatio();
    void setCompressTime();
    void setProgress();
    void setErrorTip();
    bool showOutputTip();

    void onImageClicked();
    void openSourceFolder();
    void onSetAndCompressClicked();
    // Tells the operator when no device is connected or the source is gone.
    bool checkDeviceAndSource(const dq::MzPhotoInfo &photo);
    void startCompress();
    void requestCompress(const dq::MzPhotoInfo &photo);
    void onRetryClicked();
    void onCompareClicked();
    void openOutputFolder();
    // Shows the file in the file manager, or tells the operator that none opened.
    void showInFileManager(const QString &path);
    void showErrorTip();
    void openSettings(const QString &outpath, const QString &outsuffix, int simplemode);
    void applyPhotoConfig(MzPhotoSetWindow *window, const dq::MzPhotoInfo &opened, const QString &outpath,
                          const QString &outsuffix, int simplemode);

    Ui_MzPhotoResourceItemClass ui;
    dq::MzPhotoInfo photoInfo;
};
