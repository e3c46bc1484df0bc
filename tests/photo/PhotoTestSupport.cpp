/*
 * Logs a network model's receive, failed, timeout and finish signals into one list in arrival
 * order, and makes sample photos with ffmpeg. Lookups filter that list by connection on each call.
 * Nothing here removes entries, so an earlier finish on the same connection satisfies a later wait
 * at once.
 */
#include "PhotoTestSupport.h"

#include <QDir>
#include <QFile>

#include "NetworkModel.h"
#include "RunFfmpeg.h"
#include "WaitFor.h"

RequestRecorder::RequestRecorder(dq::NetworkModel *model)
{
    // The name is kept as a bare pointer, which is enough because the connections below pass
    // string literals.
    auto record = [this](const char *name) {
        return [this, name](int type, QString connection, QByteArray data) {
            events.append(Event{QLatin1String(name), type, connection, data});
        };
    };
    connect(model, &dq::NetworkModel::ReceiveSignal, this, record("receive"));
    connect(model, &dq::NetworkModel::FailedSignal, this, record("failed"));
    connect(model, &dq::NetworkModel::TimeoutSignal, this, record("timeout"));
    connect(model, &dq::NetworkModel::FinishSignal, this, [this](int type, QString connection) {
        events.append(Event{QStringLiteral("finish"), type, connection, QByteArray()});
    });
}

QList<RequestRecorder::Event> RequestRecorder::of(const QString &connection) const
{
    QList<Event> out;
    for (const Event &e : events)
        if (e.connection == connection)
            out.append(e);
    return out;
}

QStringList RequestRecorder::namesOf(const QString &connection) const
{
    QStringList out;
    for (const Event &e : of(connection))
        out.append(e.name);
    return out;
}

bool RequestRecorder::waitFinished(const QString &connection, int timeoutMs) const
{
    return waitFor([&] { return namesOf(connection).contains(QStringLiteral("finish")); }, timeoutMs);
}

QString makePhoto(const QString &folder, const QString &name, const QString &size)
{
    const QString path = QDir(folder).filePath(name);
    // One second at one frame per second, cut to a single frame, yields one still picture.
    if (!runFfmpeg({"-f", "lavfi", "-i", QStringLiteral("testsrc2=size=%1:rate=1:d=1").arg(size), "-frames:v", "1",
                    "-q:v", "2", path}))
        return QString();
    return QFile::exists(path) ? path : QString();
}
