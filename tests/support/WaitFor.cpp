/*
 * Checks a condition between 10 ms turns of the event loop, at least once.
 */
#include "WaitFor.h"

#include <QDeadlineTimer>
#include <QTest>

bool waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(10);
    }
    return true;
}
