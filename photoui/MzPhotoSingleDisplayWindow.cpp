#include "MzPhotoSingleDisplayWindow.h"

#include "MzPhotoDisplayView.h"

MzPhotoSingleDisplayWindow::MzPhotoSingleDisplayWindow(QWidget *parent) : MzDialog(parent)
{
    setFixedSize(684, 470);
    m_view = new MzPhotoDisplayView(this);
    m_view->SetTitle(QStringLiteral("原始图片"));
    setContentWidget(m_view);
    connect(m_view, &MzPhotoDisplayView::MaxBtnClicked, this, [this] { setContentFullScreen(true); });
    connect(m_view, &MzPhotoDisplayView::RestoreBtnClicked, this, [this] { setContentFullScreen(false); });
}

void MzPhotoSingleDisplayWindow::SetPhotoInfo(const QString &path, const QString &info, bool maximized)
{
    if (m_view)
        m_view->SetPhotoInfo(path, info, maximized);
}
