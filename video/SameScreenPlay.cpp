#include "SameScreenPlay.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <cmath>
#include <memory>

#include "MainWindow.h"
#include "MzAVPlayer.h"
#include "MzLogger.h"
#include "MzMpvPlayer.h"
#include "MzMpvStartGroup.h"
#include "MzUtil.h"

SameScreenPlay *SameScreenPlay::instance()
{
    // The two panes start in step.
    static SameScreenPlay *window =
        new SameScreenPlay([group = std::make_shared<MzMpvStartGroup>()](QObject *parent) -> MzAVPlayer * {
            return new MzMpvPlayer(group, parent);
        });
    return window;
}

SameScreenPlay::SameScreenPlay(const PlayerFactory &factory, QWidget *parent) : QWidget(parent)
{
    ui.setupUi(this);
    setWindowTitle(QStringLiteral("Tovra-对比播放"));
    setWindowFlags(Qt::FramelessWindowHint);
    setFocusPolicy(Qt::StrongFocus);
    showMaximized();
    ui.btn_max->setChecked(true);
    maximized = true;
    ui.horizontalSlider->installEventFilter(this);
    positionTimer = new QTimer(this);
    initPlayers(factory);
    initConnections();
    // Keys must always reach the window.
    for (QPushButton *button : {ui.btn_close, ui.btn_max, ui.btn_min, ui.btn_new, ui.btn_old, ui.btn_PP})
        button->setFocusPolicy(Qt::NoFocus);
}

SameScreenPlay::~SameScreenPlay() = default;

void SameScreenPlay::initPlayers(const PlayerFactory &factory)
{
    const auto makePane = [&factory](QWidget *playArea, MainWindow *&container, MzAVPlayer *&player) {
        container = new MainWindow(nullptr);
        auto *layout = new QVBoxLayout(playArea);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(container);
        player = factory(container);
        container->setCentralWidget(player->createRenderer());
    };
    makePane(ui.widget_play_new, newPlayerWindow, newPlayer);
    makePane(ui.widget_play_old, oldPlayerWindow, oldPlayer);
    newPlayer->setMute(true);
}

void SameScreenPlay::initConnections()
{
    connect(ui.btn_close, &QPushButton::clicked, this, [this] { stopPlay(); });
    connect(ui.btn_min, &QPushButton::clicked, this, [this] { showMinimized(); });
    connect(ui.btn_max, &QPushButton::clicked, this, [this] { toggleMaximized(); });
    connect(ui.btn_PP, &QPushButton::clicked, this, [this] { togglePlayPause(); });
    connect(positionTimer, &QTimer::timeout, this, [this] { updatePosition(); });
    connect(ui.horizontalSlider, &QSlider::sliderReleased, this, [this] { seekPlayers(ui.horizontalSlider->value()); });
    connect(ui.btn_old, &QPushButton::clicked, this, [this] { toggleOldFullScreen(); });
    connect(ui.btn_new, &QPushButton::clicked, this, [this] { toggleNewFullScreen(); });
    connect(oldPlayer, &MzAVPlayer::started, this, [this] { onPlayerStarted(true); });
    connect(newPlayer, &MzAVPlayer::started, this, [this] { onPlayerStarted(false); });
    connect(oldPlayer, &MzAVPlayer::stopped, this, [this] { onOldStopped(); });
    connect(newPlayer, &MzAVPlayer::stopped, this, [this] { onNewStopped(); });
    connect(oldPlayer, &MzAVPlayer::error, this, [this] { onPlayerError(true); });
    connect(newPlayer, &MzAVPlayer::error, this, [this] { onPlayerError(false); });
}

void SameScreenPlay::bringToFront()
{
    activateWindow();
    if (isMinimized())
        showNormal();
}

void SameScreenPlay::showWindowAgain()
{
    update();
    bringToFront();
    show();
}

// A new playback starts afresh; the stops the window asks for here are never counted.
void SameScreenPlay::beginPlayback(const QString &org, const QString &cmp)
{
    playbackOpen = true;
    orgPath = org;
    cmpPath = cmp;
    playStarted = false;
    stopCount = 0;
    errorArmed = true;
    oldPlayer->setPosition(0);
    newPlayer->setPosition(0);
    newPlayer->stop();
    oldPlayer->stop();
    ui.horizontalSlider->setValue(0);
}

