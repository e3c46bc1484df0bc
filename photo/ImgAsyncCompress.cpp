/*
 * Builds the multipart form of a photo upload and posts it. Compress walks the FormKey indexes,
 * looks each key up in the caller's map and hands the value to AddFilePart or AddTextPart, which
 * append to one shared multipart object. The reply comes back through HandleData, which passes the
 * bytes on unparsed as a signal.
 */
#include "ImgAsyncCompress.h"

#include <QFile>
#include <QHttpMultiPart>
#include <QNetworkRequest>
#include <QUrl>

#include "MzLogger.h"

namespace dq {

namespace {

// A quote or line break in a name would end the header value early: written as the HTML form
// encoding writes them.
QByteArray headerText(const QString &text)
{
    QByteArray out = text.toUtf8();
    // A name such as a"b.jpg goes out as a%22b.jpg; a percent sign already in the name is left as
    // it is.
    out.replace('"', "%22");
    out.replace('\r', "%0D");
    out.replace('\n', "%0A");
    return out;
}

} // namespace

QString ImgAsyncCompress::FormKey(int index)
{
    static const char *const keys[] = {"imageUrl", "imageFile", "imageType", "quality", "imageRatio", "imageWH"};
    // The limit 5 is the last index of the six keys and also the end of the loop in Compress; a
    // new key has to change all three.
    if (index < 0 || index > 5)
        return QString();
    return QLatin1String(keys[index]);
}

QString ImgAsyncCompress::Request(const QByteArray &data, const QString &connection)
{
    QNetworkRequest request{QUrl(Url())};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("multipart/form-data"));
    return PostData(connection, request, data)->objectName();
}

QString ImgAsyncCompress::Compress(const QString &url, const QMap<QString, QString> &params, const QString &connection)
{
    auto *multiPart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    for (int index = 0; index <= 5; ++index) {
        const QString key = FormKey(index);
        const QString value = params.value(key);
        // A key missing from the map also yields an empty string here, so optional parameters can
        // simply be left out.
        if (value.isEmpty())
            continue;
        // Index 1 is imageFile, whose value is a path: the file's content is sent, not the text.
        if (index == 1)
            AddFilePart(multiPart, key, value);
        else
            AddTextPart(multiPart, key, value);
    }
    QNetworkRequest request{QUrl(url)};
    SetUrl(url);
    return PostMultiPart(connection, request, multiPart, QByteArray())->objectName();
}

void ImgAsyncCompress::HandleData(const QString &connection, const QByteArray &data)
{
    emit ReceiveSignal(Type(), connection, data);
}

void ImgAsyncCompress::AddTextPart(QHttpMultiPart *multiPart, const QString &key, const QString &value)
{
    QHttpPart part;
    part.setRawHeader("Content-Disposition", "form-data; name=\"" + headerText(key) + '"');
    // Values go out as Latin-1, unlike the UTF-8 header names, so they must not hold characters
    // beyond that set.
    part.setBody(value.toLatin1());
    multiPart->append(part);
}

void ImgAsyncCompress::AddFilePart(QHttpMultiPart *multiPart, const QString &key, const QString &path)
{
    // Parented to the multipart object because the part doesn't own its device: the file has to
    // stay open until the body has been sent, and then goes away with the form.
    auto *file = new QFile(path, multiPart);
    if (!file->open(QIODevice::ReadOnly)) {
        // Without its bytes the part would make the body unreadable; the device then answers that the
        // upload holds no picture.
        writeLog(QStringLiteral("ImgAsyncCompress::AddFilePart cannot open %1").arg(path), LOG_DEBUG);
        delete file;
        return;
    }
    QHttpPart part;
    part.setRawHeader("Content-Disposition",
                      "form-data; name=\"" + headerText(key) + "\"; filename=\"" + headerText(path) + '"');
    // The file is read while the request is being sent, not loaded here, so it must stay readable
    // until the upload ends.
    part.setBodyDevice(file);
    multiPart->append(part);
}

} // namespace dq
