#pragma once

#include <QMap>
#include <QString>

#include <memory>

class QProcess;

// This test program run again in a process of its own for one test (a disabled one, started only
// this way), with settings passed in its environment: for tests that end a run of the real road
// at some point and look at what the next start makes of it.
namespace ChildTest {

// Started, its error output on the test's own; null when it did not start.
std::unique_ptr<QProcess> start(const QString &testName, const QMap<QString, QString> &environment);

} // namespace ChildTest
