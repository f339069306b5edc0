#pragma once

#include <QSize>

class QTableView;

// The size a table needs to show `columnsWidth` pixels of columns and `rows` rows of its default height without
// a horizontal scroll bar: its header, the style sheet's margin and padding, and room for a vertical scroll bar.
// The table must be polished, so that the sheet's geometry is known.
QSize roomForCells(const QTableView* table, int columnsWidth, int rows);
