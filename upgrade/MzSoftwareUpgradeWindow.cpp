#include "MzSoftwareUpgradeWindow.h"

#include <QLabel>
#include <QVBoxLayout>

#include "MzUpgradeWindowFrame.h"
#include "MzVersion.h"

MzSoftwareUpgradeWindow::MzSoftwareUpgradeWindow(QWidget *parent) : QDialog(parent)
{
    QVBoxLayout *body = MzUpgradeWindowFrame::build(this, QStringLiteral("软件升级"));
    MzUpgradeWindowFrame::addLine(body, "label_product", QStringLiteral("Korvane(专业版)"), 16);
    MzUpgradeWindowFrame::addLine(
        body, "label_version", QStringLiteral("%1%2").arg(QStringLiteral("当前版本 "), MzVersion::versionText()), 14);
}
