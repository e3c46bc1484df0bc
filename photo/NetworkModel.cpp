/*
 * Keeps one handler object per request kind in a map, and sends or aborts by looking the kind up
 * there. The constructor builds, configures and connects the handlers, so whoever uses the service
 * listens to this one object instead of to each handler. The token is shared state: it is stored
 * here, written into a handler before a send, and spread to all handlers when one of them reports
 * a new one.
 */
#include "NetworkModel.h"

#include "ImgAsyncCompress.h"
#include "ImgAsyncCompressProgress.h"
#include "ImgAsyncDownload.h"
#include "ImgGetSystemLoad.h"
#include "MzDeviceReply.h"
#include "MzPhotoRequestType.h"

namespace dq {

NetworkModel::NetworkModel(QObject *parent) : QObject(parent)
{
    m_requests.insert(MzPhotoRequestGetSystemLoad, new ImgGetSystemLoad);
    m_requests.insert(MzPhotoRequestAsyncCompress, new ImgAsyncCompress);
    m_requests.insert(MzPhotoRequestAsyncCompressProgress, new ImgAsyncCompressProgress);
    m_requests.insert(MzPhotoRequestAsyncDownload, new ImgAsyncDownload);
    // Runs after all the inserts, so a kind added above gets its type, limits and connections from
    // here without further code.
    for (auto it = m_requests.cbegin(); it != m_requests.cend(); ++it) {
        it.value()->SetType(it.key());
        // The JSON answers are small and quick; the image's bound is set per download.
        if (it.key() != MzPhotoRequestAsyncDownload) {
            it.value()->SetMaxReplyBytes(MzDeviceReply::MaxJsonBytes);
            it.value()->SetExchangeLimit(NetworkHttp::JsonExchangeMs);
        }
        ConnectRequest(it.value());
    }
}

NetworkModel::~NetworkModel()
{
    // The handlers are created without a parent, so this map is their only owner.
    qDeleteAll(m_requests);
    m_requests.clear();
}

void NetworkModel::ConnectRequest(NetworkHttp *request)
{
    // These connections lead from signal to signal and pass the arguments on unchanged. Only the
    // token goes through a slot, because the other handlers need it too.
    connect(request, &NetworkHttp::ReceiveSignal, this, &NetworkModel::ReceiveSignal);
    connect(request, &NetworkHttp::FinishSignal, this, &NetworkModel::FinishSignal);
    connect(request, &NetworkHttp::ProgressSignal, this, &NetworkModel::ProgressSignal);
    connect(request, &NetworkHttp::SucessedSignal, this, &NetworkModel::SucessedSignal);
    connect(request, &NetworkHttp::FailedSignal, this, &NetworkModel::FailedSignal);
    connect(request, &NetworkHttp::TimeoutSignal, this, &NetworkModel::TimeoutSignal);
    connect(request, &NetworkHttp::TokenChangedSignal, this, &NetworkModel::OnTokenChanged);
}

QString NetworkModel::Send(int type, const QByteArray &data, const QString &url, const QString &connection)
{
    NetworkHttp *request = GetRequest(type);
    if (!request)
        return QString();
    request->SetToken(m_token);
    request->SetUrl(url);
    return request->Request(data, connection);
}

// Sets no URL: the handler keeps the one it already has.
QString NetworkModel::Send(int type, const QByteArray &data, const QString &connection)
{
    NetworkHttp *request = GetRequest(type);
    if (!request)
        return QString();
    request->SetToken(m_token);
    return request->Request(data, connection);
}

void NetworkModel::Abort(int type, const QString &connection)
{
    if (NetworkHttp *request = GetRequest(type))
        request->RemoveReply(connection);
}

void NetworkModel::SetToken(const QString &token)
{
    m_token = token;
    for (NetworkHttp *request : qAsConst(m_requests))
        request->SetToken(token);
}

void NetworkModel::SetTimeout(int ms)
{
    for (NetworkHttp *request : qAsConst(m_requests))
        request->SetTimeout(ms);
}

NetworkHttp *NetworkModel::GetRequest(int type) const
{
    // value() inserts nothing for an unknown kind, as operator[] would, so the map never gains a
    // null entry for the loops to trip over.
    return m_requests.value(type, nullptr);
}

QString NetworkModel::BuildUrl(int pathIndex, const QString &host, int port, bool http)
{
    static const char *const paths[] = {"/pictureCompress/getSystemLoad", "/pictureCompress/imgAsyncCompress",
                                        "/pictureCompress/imgAsyncCompressProgress", "/pictureCompress/downloadImg"};
    // The bound belongs to the table above and has to change with it.
    if (pathIndex < 0 || pathIndex > 3)
        return QString();
    // This arg() overload fills all places in one pass, so a percent sign inside the host is not
    // taken for a place marker.
    return QStringLiteral("%1://%2:%3%4")
        .arg(http ? QStringLiteral("http") : QStringLiteral("https"), host, QString::number(port),
             QLatin1String(paths[pathIndex]));
}

void NetworkModel::OnTokenChanged(int, QString, QString token)
{
    // Spread before the signal goes out, so a listener that sends at once already uses the new
    // token.
    SetToken(token);
    emit TokenChangedSignal(token);
}

} // namespace dq
