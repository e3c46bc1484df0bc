#pragma once

#include <QObject>

// The watched-folder manager. For now it holds what a device reboot needs: the clean-up of the
// automatic work that the reboot cut off.
class MzFileOrganizationManager : public QObject
{
    Q_OBJECT
public:
    static MzFileOrganizationManager *instance();

    // Deletes the unfinished automatic video records started in the last five minutes (except those
    // a device refused as "not supported"), so that the next scan hands their files over again.
    void cleanRecordsWhenDeviceReboot();

private:
    MzFileOrganizationManager();
};
