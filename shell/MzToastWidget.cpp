/*
 * Shows short messages as small tool windows stacked down from the top of an area. All toasts
 * share one static table of places, guarded by a mutex: showing a toast takes the lowest free
 * place, closing or destroying it gives the place back.
 */
#include "MzToastWidget.h"

#include <QFontMetrics>
#include <QTimerEvent>

#include <vector>

#include "MzDropShadow.h"
#include "ui_MzToastWidget.h"

std::map<int, MzToastWidget *> MzToastWidget::s_slots;
std::mutex MzToastWidget::s_slotsMutex;

MzToastWidget::MzToastWidget(QWidget *parent) : QWidget(parent), ui(new Ui::MzToastWidgetClass)
{
    ui->setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint | Qt::Tool);
    setAttribute(Qt::WA_TranslucentBackground);
    ui->label_msg->setWordWrap(true);

    MzDropShadow::apply(this);

    connect(ui->btn_close, &QPushButton::clicked, this, &MzToastWidget::onCloseBtnClicked);

    // The first toast creates the places; takeSlotAndMove only walks existing entries and adds
    // none.
    std::lock_guard<std::mutex> lock(s_slotsMutex);
    if (s_slots.empty()) {
        for (int slot = 0; slot < kSlotCount; ++slot)
            s_slots[slot] = nullptr;
    }
}

MzToastWidget::~MzToastWidget()
{
    closeToast(false);
    delete ui;
}

void MzToastWidget::showToast(const QString &text, const QRect &area, int seconds)
{
    QFont font(ui->label_msg->font());
    font.setPixelSize(12);
    font.setFamily(QStringLiteral("MiSans Normal"));
    // The text wraps at 1000 pixels. A text measuring 200 by 16 gives a toast of 280 by 46.
    const QRect bounds = QFontMetrics(font).boundingRect(QRect(0, 0, 1000, 0), Qt::TextWordWrap, text);
    setFixedSize(bounds.width() + 80, bounds.height() + 30);

    ui->label_msg->setText(text);
    ui->label_msg->setScaledContents(true);
    setAttribute(Qt::WA_DeleteOnClose);

    takeSlotAndMove(area);

    if (seconds > 0)
        startTimer(seconds * 1000, Qt::CoarseTimer);
}

void MzToastWidget::takeSlotAndMove(const QRect &area)
{
    int slot = -1;
    {
        std::lock_guard<std::mutex> lock(s_slotsMutex);
        // A toast shown again keeps its place instead of taking a second one.
        for (auto &entry : s_slots) {
            if (entry.second == this) {
                slot = entry.first;
                break;
            }
        }
        for (auto it = s_slots.begin(); slot < 0 && it != s_slots.end(); ++it) {
            if (!it->second) {
                it->second = this;
                slot = it->first;
            }
        }
    }
    // With every place taken the toast lies over the first one, outside the table.
    moveToSlot(area, slot < 0 ? 0 : slot);
}

void MzToastWidget::moveToSlot(const QRect &area, int slot)
{
    // A tool window is placed in screen coordinates; without a parent only the area's width counts.
    const QPoint origin = parentWidget() ? area.topLeft() : QPoint(0, 0);
    const int x = origin.x() + static_cast<int>((area.width() - width()) / 2.0);
    // With a height of 50, place 2 lies at 20 + 2 * 60, which is 140 below the origin.
    const int y = origin.y() + 20 + slot * (height() + 10);
    move(x, y);
}

void MzToastWidget::restackToasts(const QRect &area)
{
    // Copied under the lock and moved after it is released, so no window is moved while the mutex
    // is held.
    std::vector<std::pair<int, MzToastWidget *>> taken;
    {
        std::lock_guard<std::mutex> lock(s_slotsMutex);
        for (const auto &entry : s_slots) {
            if (entry.second)
                taken.push_back(entry);
        }
    }
    for (const auto &entry : taken)
        entry.second->moveToSlot(area, entry.first);
}

void MzToastWidget::moveToPoint(const QPoint &point)
{
    setGeometry(QRect(point, size()));
}

void MzToastWidget::onCloseBtnClicked()
{
    closeToast(true);
}

void MzToastWidget::timerEvent(QTimerEvent *event)
{
    // Timers repeat in Qt; this one must fire once.
    killTimer(event->timerId());
    closeToast(true);
}

void MzToastWidget::closeToast(bool closeWidget)
{
    // Closing only schedules the deletion, so the object is still valid below. The destructor
    // calls this again, which then finds no place to free.
    if (closeWidget)
        close();
    std::lock_guard<std::mutex> lock(s_slotsMutex);
    for (auto &entry : s_slots) {
        if (entry.second == this)
            entry.second = nullptr;
    }
}
