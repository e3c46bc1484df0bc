#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace platform {

// A path in the encoding the C library's file functions and libcurl expect (UTF-8 here).
inline QByteArray localPath(const QString &path)
{
    return QFile::encodeName(path);
}

inline QString fromLocalPath(const QByteArray &path)
{
    return QFile::decodeName(path);
}

} // namespace platform
