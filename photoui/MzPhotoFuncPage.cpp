#include "MzPhotoFuncPage.h"

#include "MzEmptyState.h"
#include "MzPhotoListModel.h"

MzPhotoFuncPage::MzPhotoFuncPage(QWidget *parent) : QWidget(parent)
{
    MzEmptyState::fill(this, QStringLiteral(":/Video page/Resources/Video page/拖拽添加图片.png"),
                       QStringLiteral("图片压缩"));
}

void MzPhotoFuncPage::setPhotoListModel(dq::MzPhotoListModel *model)
{
    if (photoListModel || !model)
        return;
    photoListModel = model;
    connect(model, &dq::MzPhotoListModel::CompressStatusChanged, this, &MzPhotoFuncPage::OnCompressStatusChanged,
            Qt::QueuedConnection);
    connect(model, &dq::MzPhotoListModel::CompressDataChanged, this, &MzPhotoFuncPage::OnCompressDataChanged,
            Qt::QueuedConnection);
    connect(model, &dq::MzPhotoListModel::GenerateThumbFinished, this, &MzPhotoFuncPage::OnGenerateThumbFinished,
            Qt::QueuedConnection);
}

void MzPhotoFuncPage::OnCompressStatusChanged(dq::MzPhotoInfo) {}

void MzPhotoFuncPage::OnCompressDataChanged() {}

void MzPhotoFuncPage::OnGenerateThumbFinished(dq::MzPhotoInfo) {}
