#pragma once

#include <QString>

#include <httplib.h>

#include <functional>

#include "VideoEncoder.h"

class SimDevice;
class UploadSink;

// What both families' video services share: taking an upload as a task and serving a result.
class SimVideoUpload
{
public:
    enum class Outcome
    {
        Accepted,
        Refused,
        Dropped
    };

    struct Result
    {
        Outcome outcome = Outcome::Refused;
        QString taskId;
        QString failure;
    };

    // receive streams the body into the sink and may name a failure; false means the transfer broke off.
    using Receive = std::function<bool(UploadSink &sink, QString *failure)>;

    static Result run(SimDevice &device, int port, const EncodeRequest &request, const Receive &receive);
    static void serveResult(SimDevice &device, int port, const QString &taskId, httplib::Response &res,
                            const std::function<void(httplib::Response &)> &notFound);
    // Stores a firmware image sent as the multipart part "file".
    static Result receiveFirmware(SimDevice &device, int port, const httplib::Request &req,
                                  const httplib::ContentReader &reader);
    static void replyDropped(httplib::Response &res);
};