void SameScreenPlay::showPanes(bool single, const QString &caption, const QString &path)
{
    ui.btn_PP->setChecked(false);
    ui.widget_out_new->setVisible(!single);
    ui.label_new->setVisible(!single);
    ui.widget_out_old->show();
    ui.label_old->show();
    ui.label_old->setText(caption);
    ui.widget_title->show();
    ui.label->setText(QFileInfo(path).fileName());
    ui.label->show();
    singleMode = single;
    ui.label_11->show();
    ui.label_12->show();
}

void SameScreenPlay::playCompare(const QString &orgPath, const QString &cmpPath)
{
    if (orgPath == this->orgPath && cmpPath == this->cmpPath) {
        bringToFront();
        return;
    }
    beginPlayback(orgPath, cmpPath);
    newPlayer->setFile(cmpPath);
    oldPlayer->setFile(orgPath);
    newPlayer->load();
    oldPlayer->load();
    showPanes(false, QStringLiteral("原始视频"), orgPath);
    showMediaInfo(orgPath, cmpPath);
    loadDuration(orgPath);
    oldPlayer->play();
    newPlayer->play();
    showWindowAgain();
}

// The right player stays stopped and keeps whatever file it had.
void SameScreenPlay::playSingle(const QString &path, int kind)
{
    if (path == orgPath && cmpPath.isEmpty()) {
        bringToFront();
        return;
    }
    beginPlayback(path, QString());
    oldPlayer->setFile(path);
    oldPlayer->load();
    showPanes(true, kind == 1 ? QStringLiteral("Tovra视频") : QStringLiteral("原始视频"), path);
    showMediaInfo(path, path);
    oldPlayer->play();
    loadDuration(path);
    showWindowAgain();
}

QString SameScreenPlay::timeText(int seconds)
{
    const QLatin1Char zero('0');
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, zero)
        .arg((seconds % 3600) / 60, 2, 10, zero)
        .arg(seconds % 60, 2, 10, zero);
}

void SameScreenPlay::updatePosition()
{
    int pos = int(oldPlayer->position());
    if (pos < 0)
        pos = 0;
    if (!ui.horizontalSlider->isSliderDown())
        ui.horizontalSlider->setValue(pos);
    int s = (pos + 500) / 1000;
    const int last = ui.horizontalSlider->maximum() / 1000;
    if (s >= last)
        s = last;
    ui.label_start->setText(timeText(s));
    syncPlayButton();
}

// The checked button shows the pause image.
void SameScreenPlay::syncPlayButton()
{
    if (oldPlayer->isPlaying())
        ui.btn_PP->setChecked(true);
    if (oldPlayer->isPaused())
        ui.btn_PP->setChecked(false);
}

void SameScreenPlay::seekPlayers(qint64 ms)
{
    newPlayer->seek(ms);
    oldPlayer->seek(ms);
}

bool SameScreenPlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui.horizontalSlider && event->type() == QEvent::MouseButtonPress) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton)
            seekFromSliderPress(mouse);
    }
    // Never consumed: the slider then takes the press as a drag of the handle now under the pointer.
    return QWidget::eventFilter(watched, event);
}

// A press on the track moves the handle there and seeks both players, stopping 1 ms short of the
// shorter file's end so that neither runs out by the seek.
void SameScreenPlay::seekFromSliderPress(const QMouseEvent *event)
{
    QSlider *slider = ui.horizontalSlider;
    const int h = slider->minimumSizeHint().width();
    const int w = slider->width();
    if (h >= w)
        return;
    const double x = event->pos().x();
    const double span = double(slider->maximum()) - slider->minimum();
    // Presses beyond the ends of the track give the ends, never a position outside the file.
    int v = slider->minimum() + int(std::trunc(span * (x - h / 2.0) / (w - h)));
    v = qBound(slider->minimum(), v, slider->maximum());
    if (v == slider->value())
        return;
    slider->setValue(v);
    const int d = int(qMin(oldPlayer->duration(), newPlayer->duration()));
    if (d > 1 && v >= d - 1)
        v = d - 1;
    seekPlayers(v);
}

void SameScreenPlay::loadDuration(const QString &path)
{
    double seconds = 0.0;
    MzUtil::GetVideoDuration(path, seconds);
    QSlider *slider = ui.horizontalSlider;
    slider->setPageStep(0);
    slider->setSingleStep(0);
    slider->setMaximum(int(std::trunc(seconds * 1000.0)));
    ui.label_start->setText(timeText(0));
    ui.label_end->setText(timeText(int(std::trunc(seconds))));
    positionTimer->start(1000);
    logPrint(LOG_DEBUG, "[SameScreenPlay] Old dur %d, New dur %d", int(oldPlayer->duration()),
             int(newPlayer->duration()));
}

