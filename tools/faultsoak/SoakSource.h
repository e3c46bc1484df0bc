#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include "SoakMedia.h"

// One state of a source's content as the soak wrote it: a copy kept aside to compare results with.
struct SoakVersion
{
    QString reference; // a copy of the bytes outside the watched folder
    QByteArray md5;
    SoakMedia::Facts facts;
};

// A file the soak put into the watched folder, as a user would.
struct SoakSource
{
    QString path;         // where it was put
    QString replacedPath; // where a result that takes its place lands (the name with the result's suffix)
    bool picture = false; // the photo road, else the video road
    bool genuine = true;  // false: what its name says it is not (a picture named as a video, noise): it must stay
    QList<SoakVersion> versions; // the last is what it holds now

    const SoakVersion &current() const { return versions.constLast(); }
};
