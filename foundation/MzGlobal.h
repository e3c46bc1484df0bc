#pragma once

#include <QObject>

// The language setting of failure texts: 0 shows them in Chinese, 1 as received.
// Read once from config.ini on first use.
class MzGlobal : public QObject
{
    Q_OBJECT
public:
    static MzGlobal *instance();

    int language = 0;

    // Reads appSet/Language from ./config.ini; anything but 1 is written back as 0.
    static int readLanguage();

private:
    MzGlobal();
};
