/*
 * Keeps a tick on a table item as its check state and centres the box that shows it. The free
 * functions build the item and change its state or its user-checkable flag; the delegate reads
 * both back through the model index, so neither side calls the other. Painting and mouse handling
 * share boxRect, which makes the area that reacts to a click the very area that is drawn.
 */
#include "ui/selectioncolumn.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTableWidgetItem>

namespace {

constexpr Qt::ItemFlags kLockedBoxFlags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;

const QStyle* styleOf(const QStyleOptionViewItem& option) {
    return option.widget ? option.widget->style() : QApplication::style();
}

} // namespace

namespace selectioncolumn {

// The index sits on the item itself and so moves with the row when the table is sorted. The item
// has no table yet, so these calls raise no itemChanged. The check state has to be set, because an
// item without one is painted without a box.
QTableWidgetItem* makeBox(int deviceIndex, bool tickable) {
    auto* box = new QTableWidgetItem;
    box->setData(Qt::UserRole, deviceIndex);
    box->setFlags(tickable ? kLockedBoxFlags | Qt::ItemIsUserCheckable : kLockedBoxFlags);
    box->setCheckState(Qt::Unchecked);
    return box;
}

bool isTicked(const QTableWidgetItem* box) {
    return box && box->checkState() == Qt::Checked;
}

void setTicked(QTableWidgetItem* box, bool ticked) {
    box->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
}

bool isTickable(const QTableWidgetItem* box) {
    return box && box->flags().testFlag(Qt::ItemIsUserCheckable);
}

// Only the flag changes: a ticked box that gets locked stays ticked.
void setTickable(QTableWidgetItem* box, bool tickable) {
    if (isTickable(box) != tickable)
        box->setFlags(box->flags().setFlag(Qt::ItemIsUserCheckable, tickable));
}

} // namespace selectioncolumn

// For a 14 by 14 indicator in a 40 by 20 cell at (0, 0), the box starts at (13, 3).
QRect CentredCheckDelegate::boxRect(const QStyleOptionViewItem& option) {
    const QStyle* style = styleOf(option);
    const QSize size(style->pixelMetric(QStyle::PM_IndicatorWidth, &option, option.widget),
                     style->pixelMetric(QStyle::PM_IndicatorHeight, &option, option.widget));
    return QStyle::alignedRect(option.direction, Qt::AlignCenter, size, option.rect);
}

void CentredCheckDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    // Read before the flag is cleared below, or no cell would get a box.
    const bool hasBox = cell.features.testFlag(QStyleOptionViewItem::HasCheckIndicator);
    // The cell as any other, its background and selection, without the style's box at its left.
    cell.features.setFlag(QStyleOptionViewItem::HasCheckIndicator, false);
    const QStyle* style = styleOf(option);
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, option.widget);
    if (!hasBox)
        return;
    QStyleOptionViewItem box = cell;
    box.rect = boxRect(option);
    box.state.setFlag(QStyle::State_HasFocus, false);
    if (!index.flags().testFlag(Qt::ItemIsUserCheckable))
        box.state.setFlag(QStyle::State_Enabled, false);
    // The primitive takes the tick from the state flags, not from checkState.
    switch (cell.checkState) {
    case Qt::Unchecked:
        box.state |= QStyle::State_Off;
        break;
    case Qt::PartiallyChecked:
        box.state |= QStyle::State_NoChange;
        break;
    case Qt::Checked:
        box.state |= QStyle::State_On;
        break;
    }
    style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &box, painter, option.widget);
}

bool CentredCheckDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                       const QModelIndex& index) {
    const Qt::ItemFlags flags = model->flags(index);
    const QVariant state = index.data(Qt::CheckStateRole);
    if (!state.isValid() || !flags.testFlag(Qt::ItemIsUserCheckable) || !flags.testFlag(Qt::ItemIsEnabled) ||
        !option.state.testFlag(QStyle::State_Enabled))
        return false;
    // Mouse events are not passed to the base class, which would test them against the style's own
    // box position instead of the centred one.
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<const QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton || !boxRect(option).contains(mouse->position().toPoint()))
            return false;
        // The press belongs to the box, so the view does not select the row; the release ticks.
        if (event->type() != QEvent::MouseButtonRelease)
            return true;
        break;
    }
    case QEvent::KeyPress:
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    default:
        return false;
    }
    // A partially checked box counts as not ticked, so a click makes it Checked.
    const bool ticked = Qt::CheckState(state.toInt()) == Qt::Checked;
    return model->setData(index, ticked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}
