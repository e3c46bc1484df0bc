#pragma once

#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <clocale>

#include "AppPaths.h"
#include "MzFontLoader.h"
#include "MzMetaTypes.h"

// What a page picture tool sets up as the program does (C numbers, the records' meta types, the
// bundled font), in a scratch folder that is its working directory and stands in for the program's
// folder, so that nothing of the user's is read or written. Made after the application object.
class PageShotScratch
{
public:
    PageShotScratch()
    {
        setlocale(LC_NUMERIC, "C");
        registerFoundationMetaTypes();
        MzFontLoader::loadApplicationFont();
        QDir::setCurrent(m_dir.path());
        platform::setApplicationDirOverride(m_dir.path());
    }

    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};
