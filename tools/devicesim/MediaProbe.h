#pragma once

#include <QString>
#include <QStringList>

// What the device learns of an uploaded file before it takes it.
struct MediaInfo
{
    bool ok = false;
    int width = 0;
    int height = 0;
    double durationSeconds = 0;
    bool hasAudio = false;
    QString videoCodec;
};

class MediaProbe
{
public:
    static MediaInfo probe(const QString &ffprobe, const QString &path);

    // Runs a program to its end (at most timeoutMs); true when it exited normally with code 0.
    static bool run(const QString &program, const QStringList &arguments, int timeoutMs, QByteArray *output,
                    QByteArray *errors = nullptr);
};
