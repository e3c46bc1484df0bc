#include "MzGlobal.h"

#include <QSettings>

#include "MzConfigFile.h"

MzGlobal *MzGlobal::instance()
{
    // The first calls may race between the GUI thread and a pool worker; a function-local
    // static is initialised exactly once. Never deleted.
    static MzGlobal *const global = new MzGlobal();
    return global;
}

MzGlobal::MzGlobal() : QObject(nullptr), language(readLanguage()) {}

int MzGlobal::readLanguage()
{
    MzConfigFile::checkReadable(MzConfigFile::path());
    QSettings settings(MzConfigFile::path(), QSettings::IniFormat);
    const QVariant stored = settings.value(QStringLiteral("appSet/Language"), -1);
    if (stored.toInt() == 1)
        return 1;
    // Only a value that is not 0 already is written back, and only once the file is kept.
    if (stored.toString() != QLatin1String("0") && MzConfigFile::keepBeforeRepair(MzConfigFile::path()))
        settings.setValue(QStringLiteral("appSet/Language"), 0);
    return 0;
}
