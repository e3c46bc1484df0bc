#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// Reading the JSON replies of the devices. A value of the wrong type reads as 0, the empty
// text or false; a top-level array counts as an object without members.
class MzDeviceReply
{
public:
    MzDeviceReply() = delete;

    // False when the body is not a JSON document (object or array).
    static bool parse(const QByteArray &body, QJsonObject &object);

    // A JSON number with a whole value in the int range, else 0.
    static int readInt(const QJsonObject &object, const QString &key);
    // A JSON string, else the empty text.
    static QString readText(const QJsonObject &object, const QString &key);
    // A JSON number, else 0.
    static double readReal(const QJsonObject &object, const QString &key);
    // A JSON boolean, else false.
    static bool readFlag(const QJsonObject &object, const QString &key);
    // A JSON number or a string holding a number, else 0.
    static double readNumber(const QJsonObject &object, const QString &key);
    // A JSON number truncated toward zero, else 0.
    static qint64 readSize(const QJsonObject &object, const QString &key);
    // A JSON string holding the decimal number 200 (the 3531 family's success code).
    static bool isTextCode200(const QJsonObject &object);
};
