/*
 * Lays out rows of cells as text in two passes: the first finds the widest cell of each column,
 * the second pads and joins the cells.
 */
#include "cli/texttable.h"

#include "core/displaytext.h"

#include <algorithm>

QString alignedTable(const QList<QStringList>& rows) {
    QList<qsizetype> widths;
    for (const QStringList& row : rows) {
        // Rows may differ in length; a column first seen in a later row starts at width 0.
        widths.resize(std::max(widths.size(), row.size()), 0);
        for (qsizetype column = 0; column < row.size(); ++column)
            widths[column] = std::max(widths.at(column), row.at(column).size());
    }
    QString text;
    for (const QStringList& row : rows) {
        QString line;
        for (qsizetype column = 0; column < row.size(); ++column) {
            if (column > 0)
                line += QStringLiteral("  ");
            line += row.at(column).leftJustified(widths.at(column));
        }
        // Control characters from a device would break the columns and could steer the terminal.
        line = displayText(line);
        // Removes the padding of the last column and of empty cells at the end.
        while (line.endsWith(QLatin1Char(' ')))
            line.chop(1);
        text += line + QLatin1Char('\n');
    }
    return text;
}
