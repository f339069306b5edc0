#pragma once

#include <QStyledItemDelegate>

class QTableWidgetItem;

// The device list's selection column: each row's check box is the checkable item of column 0. A box that may not
// be ticked (the batch rules lock it) keeps the item enabled, so the row is selected and drawn as a whole, and only
// loses its user-checkable flag.
namespace selectioncolumn {

// An unticked box for the device at deviceIndex, tickable or locked.
QTableWidgetItem* makeBox(int deviceIndex, bool tickable);
// False for a row without a box.
bool isTicked(const QTableWidgetItem* box);
void setTicked(QTableWidgetItem* box, bool ticked);
bool isTickable(const QTableWidgetItem* box);
// Changes the item only when the state changes: each change is a signal the whole list hears.
void setTickable(QTableWidgetItem* box, bool tickable);

} // namespace selectioncolumn

// Draws a cell's check box in the middle of the cell, as a locked box where the item is not user-checkable, and
// ticks it on a click on the box itself. That click leaves the table's selection as it is; a click elsewhere in the
// cell selects the row.
class CentredCheckDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    // Where the box is drawn in the cell of option.
    static QRect boxRect(const QStyleOptionViewItem& option);
};
