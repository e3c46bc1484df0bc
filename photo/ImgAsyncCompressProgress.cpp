/*
 * Asks through GetStoredUrl and passes the reply bytes on unparsed, with Type() and the connection
 * id to tell receivers which query they answer.
 */
#include "ImgAsyncCompressProgress.h"

namespace dq {

QString ImgAsyncCompressProgress::Request(const QByteArray &data, const QString &connection)
{
    return GetStoredUrl(data, connection);
}

void ImgAsyncCompressProgress::HandleData(const QString &connection, const QByteArray &data)
{
    emit ReceiveSignal(Type(), connection, data);
}

} // namespace dq
