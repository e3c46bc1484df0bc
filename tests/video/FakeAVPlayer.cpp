/*
 * Imitates a player with two flags: commands are journalled before they act, while reachEnd and
 * fail change the state without a journal entry, like events of the player's own.
 */
#include "FakeAVPlayer.h"

#include <QWidget>

FakeAVPlayer::FakeAVPlayer(const QString &name, QStringList *journal, QObject *parent)
    : MzAVPlayer(parent), m_name(name), m_journal(journal)
{
}

QWidget *FakeAVPlayer::createRenderer()
{
    return new QWidget;
}

void FakeAVPlayer::note(const QString &call)
{
    m_journal->append(m_name + QLatin1Char(' ') + call);
}

void FakeAVPlayer::play()
{
    note(QStringLiteral("play"));
    m_playing = true;
    m_paused = false;
}

void FakeAVPlayer::pause(bool p)
{
    note(p ? QStringLiteral("pause") : QStringLiteral("resume"));
    // An idle player ignores this, so paused is never set without playing.
    if (m_playing)
        m_paused = p;
}

// Reports the stop at once, inside the call: the window must not count it either way.
void FakeAVPlayer::stop()
{
    note(QStringLiteral("stop"));
    if (!m_playing)
        return;
    // Cleared before the signal, so a directly connected slot already sees a stopped player.
    m_playing = false;
    m_paused = false;
    emit stopped();
}

void FakeAVPlayer::seek(qint64 ms)
{
    note(QStringLiteral("seek %1").arg(ms));
}

void FakeAVPlayer::reachEnd()
{
    m_playing = false;
    m_paused = false;
    emit stopped();
}

void FakeAVPlayer::fail()
{
    emit error(QStringLiteral("unrecognized file format"));
    m_playing = false;
    m_paused = false;
    emit stopped();
}
