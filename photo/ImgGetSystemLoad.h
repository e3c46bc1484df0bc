#pragma once

#include "NetworkHttp.h"

#include <QList>
#include <QStringList>

#include <functional>

namespace dq {

// The load of a device's picture service: GET, answered with the envelope whose data holds
// "waitTaskNum".
class ImgGetSystemLoad : public NetworkHttp
{
    Q_OBJECT
public:
    using NetworkHttp::NetworkHttp;

    QString Request(const QByteArray &data, const QString &connection) override;

    // A blocking GET on the calling thread, with a manager and an event loop of its own: the answer
    // body, or empty bytes on any failure, after timeoutMs at the latest. It also ends, empty, soon
    // after keepGoing turns false.
    static QByteArray SyncRequest(const QString &url, int timeoutMs = 3000,
                                  const std::function<bool()> &keepGoing = {});
    // The same for several urls at once: the bodies in the order of the urls, all within timeoutMs.
    static QList<QByteArray> SyncRequestAll(const QStringList &urls, int timeoutMs = 3000,
                                            const std::function<bool()> &keepGoing = {});

protected:
    void HandleData(const QString &connection, const QByteArray &data) override;
};

} // namespace dq
