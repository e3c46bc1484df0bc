#pragma once

#include <QString>
#include <QStringList>

// Runs statements on a connection of its own to a store file, behind the program's back (to break
// the store with a trigger and mend it again); false when one of them fails.
bool changeStore(const QString &database, const QStringList &statements);
