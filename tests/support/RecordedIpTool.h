#pragma once

#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QStringList>

// Stands in for the "ip" tool through the command runner's hook, so that no real adapter or route
// is touched: it keeps each interface's IPv4 addresses ("a.b.c.d/n") and the default routes,
// answers the JSON listings from them, applies additions and removals, and records every call.
class RecordedIpTool
{
public:
    struct Route
    {
        QString gateway;
        QString dev;
        int metric = 0;
    };

    RecordedIpTool();
    ~RecordedIpTool();
    RecordedIpTool(const RecordedIpTool &) = delete;
    RecordedIpTool &operator=(const RecordedIpTool &) = delete;

    void setAddresses(const QString &dev, const QStringList &addresses);
    void addRoute(const Route &route);
    // Calls whose arguments, joined by blanks, begin with this text end with exit code 2.
    void failOn(const QString &argumentsPrefix);
    // Each call takes this long, or its whole limit when that is shorter (it then has not finished).
    void setStepCostMs(int ms);

    QStringList addresses(const QString &dev) const;
    QList<Route> routes() const;
    QList<QStringList> calls() const;
    QList<int> timeouts() const;
    // Interfaces that were at some moment left without any IPv4 address.
    QStringList emptied() const;

private:
    struct Answer
    {
        int exitCode = 0;
        QByteArray output;
    };
    Answer answer(const QStringList &arguments);

    mutable QMutex m_mutex;
    QMap<QString, QStringList> m_addresses;
    QList<Route> m_routes;
    QList<QStringList> m_calls;
    QList<int> m_timeouts;
    QStringList m_emptied;
    QString m_failOn;
    int m_stepCostMs = 0;
};
