#include "MzComboItems.h"

#include <QComboBox>
#include <QStyledItemDelegate>

namespace MzComboItems {

void followStyleSheet(QWidget *root)
{
    auto combos = root->findChildren<QComboBox *>();
    if (auto *self = qobject_cast<QComboBox *>(root))
        combos.prepend(self);
    for (QComboBox *combo : qAsConst(combos)) {
        // A list that drops below its box and shows at most maxVisibleItems rows, as on Windows; Fusion's
        // menu-like list would show all of them, filling the screen with the hours and minutes.
        if (!combo->styleSheet().contains(QLatin1String("combobox-popup")))
            combo->setStyleSheet(combo->styleSheet() + QStringLiteral("\nQComboBox{combobox-popup: 0;}"));
        // A styled delegate of its own stays when the style changes; the menu delegate would not honour the sheet.
        if (!qobject_cast<QStyledItemDelegate *>(combo->itemDelegate()))
            combo->setItemDelegate(new QStyledItemDelegate(combo));
    }
}

} // namespace MzComboItems
