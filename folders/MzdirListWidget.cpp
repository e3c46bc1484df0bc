/*
 * Shows a placeholder first; the single-shot timer has the page as its context, so the stored
 * records are read from the event loop and the load is dropped if the page is destroyed before.
 */
#include "MzdirListWidget.h"

#include <QTimer>

#include "MzEmptyState.h"
#include "MzFileOrganizationManager.h"
#include "MzSqlOperate.h"

MzdirListWidget::MzdirListWidget(QWidget *parent) : QWidget(parent)
{
    MzEmptyState::fill(this, QStringLiteral(":/Video page/Resources/Video page/拖拽添加文件夹.png"),
                       QStringLiteral("文件整理"));

    MzFileOrganizationManager::instance();
    QTimer::singleShot(1000, this, &MzdirListWidget::loadDirInfos);
}

void MzdirListWidget::loadDirInfos()
{
    QList<MzAutoOrgizationInfo> stored;
    MzSqlOperate::instance()->getAutoOrgizationItems(stored, -2);
    dirInfoList = stored;
    MzFileOrganizationManager::instance()->addFileOrganizationList(stored);
}
