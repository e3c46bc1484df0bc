#pragma once

#include <QList>
#include <QWidget>

#include "MzAutoOrgizationInfo.h"

// The watched-folder page. For now it loads the stored folders a second after it is built and
// hands them to the folder manager; the rows and the settings dialog come later.
class MzdirListWidget : public QWidget
{
    Q_OBJECT
public:
    explicit MzdirListWidget(QWidget *parent = nullptr);

private:
    void loadDirInfos();

    QList<MzAutoOrgizationInfo> dirInfoList;
};
