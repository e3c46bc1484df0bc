/*
 * Moves the whole process into a temporary folder and back out again.
 */
#include "TempWorkDir.h"

#include <QDir>

#include "AppPaths.h"

TempWorkDir::TempWorkDir() : m_previousCwd(QDir::currentPath()), m_previousHome(qgetenv("HOME"))
{
    m_dir.setAutoRemove(true);
    QDir::setCurrent(m_dir.path());
    qputenv("HOME", QFile::encodeName(m_dir.path()));
    platform::setApplicationDirOverride(m_dir.path());
}

TempWorkDir::~TempWorkDir()
{
    platform::setApplicationDirOverride(QString());
    // Leaves the folder before m_dir, destroyed after this body, deletes it.
    QDir::setCurrent(m_previousCwd);
    qputenv("HOME", m_previousHome);
}
