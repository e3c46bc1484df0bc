/*
 * Fetches through GetStoredUrl and emits the reply bytes as they are, leaving it to the receivers
 * to store or check the image.
 */
#include "ImgAsyncDownload.h"

namespace dq {

QString ImgAsyncDownload::Request(const QByteArray &data, const QString &connection)
{
    return GetStoredUrl(data, connection);
}

void ImgAsyncDownload::HandleData(const QString &connection, const QByteArray &data)
{
    emit ReceiveSignal(Type(), connection, data);
}

} // namespace dq
