#pragma once

#include <QWidget>

#include "MzDeviceInfo.h"

class QCheckBox;
class QLabel;
class QProgressBar;

// One device in the firmware upgrade window: its address and family, its firmware version, whether
// it is offered an upgrade (and chosen for it), and where its upgrade stands.
class MzFirmwareDeviceRow : public QWidget
{
    Q_OBJECT
public:
    explicit MzFirmwareDeviceRow(const MzDeviceInfo &device, QWidget *parent = nullptr);

    MzDeviceInfo device() const { return m_device; }
    void setDevice(const MzDeviceInfo &device);

    // A device with an offer can be chosen and starts chosen; the others cannot.
    void setOffer(bool offered);
    bool isOffered() const { return m_offered; }
    bool isChosen() const;
    void setChoosable(bool choosable);

    void setVersionText(const QString &versionText);
    // percent < 0 hides the bar.
    void setState(const QString &text, bool failure = false, int percent = -1);
    QString stateText() const;

signals:
    void chosenChanged();

private:
    MzDeviceInfo m_device;
    bool m_offered = false;
    QCheckBox *m_choose = nullptr;
    QLabel *m_family = nullptr;
    QLabel *m_version = nullptr;
    QLabel *m_state = nullptr;
    QProgressBar *m_progress = nullptr;
};
