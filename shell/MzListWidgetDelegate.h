#pragma once

#include <QStyledItemDelegate>

// Item delegate of the watched-folder list: an editor takes exactly the item's rectangle.
class MzListWidgetDelegate : public QStyledItemDelegate
{
public:
    explicit MzListWidgetDelegate(QObject *parent = nullptr);

    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;
};
