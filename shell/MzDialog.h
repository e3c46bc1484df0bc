#pragma once

#include <QPoint>

#include "MzFramelessDialog.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

// Frameless modal dialog with a blue title bar of its own (minimise, maximise, restore, close)
// above one content widget; moved by dragging the title bar.
class MzDialog : public MzFramelessDialog
{
    Q_OBJECT
public:
    explicit MzDialog(QWidget *parent = nullptr);

    void setTitle(const QString &text);
    // The dialog takes the widget over and deletes the one it replaces; null is ignored.
    void setContentWidget(QWidget *widget);
    void setMaximized(bool maximized);
    void setContentFullScreen(bool fullScreen);
    void setRadius(int radius);

signals:
    void MaxBtnClicked();
    void RestoreBtnClicked();

public slots:
    void OnMin();
    void OnMax();
    void OnRestore();
    void OnClose();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void initTitleBar();
    void initConnect();
    QString titleBarRule() const;
    void showMaximizeButton(bool show);

    QPoint m_dragStart;
    bool m_dragging = false;
    QLabel *m_titleLabel = nullptr;
    QPushButton *m_minBtn = nullptr;
    QPushButton *m_maxBtn = nullptr;
    QPushButton *m_restoreBtn = nullptr;
    QPushButton *m_closeBtn = nullptr;
    QWidget *m_titleBar = nullptr;
    QWidget *m_contentWidget = nullptr;
    QVBoxLayout *m_mainLayout = nullptr;
    int m_radius = 0;
};
