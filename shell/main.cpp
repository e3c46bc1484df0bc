/*
 * Starts the program: it lets one instance run, prepares fonts, texts, locale, network and
 * metatypes, then shows the main window and enters the event loop. A second start asks the running
 * instance to come forward and exits with -1 before any of that is set up.
 */
#include <QApplication>

#include <clocale>

#include "CrashDump.h"
#include "HeapPolicy.h"
#include "MzFontLoader.h"
#include "MzLogger.h"
#include "MzMainWindow.h"
#include "MzMetaTypes.h"
#include "MzNetworkManager.h"
#include "MzTranslationLoader.h"
#include "QuitSignals.h"
#include "SingleInstance.h"

namespace {

bool isAlreadyRunning(platform::SingleInstance &instance)
{
    return !instance.acquire();
}

} // namespace

int main(int argc, char *argv[])
{
    platform::mapLargeBlocksApart();
    QApplication app(argc, argv);

    platform::SingleInstance instance(QStringLiteral("korvane"));
    if (isAlreadyRunning(instance)) {
        instance.activateRunning();
        return -1;
    }

    platform::CrashDump::install(QCoreApplication::applicationDirPath());
    // A logout, kill or Ctrl+C ends the program through the same quit as its window's close.
    platform::QuitSignals quitSignals;
    QObject::connect(&quitSignals, &platform::QuitSignals::received, &app, [](int signalNumber) {
        logPrint(LOG_DEBUG, "[main] quit on signal %d", signalNumber);
        QCoreApplication::quit();
    });
    MzFontLoader::loadApplicationFont();
    // Needs the QApplication made above, which becomes the translator's parent.
    MzTranslationLoader::installQtTranslations();
    // libmpv refuses to start under any other numeric locale.
    setlocale(LC_NUMERIC, "C");
    MzNetworkManager::globalInit();
    registerFoundationMetaTypes();

    // Declared after app and instance, so it is destroyed before both when main returns.
    MzMainWindow window;
    QObject::connect(&instance, &platform::SingleInstance::activationRequested, &window, &MzMainWindow::bringToFront);
    window.show();
    return app.exec();
}
