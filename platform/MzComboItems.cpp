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
        // A styled delegate of its own stays when the style changes; the menu delegate would not honour the sheet.
        if (!qobject_cast<QStyledItemDelegate *>(combo->itemDelegate()))
            combo->setItemDelegate(new QStyledItemDelegate(combo));
    }
}

} // namespace MzComboItems
