#pragma once

#include "MzDialog.h"

class MzPhotoDisplayView;

// The source photo alone in a modal window, "原始图片".
class MzPhotoSingleDisplayWindow : public MzDialog
{
    Q_OBJECT
public:
    explicit MzPhotoSingleDisplayWindow(QWidget *parent = nullptr);

    void SetPhotoInfo(const QString &path, const QString &info, bool maximized);
    MzPhotoDisplayView *view() const { return m_view; }

private:
    MzPhotoDisplayView *m_view = nullptr;
};
