/*
 * Runs external programs to completion and reads ffprobe's JSON into a MediaInfo. probe() relies
 * on run() for the time limit and the exit check, and any failure leaves info.ok false.
 */
#include "MediaProbe.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

bool MediaProbe::run(const QString &program, const QStringList &arguments, int timeoutMs, QByteArray *output,
                     QByteArray *errors)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(5000))
        return false;
    // A child that reads standard input sees its end at once instead of waiting until the timeout.
    process.closeWriteChannel();
    const bool ended = process.waitForFinished(timeoutMs);
    if (!ended) {
        process.kill();
        process.waitForFinished(5000);
    }
    // Output is handed over after a timeout or a failed exit too, so a caller can still read the
    // error text. If the program never started, both arrays stay untouched.
    if (output)
        *output = process.readAllStandardOutput();
    if (errors)
        *errors = process.readAllStandardError();
    return ended && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

MediaInfo MediaProbe::probe(const QString &ffprobe, const QString &path)
{
    MediaInfo info;
    QByteArray out;
    const QStringList args{QStringLiteral("-v"),
                           QStringLiteral("error"),
                           QStringLiteral("-show_entries"),
                           QStringLiteral("stream=codec_type,codec_name,width,height:format=duration"),
                           QStringLiteral("-of"),
                           QStringLiteral("json"),
                           path};
    if (!run(ffprobe, args, 30000, &out))
        return info;
    const QJsonObject root = QJsonDocument::fromJson(out).object();
    for (const QJsonValue &v : root.value(QLatin1String("streams")).toArray()) {
        const QJsonObject stream = v.toObject();
        const QString type = stream.value(QLatin1String("codec_type")).toString();
        // Width 0 means no video stream has been taken yet, so the first one with a width wins and
        // later ones are ignored.
        if (type == QLatin1String("video") && info.width == 0) {
            info.width = stream.value(QLatin1String("width")).toInt();
            info.height = stream.value(QLatin1String("height")).toInt();
            info.videoCodec = stream.value(QLatin1String("codec_name")).toString();
        } else if (type == QLatin1String("audio")) {
            info.hasAudio = true;
        }
    }
    info.durationSeconds =
        root.value(QLatin1String("format")).toObject().value(QLatin1String("duration")).toString().toDouble();
    info.ok = info.width > 0 && info.height > 0;
    return info;
}