void SameScreenPlay::onPlayerStarted(bool old)
{
    // A late start report of a closed playback must not make its stop reports count.
    if (playbackOpen) {
        playStarted = true;
        stopCount = 0;
    }
    if (old)
        logPrint(LOG_DEBUG, "[SameScreenPlay] Old Start %s", orgPath.toUtf8().constData());
    else
        logPrint(LOG_DEBUG, "[SameScreenPlay] New Start %s", cmpPath.toUtf8().constData());
}

// In compare mode a file that ends first waits for the other; then both start again together.
void SameScreenPlay::countStop()
{
    if (!playStarted)
        return;
    if (++stopCount >= 2) {
        stopCount = 0;
        oldPlayer->play();
        newPlayer->play();
    }
}

void SameScreenPlay::onOldStopped()
{
    ui.btn_PP->setChecked(false);
    if (singleMode) {
        if (playStarted)
            oldPlayer->play();
    } else {
        countStop();
    }
    logPrint(LOG_DEBUG, "[SameScreenPlay] Old Stop %s", orgPath.toUtf8().constData());
}

void SameScreenPlay::onNewStopped()
{
    if (!singleMode) {
        ui.btn_PP->setChecked(false);
        countStop();
    }
    logPrint(LOG_DEBUG, "[SameScreenPlay] New Stop %s", cmpPath.toUtf8().constData());
}

void SameScreenPlay::onPlayerError(bool old)
{
    if (!errorArmed)
        return;
    errorArmed = false;
    const QString baseName = QFileInfo((old ? oldPlayer : newPlayer)->file()).completeBaseName();
    const QString text = old && singleMode ? tr("Playback failed\n\"%1\" cannot be played").arg(baseName)
                                           : tr("Compare playback failed\n\"%1\" cannot be played").arg(baseName);
    stopPlay();
    emit sig_textMessage(text);
}

void SameScreenPlay::togglePlayPause()
{
    if (oldPlayer->isPlaying()) {
        const bool p = !oldPlayer->isPaused();
        newPlayer->pause(p);
        oldPlayer->pause(p);
    } else if (!singleMode) {
        newPlayer->play();
        oldPlayer->play();
    } else {
        oldPlayer->play();
    }
    syncPlayButton();
}

// The players release their audio devices when they stop, and everything else they took with
// releaseMedia.
void SameScreenPlay::stopPlay()
{
    playStarted = false;
    playbackOpen = false;
    ui.horizontalSlider->setValue(0);
    newPlayer->stop();
    oldPlayer->stop();
    // A closed window keeps no decoders, caches or frames: the next playback takes them anew.
    newPlayer->releaseMedia();
    oldPlayer->releaseMedia();
    ui.widget_out_new->show();
    ui.widget_out_old->show();
    ui.label_new->show();
    ui.label_old->show();
    if (positionTimer->isActive())
        positionTimer->stop();
    hide();
    orgPath.clear();
    cmpPath.clear();
}

void SameScreenPlay::closeEvent(QCloseEvent *event)
{
    event->ignore();
    stopPlay();
}

void SameScreenPlay::toggleMaximized()
{
    if (isMaximized()) {
        showNormal();
        ui.btn_max->setChecked(false);
        maximized = false;
    } else {
        showMaximized();
        ui.btn_max->setChecked(true);
        maximized = true;
        refreshPlayPanes();
    }
}

void SameScreenPlay::restoreFromFullScreen()
{
    ui.btn_max->setChecked(maximized);
    if (maximized)
        showMaximized();
    else
        showNormal();
}

void SameScreenPlay::toggleOldFullScreen()
{
    if (ui.widget_title->isVisible()) {
        if (!singleMode) {
            ui.widget_out_new->hide();
            ui.label_new->hide();
        }
        ui.widget_title->hide();
        showFullScreen();
        ui.btn_old->setChecked(true);
        refreshPlayPanes();
    } else {
        if (!singleMode) {
            ui.widget_out_new->show();
            ui.label_new->show();
        }
        ui.widget_title->show();
        ui.btn_old->setChecked(false);
        restoreFromFullScreen();
    }
}

