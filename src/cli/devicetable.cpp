#include "cli/devicetable.h"

#include "cli/texttable.h"

#include <QStringList>

QString deviceTable(const QList<Device_t>& devices) {
    QList<QStringList> rows{{QStringLiteral("FAMILY"), QStringLiteral("MODULE ID"), QStringLiteral("SERIAL NUMBER"),
                             QStringLiteral("MAC ADDRESS"), QStringLiteral("IP ADDRESS"), QStringLiteral("FIRMWARE")}};
    for (const Device_t& device : devices)
        rows.append(
            {device.group, device.moduleId, device.serialNumber, device.mac, device.ip, device.firmwareVersion});
    return alignedTable(rows);
}
