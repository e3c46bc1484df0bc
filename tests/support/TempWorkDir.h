#pragma once

#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// A fresh folder per test that stands in for the program folder, the working directory (config.ini,
// mydatabase.db) and HOME. Restores the previous working directory afterwards.
class TempWorkDir
{
public:
    TempWorkDir();
    ~TempWorkDir();

    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    QString m_previousCwd;
    QByteArray m_previousHome;
};

// Fixture base giving each test its own TempWorkDir.
class TempDirTest : public ::testing::Test
{
protected:
    TempWorkDir work;
};
