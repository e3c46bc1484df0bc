#pragma once

#include "MzDialog.h"

class MzPhotoDisplayView;

// A source photo ("原始图片", left) beside its compressed result ("Tovra图片", right) in a modal
// window; either side can fill the screen alone.
class MzPhotoCompareDisplayWindow : public MzDialog
{
    Q_OBJECT
public:
    explicit MzPhotoCompareDisplayWindow(QWidget *parent = nullptr);

    void SetPhotos(const QString &origPath, const QString &origInfo, const QString &outPath, const QString &outInfo);
    MzPhotoDisplayView *leftView() const { return m_leftView; }
    MzPhotoDisplayView *rightView() const { return m_rightView; }

private:
    void connectFullScreen(MzPhotoDisplayView *view, MzPhotoDisplayView *other);

    MzPhotoDisplayView *m_leftView = nullptr;
    MzPhotoDisplayView *m_rightView = nullptr;
};
