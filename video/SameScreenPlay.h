#pragma once

#include <QPoint>
#include <QString>
#include <QWidget>

#include <functional>

#include "ui_SameScreenPlay.h"

class MainWindow;
class MzAVPlayer;
class QTimer;

// The application's one video player window: a source video beside its compressed result, in
// step, or one file alone. Frameless; closing it only stops playback and hides it.
class SameScreenPlay : public QWidget
{
    Q_OBJECT
public:
    // Makes one player with the given parent object.
    using PlayerFactory = std::function<MzAVPlayer *(QObject *parent)>;

    // The one window, playing through libmpv. Made by the first call, on the GUI thread, and
    // never deleted.
    static SameScreenPlay *instance();

    // A window whose two players come from factory (instance() uses MzMpvPlayer).
    explicit SameScreenPlay(const PlayerFactory &factory, QWidget *parent = nullptr);
    ~SameScreenPlay() override;

    // The source in the left pane with sound, the compressed file in the right pane muted.
    void playCompare(const QString &orgPath, const QString &cmpPath);
    // One file in the left pane; kind 1 is a compressed result, any other a source video.
    void playSingle(const QString &path, int kind);

signals:
    // The text of a playback failure, emitted after the window has stopped and hidden itself.
    // The video page passes it on to the main window's message box.
    void sig_textMessage(QString str);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void initPlayers(const PlayerFactory &factory);
    void initConnections();
    void loadDuration(const QString &path);
    void showMediaInfo(const QString &path1, const QString &path2);
    void togglePlayPause();
    void stopPlay();
    void refreshPlayPanes();

    void beginPlayback(const QString &org, const QString &cmp);
    void showPanes(bool single, const QString &caption, const QString &path);
    void bringToFront();
    void showWindowAgain();
    void updatePosition();
    void syncPlayButton();
    void seekPlayers(qint64 ms);
    void seekFromSliderPress(const QMouseEvent *event);
    void onPlayerStarted(bool old);
    void onOldStopped();
    void onNewStopped();
    void countStop();
    void onPlayerError(bool old);
    void toggleMaximized();
    void toggleOldFullScreen();
    void toggleNewFullScreen();
    void restoreFromFullScreen();
    static QString timeText(int seconds);
    static QString mediaInfoText(const QString &path);

    QString orgPath;
    QString cmpPath;
    QPoint dragStart;
    bool dragging = false;
    Ui_SameScreenPlay ui;
    MainWindow *newPlayerWindow = nullptr;
    MainWindow *oldPlayerWindow = nullptr;
    MzAVPlayer *newPlayer = nullptr;
    MzAVPlayer *oldPlayer = nullptr;
    QTimer *positionTimer = nullptr;
    bool singleMode = false;
    bool errorArmed = false;
    bool playStarted = false;
    int stopCount = 0;
    bool playbackOpen = false;
    bool maximized = false;
};
