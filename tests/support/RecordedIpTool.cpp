/*
 * Hooks into the command runner for as long as the object lives and answers "ip" calls from tables
 * in memory. The hook records a call under m_mutex, waits out the set cost with the mutex free,
 * then locks again while answer() reads or changes the tables. Setters and getters take the same
 * mutex and getters return copies, so a test can use them while commands run on another thread.
 */
#include "RecordedIpTool.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <algorithm>

#include "CommandRunner.h"

RecordedIpTool::RecordedIpTool()
{
    platform::CommandRunner::setHook([this](const QString &program, const QStringList &arguments, int timeoutMs) {
        platform::CommandResult result;
        // Other programs get an untouched default result and are not recorded.
        if (program != QLatin1String("ip"))
            return result;
        int cost = 0;
        {
            // Recording comes before the wait and the answer, so calls that time out or fail are
            // listed too. The inner block frees the mutex before the sleep, which would otherwise
            // hold up the getters.
            QMutexLocker lock(&m_mutex);
            m_calls << arguments;
            m_timeouts << timeoutMs;
            cost = m_stepCostMs;
        }
        result.started = true;
        if (cost > 0)
            QThread::msleep(static_cast<unsigned long>(std::min(cost, timeoutMs)));
        // With a cost of 500 and a limit of 200, the call sleeps 200 ms and returns started but
        // not finished, with the tables unchanged. A cost equal to the limit still finishes.
        if (cost > timeoutMs)
            return result;
        QMutexLocker lock(&m_mutex);
        const Answer a = answer(arguments);
        result.finished = true;
        result.exitCode = a.exitCode;
        result.output = a.output;
        return result;
    });
}

RecordedIpTool::~RecordedIpTool()
{
    // The hook captured this object's address, so it must be removed before the members are
    // destroyed.
    platform::CommandRunner::setHook({});
}

// Takes no lock itself: the caller must hold m_mutex, which is not recursive.
RecordedIpTool::Answer RecordedIpTool::answer(const QStringList &arguments)
{
    Answer a;
    const QString joined = arguments.join(QLatin1Char(' '));
    // Every text begins with an empty prefix, hence the check that one is set. A call failed here
    // changes no table.
    if (!m_failOn.isEmpty() && joined.startsWith(m_failOn)) {
        a.exitCode = 2;
        a.output = "RTNETLINK answers: Operation not permitted\n";
        return a;
    }
    // Dropping a leading "-j" puts the words at the same places in both forms: 0 is "-4", 1 the
    // object, 2 the verb, 3 the address. value() gives an empty string past the end, so a short
    // command falls through to a refusal.
    QStringList args = arguments;
    const bool json = args.value(0) == QLatin1String("-j");
    if (json)
        args.removeFirst();
    if (args.value(0) != QLatin1String("-4")) {
        a.exitCode = 1;
        return a;
    }
    const QString object = args.value(1);
    const QString verb = args.value(2);
    const int devAt = args.indexOf(QStringLiteral("dev"));
    const QString dev = devAt >= 0 ? args.value(devAt + 1) : QString();

    if (object == QLatin1String("addr") && verb == QLatin1String("show") && json) {
        QJsonArray info;
        for (const QString &address : m_addresses.value(dev)) {
            info.append(QJsonObject{{QStringLiteral("family"), QStringLiteral("inet")},
                                    {QStringLiteral("local"), address.section(QLatin1Char('/'), 0, 0)},
                                    {QStringLiteral("prefixlen"), address.section(QLatin1Char('/'), 1).toInt()}});
        }
        a.output = QJsonDocument(QJsonArray{QJsonObject{{QStringLiteral("ifname"), dev},
                                                         {QStringLiteral("addr_info"), info}}})
                       .toJson(QJsonDocument::Compact);
    } else if (object == QLatin1String("addr") && verb == QLatin1String("add")) {
        if (m_addresses.value(dev).contains(args.value(3)))
            a.exitCode = 2;
        else
            m_addresses[dev] << args.value(3);
    } else if (object == QLatin1String("addr") && verb == QLatin1String("del")) {
        if (!m_addresses[dev].removeOne(args.value(3)))
            a.exitCode = 2;
        // A later add does not take the name out again, so even a brief gap between removal and
        // addition stays visible to the test.
        if (m_addresses.value(dev).isEmpty() && !m_emptied.contains(dev))
            m_emptied << dev;
    } else if (object == QLatin1String("route") && verb == QLatin1String("show") && json) {
        QJsonArray routes;
        for (const Route &r : m_routes) {
            QJsonObject route{{QStringLiteral("dst"), QStringLiteral("default")},
                              {QStringLiteral("gateway"), r.gateway},
                              {QStringLiteral("dev"), r.dev}};
            // Metric 0 is left out of the listing, so a reader has to take a missing metric as 0.
            if (r.metric != 0)
                route.insert(QStringLiteral("metric"), r.metric);
            routes.append(route);
        }
        a.output = QJsonDocument(routes).toJson(QJsonDocument::Compact);
    } else if (object == QLatin1String("route") && verb == QLatin1String("add") &&
               args.value(3) == QLatin1String("default")) {
        // Without a metric the route gets 0, so a second such add clashes with the first and ends
        // with exit code 2.
        const int metricAt = args.indexOf(QStringLiteral("metric"));
        const Route route{args.value(args.indexOf(QStringLiteral("via")) + 1), dev,
                          metricAt >= 0 ? args.value(metricAt + 1).toInt() : 0};
        // The kernel refuses a second default route of the same metric.
        if (std::any_of(m_routes.begin(), m_routes.end(), [&](const Route &r) { return r.metric == route.metric; }))
            a.exitCode = 2;
        else
            m_routes << route;
    } else {
        // Anything else (replace, flush, ...) is a step this stand-in does not allow.
        a.exitCode = 1;
    }
    return a;
}

void RecordedIpTool::setAddresses(const QString &dev, const QStringList &addresses)
{
    QMutexLocker lock(&m_mutex);
    // Replaces the whole list and leaves m_emptied alone, even when the new list is empty.
    m_addresses[dev] = addresses;
}

void RecordedIpTool::addRoute(const Route &route)
{
    QMutexLocker lock(&m_mutex);
    // Skips the metric check that an add through the hook goes through.
    m_routes << route;
}

void RecordedIpTool::failOn(const QString &argumentsPrefix)
{
    QMutexLocker lock(&m_mutex);
    m_failOn = argumentsPrefix;
}

void RecordedIpTool::setStepCostMs(int ms)
{
    QMutexLocker lock(&m_mutex);
    // A call already waiting keeps the cost it read at its start.
    m_stepCostMs = ms;
}

QStringList RecordedIpTool::addresses(const QString &dev) const
{
    QMutexLocker lock(&m_mutex);
    return m_addresses.value(dev);
}

QList<RecordedIpTool::Route> RecordedIpTool::routes() const
{
    QMutexLocker lock(&m_mutex);
    return m_routes;
}

QList<QStringList> RecordedIpTool::calls() const
{
    QMutexLocker lock(&m_mutex);
    return m_calls;
}

QList<int> RecordedIpTool::timeouts() const
{
    QMutexLocker lock(&m_mutex);
    // Entry i belongs to entry i of calls(), as both are appended under one lock.
    return m_timeouts;
}

QStringList RecordedIpTool::emptied() const
{
    QMutexLocker lock(&m_mutex);
    return m_emptied;
}
