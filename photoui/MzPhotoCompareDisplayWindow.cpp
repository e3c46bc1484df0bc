/*
 * Places two photo views side by side in a dialog and lets either one take over the content area.
 * The full-screen signals of each view hide or show the opposite one, and SetPhotos fills both
 * sides.
 */
#include "MzPhotoCompareDisplayWindow.h"

#include <QHBoxLayout>

#include "MzPhotoDisplayView.h"

MzPhotoCompareDisplayWindow::MzPhotoCompareDisplayWindow(QWidget *parent) : MzDialog(parent)
{
    setFixedSize(1000, 470);
    m_leftView = new MzPhotoDisplayView(this);
    m_leftView->SetTitle(QStringLiteral("原始图片"));
    m_rightView = new MzPhotoDisplayView(this);
    m_rightView->SetTitle(QStringLiteral("Tovra图片"));

    auto *container = new QWidget(this);
    auto *layout = new QHBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Equal stretch factors give both sides the same share of the width.
    layout->addWidget(m_leftView, 1);
    layout->addWidget(m_rightView, 1);
    setContentWidget(container);

    connectFullScreen(m_leftView, m_rightView);
    connectFullScreen(m_rightView, m_leftView);
}

void MzPhotoCompareDisplayWindow::connectFullScreen(MzPhotoDisplayView *view, MzPhotoDisplayView *other)
{
    // One side alone on the whole screen, and both again afterwards.
    connect(view, &MzPhotoDisplayView::MaxBtnClicked, this, [this, other] {
        other->hide();
        setContentFullScreen(true);
    });
    connect(view, &MzPhotoDisplayView::RestoreBtnClicked, this, [this, other] {
        other->show();
        setContentFullScreen(false);
    });
}

void MzPhotoCompareDisplayWindow::SetPhotos(const QString &origPath, const QString &origInfo, const QString &outPath,
                                            const QString &outInfo)
{
    // Passing false makes each view emit RestoreBtnClicked, which shows the opposite side and ends
    // the full-screen content. A side hidden earlier is therefore back before the window is
    // maximised.
    if (m_leftView) {
        m_leftView->SetPhotoInfo(origPath, origInfo, false);
        m_leftView->show();
    }
    if (m_rightView) {
        m_rightView->SetPhotoInfo(outPath, outInfo, false);
        m_rightView->show();
    }
    setMaximized(true);
}