void SameScreenPlay::toggleNewFullScreen()
{
    if (ui.widget_title->isVisible()) {
        ui.widget_out_old->hide();
        ui.label_old->hide();
        ui.widget_title->hide();
        showFullScreen();
        ui.btn_new->setChecked(true);
        refreshPlayPanes();
    } else {
        ui.widget_out_old->show();
        ui.label_old->show();
        ui.widget_title->show();
        ui.btn_new->setChecked(false);
        restoreFromFullScreen();
    }
}

// Hiding and showing the play areas makes paused frames draw again at the new size.
void SameScreenPlay::refreshPlayPanes()
{
    if (!(oldPlayer->isPlaying() && oldPlayer->isPaused()))
        return;
    QWidget *playOld = ui.widget_play_old;
    QWidget *playNew = ui.widget_play_new;
    const bool oldHidden = !playOld->isVisible();
    const bool newHidden = !playNew->isVisible();
    if (oldHidden && newHidden)
        return;
    if (oldHidden || newHidden) {
        QWidget *shown = oldHidden ? playNew : playOld;
        shown->hide();
        shown->show();
        return;
    }
    playOld->hide();
    playNew->hide();
    playOld->show();
    playNew->show();
}

void SameScreenPlay::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::WindowStateChange) {
        const Qt::WindowStates state = windowState();
        if (state == Qt::WindowMaximized)
            ui.btn_max->setChecked(true);
        else if (state == Qt::WindowNoState)
            ui.btn_max->setChecked(false);
    }
    QWidget::changeEvent(event);
}

void SameScreenPlay::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        if (isFullScreen()) {
            showNormal();
            ui.btn_max->setChecked(false);
            maximized = false;
            if (singleMode) {
                ui.widget_title->show();
                ui.label_old->show();
                ui.btn_old->setChecked(false);
                return;
            }
            if (ui.widget_out_new->isHidden())
                ui.widget_out_new->show();
            else if (ui.widget_out_old->isHidden())
                ui.widget_out_old->show();
            ui.widget_title->show();
            ui.label_new->show();
            ui.label_old->show();
            ui.btn_new->setChecked(false);
            ui.btn_old->setChecked(false);
        }
        if (isMaximized()) {
            showNormal();
            ui.btn_max->setChecked(false);
            maximized = false;
        }
        break;
    case Qt::Key_Enter:
    case Qt::Key_Return:
    case Qt::Key_Space:
        togglePlayPause();
        break;
    default:
        break;
    }
}

void SameScreenPlay::mousePressEvent(QMouseEvent *event)
{
    const bool onTitle = event->buttons() == Qt::LeftButton && ui.widget_title->isVisible() &&
                         QRect(QPoint(0, 0), ui.widget_title->size()).contains(event->pos());
    if (onTitle) {
        // A maximised window is handed to the window manager's own move.
        if (isMaximized() && windowHandle() && windowHandle()->startSystemMove()) {
            ui.btn_max->setChecked(false);
            maximized = false;
            event->ignore();
            return;
        }
        dragging = true;
        dragStart = event->pos();
        grabMouse();
    }
    QWidget::mousePressEvent(event);
}

void SameScreenPlay::mouseMoveEvent(QMouseEvent *event)
{
    if (dragging) {
        const QPoint delta = event->pos() - dragStart;
        if (delta.manhattanLength() >= 3)
            move(pos() + delta);
    }
    QWidget::mouseMoveEvent(event);
}

void SameScreenPlay::mouseReleaseEvent(QMouseEvent *event)
{
    dragging = false;
    releaseMouse();
    QWidget::mouseReleaseEvent(event);
}

void SameScreenPlay::showMediaInfo(const QString &path1, const QString &path2)
{
    ui.label_11->setText(mediaInfoText(path1));
    ui.label_12->setText(mediaInfoText(path2));
}

QString SameScreenPlay::mediaInfoText(const QString &path)
{
    QString codecName, width, height, pixFmt;
    float bitRate = 0.0f;
    float fps = 0.0f;
    MzUtil::getVideoStreamInfo(path, codecName, width, height, bitRate, fps, pixFmt);
    const qint64 size = QFileInfo(path).size();
    const QString sizeText = size / 1048576 != 0 ? QString::number(qRound64(size / 1048576.0)) + QStringLiteral("MB")
                                                 : QString::number(qRound64(size / 1024.0)) + QStringLiteral("KB");
    const QString rateText =
        fps == 0.0f ? QStringLiteral("fps") : QString::number(double(fps), 'f', 0) + QStringLiteral("fps");
    return QStringLiteral("%1 %2*%3 %4").arg(sizeText, width, height, rateText);
}
