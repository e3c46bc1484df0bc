/*
 * Makes the test clips and pictures and examines files by running ffmpeg and ffprobe as child
 * processes and reading what they print. Each child goes through run, which limits its time and
 * turns a failed start, a timeout, a crash or a nonzero exit into false. The functions share no
 * state, so they can be called in any order. A failure reaches the caller as false, default Facts,
 * 0 or an empty array, without a reason.
 */
#include "SoakMedia.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

namespace {

// Fills out and err once the child has ended, even if it ended with an error, but leaves them
// untouched when it could not start or ran past timeoutMs.
bool run(const QString &program, const QStringList &args, QByteArray *out = nullptr, QByteArray *err = nullptr,
         int timeoutMs = 120000)
{
    QProcess p;
    // The child meets end of file at once, so ffmpeg, which takes key commands from standard
    // input, cannot wait there.
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs)) {
        // A child that never started also lands here, and the kill then does nothing. For one
        // still running, the second wait lets it end before p is destroyed.
        p.kill();
        p.waitForFinished(5000);
        return false;
    }
    if (out)
        *out = p.readAllStandardOutput();
    if (err)
        *err = p.readAllStandardError();
    // exitCode means nothing after a crash, hence the test of exitStatus before it.
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool ffmpeg(const QStringList &args)
{
    return run(QStringLiteral("ffmpeg"), QStringList{"-hide_banner", "-loglevel", "error", "-y"} + args);
}

} // namespace

namespace SoakMedia {

// Both inputs are endless, so -t is what ends the clip. ffmpeg applies options to the next file
// named, which is why the codecs stand after the inputs and before the path.
bool makeClip(const QString &path, double seconds, const QString &size, const QString &pattern)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    QStringList codecs;
    if (suffix == QLatin1String("avi"))
        codecs = QStringList{"-c:v", "mpeg4", "-q:v", "2", "-c:a", "pcm_s16le"};
    else if (suffix == QLatin1String("ts"))
        codecs = QStringList{"-c:v", "libx264", "-preset", "ultrafast", "-qp", "12", "-c:a", "aac", "-f", "mpegts"};
    else
        codecs = QStringList{"-c:v", "libx264", "-preset", "ultrafast", "-qp", "12", "-c:a", "aac"};
    // A long clip is made small, so that its segments compress in a moment.
    const QString frame = seconds > 30 ? QStringLiteral("160x120") : size;
    // A key frame every second, as a camera writes them.
    return ffmpeg(QStringList{"-f", "lavfi", "-i", QStringLiteral("%1=s=%2:r=25").arg(pattern, frame), "-f", "lavfi",
                              "-i", QStringLiteral("sine=frequency=440"), "-t", QString::number(seconds), "-pix_fmt",
                              "yuv420p", "-g", "25"} +
                  codecs + QStringList{path});
}

// The pattern never ends, so one frame is asked for; -update 1 makes ffmpeg take the path as one
// file name, not as a numbered sequence.
bool makePicture(const QString &path, const QString &size, const QString &pattern)
{
    return ffmpeg({"-f", "lavfi", "-i", QStringLiteral("%1=s=%2").arg(pattern, size), "-frames:v", "1", "-q:v", "1",
                   "-update", "1", path});
}

