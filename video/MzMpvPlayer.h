#pragma once

#include <QPointer>

#include <atomic>
#include <memory>

#include "MzAVPlayer.h"

struct mpv_event;
struct mpv_handle;
class MzMpvRenderWidget;
class MzMpvStartGroup;

// MzAVPlayer on libmpv, drawing through mpv's OpenGL render API into an MzMpvRenderWidget.
// mpv refuses to start unless LC_NUMERIC is "C", and building the QApplication sets the locale
// from the environment: the program's main calls setlocale(LC_NUMERIC, "C") right after it.
// mpv reports on its own threads; the reports reach the GUI thread by a queued call. The mpv
// handle goes with releaseMedia() and comes back with the next play(); it is released for good
// when the application quits, or with the player if that comes first.
class MzMpvPlayer : public MzAVPlayer
{
    Q_OBJECT
public:
    explicit MzMpvPlayer(QObject *parent = nullptr);
    // A player whose starts wait for the other players of group that start at the same time.
    MzMpvPlayer(std::shared_ptr<MzMpvStartGroup> group, QObject *parent);
    ~MzMpvPlayer() override;

    QWidget *createRenderer() override;

    void setFile(const QString &path) override;
    QString file() const override { return m_file; }
    bool load() override;
    void play() override;
    void pause(bool p) override;
    void stop() override;
    void seek(qint64 ms) override;

    qint64 position() const override { return m_position; }
    qint64 duration() const override { return m_duration; }
    bool isPlaying() const override { return m_playing; }
    bool isPaused() const override { return m_paused; }

    void setMute(bool mute) override;
    bool isMute() const override { return m_mute; }
    void releaseMedia() override;

    // Null when mpv could not be started, after releaseMedia() until the next play(), and after
    // release().
    mpv_handle *handle() const { return m_mpv; }
    // Frees the renderer's mpv context, then the mpv handle; the player is inert afterwards.
    void release();
    // From the start group: every player starting with this one has its first frame ready.
    void goOn();

private:
    bool createMpv();
    void destroyMpv();
    static void onWakeup(void *context);
    void drainEvents();
    void handleEvent(const mpv_event &event);
    void setFlag(const char *name, bool value);
    void endPlayback(const QString &failure);
    void reportReadyWhenLoaded();
    void stopHolding();

    mpv_handle *m_mpv = nullptr;
    std::shared_ptr<MzMpvStartGroup> m_group;
    bool m_holding = false; // loaded paused, waiting for the group
    QPointer<MzMpvRenderWidget> m_renderer;
    std::atomic<bool> m_wakeupPending{false};
    QString m_file;
    bool m_playing = false;
    bool m_paused = false;
    bool m_mute = false;
    bool m_released = false;   // after release(): never starts mpv again
    quint64 m_lastRequest = 0; // reply id of the latest loadfile
    qint64 m_entryId = -1;     // mpv's playlist entry of the playback in progress
    qint64 m_activeEntry = -1; // the entry mpv is on now (between its start and end reports)
    qint64 m_readyEntry = -1;  // the entry whose first frame mpv has ready
    qint64 m_position = 0;
    qint64 m_duration = 0;
};
