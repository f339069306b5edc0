#pragma once

#include "core/records.h"
#include "simulator/labmodel.h"

#include <QList>

// What a correct client makes of a lab device, worked out from the device's own values (not from its bytes).
namespace labexpect {

// The probe waits that decide whether a late bridge answer still counts.
struct ProbeWaits {
    int readMs = 2000;
};

// The record of the device's (first) discovery answer, or of its bridge probe for a bridge.
Device_t expectedRecord(const labsim::LabDevice& device, const ProbeWaits& waits = {});

// Field-by-field comparison for readable failures: empty when equal, else one line per differing field.
QString differences(const Device_t& actual, const Device_t& expected);

// The device with this MAC in a scan result, or nullptr.
const Device_t* findByMac(const QList<Device_t>& devices, const QString& mac);
int countMac(const QList<Device_t>& devices, const QString& mac);

} // namespace labexpect
