#include "MzDeviceReply.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

#include <cmath>
#include <limits>

bool MzDeviceReply::parse(const QByteArray &body, QJsonObject &object)
{
    if (body.size() > MaxJsonBytes)
        return false;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    object = document.object();
    return true;
}

bool MzDeviceReply::readWhole(const QJsonObject &object, const QString &key, int &value)
{
    const QJsonValue json = object.value(key);
    if (!json.isDouble())
        return false;
    const double number = json.toDouble();
    if (std::trunc(number) != number || number < std::numeric_limits<int>::min() ||
        number > std::numeric_limits<int>::max())
        return false;
    value = static_cast<int>(number);
    return true;
}

int MzDeviceReply::readInt(const QJsonObject &object, const QString &key)
{
    int value = 0;
    return readWhole(object, key, value) ? value : 0;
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

QByteArray MzDeviceReply::logText(const QByteArray &text)
{
    int length = qMin(text.size(), MaxLoggedBytes);
    // Never half a UTF-8 character at the cut.
    if (length < text.size()) {
        while (length > 0 && (static_cast<unsigned char>(text.at(length)) & 0xC0) == 0x80)
            --length;
    }
    QByteArray out;
    out.reserve(length + 16);
    for (int i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(text.at(i));
        if (c == '\n')
            out.append("\\n");
        else if (c == '\r')
            out.append("\\r");
        else if (c == '\t')
            out.append("\\t");
        else if (c < 0x20 || c == 0x7F)
            out.append("\\x").append(QByteArray::number(c, 16).rightJustified(2, '0'));
        else
            out.append(static_cast<char>(c));
    }
    if (length < text.size())
        out.append("...");
    return out;
}
