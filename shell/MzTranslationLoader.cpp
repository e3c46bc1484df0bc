/*
 * Looks for Qt's Chinese translation catalogue in an ordered list of folders and installs the
 * first one that loads on the running application.
 */
#include "MzTranslationLoader.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include "AppPaths.h"
#include "MzLogger.h"

QStringList MzTranslationLoader::searchFolders()
{
    // The order decides: a catalogue beside the program is taken ahead of the one in Qt's own
    // folder.
    return {platform::applicationDir() + QStringLiteral("/translations"),
            QLibraryInfo::location(QLibraryInfo::TranslationsPath)};
}

QTranslator *MzTranslationLoader::installQtTranslations()
{
    auto *translator = new QTranslator(QCoreApplication::instance());
    for (const QString &folder : searchFolders()) {
        if (translator->load(QStringLiteral("qtbase_zh_CN"), folder)) {
            QCoreApplication::installTranslator(translator);
            return translator;
        }
    }
    delete translator;
    logPrint(LOG_WARN, "[MzTranslationLoader] qtbase_zh_CN.qm not found in %s",
             searchFolders().join(QStringLiteral(", ")).toStdString().c_str());
    return nullptr;
}
