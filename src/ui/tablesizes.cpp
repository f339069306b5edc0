/*
 * Adds up the frame, header and scroll bar around a wanted cell area.
 */
#include "ui/tablesizes.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>

QSize roomForCells(const QTableView* table, int columnsWidth, int rows) {
    const QSize around = table->size() - table->maximumViewportSize();
    const QHeaderView* header = table->horizontalHeader();
    const int headerHeight = header->isHidden() ? 0 : header->sizeHint().height();
    // The scroll bar's width is reserved even while it is hidden, so its appearance takes nothing
    // from the columns.
    return {columnsWidth + around.width() + table->verticalScrollBar()->sizeHint().width(),
            headerHeight + rows * table->verticalHeader()->defaultSectionSize() + around.height()};
}
