#pragma once

#include <QDialog>

// "软件升级": shows the program's version.
class MzSoftwareUpgradeWindow : public QDialog
{
    Q_OBJECT
public:
    explicit MzSoftwareUpgradeWindow(QWidget *parent = nullptr);
};
