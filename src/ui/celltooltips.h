#pragma once

#include <QStyledItemDelegate>

// The whole text of a cell that shows it cut off ("…") as the cell's tooltip, and no tooltip for a cell that shows
// all of it. Decided when the tooltip is asked for, so nothing is stored per row.
class ElidedTextDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
    // Whether the view shows the text of index cut off.
    bool isElided(const QAbstractItemView* view, const QStyleOptionViewItem& option, const QModelIndex& index) const;
};

// A tooltip text that shows text exactly as it is, markup included.
QString plainToolTip(const QString& text);
