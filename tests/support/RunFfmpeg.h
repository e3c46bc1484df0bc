#pragma once

#include <QStringList>

// Runs ffmpeg from PATH quietly, overwriting its outputs; true when it exited with code 0 within
// timeoutMs.
bool runFfmpeg(const QStringList &args, int timeoutMs = 60000);
