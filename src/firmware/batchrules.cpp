#include "firmware/batchrules.h"

#include "discovery/catalog.h"

namespace firmware {

namespace {

QString named(const Device_t& device) {
    return QStringLiteral("%1 (%2, %3)").arg(device.mac, device.ip, device.code);
}

} // namespace

QString batchProblem(const QList<Device_t>& devices) {
    for (const Device_t& device : devices) {
        if (isCurrentTransducerFamily(device.code))
            return QStringLiteral("ERROR: Current Transdurers are not supported! %1 cannot be updated.")
                .arg(named(device));
    }
    for (const Device_t& device : devices) {
        if (isSerialBridgeDevice(device.code) && devices.size() > 1)
            return QStringLiteral("A serial-bridge device is updated alone: %1 cannot share its batch.")
                .arg(named(device));
    }
    for (const Device_t& device : devices) {
        if (device.code != devices.constFirst().code)
            return QStringLiteral("A batch holds devices of one model only: %1 and %2 differ.")
                .arg(named(devices.constFirst()), named(device));
    }
    return {};
}

} // namespace firmware
