#pragma once

#include <QWidget>

// A clickable panel that carries an index: the navigation tiles and the device indicator.
class MyButtonWidget : public QWidget
{
    Q_OBJECT
public:
    explicit MyButtonWidget(QWidget *parent = nullptr);

    void SetSelected(bool selected);
    bool IsSelected() const { return selected; }
    int GetIndex() const { return index; }
    void SetIndex(int index);

signals:
    void ClickedSignal(int index);
    void DoubleClickedSignal(int index);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    int index = -1;
    bool selected = false;
};
