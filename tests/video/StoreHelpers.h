#pragma once

#include <QString>
#include <QStringList>

// The identifiers of the stored manual records, sorted.
QStringList storedRecordIds();
// Every later insert into the record table of the database fails, as on a full disk.
bool refuseRecordInserts(const QString &databasePath);
