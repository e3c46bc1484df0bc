#pragma once

#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include "MzAutoOrgizationInfo.h"
#include "MzPhotoFileInfo.h"
#include "MzVideoCompressRecordInfo.h"
#include "MzVideoFileInfo.h"

// One column of a store table as its CREATE statement declares it, with the value its record field
// takes when the column is missing (null: the type's zero, "" or 0).
struct MzSqlColumn
{
    const char *name;
    const char *type;
    const char *recordDefault = nullptr;
};

// The store's tables and the conversions between their rows and the records: values are bound
// with their own types (texts never as NULL), and read back by the store's rules (through text;
// NULL, missing or unparsable gives 0, empty or false).
class MzSqlRecordCodec
{
public:
    static const QVector<MzSqlColumn> &videoFileColumns();
    static const QVector<MzSqlColumn> &videoRecordColumns();
    static const QVector<MzSqlColumn> &autoOrgizationColumns();
    static const QVector<MzSqlColumn> &photoColumns();

    // "name type, name type, ..." in table order.
    static QString columnDefinitions(const QVector<MzSqlColumn> &columns);
    // "a,b,c" of the given column positions (all when empty), and as many "?" placeholders.
    static QString columnNames(const QVector<MzSqlColumn> &columns, const QVector<int> &positions = {});
    static QString placeholders(int count, const QString &separator = QStringLiteral(", "));
    static bool hasColumn(const QVector<MzSqlColumn> &columns, const QString &name);
    // The type without its key clause ("TEXT PRIMARY KEY" is "TEXT"), and the default a column added
    // to an older table gets, so that its rows read as they did without it.
    static QString columnType(const MzSqlColumn &column);
    static QString columnDefault(const MzSqlColumn &column);

    // Bind-value conventions.
    static QVariant text(const QString &value) { return value.isNull() ? QVariant(QString(QLatin1String(""))) : value; }
    static QVariant flag(bool value) { return QVariant(value); }

    // Read conventions.
    static QString readText(const QVariant &v) { return v.toString(); }
    static int readInt(const QVariant &v) { return v.toString().toInt(); }
    static qint64 readInt64(const QVariant &v) { return v.toString().toLongLong(); }
    static float readFloat(const QVariant &v) { return v.toString().toFloat(); }
    static bool readFlag(const QVariant &v) { return readInt(v) != 0; }

    // Positions of the table's columns in the query's result, -1 for a column it lacks.
    static QVector<int> resolve(const QSqlQuery &query, const QVector<MzSqlColumn> &columns);
    static QVariant value(const QSqlQuery &query, int index) { return index < 0 ? QVariant() : query.value(index); }

    static void bindVideoFile(QSqlQuery &query, const MzVideoFileInfo &info);
    static void readVideoFile(const QSqlQuery &query, const QVector<int> &index, MzVideoFileInfo &info);

    // Every insert writes status 0, whatever the record holds.
    static void bindVideoRecord(QSqlQuery &query, const MzVideoCompressRecordInfo &info);
    static MzVideoCompressRecordInfo readVideoRecord(const QSqlQuery &query, const QVector<int> &index);

    static void bindAutoOrgization(QSqlQuery &query, const MzAutoOrgizationInfo &info);
    static MzAutoOrgizationInfo readAutoOrgization(const QSqlQuery &query, const QVector<int> &index);

    // Photo values by column position, 0 to 30; rows are read by name, as the other tables' are.
    static QVariant photoValue(const MzPhotoFileInfo &info, int column);
    static MzPhotoFileInfo readPhoto(const QSqlQuery &query, const QVector<int> &index);

    // Escapes '\', '%' and '_' for a LIKE ... ESCAPE '\' pattern.
    static QString escapeLike(const QString &text);
};
