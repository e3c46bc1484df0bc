#include "PageWidget.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>

#include "MzComboItems.h"
#include "ui_PageWidget.h"

namespace {

const char *const kPageProperty = "page";
const char *const kCurrentPageProperty = "currentPage";

int pageCount(int total, int pageSize)
{
    return (total - 1) / pageSize + 1;
}

} // namespace

PageWidget::PageWidget(QWidget *parent, int blockSize) : QWidget(parent), ui(new Ui_PageWidget)
{
    ui->setupUi(this);
    setBlockSize(blockSize);
    initPageLabels();
    setStyleSheet(QStringLiteral(".QLabel[page=\"true\"] { padding: 1px; }"
                                 ".QLabel[currentPage=\"true\"] {font-size:16px; color: #409eff;}"
                                 ".QLabel[currentPage=\"false\"] {font-size:14px;}"
                                 ".QLabel[page=\"true\"]:hover {color: white; border-radius: 4px; background-color: "
                                 "qlineargradient(spread:reflect, x1:0, y1:0, x2:0, y2:1, stop:0 rgba(53, 121, 238, "
                                 "255), stop:1 rgba(0, 202, 237, 255));}"));
    maxPage = 0;
    setMaxPage(1, false);
}

PageWidget::~PageWidget()
{
    delete ui;
}

void PageWidget::setBlockSize(int size)
{
    size = qMax(3, size);
    if (size % 2 == 0)
        ++size;
    blockSize = size;
}

void PageWidget::initPageLabels()
{
    ui->pageLineEdit->installEventFilter(this);
    ui->pageLineEdit->setValidator(new QIntValidator(1, 10000000, this));
    ui->pageLineEdit->setContextMenuPolicy(Qt::NoContextMenu);

    ui->nextPageLabel->setProperty(kPageProperty, QStringLiteral("true"));
    ui->previousPageLabel->setProperty(kPageProperty, QStringLiteral("true"));
    ui->nextPageLabel->installEventFilter(this);
    ui->previousPageLabel->installEventFilter(this);

    QHBoxLayout *blocks[3];
    for (QHBoxLayout *&block : blocks) {
        block = new QHBoxLayout();
        block->setContentsMargins(0, 0, 0, 0);
        block->setSpacing(0);
    }
    for (int i = 0; i < 3 * blockSize; ++i) {
        auto *label = new QLabel(QString::number(i + 1));
        label->setProperty(kPageProperty, QStringLiteral("true"));
        label->installEventFilter(this);
        pageLabels.append(label);
        blocks[i < blockSize ? 0 : (i < 2 * blockSize ? 1 : 2)]->addWidget(label);
    }
    ui->leftPagesWidget->setLayout(blocks[0]);
    ui->centerPagesWidget->setLayout(blocks[1]);
    ui->rightPagesWidget->setLayout(blocks[2]);

    pageSizes = {10, 20, 50};
    updatePageSizeCombo();
}

void PageWidget::setPageSizes(const QList<int> &sizes)
{
    pageSizes = sizes;
    updatePageSizeCombo();
}

void PageWidget::updatePageSizeCombo()
{
    // Filling the combo moves its index; those moves are not choices of the operator.
    rebuildingCombo = true;
    ui->pageSizeComboBox->clear();
    ui->pageSizeComboBox->setView(new QListView());
    MzComboItems::followStyleSheet(ui->pageSizeComboBox);
    for (const int size : qAsConst(pageSizes))
        ui->pageSizeComboBox->addItem(QStringLiteral("%1 条/页").arg(size));
    if (!pageSizes.isEmpty())
        ui->pageSizeComboBox->setCurrentIndex(0);
    rebuildingCombo = false;
    if (!pageSizes.isEmpty())
        applyPageSize(pageSizes.first());
}

void PageWidget::setTotal(int newTotal)
{
    total = newTotal;
    ui->totallabel->setText(QStringLiteral("共 %1 条").arg(total));
    setMaxPage(pageCount(total, pageSize), false);
}

void PageWidget::setCurrentPage(int page, bool emitSignal)
{
    page = qBound(1, page, maxPage);
    if (page == currentPage)
        return;
    currentPage = page;
    ui->pageLineEdit->setText(QString::number(page));
    updatePageLabels();
    if (emitSignal)
        emit currentPageChanged(currentPage, pageSize);
}

void PageWidget::setMaxPage(int newMaxPage, bool emitSignal)
{
    newMaxPage = qMax(1, newMaxPage);
    if (newMaxPage == maxPage)
        return;
    maxPage = newMaxPage;
    updatePageLabels();
    if (emitSignal)
        emit currentPageChanged(1, pageSize);
}

void PageWidget::updatePageLabels()
{
    const int n = blockSize;
    const int m = maxPage;
    const int c = currentPage;
    const int h = (n - 1) / 2;
    ui->leftSeparateLabel->hide();
    ui->rightSeparateLabel->hide();

    const bool many = m > 3 * n;
    if (!many) {
        for (int i = 0; i < pageLabels.size(); ++i) {
            QLabel *label = pageLabels.at(i);
            if (i < m) {
                label->setText(QString::number(i + 1));
                label->show();
            } else {
                label->hide();
            }
        }
    } else {
        int start;
        if (c >= 1 && c <= n + h + 1) {
            start = n + 1;
            ui->rightSeparateLabel->show();
        } else if (c >= m - n - h && c <= m) {
            start = m - 2 * n + 1;
            ui->leftSeparateLabel->show();
        } else {
            start = c - h;
            ui->leftSeparateLabel->show();
            ui->rightSeparateLabel->show();
        }
        for (int i = 0; i < n; ++i) {
            pageLabels.at(i)->setText(QString::number(i + 1));
            pageLabels.at(n + i)->setText(QString::number(start + i));
            pageLabels.at(3 * n - 1 - i)->setText(QString::number(m - i));
        }
        for (QLabel *label : qAsConst(pageLabels))
            label->show();
    }

    for (int i = 0; i < pageLabels.size(); ++i) {
        QLabel *label = pageLabels.at(i);
        const bool current = many ? label->text().toInt() == c : i + 1 == c;
        label->setProperty(kCurrentPageProperty, current ? QStringLiteral("true") : QStringLiteral("false"));
        label->setStyleSheet(QStringLiteral("/**/"));
    }
}

bool PageWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        int page = 0;
        bool hit = true;
        if (watched == ui->previousPageLabel) {
            page = currentPage - 1;
        } else if (watched == ui->nextPageLabel) {
            page = currentPage + 1;
        } else if (auto *label = qobject_cast<QLabel *>(watched); label && pageLabels.contains(label)) {
            page = label->text().toInt();
        } else {
            hit = false;
        }
        if (hit) {
            setCurrentPage(page, true);
            return true;
        }
    }
    if (event->type() == QEvent::KeyRelease && watched == ui->pageLineEdit) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Enter || key == Qt::Key_Return) {
            setCurrentPage(ui->pageLineEdit->text().toInt(), true);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PageWidget::on_pageSizeComboBox_currentIndexChanged(int index)
{
    if (rebuildingCombo || index < 0 || index >= pageSizes.size())
        return;
    applyPageSize(pageSizes.at(index));
}

void PageWidget::applyPageSize(int size)
{
    if (size <= 0 || size == pageSize)
        return;
    // Kept also while there are no records, so the next total is paged by the size on show.
    pageSize = size;
    setMaxPage(pageCount(total, pageSize), false);
    emit currentPageChanged(1, pageSize);
}
