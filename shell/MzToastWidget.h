#pragma once

#include <QRect>
#include <QWidget>

#include <map>
#include <mutex>

namespace Ui {
class MzToastWidgetClass;
}

// The transient message bubble over the top of an area. Up to ten toasts stack downwards in one
// table of places shared by the whole program.
class MzToastWidget : public QWidget
{
    Q_OBJECT
public:
    explicit MzToastWidget(QWidget *parent = nullptr);
    ~MzToastWidget() override;

    // Sizes the toast to the text, places it in the first free place over the area and closes it
    // after the given seconds (never when 0 or less). The caller then calls show().
    void showToast(const QString &text, const QRect &area, int seconds);

    // Moves every recorded toast to its place in the area again.
    static void restackToasts(const QRect &area);
    // Moves the toast to the point, keeping its size.
    void moveToPoint(const QPoint &point);

public slots:
    void onCloseBtnClicked();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void takeSlotAndMove(const QRect &area);
    void moveToSlot(const QRect &area, int slot);
    void closeToast(bool closeWidget);

    static constexpr int kSlotCount = 10;
    static std::map<int, MzToastWidget *> s_slots;
    static std::mutex s_slotsMutex;

    Ui::MzToastWidgetClass *ui;
};
