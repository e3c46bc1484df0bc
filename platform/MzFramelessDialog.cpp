#include "MzFramelessDialog.h"

#include <QLayout>

#include "MzComboItems.h"

MzFramelessDialog::MzFramelessDialog(QWidget *parent) : QDialog(parent) {}

void MzFramelessDialog::setVisible(bool visible)
{
    if (visible && isWindow() && !testAttribute(Qt::WA_WState_Created))
        placeBeforeCreation();
    QDialog::setVisible(visible);
}

void MzFramelessDialog::placeBeforeCreation()
{
    // What showing does first (polish, layout, size), so that nothing of it moves the window later.
    ensurePolished();
    MzComboItems::followStyleSheet(this);
    if (QLayout *box = layout())
        box->activate();
    if (!testAttribute(Qt::WA_Resized)) {
        adjustSize();
        setAttribute(Qt::WA_Resized, false);
    }
    // QDialog's own centring, now, as an explicit place: the window is created there, the window
    // manager keeps it, and showing does not centre the dialog again.
    if (!testAttribute(Qt::WA_Moved))
        adjustPosition(parentWidget());
}
