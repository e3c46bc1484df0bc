#include "MzGlobal.h"

#include <QSettings>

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
    QSettings settings(QStringLiteral("./config.ini"), QSettings::IniFormat);
    const int value = settings.value(QStringLiteral("appSet/Language"), -1).toInt();
    if (value == 1)
        return 1;
    settings.setValue(QStringLiteral("appSet/Language"), 0);
    return 0;
}
