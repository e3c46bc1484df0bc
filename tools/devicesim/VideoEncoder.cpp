/*
 * Turns an encode request into an ffmpeg command line and runs it to its end. encode() starts the
 * process with what arguments() builds, reads the progress lines that those arguments send to
 * standard output, and polls the cancel flag between reads. A cancelled or failed run removes the
 * result file, so a file left in place comes from an ffmpeg that exited with 0.
 */
#include "VideoEncoder.h"

#include <QFile>
#include <QProcess>

#include <cmath>

namespace {

// Zero counts as not set, so a request without quantisers falls back to a ratio of 1 in ipRatio()
// and to no QP limits under VBR.
bool validQp(int qp)
{
    return qp > 0 && qp <= 51;
}

// x264 and x265 derive the I-frame quantiser from the P-frame one by this ratio.
QString ipRatio(const EncodeRequest &r)
{
    double ratio = 1.0;
    // Six QP steps double the quantiser: P 32 and I 26 give 2^(6/6), written as 2.000. The bounds
    // of 0.25 and 4 stand for twelve steps either way.
    if (validQp(r.iFrameQp) && validQp(r.pFrameQp))
        ratio = std::pow(2.0, double(r.pFrameQp - r.iFrameQp) / 6.0);
    return QString::number(qBound(0.25, ratio, 4.0), 'f', 3);
}

} // namespace

QStringList VideoEncoder::arguments(const Tools &tools, const QString &source, const MediaInfo &info,
                                    const QString &result, const EncodeRequest &r)
{
    const QString threads = QString::number(qMax(1, tools.threads));
    QStringList args{QStringLiteral("-hide_banner"),
                     QStringLiteral("-nostdin"),
                     QStringLiteral("-loglevel"),
                     QStringLiteral("error"),
                     QStringLiteral("-y"),
                     QStringLiteral("-threads"),
                     threads};
    if (tools.readRate > 0)
        args << QStringLiteral("-readrate") << QString::number(tools.readRate);
    // Decided once for both the mapping and the audio codec below, which have to agree.
    const bool sound = info.hasAudio && !tools.dropSound;
    args << QStringLiteral("-i") << source << QStringLiteral("-map") << QStringLiteral("0:v:0");
    if (sound)
        args << QStringLiteral("-map") << QStringLiteral("0:a:0");

    const QString kbps = QString::number(r.bitRateKbps) + QLatin1Char('k');
    const QString twiceKbps = QString::number(2 * r.bitRateKbps) + QLatin1Char('k');
    QStringList codecParams;
    if (r.hevc) {
        args << QStringLiteral("-c:v") << QStringLiteral("libx265");
        codecParams << QStringLiteral("log-level=error") << QStringLiteral("pools=") + threads
                    << QStringLiteral("frame-threads=1");
    } else {
        // ffmpeg applies an option to the next file named, so the earlier -threads governs
        // decoding and this one the encoder. x265 takes its thread count through pools instead.
        args << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-threads") << threads;
    }
    switch (r.rateControl) {
    case EncodeRequest::RateControl::Cbr:
        args << QStringLiteral("-b:v") << kbps << QStringLiteral("-maxrate") << kbps << QStringLiteral("-bufsize")
             << kbps;
        // The buffer holds one second at the target rate. x264 gets a floor equal to the ceiling,
        // x265 its own strict mode.
        if (r.hevc)
            codecParams << QStringLiteral("strict-cbr=1");
        else
            args << QStringLiteral("-minrate") << kbps;
        break;
    case EncodeRequest::RateControl::Vbr:
        args << QStringLiteral("-b:v") << kbps << QStringLiteral("-maxrate") << twiceKbps << QStringLiteral("-bufsize")
             << twiceKbps;
        if (validQp(r.pFrameQp) && validQp(r.iFrameQp)) {
            // The two quantisers may come in either order; the encoders need the lower one as the
            // minimum.
            const int lo = qMin(r.pFrameQp, r.iFrameQp);
            const int hi = qMax(r.pFrameQp, r.iFrameQp);
            if (r.hevc)
                codecParams << QStringLiteral("qpmin=%1").arg(lo) << QStringLiteral("qpmax=%1").arg(hi);
            else
                args << QStringLiteral("-qmin") << QString::number(lo) << QStringLiteral("-qmax")
                     << QString::number(hi);
        }
        break;
    case EncodeRequest::RateControl::Cqp:
        if (r.hevc)
            codecParams << QStringLiteral("qp=%1").arg(r.pFrameQp) << QStringLiteral("ipratio=") + ipRatio(r);
        else
            args << QStringLiteral("-qp") << QString::number(r.pFrameQp) << QStringLiteral("-x264-params")
                 << QStringLiteral("ipratio=") + ipRatio(r);
        break;
    }
    if (r.gop > 0) {
        if (r.hevc)
            codecParams << QStringLiteral("keyint=%1").arg(r.gop);
        else
            args << QStringLiteral("-g") << QString::number(r.gop);
    }
    if (r.disableBFrames) {
        if (r.hevc)
            codecParams << QStringLiteral("bframes=0");
        else
            args << QStringLiteral("-bf") << QStringLiteral("0");
    }
    // The x265 settings are gathered until here because ffmpeg keeps just the last -x265-params it
    // is given. The hvc1 tag is the one Apple players accept for HEVC in MP4.
    if (r.hevc)
        args << QStringLiteral("-x265-params") << codecParams.join(QLatin1Char(':')) << QStringLiteral("-tag:v")
             << QStringLiteral("hvc1");
    if (r.fps > 0)
        args << QStringLiteral("-r") << QString::number(r.fps);
    QStringList filters;
    // Stripes that move, whatever the source shows.
    if (tools.otherPictures)
        filters << QStringLiteral("geq=lum='mod(X*7+Y*13+T*40,256)':cb=128:cr=128");
    if (!tools.frameSize.isEmpty())
        filters << QStringLiteral("scale=") + tools.frameSize;
    // One -vf holds the whole chain, as a second would replace the first. The stripes are drawn at
    // the source's size and then scaled.
    if (!filters.isEmpty())
        args << QStringLiteral("-vf") << filters.join(QLatin1Char(','));
    args << QStringLiteral("-pix_fmt") << (r.fullRange ? QStringLiteral("yuvj420p") : QStringLiteral("yuv420p"));
    if (sound)
        args << QStringLiteral("-c:a") << QStringLiteral("aac") << QStringLiteral("-b:a") << QStringLiteral("128k");
    if (tools.durationLimit > 0)
        args << QStringLiteral("-t") << QString::number(tools.durationLimit, 'f', 3);
    // The progress goes to standard output as key=value lines for encode(). These options must
    // stand before the result path, which ends the list.
    args << QStringLiteral("-progress") << QStringLiteral("pipe:1") << QStringLiteral("-nostats")
         << QStringLiteral("-f") << QStringLiteral("mp4") << result;
    return args;
}

