#pragma once

#include <QWidget>

#include "MzPhotoInfo.h"

namespace dq {
class MzPhotoListModel;
}

// The photo page. For now it takes the photo model and listens to it; the cards, the settings and
// the viewers come later.
class MzPhotoFuncPage : public QWidget
{
    Q_OBJECT
public:
    explicit MzPhotoFuncPage(QWidget *parent = nullptr);

    // Kept once; later calls are ignored.
    void setPhotoListModel(dq::MzPhotoListModel *model);

signals:
    void sig_textMsg(QString msg);
    void sig_toastMsg(QString msg, int dur);

private slots:
    void OnCompressStatusChanged(dq::MzPhotoInfo info);
    void OnCompressDataChanged();
    void OnGenerateThumbFinished(dq::MzPhotoInfo info);

private:
    dq::MzPhotoListModel *photoListModel = nullptr;
};
