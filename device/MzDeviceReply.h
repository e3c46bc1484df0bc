#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// Reading the JSON replies of the devices. A value of the wrong type reads as 0, the empty
// text or false.
class MzDeviceReply
{
public:
    MzDeviceReply() = delete;

    // A device's JSON reply is a few hundred bytes: anything longer is refused unread.
    static constexpr int MaxJsonBytes = 1024 * 1024;
    // What of a device's text goes into one log line.
    static constexpr int MaxLoggedBytes = 1024;

    // False when the body is longer than MaxJsonBytes or not a JSON object.
    static bool parse(const QByteArray &body, QJsonObject &object);

    // True with the value when the key holds a JSON number with a whole value in the int range.
    static bool readWhole(const QJsonObject &object, const QString &key, int &value);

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

    // A device's text as one log line may carry it: its first MaxLoggedBytes, control characters
    // escaped, so that what a device sends can neither forge nor flood log lines.
    static QByteArray logText(const QByteArray &text);
    static QByteArray logText(const QString &text) { return logText(text.toUtf8()); }
};
