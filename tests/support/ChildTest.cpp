/*
 * Launches the running test executable again with a gtest filter for one test, laying the caller's
 * variables over the inherited environment.
 */
#include "ChildTest.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

namespace ChildTest {

std::unique_ptr<QProcess> start(const QString &testName, const QMap<QString, QString> &environment)
{
    auto child = std::make_unique<QProcess>();
    QProcessEnvironment settings = QProcessEnvironment::systemEnvironment();
    // insert() replaces an inherited variable of the same name, so the caller's value wins.
    for (auto it = environment.begin(); it != environment.end(); ++it)
        settings.insert(it.key(), it.value());
    child->setProcessEnvironment(settings);
    child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child->start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_filter=") + testName, QStringLiteral("--gtest_also_run_disabled_tests")});
    if (!child->waitForStarted())
        return nullptr;
    return child;
}

} // namespace ChildTest
