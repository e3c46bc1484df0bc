#pragma once

#include <QString>

namespace platform {

// The folder of the running program (absolute, no trailing slash). Tests point it at a temporary
// folder so logs and work folders never land beside the test binary.
QString applicationDir();
void setApplicationDirOverride(const QString &dir);

// The user's Documents folder.
QString documentsDir();

// Where the file and folder pickers start: the user's desktop folder where it exists, else the home
// folder (a picker set on a missing folder offers only its name, which cannot be chosen).
QString desktopDir();

// One of ffmpeg's programs ("ffmpeg", "ffprobe"): <program folder>/ffmpeg/<name> when present,
// else the one on PATH; the bare name when there is none, so that starting it fails.
QString mediaToolPath(const QString &name);

} // namespace platform
