#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

// Collapses a burst of refresh requests into one call of the callback, one delay after the last.
class MzDelayedRefresh : public QObject
{
    Q_OBJECT
public:
    explicit MzDelayedRefresh(QObject *parent = nullptr);

    void setCallback(std::function<void()> callback);
    // Applies from the next trigger on; a wait already running keeps its delay.
    void setDelay(int milliseconds);
    void trigger();

private:
    void fire();

    QTimer m_timer;
    int m_delay = 1000;
    std::function<void()> m_callback;
};
