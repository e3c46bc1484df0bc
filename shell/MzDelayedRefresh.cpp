#include "MzDelayedRefresh.h"

MzDelayedRefresh::MzDelayedRefresh(QObject *parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &MzDelayedRefresh::fire);
}

void MzDelayedRefresh::setCallback(std::function<void()> callback)
{
    m_callback = std::move(callback);
}

void MzDelayedRefresh::setDelay(int milliseconds)
{
    m_delay = milliseconds;
}

void MzDelayedRefresh::trigger()
{
    if (m_timer.isActive())
        m_timer.stop();
    m_timer.start(m_delay);
}

void MzDelayedRefresh::fire()
{
    if (m_callback)
        m_callback();
}
