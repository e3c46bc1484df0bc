/*
 * Places an item's editor over the whole rectangle the view passes in, instead of the style's text
 * area.
 */
#include "MzListWidgetDelegate.h"

MzListWidgetDelegate::MzListWidgetDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

void MzListWidgetDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                                const QModelIndex &index) const
{
    Q_UNUSED(index);
    editor->setGeometry(option.rect);
}
