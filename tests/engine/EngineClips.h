#pragma once

#include <QString>
#include <QStringList>

// Small generated clips for the engine tests: a test pattern with a tone, a key frame every
// second so stream-copy cuts fall on whole seconds.
namespace EngineClips {

// Writes the clip and returns whether ffmpeg made it. `extra` goes before the output path.
bool make(const QString &path, double seconds, const QString &size = QStringLiteral("64x48"),
          const QStringList &extra = {});
// Duration by ffprobe, -1 when unreadable.
double duration(const QString &path);
// MD5 of the first decoded video frame, to tell clips apart after a join.
QByteArray firstFrameMd5(const QString &path);

} // namespace EngineClips
