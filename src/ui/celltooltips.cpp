/*
 * Shows a cell's whole text as a tooltip when the cell has too little room for it. helpEvent has
 * isElided measure the cell at each request and passes the text through plainToolTip.
 */
#include "ui/celltooltips.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QTextDocument>
#include <QToolTip>

QString plainToolTip(const QString& text) {
    // QToolTip would render text that looks like HTML; escaped, "<b>" appears as typed.
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNoWrap);
}

bool ElidedTextDelegate::isElided(const QAbstractItemView* view, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    QStyleOptionViewItem cell = option;
    // Fills in the text and font the cell is painted with, which the measurement needs.
    initStyleOption(&cell, index);
    if (cell.text.isEmpty())
        return false;
    const QStyle* style = view ? view->style() : QApplication::style();
    const QRect room = style->subElementRect(QStyle::SE_ItemViewItemText, &cell, view);
    // The style keeps this margin on either side of an item's text.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    // With a margin of 3, a room 100 pixels wide holds 94: a text of 95 counts as cut off.
    return cell.fontMetrics.horizontalAdvance(cell.text) > room.width() - 2 * margin;
}

bool ElidedTextDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) {
    // A cell with a tooltip of its own keeps it.
    if (event->type() != QEvent::ToolTip || !view || index.data(Qt::ToolTipRole).isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    if (isElided(view, option, index)) {
        QToolTip::showText(event->globalPos(), plainToolTip(index.data(Qt::DisplayRole).toString()), view->viewport(),
                           view->visualRect(index));
    } else {
        // Takes away the tooltip a neighbouring cell may have left open.
        QToolTip::hideText();
    }
    return true;
}
