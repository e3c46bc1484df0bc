#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

class QJsonParseError;

namespace dq {

// Objects that read and write themselves as JSON, and typed reads out of a QJsonObject that never
// fail: a missing key or a value of another JSON type gives the empty value of the wanted type.
class JsonFun
{
public:
    virtual ~JsonFun();

    virtual QString ToJsonString(bool indented);
    virtual void FromJsonObject(const QJsonObject &json) = 0;
    virtual void FromJsonString(const QString &text);
    virtual QJsonObject ToJsonObject() = 0;

    static QString GetString(const QJsonObject &object, const QString &key);
    static double GetDouble(const QJsonObject &object, const QString &key);
    // Truncated toward zero; a JSON string holding a number gives 0.
    static int GetInt(const QJsonObject &object, const QString &key);
    static bool GetBool(const QJsonObject &object, const QString &key);
    static QJsonObject GetObject(const QJsonObject &object, const QString &key);
    static QJsonArray GetArray(const QJsonObject &object, const QString &key);

    // The elements that are non-empty objects, in order.
    static QList<QJsonObject> ArrayToObjects(const QJsonArray &array);
    static QList<QJsonObject> ArrayToObjects(const QJsonObject &object, const QString &key);

    // An empty object gives empty bytes, not "{}".
    static QByteArray ObjectToBytes(const QJsonObject &object, bool indented);
    static QString ObjectToString(const QJsonObject &object, bool indented);
    // Anything but a JSON object (a parse error, an array, an empty text) gives an empty object.
    static QJsonObject StringToObject(const QString &text, bool utf8, QJsonParseError *error = nullptr);

    static QJsonArray IntListToArray(const QList<int> &list);
    static QList<int> ArrayToIntList(const QJsonArray &array);
    static QJsonArray StringListToArray(const QStringList &list);
    static QStringList ArrayToStringList(const QJsonArray &array);
};

} // namespace dq
