/*
 * Shows one image file scaled down to the space available. SetPhotoInfo resets the view and
 * decodes the file, small ones directly and large ones on a pool thread whose result comes back
 * through the future watcher. Both ways store the full-size picture and end in UpdateImage, which
 * draws nothing while the view is hidden; the show and resize events call it again to catch up.
 * The full-screen buttons only swap themselves and emit a signal, leaving the actual layout change
 * to the owner.
 */
#include "MzPhotoDisplayView.h"

#include <QDebug>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QThread>
#include <QVBoxLayout>
#include <QtConcurrent>

#include "MzBarButton.h"

namespace {

// Every rule starts with the view's object name, so the style does not leak to other widgets. The
// names used here have to match those set in the constructor and InitUi. After a comma the prefix
// is written out again, because each selector in a list stands on its own.
QString viewStyle()
{
    const QString view = QStringLiteral("QWidget#MzPhotoDisplayView");
    return view + QStringLiteral("{background-color: rgb(255, 255, 255);}") + view +
           QStringLiteral(" QScrollArea#ImageScrollArea{background-color: #000000; padding: 0px; margin: 0px; "
                          "border: 0px solid #3b86e3; border-radius: 0px;}") +
           view +
           QStringLiteral(" QLabel#ImageLabel{background-color: #000000; padding: 0px; margin: 0px; "
                          "border: 0px solid #3b86e3; border-radius: 4px;}") +
           view +
           QStringLiteral(" QLabel#TitleLabel{min-height: 30px; max-height: 30px; font-family: \"MiSans Normal\"; "
                          "font-size: 14px; font-weight: normal; color: #555555;}") +
           view +
           QStringLiteral(" QWidget#ToolbarWidget{min-height: 30px; max-height: 30px; background-color: #000000; "
                          "padding: 0px; margin: 0px; border: 0px solid #991a2531; border-bottom-left-radius: 0px; "
                          "border-bottom-right-radius: 0px;}") +
           view +
           QStringLiteral(" QLabel#ToolbarInfoLabel{font-family: \"MiSans Normal\"; font-size: 14px; "
                          "font-weight: bold; color: #ffffff;}") +
           view +
           QStringLiteral(" QPushButton#ToolbarMaxBtn{min-width: 24px; max-width: 24px; min-height: 24px; "
                          "max-height: 24px; background: transparent; border: none; "
                          "image: url(:/PhotoPage/Resources/PhotoPage/fullscreen.png);}") +
           view +
           QStringLiteral(" QPushButton#ToolbarMaxBtn:hover, QWidget#MzPhotoDisplayView "
                          "QPushButton#ToolbarMaxBtn:pressed{image: "
                          "url(:/PhotoPage/Resources/PhotoPage/fullscreen_hover.png);}") +
           view +
           QStringLiteral(" QPushButton#ToolbarRestoreBtn{min-width: 24px; max-width: 24px; min-height: 24px; "
                          "max-height: 24px; background: transparent; border: none; "
                          "image: url(:/PhotoPage/Resources/PhotoPage/exit_fullscreen.png);}") +
           view +
           QStringLiteral(" QPushButton#ToolbarRestoreBtn:hover, QWidget#MzPhotoDisplayView "
                          "QPushButton#ToolbarRestoreBtn:pressed{image: "
                          "url(:/PhotoPage/Resources/PhotoPage/exit_fullscreen_hover.png);}");
}

} // namespace

MzPhotoDisplayView::MzPhotoDisplayView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("MzPhotoDisplayView"));
    InitUi();
    InitConnect();
}

MzPhotoDisplayView::~MzPhotoDisplayView()
{
    // Members are destroyed after this body, so the watcher is cut off first and cannot call into
    // a half-destroyed view. A decode still running does no harm to the view: it captured only its
    // own copy of the path.
    decodeWatcher.disconnect(this);
}

void MzPhotoDisplayView::InitUi()
{
    TitleLabel = new QLabel(QStringLiteral("图片标题"), this);
    TitleLabel->setObjectName(QStringLiteral("TitleLabel"));
    TitleLabel->setAlignment(Qt::AlignCenter);

    ImageScrollArea = new QScrollArea(this);
    ImageScrollArea->setObjectName(QStringLiteral("ImageScrollArea"));
    ImageLabel = new QLabel(ImageScrollArea);
    ImageLabel->setObjectName(QStringLiteral("ImageLabel"));
    // The ignored size policy keeps the label's content from dictating the size of the scroll
    // area.
    ImageLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    ImageLabel->setScaledContents(true);
    ImageLabel->setAlignment(Qt::AlignCenter);
    ImageScrollArea->setWidget(ImageLabel);
    ImageScrollArea->setWidgetResizable(true);
    ImageScrollArea->setAlignment(Qt::AlignCenter);
    ImageScrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ImageScrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    ToolbarWidget = new QWidget(this);
    ToolbarWidget->setObjectName(QStringLiteral("ToolbarWidget"));
    ToolbarWidget->setAttribute(Qt::WA_StyledBackground);
    ToolbarInfoLabel = new QLabel(QStringLiteral("图片信息"), ToolbarWidget);
    ToolbarInfoLabel->setObjectName(QStringLiteral("ToolbarInfoLabel"));
    ToolbarMaxBtn = MzBarButton::create(QStringLiteral("ToolbarMaxBtn"), QStringLiteral("全屏"), ToolbarWidget);
    ToolbarRestoreBtn =
        MzBarButton::create(QStringLiteral("ToolbarRestoreBtn"), QStringLiteral("退出全屏"), ToolbarWidget);
    // Qt ignores the shortcut of a hidden button, so Escape leaves full screen only while this
    // button is shown and is otherwise free for the window.
    ToolbarRestoreBtn->setShortcut(QKeySequence(Qt::Key_Escape));
    ToolbarRestoreBtn->hide();
    auto *toolbarLayout = new QHBoxLayout(ToolbarWidget);
    toolbarLayout->setContentsMargins(20, 0, 10, 0);
    toolbarLayout->setSpacing(10);
    toolbarLayout->addWidget(ToolbarInfoLabel, 0);
    toolbarLayout->addWidget(ToolbarMaxBtn, 0);
    toolbarLayout->addWidget(ToolbarRestoreBtn, 0);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(TitleLabel, 0);
    layout->addWidget(ImageScrollArea, 1);
    layout->addWidget(ToolbarWidget, 0);

    // A QWidget subclass that does not paint itself shows a style sheet background only with this
    // attribute.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(viewStyle());
}

