#include "MzConfigFile.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QSettings>

#include "MzLogger.h"

namespace {

QMutex g_mutex;

// True the first time a file is named for that purpose in this run.
bool firstTime(QSet<QString> &seen, const QString &file)
{
    const QString absolute = QFileInfo(file).absoluteFilePath();
    QMutexLocker lock(&g_mutex);
    if (seen.contains(absolute))
        return false;
    seen.insert(absolute);
    return true;
}

bool holdsText(const QString &file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    for (const char byte : in.readAll()) {
        if (!QChar::isSpace(static_cast<uchar>(byte)))
            return true;
    }
    return false;
}

} // namespace

void MzConfigFile::checkReadable(const QString &file)
{
    static QSet<QString> checked;
    if (!QFileInfo::exists(file) || !firstTime(checked, file))
        return;
    const QByteArray name = QFileInfo(file).absoluteFilePath().toUtf8();
    const QSettings settings(file, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError) {
        logPrint(LOG_ERROR, "[MzConfigFile] checkReadable %s could not be read, QSettings status %d", name.constData(),
                 static_cast<int>(settings.status()));
        return;
    }
    for (const QString &key : settings.allKeys()) {
        for (const char *group : {"Log/", "config/", "appSet/"}) {
            if (key.startsWith(QLatin1String(group)))
                return;
        }
    }
    if (holdsText(file))
        logPrint(LOG_ERROR, "[MzConfigFile] checkReadable %s holds text but none of the program's settings",
                 name.constData());
}

bool MzConfigFile::keepBeforeRepair(const QString &file)
{
    static QSet<QString> kept;
    if (!QFileInfo::exists(file) || !firstTime(kept, file))
        return true;
    const QString backup = backupPath(file);
    const QByteArray name = QFileInfo(file).absoluteFilePath().toUtf8();
    if ((QFileInfo::exists(backup) && !QFile::remove(backup)) || !QFile::copy(file, backup)) {
        logPrint(LOG_ERROR, "[MzConfigFile] keepBeforeRepair %s could not be kept, not repaired", name.constData());
        // The next repair tries again.
        QMutexLocker lock(&g_mutex);
        kept.remove(QFileInfo(file).absoluteFilePath());
        return false;
    }
    logPrint(LOG_DEBUG, "[MzConfigFile] keepBeforeRepair %s kept as %s", name.constData(),
             QFileInfo(backup).absoluteFilePath().toUtf8().constData());
    return true;
}