Facts probe(const QString &path)
{
    Facts facts;
    QByteArray out;
    if (!run(QStringLiteral("ffprobe"),
             {"-v", "error", "-show_entries", "stream=codec_type,width,height,duration,nb_frames:format=format_name",
              "-of", "default=noprint_wrappers=1", path},
             &out))
        return facts;
    // ffprobe prints a stream's codec_type ahead of its other fields, so inVideo tells whose
    // width, height and duration follow. Only the first video stream sets it; a later one, such as
    // a cover picture, cannot overwrite the facts.
    bool inVideo = false;
    bool sawVideo = false;
    QString format;
    for (const QString &line : QString::fromUtf8(out).split(QLatin1Char('\n'))) {
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString key = line.left(eq);
        const QString value = line.mid(eq + 1).trimmed();
        if (key == QLatin1String("codec_type")) {
            inVideo = value == QLatin1String("video") && !sawVideo;
            sawVideo = sawVideo || value == QLatin1String("video");
            if (value == QLatin1String("audio"))
                facts.audio = true;
        } else if (inVideo && key == QLatin1String("width")) {
            facts.width = value.toInt();
        } else if (inVideo && key == QLatin1String("height")) {
            facts.height = value.toInt();
        } else if (inVideo && key == QLatin1String("duration")) {
            facts.seconds = value.toDouble();
        } else if (key == QLatin1String("format_name")) {
            format = value;
        }
    }
    // The container decides between still and moving, since a picture also shows up as a video
    // stream. At most one of picture and video becomes true.
    const bool stillFormat = format.contains(QLatin1String("_pipe")) || format == QLatin1String("image2") ||
                             format == QLatin1String("png") || format == QLatin1String("webp");
    facts.picture = sawVideo && stillFormat;
    facts.video = sawVideo && !stillFormat;
    // A duration of N/A converts to 0 and so leads here as well.
    if (facts.video && facts.seconds <= 0) {
        // Matroska and AVI streams may carry no duration of their own: count the frames instead.
        QByteArray frames;
        if (run(QStringLiteral("ffprobe"),
                {"-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                 "stream=nb_read_frames,r_frame_rate", "-of", "default=noprint_wrappers=1", path},
                &frames)) {
            double count = 0;
            double rate = 0;
            for (const QString &line : QString::fromUtf8(frames).split(QLatin1Char('\n'))) {
                if (line.startsWith(QLatin1String("nb_read_frames=")))
                    count = line.mid(15).toDouble();
                if (line.startsWith(QLatin1String("r_frame_rate="))) {
                    // The rate is a fraction: 50 frames at 25/1 give 2 seconds. A zero denominator
                    // leaves rate at 0, and seconds stays as it was.
                    const QStringList r = line.mid(13).split(QLatin1Char('/'));
                    if (r.size() == 2 && r.at(1).toDouble() > 0)
                        rate = r.at(0).toDouble() / r.at(1).toDouble();
                }
            }
            if (rate > 0)
                facts.seconds = count / rate;
        }
    }
    return facts;
}

bool decodesWhole(const QString &path)
{
    QByteArray err;
    const bool ok = run(QStringLiteral("ffmpeg"),
                        {"-hide_banner", "-v", "error", "-xerror", "-i", path, "-f", "null", "-"}, nullptr, &err);
    // ffmpeg can report damage and still exit with 0, so anything on its error output counts as a
    // failure too.
    return ok && err.trimmed().isEmpty();
}

double psnr(const QString &a, const QString &b)
{
    QByteArray err;
    // Frame by frame from each file's first frame (a stream may start late); sizes are compared elsewhere.
    if (!run(QStringLiteral("ffmpeg"),
             {"-hide_banner", "-nostats", "-i", a, "-i", b, "-lavfi",
              "[0:v]setpts=PTS-STARTPTS[a];[1:v]setpts=PTS-STARTPTS[b];[a][b]psnr", "-f", "null", "-"},
             nullptr, &err))
        return 0;
    // The summary is logged at info level, so this command must not lower the log level as the
    // others do.
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("PSNR .* average:([0-9.]+|inf)")).match(QString::fromUtf8(err));
    if (!m.hasMatch())
        return 0;
    // Identical pictures give inf, which becomes 100 so that callers can compare it as a plain
    // number.
    return m.captured(1) == QLatin1String("inf") ? 100.0 : m.captured(1).toDouble();
}

// Gives 32 lowercase hex digits, or an empty array when the file cannot be opened; an empty file
// still has a digest.
QByteArray md5(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Md5);
    hash.addData(&file);
    return hash.result().toHex();
}

} // namespace SoakMedia
