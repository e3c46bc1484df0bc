#include "MzDeviceReply.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

#include <cmath>
#include <limits>

bool MzDeviceReply::parse(const QByteArray &body, QJsonObject &object)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || document.isNull())
        return false;
    object = document.isObject() ? document.object() : QJsonObject();
    return true;
}

int MzDeviceReply::readInt(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    if (std::trunc(number) != number || number < std::numeric_limits<int>::min() ||
        number > std::numeric_limits<int>::max())
        return 0;
    return static_cast<int>(number);
}

QString MzDeviceReply::readText(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : QString();
}

double MzDeviceReply::readReal(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    return value.isDouble() ? value.toDouble() : 0.0;
}

bool MzDeviceReply::readFlag(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    return value.isBool() && value.toBool();
}

double MzDeviceReply::readNumber(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (value.isString()) {
        bool ok = false;
        const double number = value.toString().trimmed().toDouble(&ok);
        return ok ? number : 0.0;
    }
    return readReal(object, key);
}

qint64 MzDeviceReply::readSize(const QJsonObject &object, const QString &key)
{
    const double number = readReal(object, key);
    if (!std::isfinite(number) || std::fabs(number) >= 9.2e18)
        return 0;
    return static_cast<qint64>(number);
}

bool MzDeviceReply::isTextCode200(const QJsonObject &object)
{
    bool ok = false;
    const int code = readText(object, QStringLiteral("code")).toInt(&ok, 10);
    return ok && code == 200;
}
