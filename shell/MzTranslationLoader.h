#pragma once

#include <QString>
#include <QStringList>

class QTranslator;

// Qt's own texts (the file picker, standard buttons, edit menus) in the program's language, as the
// platform's own dialogs would show them: Qt's Chinese translations, from the system's Qt or from
// a "translations" folder beside the program.
class MzTranslationLoader
{
public:
    // Installs Qt's Chinese translations on the application, which owns the translator; null when
    // they are in none of the folders.
    static QTranslator *installQtTranslations();

    static QStringList searchFolders();
};
