/*
 * Works out the record a scan should return for a simulated device and compares it with what a
 * test got. expectedRecord sends a device behind a bridge to expectedBridge and the others to
 * expectedJson or expectedBinary by reply form. Each builder fills a fresh Device_t, and a field
 * it does not set keeps its default. differences then compares two records, while findByMac and
 * countMac search a scan result.
 */
#include "testsupport/labexpectations.h"

#include "core/constants.h"
#include "discovery/catalog.h"
#include "simulator/replyencoder.h"

#include <QStringList>

namespace labexpect {

namespace {

using labsim::LabDevice;
using labsim::ReplyLayout;

QString flagText(bool on) {
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

// Four numbers a.b.c.d as the client writes them: the last two run together.
QString firmwareShown(const QString& firmware) {
    const QStringList numbers = firmware.split(QLatin1Char('.'));
    if (numbers.size() != 4)
        return {};
    return QStringLiteral("%1.%2.%3%4")
        .arg(numbers[0].toUInt())
        .arg(numbers[1].toUInt())
        .arg(numbers[2].toUInt())
        .arg(numbers[3].toUInt());
}

// Only JSON strings survive: a number or boolean, such as 3, gives an empty text.
QString jsonText(const QJsonValue& value) {
    return value.isString() ? value.toString() : QString();
}

Device_t expectedBridge(const LabDevice& device, const ProbeWaits& waits) {
    Device_t record;
    record.code = QStringLiteral("4100");
    record.mac = device.mac;
    record.ip = device.ip.toString();
    record.netmask = QStringLiteral("255.255.255.0");
    record.gateway = QStringLiteral("192.168.0.1");
    record.dhcp = QStringLiteral("NA");
    // Without a usable answer the record stays a bare 4100, with no group or description filled
    // in. The limit is exclusive: with readMs 2000, a delay of 1999 ms still counts and 2000 ms
    // does not.
    if (device.faults.tcp != labsim::TcpBehaviour::Answer || device.faults.tcpDelayMs >= waits.readMs)
        return record;
    const bool lumaBehind = device.code == QLatin1String("4200");
    // A configured identification line replaces the regular one, so a bridge with another code can
    // announce itself as LUMA-DRIVER too. Without one, a device other than 4200 has an empty line
    // and leaves by the return below.
    const QString line = device.faults.identification.value_or(
        lumaBehind ? QStringLiteral("#MVER:LUMA-DRIVER:x:") + device.firmware : QString());
    if (!line.startsWith(QLatin1String("#MVER")))
        return record;
    const QStringList fields = line.split(QLatin1Char(':'));
    if (fields.size() == 4 && fields[0] == QLatin1String("#MVER") && fields[1] == QLatin1String("LUMA-DRIVER")) {
        record.code = QStringLiteral("4200");
        record.firmwareVersion = fields[3];
        // The serial number follows the device, not the line: another code announcing LUMA-DRIVER
        // becomes 4200 with firmware but no serial number or module id.
        record.serialNumber = lumaBehind ? device.serial : QString();
        record.moduleId = record.serialNumber;
    }
    // A #MVER line of another shape also gets here: it stays 4100 but gains the catalog texts.
    record.group = catalogGroup(record.code);
    record.description = catalogDescription(record.code);
    return record;
}

Device_t expectedJson(const LabDevice& device) {
    Device_t record;
    record.code = device.code;
    record.moduleId = device.moduleId;
    record.group = device.group;
    record.description = device.description;
    record.brand = device.brand;
    record.serialNumber = device.serial;
    record.firmwareVersion = device.firmware;
    record.mac = device.mac;
    record.ip = device.ip.toString();
    record.netmask = device.netmask.toString();
    record.gateway = device.gateway.toString();
    record.dhcp = flagText(device.dhcp);
    // QJsonObject keeps its keys sorted, which is also the order the client walks them in.
    for (auto it = device.extra.begin(); it != device.extra.end(); ++it) {
        // An extra key that names a column overwrites the value set above; any other key becomes a
        // one-entry map in extraInfo.
        const int column = columnKeys.key(it.key(), -1);
        if (column >= 0)
            *record.field(column) = jsonText(it.value());
        else
            record.extraInfo.append({{it.key(), jsonText(it.value())}});
    }
    return record;
}

Device_t expectedBinary(const LabDevice& device) {
    Device_t record;
    record.code = labsim::decodedCode(device.code);
    record.group = catalogGroup(record.code);
    record.description = catalogDescription(record.code);
    record.mac = device.mac;
    record.ip = device.ip.toString();
    record.netmask = device.netmask.toString();
    record.gateway = device.gateway.toString();

    const ReplyLayout layout = labsim::replyLayout(device.code);
    const QString unknown = QStringLiteral("Unknown");
    switch (layout) {
    // Returns early because this layout shows the firmware unchanged and its DHCP flag directly,
    // unlike the steps after the switch.
    case ReplyLayout::PowerSupply:
        record.moduleId = device.moduleId;
        record.serialNumber = device.serial;
        record.firmwareVersion = device.firmware;
        record.dhcp = flagText(device.dhcp);
        return record;
    case ReplyLayout::Beamline:
        // Exactly four characters: AB is padded with two NULs, ABCDE is cut to ABCD.
        record.moduleId = device.moduleId.leftJustified(4, QChar(0), true);
        record.serialNumber = device.serial;
        break;
    case ReplyLayout::CurrentTransducer:
    case ReplyLayout::Tools:
        record.moduleId = device.moduleId.isEmpty() ? unknown : device.moduleId;
        record.serialNumber = device.serial;
        break;
    case ReplyLayout::Other:
        record.moduleId = unknown;
        record.serialNumber = unknown;
        break;
    }
    record.firmwareVersion = firmwareShown(device.firmware);
    if (catalogFamily(record.code) == familyNames.value(0)) {
        // ZOLQ: its flag is only readable when neither the firmware nor the serial bytes hold a zero.
        const QByteArray leading = labsim::firmwareBytes(device.firmware).value_or(QByteArray(1, '\0')) +
                                   labsim::beamlineSerialBytes(device.serial).value_or(QByteArray(1, '\0'));
        // When either conversion yields nothing, its single zero byte forces Unknown. A CR LF pair
        // does the same, even one formed where the firmware and serial bytes meet.
        record.dhcp = leading.contains('\0') || leading.contains("\r\n") ? unknown : flagText(device.dhcp);
    }
    return record;
}

} // namespace

Device_t expectedRecord(const LabDevice& device, const ProbeWaits& waits) {
    if (device.behindBridge)
        return expectedBridge(device, waits);
    return device.reply == labsim::ReplyForm::Json ? expectedJson(device) : expectedBinary(device);
}

QString differences(const Device_t& actual, const Device_t& expected) {
    QStringList lines;
    for (int i = 0; i < Device_t::fieldCount; ++i) {
        if (*actual.field(i) != *expected.field(i))
            lines.append(QStringLiteral("%1: \"%2\", expected \"%3\"")
                             .arg(columnKeys.value(i), *actual.field(i), *expected.field(i)));
    }
    // Order matters: the same entries in another sequence count as a difference.
    if (actual.extraInfo != expected.extraInfo) {
        const auto show = [](const QList<QMap<QString, QString>>& info) {
            QStringList parts;
            for (const auto& entry : info) {
                for (auto it = entry.begin(); it != entry.end(); ++it)
                    parts.append(it.key() + QLatin1Char('=') + it.value());
            }
            return parts.join(QLatin1Char(','));
        };
        lines.append(
            QStringLiteral("extraInfo: [%1], expected [%2]").arg(show(actual.extraInfo), show(expected.extraInfo)));
    }
    return lines.join(QLatin1Char('\n'));
}

// Returns the first exact match, case included. The pointer leads into the caller's list, so it
// holds only while that list lives unchanged.
const Device_t* findByMac(const QList<Device_t>& devices, const QString& mac) {
    for (const Device_t& device : devices) {
        if (device.mac == mac)
            return &device;
    }
    return nullptr;
}

// Reveals duplicates, which findByMac hides by stopping at the first match.
int countMac(const QList<Device_t>& devices, const QString& mac) {
    return int(std::count_if(devices.begin(), devices.end(), [&](const Device_t& d) { return d.mac == mac; }));
}

} // namespace labexpect
