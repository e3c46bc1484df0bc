/*
 * Carries an upload from the connection to a stored task or firmware image, and sends finished
 * results back under the device's download switch. Both upload paths write to an UploadSink first
 * and pass its file on only after finish succeeded; otherwise the sink is discarded or the failure
 * reported. A transfer that broke off is kept apart as Dropped from one that arrived but was
 * turned down with a message.
 */
#include "SimVideoUpload.h"

#include <QThread>

#include "SimDevice.h"
#include "SimRouter.h"
#include "SimVideoTasks.h"
#include "UploadSink.h"

SimVideoUpload::Result SimVideoUpload::run(SimDevice &device, int port, const EncodeRequest &request,
                                           const Receive &receive)
{
    Result result;
    const DeviceSwitches sw = device.switches();
    // A sink that cannot open fails every write, so the body is still drained and answered.
    UploadSink sink(device.videoTasks().incomingPath(), device.freeDiskBytes(), sw.slowUploadKiBps,
                    [&device, port] { return device.accepting(port); });
    sink.open();
    // receive reports in two ways: false means the transfer broke, while true with a failure text
    // means the body was read but its request is refused.
    if (!receive(sink, &result.failure)) {
        sink.discard();
        result.outcome = Outcome::Dropped;
        return result;
    }
    if (!result.failure.isEmpty())
        sink.discard();
    else if (!sink.finish())
        result.failure = QStringLiteral("upload file error");
    // The configured error is applied after the whole body has arrived, so the client sees it as
    // the answer to a complete upload.
    if (result.failure.isEmpty() && !sw.uploadError.isEmpty()) {
        sink.discard();
        result.failure = sw.uploadError;
    }
    if (!result.failure.isEmpty())
        return result;
    // From here the file belongs to admit, which renames it into a task or removes it.
    const SimVideoTasks::Admission admission = device.videoTasks().admit(sink.path(), request);
    result.outcome = admission.ok ? Outcome::Accepted : Outcome::Refused;
    result.taskId = admission.taskId;
    result.failure = admission.failure;
    return result;
}

void SimVideoUpload::serveResult(SimDevice &device, int port, const QString &taskId, httplib::Response &res,
                                 const std::function<void(httplib::Response &)> &notFound)
{
    SimVideoTasks::View view;
    // An unfinished or failed task is answered like an unknown one.
    if (!device.videoTasks().find(taskId, &view) || view.state != SimVideoTasks::State::Done) {
        notFound(res);
        return;
    }
    const QString mode = device.switches().download;
    if (mode == QLatin1String("errorpage")) {
        SimRouter::replyErrorPage(res, 404);
        return;
    }
    if (mode == QLatin1String("endless") || mode == QLatin1String("huge")) {
        // Without end: chunked after a size of 0 was announced, or under a Content-Length of 4 GiB.
        const qint64 declared = mode == QLatin1String("huge") ? qint64(4) << 30 : 0;
        // The stream asks for the mode again while it runs, so switching download to another value
        // ends it.
        device.serveEndless(port, res, "video/mp4", std::string(), declared, 0,
                            [&device, mode] { return device.switches().download == mode; });
        return;
    }
    const SimRouter::Cut cut = mode == QLatin1String("fail")       ? SimRouter::Cut::Fail
                               : mode == QLatin1String("truncate") ? SimRouter::Cut::Truncate
                                                                   : SimRouter::Cut::None;
    const bool slow = mode == QLatin1String("slow");
    // This callback runs before each chunk, after this function has returned, so port and slow are
    // copied and device must outlive the response. Slow mode waits 200 ms per chunk of at most 64
    // KiB, which is no more than 320 KiB per second.
    SimRouter::serveFile(res, view.resultPath, "video/mp4", cut, 0, [&device, port, slow] {
        if (slow)
            QThread::msleep(200);
        return device.accepting(port);
    });
}

SimVideoUpload::Result SimVideoUpload::receiveFirmware(SimDevice &device, int port, const httplib::Request &req,
                                                       const httplib::ContentReader &reader)
{
    Result result;
    const DeviceSwitches sw = device.switches();
    UploadSink sink(device.incomingFirmwarePath(), device.freeDiskBytes(), sw.slowUploadKiBps,
                    [&device, port] { return device.accepting(port); });
    sink.open();
    const SimRouter::Multipart part = SimRouter::receiveMultipart(req, reader, "file", sink);
    if (!part.transferOk) {
        sink.discard();
        result.outcome = Outcome::Dropped;
        return result;
    }
    // A missing file part and an empty file get the same answer.
    if (!part.fileSeen || sink.received() == 0) {
        sink.discard();
        result.failure = QStringLiteral("upload file error");
    } else if (!sink.finish()) {
        result.failure = QStringLiteral("upload file error");
    } else if (!sw.firmwareError.isEmpty()) {
        sink.discard();
        result.failure = sw.firmwareError;
    } else {
        // Reached only after finish, so the path, size and MD5 handed over describe the complete
        // file.
        device.storeFirmware(sink.path(), QString::fromStdString(part.fileName), sink.received(), sink.md5Hex());
        result.outcome = Outcome::Accepted;
    }
    return result;
}

void SimVideoUpload::replyDropped(httplib::Response &res)
{
    // Closing the connection keeps unread remains of the broken body from being taken for the next
    // request.
    res.status = 503;
    res.set_header("Connection", "close");
}
