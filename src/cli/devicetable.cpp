/*
 * Pads each cell to the width of the longest one in its column. The header is simply the first
 * row, so it counts for the widths too, and without devices it is the whole table.
 */
#include "cli/devicetable.h"

#include "core/displaytext.h"

#include <QStringList>

#include <algorithm>

namespace {

const QString kGap = QStringLiteral("  ");

// The order has to match the header in deviceTable(). Its cell count sizes the widths, so a cell
// added here alone would index past their end.
QStringList cells(const Device_t& device) {
    return {device.group, device.moduleId, device.serialNumber, device.mac, device.ip, device.firmwareVersion};
}

} // namespace

QString deviceTable(const QList<Device_t>& devices) {
    QList<QStringList> rows{{QStringLiteral("FAMILY"), QStringLiteral("MODULE ID"), QStringLiteral("SERIAL NUMBER"),
                             QStringLiteral("MAC ADDRESS"), QStringLiteral("IP ADDRESS"), QStringLiteral("FIRMWARE")}};
    for (const Device_t& device : devices)
        rows.append(cells(device));

    QList<qsizetype> widths(rows.constFirst().size(), 0);
    for (const QStringList& row : std::as_const(rows)) {
        for (qsizetype column = 0; column < row.size(); ++column)
            widths[column] = std::max(widths.at(column), row.at(column).size());
    }
    QString text;
    for (const QStringList& row : std::as_const(rows)) {
        QString line;
        for (qsizetype column = 0; column < row.size(); ++column) {
            if (column > 0)
                line += kGap;
            line += row.at(column).leftJustified(widths.at(column));
        }
        // Control characters from a device would break the columns and could steer the terminal.
        line = displayText(line);
        // Removes the padding of the last column and of empty cells before it.
        while (line.endsWith(QLatin1Char(' ')))
            line.chop(1);
        text += line + QLatin1Char('\n');
    }
    return text;
}
