#pragma once

#include <QList>
#include <QWidget>

class QLabel;
class Ui_PageWidget;

// The pagination bar under a card list: the record count, a page-size chooser, previous and next
// arrows, numbered pages in three blocks with ".." between them and a goto box. It holds no
// records; the owner loads the page that currentPageChanged names and then reports the total and
// the page it shows.
class PageWidget : public QWidget
{
    Q_OBJECT
public:
    explicit PageWidget(QWidget *parent = nullptr, int blockSize = 3);
    ~PageWidget() override;

    void setPageSizes(const QList<int> &sizes);
    // Never emits.
    void setTotal(int total);
    void setCurrentPage(int page, bool emitSignal);
    void setMaxPage(int maxPage, bool emitSignal);

    int getCurrentPage() const { return currentPage; }
    int getMaxPage() const { return maxPage; }
    int getBlockSize() const { return blockSize; }
    int getPageSize() const { return pageSize; }

signals:
    void currentPageChanged(int page, int pageSize);

public slots:
    void on_pageSizeComboBox_currentIndexChanged(int index);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setBlockSize(int size);
    void initPageLabels();
    void updatePageLabels();
    void updatePageSizeCombo();
    // Takes a new page size: the page count follows and the owner hears of it, so that the bar
    // and the owner never page with different sizes.
    void applyPageSize(int size);

    Ui_PageWidget *ui = nullptr;
    int blockSize = 3;
    int maxPage = 0;
    int currentPage = 1;
    int pageSize = 10;
    int total = 0;
    QList<QLabel *> pageLabels;
    QList<int> pageSizes;
    bool rebuildingCombo = false;
};
