#include <QApplication>

#include <clocale>

#include "CrashDump.h"
#include "MzFontLoader.h"
#include "MzMainWindow.h"
#include "MzMetaTypes.h"
#include "MzNetworkManager.h"
#include "MzTranslationLoader.h"
#include "SingleInstance.h"

namespace {

bool isAlreadyRunning(platform::SingleInstance &instance)
{
    return !instance.acquire();
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);

    platform::SingleInstance instance(QStringLiteral("korvane"));
    if (isAlreadyRunning(instance)) {
        instance.activateRunning();
        return -1;
    }

    platform::CrashDump::install(QCoreApplication::applicationDirPath());
    MzFontLoader::loadApplicationFont();
    MzTranslationLoader::installQtTranslations();
    // libmpv refuses to start under any other numeric locale.
    setlocale(LC_NUMERIC, "C");
    MzNetworkManager::globalInit();
    registerFoundationMetaTypes();

    MzMainWindow window;
    QObject::connect(&instance, &platform::SingleInstance::activationRequested, &window, &MzMainWindow::bringToFront);
    window.show();
    return app.exec();
}
