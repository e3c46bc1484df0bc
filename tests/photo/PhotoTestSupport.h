#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

namespace dq {
class NetworkModel;
}

// Every signal of a network model in the order it arrived.
class RequestRecorder : public QObject
{
public:
    struct Event
    {
        QString name; // "receive", "failed", "timeout", "finish"
        int type = -1;
        QString connection;
        QByteArray data;
    };

    explicit RequestRecorder(dq::NetworkModel *model);

    QList<Event> events;

    QList<Event> of(const QString &connection) const;
    QStringList namesOf(const QString &connection) const;
    // Runs the event loop until the request has finished.
    bool waitFinished(const QString &connection, int timeoutMs = 30000) const;
};

// A small generated JPEG photo; its path, or "" when ffmpeg failed.
QString makePhoto(const QString &folder, const QString &name = QStringLiteral("photo.jpg"),
                  const QString &size = QStringLiteral("320x240"));
