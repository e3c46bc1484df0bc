#include "MzFontLoader.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QStringList>

QString MzFontLoader::bundledFontPath()
{
    return QStringLiteral(":/korvane/Resources/fonts/wqy-microhei.ttc");
}

QString MzFontLoader::loadApplicationFont()
{
    // The bundle is a static library: these calls keep its data linked in.
    Q_INIT_RESOURCE(korvane);
    Q_INIT_RESOURCE(korvane_fonts);

    QString family = QStringLiteral("宋体");
    const int id = QFontDatabase::addApplicationFont(bundledFontPath());
    const QStringList families = id != -1 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
    if (!families.isEmpty()) {
        family = families.first();
        // The style sheets keep the original family names; these resolve to the bundled font.
        QFont::insertSubstitution(QStringLiteral("MiSans Normal"), family);
        QFont::insertSubstitution(QStringLiteral("MiSans-Regular"), family);
    }

    QFont font = QApplication::font();
    font.setFamily(family);
    QApplication::setFont(font);
    return family;
}
