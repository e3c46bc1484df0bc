#pragma once

#include "NetworkHttp.h"

namespace dq {

// The progress of one device task: GET with the query "?taskId=".
class ImgAsyncCompressProgress : public NetworkHttp
{
    Q_OBJECT
public:
    using NetworkHttp::NetworkHttp;

    QString Request(const QByteArray &data, const QString &connection) override;

protected:
    void HandleData(const QString &connection, const QByteArray &data) override;
};

} // namespace dq
