#pragma once

#include <QString>

// config.ini as the operator left it. The start-up repairs write through QSettings, which writes the
// whole file again from what it could read of it: a file it could not read (another encoding, bytes
// before good lines) would lose every line the operator wrote. So the first look at the file in a run
// names it in the log when it held text but gave none of the program's settings, or QSettings could
// not read it, and the first repair of a run keeps it beside itself as it was.
class MzConfigFile
{
public:
    MzConfigFile() = delete;

    static QString path() { return QStringLiteral("./config.ini"); }
    static QString backupPath(const QString &file) { return file + QStringLiteral(".bak"); }

    // Once a run for each file: one log line when it cannot be read as the program's settings.
    static void checkReadable(const QString &file);
    // Before a repair writes: the first call of a run for the file keeps it as "<file>.bak",
    // replacing an older copy. False when it is there and could not be kept; the repair must not
    // write then.
    static bool keepBeforeRepair(const QString &file);
};
