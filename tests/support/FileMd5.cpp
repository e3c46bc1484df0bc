/*
 * Reads the whole file into memory and returns 32 lowercase hex digits.
 */
#include "FileMd5.h"

#include <QCryptographicHash>
#include <QFile>

QByteArray md5(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5).toHex();
}
