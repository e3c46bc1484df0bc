#pragma once

#include <QObject>

class QSocketNotifier;

namespace platform {

// SIGTERM, SIGINT and SIGHUP (a kill, Ctrl+C, a logout) as a Qt signal on the thread that made the
// object, so that the program ends through its own quit instead of as a crash. One object at a time;
// its destructor gives the three signals their default action back.
class QuitSignals : public QObject
{
    Q_OBJECT
public:
    explicit QuitSignals(QObject *parent = nullptr);
    ~QuitSignals() override;

signals:
    void received(int signalNumber);

private:
    void readPending();

    QSocketNotifier *notifier = nullptr;
};

} // namespace platform
