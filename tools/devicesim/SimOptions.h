/*
 * Holds the settings of one run, with defaults that stay in force for options the command line
 * leaves out.
 */
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// The command line of korvane-devicesim.
struct SimOptions
{
    struct Device
    {
        bool rk3588 = false;
        QString address;
        QList<QPair<QString, QString>> switches;
    };

    QList<Device> devices;
    QString workDir;
    int encoderThreads = 2;
    // Without --control this stays empty until parse() fills in the first device's address.
    QString controlAddress;
    int controlPort = 10050;
    QString ffmpeg = QStringLiteral("ffmpeg");
    QString ffprobe = QStringLiteral("ffprobe");
    bool verbose = false;
    bool exitWithParent = false;

    static bool parse(const QStringList &arguments, SimOptions *out, QString *error);
    static QString usage();
};
