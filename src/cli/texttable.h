#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Rows as aligned columns for people, two spaces apart, the first row being the header; no line ends in spaces.
// Control and direction-format characters (from a device, a file) are shown as "?": they would break the columns,
// steer the terminal or make a text read otherwise than it is.
QString alignedTable(const QList<QStringList>& rows);
