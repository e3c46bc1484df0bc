#pragma once

#include <QFutureWatcher>
#include <QImage>
#include <QString>
#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;
class QScrollArea;

// One photo fitted into a black area, with a title strip above it and a toolbar below it carrying
// an information text and the full-screen buttons. Files from 4 MiB on are decoded in the
// background while the view is already up.
class MzPhotoDisplayView : public QWidget
{
    Q_OBJECT
public:
    // Files of at least this many bytes are decoded off the GUI thread.
    static constexpr qint64 AsyncDecodeBytes = 4 * 1024 * 1024;

    explicit MzPhotoDisplayView(QWidget *parent = nullptr);
    ~MzPhotoDisplayView() override;

    void SetTitle(const QString &title);
    void SetPhotoInfo(const QString &path, const QString &info, bool maximized);

    // Whether a decoded picture is held, and whether a background decode is still on its way.
    bool hasImage() const { return image && !image->isNull(); }
    bool isDecoding() const { return decodeWatcher.isRunning(); }

signals:
    void MaxBtnClicked();
    void RestoreBtnClicked();
    // The background decode's picture; the view takes it over.
    void LoadImageFinished(QImage *image);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void InitUi();
    void InitConnect();
    void UpdateImage();
    void adoptImage(QImage *decoded);

    QLabel *TitleLabel = nullptr;
    QLabel *ImageLabel = nullptr;
    QScrollArea *ImageScrollArea = nullptr;
    QWidget *ToolbarWidget = nullptr;
    QLabel *ToolbarInfoLabel = nullptr;
    QPushButton *ToolbarMaxBtn = nullptr;
    QPushButton *ToolbarRestoreBtn = nullptr;
    std::unique_ptr<QImage> image;
    // The decode's result reaches the view only through this watcher: a view that is gone, or that
    // was given another photo since, never receives it, and the abandoned picture is freed with its
    // future.
    QFutureWatcher<QImage> decodeWatcher;
};
