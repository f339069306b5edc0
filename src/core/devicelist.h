#pragma once

#include "core/records.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

// The devices of a scan as other programs read them, with the field names of Device_t. Written straight into one
// buffer: a scan lists up to 65,536 devices, and a document tree of them would take longer than the scan.
namespace devicelist {

// code, moduleId, group, description, brand, serialNumber, firmwareVersion, mac, ip, netmask, gateway, dhcp and
// extraInfo, in the order of Device_t.
const QStringList& fieldNames();

// An indented JSON array (UTF-8) of one object per device with the fields in that order: the texts as JSON strings,
// except dhcp, which is true for "1", false for "0" and null for anything else ("Unknown", "NA", empty); extraInfo
// is an array of single-property objects in the reply's order.
QByteArray toJson(const QList<Device_t>& devices);
// A header line of the field names, then one line per device, every field as its text (dhcp too); extraInfo is
// written as the compact JSON text of its array (empty when the device has none).
QByteArray toCsv(const QList<Device_t>& devices, const QByteArray& lineEnd = QByteArrayLiteral("\r\n"));

} // namespace devicelist
