#pragma once

#include "NetworkHttp.h"

namespace dq {

// The download of a finished device task's image: GET with the query "?taskId="; the body is the image.
class ImgAsyncDownload : public NetworkHttp
{
    Q_OBJECT
public:
    using NetworkHttp::NetworkHttp;

    QString Request(const QByteArray &data, const QString &connection) override;

protected:
    void HandleData(const QString &connection, const QByteArray &data) override;
};

} // namespace dq
