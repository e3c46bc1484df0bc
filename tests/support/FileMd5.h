#pragma once

#include <QByteArray>
#include <QString>

// The MD5 of a file's bytes in hex, to show that a file stayed as it was; empty when it cannot be read.
QByteArray md5(const QString &path);
