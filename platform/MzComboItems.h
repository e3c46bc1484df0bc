#pragma once

class QWidget;

namespace MzComboItems {

// The drop-down lists of the combo boxes under root draw their items as their style sheets ask
// (height, colours, hover). Styles whose combo lists are menus (Fusion, the usual one here) paint
// items as menu entries and ignore the sheets' item rules, which the Windows style honours.
void followStyleSheet(QWidget *root);

} // namespace MzComboItems
