#pragma once

#include <QList>
#include <QStringList>

#include "MzAVPlayer.h"

// A player the test drives by hand. Every call is written to a journal shared by both players
// ("old play", "new seek 1999"), so that the order of calls across the players shows.
class FakeAVPlayer : public MzAVPlayer
{
    Q_OBJECT
public:
    FakeAVPlayer(const QString &name, QStringList *journal, QObject *parent);

    QWidget *createRenderer() override;
    void setFile(const QString &path) override { m_file = path; }
    QString file() const override { return m_file; }
    bool load() override { return !m_file.isEmpty(); }
    void play() override;
    void pause(bool p) override;
    void stop() override;
    void seek(qint64 ms) override;
    qint64 position() const override { return m_position; }
    qint64 duration() const override { return m_duration; }
    bool isPlaying() const override { return m_playing; }
    bool isPaused() const override { return m_paused; }
    void setMute(bool mute) override { m_mute = mute; }
    bool isMute() const override { return m_mute; }
    void releaseMedia() override { ++m_releases; }
    // How often the player was told to give back what playing took.
    int releases() const { return m_releases; }

    // What a real player would report on its own.
    void reportStarted() { emit started(); }
    void reachEnd();
    void fail();
    void reportLateStop() { emit stopped(); }

    void setCurrentPosition(qint64 ms) { m_position = ms; }
    void setDuration(qint64 ms) { m_duration = ms; }

private:
    void note(const QString &call);

    QString m_name;
    QStringList *m_journal;
    QString m_file;
    bool m_playing = false;
    bool m_paused = false;
    bool m_mute = false;
    qint64 m_position = 0;
    qint64 m_duration = 0;
    int m_releases = 0;
};
