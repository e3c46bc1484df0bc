/*
 * Converts between JSON text, QJsonObject and Qt lists for classes that supply ToJsonObject() and
 * FromJsonObject(). Saving runs from ToJsonObject() through ObjectToString() to ObjectToBytes();
 * loading runs from StringToObject() into FromJsonObject(), which is skipped when there is nothing
 * to load. The static helpers keep no state and put an empty value where the input does not fit,
 * so a caller cannot tell a missing value from an empty one.
 */
#include "JsonFun.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

#include <cmath>
#include <limits>

#include "MzDeviceReply.h"

namespace dq {

namespace {

// Truncated toward zero; a value outside int's range has no int, so it gives 0.
int truncToInt(double value)
{
    const double whole = std::trunc(value);
    // The test is negated so that NaN, which fails both comparisons, also gives 0. A value such as
    // 2147483647.9 has already been cut to 2147483647 and still fits.
    if (!(whole >= double(std::numeric_limits<int>::min()) && whole <= double(std::numeric_limits<int>::max())))
        return 0;
    return int(whole);
}

} // namespace

JsonFun::~JsonFun() = default;

QString JsonFun::ToJsonString(bool indented)
{
    return ObjectToString(ToJsonObject(), indented);
}

// The object keeps its present fields when the text is empty, malformed or "{}", because
// FromJsonObject() is not called then.
void JsonFun::FromJsonString(const QString &text)
{
    if (text.isEmpty())
        return;
    QJsonParseError error;
    const QJsonObject root = StringToObject(text, true, &error);
    if (root.isEmpty()) {
        qDebug() << "Load json root object is empty." << error.errorString();
        return;
    }
    FromJsonObject(root);
}

// The typed reads are those of the device replies.
QString JsonFun::GetString(const QJsonObject &object, const QString &key)
{
    return MzDeviceReply::readText(object, key);
}

double JsonFun::GetDouble(const QJsonObject &object, const QString &key)
{
    return MzDeviceReply::readReal(object, key);
}

int JsonFun::GetInt(const QJsonObject &object, const QString &key)
{
    return truncToInt(GetDouble(object, key));
}

bool JsonFun::GetBool(const QJsonObject &object, const QString &key)
{
    return MzDeviceReply::readFlag(object, key);
}

QJsonObject JsonFun::GetObject(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    return value.isObject() ? value.toObject() : QJsonObject();
}

QJsonArray JsonFun::GetArray(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    return value.isArray() ? value.toArray() : QJsonArray();
}

QList<QJsonObject> JsonFun::ArrayToObjects(const QJsonArray &array)
{
    QList<QJsonObject> out;
    // Skipped elements leave no gap, so an index in the result need not match the index in the
    // array.
    for (const QJsonValue &value : array)
        if (value.isObject() && !value.toObject().isEmpty())
            out.append(value.toObject());
    return out;
}

QList<QJsonObject> JsonFun::ArrayToObjects(const QJsonObject &object, const QString &key)
{
    return ArrayToObjects(GetArray(object, key));
}

QByteArray JsonFun::ObjectToBytes(const QJsonObject &object, bool indented)
{
    if (object.isEmpty())
        return QByteArray();
    return QJsonDocument(object).toJson(indented ? QJsonDocument::Indented : QJsonDocument::Compact);
}

QString JsonFun::ObjectToString(const QJsonObject &object, bool indented)
{
    return QString::fromUtf8(ObjectToBytes(object, indented));
}

QJsonObject JsonFun::StringToObject(const QString &text, bool utf8, QJsonParseError *error)
{
    QJsonParseError local;
    // The parser's verdict is needed below even when the caller passes no error object.
    QJsonParseError *target = error ? error : &local;
    const QJsonDocument doc = QJsonDocument::fromJson(utf8 ? text.toUtf8() : text.toLocal8Bit(), target);
    if (target->error != QJsonParseError::NoError || doc.isNull() || !doc.isObject())
        return QJsonObject();
    return doc.object();
}

QJsonArray JsonFun::IntListToArray(const QList<int> &list)
{
    QJsonArray out;
    for (int value : list)
        out.append(value);
    return out;
}

// Gives one number per element, so positions match the array: [1.9, "7", 3] becomes 1, 0, 3.
QList<int> JsonFun::ArrayToIntList(const QJsonArray &array)
{
    QList<int> out;
    for (const QJsonValue &value : array)
        out.append(value.isDouble() ? truncToInt(value.toDouble()) : 0);
    return out;
}

QJsonArray JsonFun::StringListToArray(const QStringList &list)
{
    QJsonArray out;
    for (const QString &value : list)
        out.append(value);
    return out;
}

// As with the integers, an element of another type becomes an empty string instead of being
// dropped.
QStringList JsonFun::ArrayToStringList(const QJsonArray &array)
{
    QStringList out;
    for (const QJsonValue &value : array)
        out.append(value.isString() ? value.toString() : QString());
    return out;
}

} // namespace dq
