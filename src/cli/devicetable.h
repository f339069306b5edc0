#pragma once

#include "core/records.h"

#include <QList>
#include <QString>

// The devices of a scan as an aligned table for people: a header line, then one line per device with its group,
// module ID, serial number, MAC, address and firmware. No line ends in spaces.
QString deviceTable(const QList<Device_t>& devices);