bool VideoEncoder::encode(const Tools &tools, const QString &source, const MediaInfo &info, const QString &result,
                          const EncodeRequest &request, const std::atomic_bool &cancel,
                          const std::function<void(double)> &progress, QString *failure)
{
    QProcess process;
    process.start(tools.ffmpeg, arguments(tools, source, info, result, request));
    if (!process.waitForStarted(10000)) {
        *failure = QStringLiteral("encoder init error");
        return false;
    }
    // An unknown duration leaves this at 0, and progress is then not called at all.
    const double totalUs = info.durationSeconds > 0 ? info.durationSeconds * 1e6 : 0;
    QByteArray pending;
    bool sawOutput = false;
    auto readProgress = [&] {
        pending += process.readAllStandardOutput();
        int newline;
        // A read may end in the middle of a line; the rest stays in pending until its newline
        // arrives.
        while ((newline = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(newline).trimmed();
            pending.remove(0, newline + 1);
            if (line.startsWith("out_time_us=")) {
                // Text that is not a number reads as 0 and is passed over.
                const double us = line.mid(12).toDouble();
                if (us > 0)
                    sawOutput = true;
                // With a source of 2 seconds, 500000 gives 0.25. The cap of 0.99 leaves completion
                // to the return value.
                if (totalUs > 0 && us > 0)
                    progress(qBound(0.0, us / totalUs, 0.99));
            }
        }
    };
    while (process.state() != QProcess::NotRunning) {
        if (cancel) {
            process.kill();
            process.waitForFinished(5000);
            QFile::remove(result);
            *failure = QStringLiteral("task interrupted");
            return false;
        }
        // Waiting at most 100 ms bounds how late a cancel is noticed.
        process.waitForReadyRead(100);
        readProgress();
    }
    // Picks up what ffmpeg wrote between the last read and its exit.
    readProgress();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        // Progress above zero means that encoding had begun, which decides between the two
        // reasons.
        QFile::remove(result);
        *failure = sawOutput ? QStringLiteral("decode video frame error") : QStringLiteral("encoder init error");
        return false;
    }
    return true;
}