void MzPhotoDisplayView::InitConnect()
{
    connect(ToolbarMaxBtn, &QPushButton::clicked, this, [this] {
        // The buttons are swapped before the signal goes out, so a listener finds the toolbar
        // already in its new state.
        ToolbarMaxBtn->hide();
        ToolbarRestoreBtn->show();
        emit MaxBtnClicked();
    });
    connect(ToolbarRestoreBtn, &QPushButton::clicked, this, [this] {
        ToolbarMaxBtn->show();
        ToolbarRestoreBtn->hide();
        emit RestoreBtnClicked();
    });
    // Emitted from the watcher on the GUI thread, so the picture is adopted at once and never left
    // in a queue that a closing view would drop.
    connect(this, &MzPhotoDisplayView::LoadImageFinished, this, &MzPhotoDisplayView::adoptImage);
    connect(&decodeWatcher, &QFutureWatcher<QImage>::finished, this, [this] {
        // The empty future that SetPhotoInfo sets for small files counts as cancelled and holds no
        // result, so result() must not be reached for it.
        if (decodeWatcher.isCanceled())
            return;
        // The raw pointer hands over ownership: adoptImage puts it in the unique_ptr, so no other
        // slot may delete it or keep it.
        emit LoadImageFinished(new QImage(decodeWatcher.result()));
    });
}

void MzPhotoDisplayView::SetTitle(const QString &title)
{
    TitleLabel->setText(title);
}

void MzPhotoDisplayView::SetPhotoInfo(const QString &path, const QString &info, bool maximized)
{
    // The old picture goes first, so the view stays black during a background decode, or for good
    // if the new file cannot be read.
    image.reset();
    ImageLabel->clear();
    ToolbarInfoLabel->setText(info);
    // Emitting the button's own signal runs the same handler as a real click, so the buttons swap
    // and the owner receives MaxBtnClicked or RestoreBtnClicked before this method goes on.
    if (maximized)
        emit ToolbarMaxBtn->clicked();
    else
        emit ToolbarRestoreBtn->clicked();

    const qint64 size = QFileInfo(path).size();
    qDebug().noquote() << QStringLiteral("MzPhotoDisplayView::SetPhotoInfo path=%1 filesize=%2").arg(path).arg(size);
    // Whole MiB are compared: 4194304 bytes give 4 and go to the background, 4194303 give 3 and
    // are decoded here. A missing file has size 0, takes the direct way and leaves a null image.
    if (size / 1024 / 1024 >= AsyncDecodeBytes / 1024 / 1024) {
        // Setting a new future drops the result of any decode still on its way for an earlier photo.
        decodeWatcher.setFuture(QtConcurrent::run([path] {
            QImage decoded(path);
            qDebug().noquote() << QStringLiteral("MzPhotoDisplayView::SetPhotoInfo async path=%1 thread=%2")
                                      .arg(path)
                                      .arg(reinterpret_cast<quintptr>(QThread::currentThreadId()));
            return decoded;
        }));
        return;
    }
    // Detaches the watcher from a decode started for an earlier photo, whose result would
    // otherwise replace this picture.
    decodeWatcher.setFuture(QFuture<QImage>());
    image = std::make_unique<QImage>(path);
    UpdateImage();
}

void MzPhotoDisplayView::adoptImage(QImage *decoded)
{
    image.reset(decoded);
    UpdateImage();
}

void MzPhotoDisplayView::UpdateImage()
{
    // A hidden scroll area may not have its final size yet, so drawing waits for showEvent or
    // resizeEvent.
    if (!ImageScrollArea || !ImageScrollArea->isVisible() || !hasImage())
        return;
    const QSize area = ImageScrollArea->rect().size();
    QPixmap pixmap;
    // A picture that fits is shown at its own size and never enlarged. One of 4000 by 2000 in an
    // area of 1000 by 600 becomes 1000 by 500. Scaling starts from the stored original each time,
    // so repeated resizing does not add up losses.
    if (image->width() <= area.width() && image->height() <= area.height())
        pixmap = QPixmap::fromImage(*image);
    else
        pixmap = QPixmap::fromImage(image->scaled(area, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    ImageLabel->setPixmap(pixmap);
    // The scroll area resizes its widget and the label stretches its content, so without a fixed
    // size the picture would be distorted to fill the area.
    ImageLabel->setFixedSize(pixmap.size());
    ImageLabel->adjustSize();
    qDebug() << "MzPhotoDisplayView::UpdateImage" << ImageScrollArea->rect() << ImageLabel->rect() << image->rect()
             << pixmap.rect();
}

void MzPhotoDisplayView::resizeEvent(QResizeEvent *event)
{
    UpdateImage();
    QWidget::resizeEvent(event);
}

void MzPhotoDisplayView::showEvent(QShowEvent *event)
{
    UpdateImage();
    QWidget::showEvent(event);
}
