#pragma once

#include "NetworkHttp.h"

#include <QMap>

class QHttpMultiPart;

namespace dq {

// The upload of one photo: POST of a multipart form, answered with the envelope whose data holds
// the device task's "taskId".
class ImgAsyncCompress : public NetworkHttp
{
    Q_OBJECT
public:
    using NetworkHttp::NetworkHttp;

    // The form's keys in the order the parts are sent: imageUrl, imageFile, imageType, quality,
    // imageRatio, imageWH; "" outside 0 to 5.
    static QString FormKey(int index);

    // The body as given, with the content type "multipart/form-data"; uploads go through Compress.
    QString Request(const QByteArray &data, const QString &connection) override;

    // Posts the parameters that hold a non-empty value, in the order of FormKey; imageFile names the
    // source file. Returns the connection id.
    QString Compress(const QString &url, const QMap<QString, QString> &params, const QString &connection);

protected:
    void HandleData(const QString &connection, const QByteArray &data) override;

    void AddTextPart(QHttpMultiPart *multiPart, const QString &key, const QString &value);
    void AddFilePart(QHttpMultiPart *multiPart, const QString &key, const QString &path);
};

} // namespace dq
