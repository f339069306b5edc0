#pragma once

#include "core/records.h"

#include <QByteArray>
#include <QJsonArray>
#include <QList>
#include <QStringList>

// The devices of a scan as other programs read them, with the field names of Device_t.
namespace devicelist {

// code, moduleId, group, description, brand, serialNumber, firmwareVersion, mac, ip, netmask, gateway, dhcp and
// extraInfo, in the order of Device_t.
const QStringList& fieldNames();

// One object per device: its twelve texts, and extraInfo as an array of single-property objects in the reply's
// order.
QJsonArray toJson(const QList<Device_t>& devices);
// A header line of the field names, then one line per device; extraInfo is written as the JSON text of its array
// (empty when the device has none).
QByteArray toCsv(const QList<Device_t>& devices, const QByteArray& lineEnd = QByteArrayLiteral("\r\n"));

} // namespace devicelist
