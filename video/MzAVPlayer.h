#pragma once

#include <QObject>
#include <QString>

class QWidget;

// One video player as the side-by-side window drives it. Times are in ms.
// isPlaying is true from play() until the player stops (also while paused); stopped is reported
// whenever it ends, by stop(), at the end of the file or after an error, and a later play()
// starts the file again from the beginning.
class MzAVPlayer : public QObject
{
    Q_OBJECT
public:
    explicit MzAVPlayer(QObject *parent = nullptr);
    ~MzAVPlayer() override;

    // The widget that shows this player's frames; made once, owned by the caller.
    virtual QWidget *createRenderer() = 0;

    virtual void setFile(const QString &path) = 0;
    virtual QString file() const = 0;
    // Prepares the file for play(); false when there is none.
    virtual bool load() = 0;
    virtual void play() = 0;
    // true pauses, false resumes.
    virtual void pause(bool p) = 0;
    virtual void stop() = 0;
    virtual void seek(qint64 ms) = 0;
    void setPosition(qint64 ms) { seek(ms); }

    virtual qint64 position() const = 0;
    virtual qint64 duration() const = 0;
    virtual bool isPlaying() const = 0;
    virtual bool isPaused() const = 0;

    virtual void setMute(bool mute) = 0;
    virtual bool isMute() const = 0;

    // Gives back what playing took (decoders, caches, render context) once the player has stopped;
    // the next play() takes it again.
    virtual void releaseMedia() {}

signals:
    void started();
    void stopped();
    void error(const QString &message);
};
