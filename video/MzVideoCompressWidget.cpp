#include "MzVideoCompressWidget.h"

#include <QStringList>

#include "MzEmptyState.h"
#include "MzSqlOperate.h"
#include "MzVideoCompressManger.h"

MzVideoCompressWidget::MzVideoCompressWidget(QWidget *parent) : QWidget(parent)
{
    MzVideoCompressManger::instance();

    MzEmptyState::fill(this, QStringLiteral(":/Video page/Resources/Video page/拖拽添加视频.png"),
                       QStringLiteral("视频压缩"));
}

void MzVideoCompressWidget::deleteWaitingFileInfos()
{
    QStringList fileIds;
    for (const MzVideoFileInfo &info : waitingFiles)
        fileIds.append(info.fileId);
    if (!fileIds.isEmpty())
        MzSqlOperate::instance()->batchDeleteVideoFileInfoItems(fileIds);
    waitingFiles.clear();
}
