/*
 * Judges from a later scan whether a device took its new settings, and words the result for the
 * user and the journal. answersAsPlanned makes the decision, the text functions describe it, and
 * readdressEntry combines both into one journal entry. Devices are looked up by MAC, since the
 * address is what a readdress changes.
 */
#include "netconfig/readdresscheck.h"

#include "core/addresses.h"
#include "netconfig/changenetworkconfiguration.h"
#include "netconfig/readdressplan.h"

namespace netconfig {

namespace {

// Any text but "1" and "0", an empty one included, counts as not reported.
QString dhcpText(const QString& dhcp) {
    if (dhcp == QLatin1String("1"))
        return QStringLiteral("on");
    if (dhcp == QLatin1String("0"))
        return QStringLiteral("off");
    return QStringLiteral("not reported");
}

journal::DeviceValues valuesOf(const Device_t& device) {
    return {device.ip, device.netmask, device.gateway, device.dhcp, QString()};
}

QString settingsText(const Device_t& device) {
    return QStringLiteral("%1, mask %2, gateway %3, DHCP %4")
        .arg(device.ip, device.netmask, device.gateway, dhcpText(device.dhcp));
}

} // namespace

bool answersAsPlanned(const QList<Device_t>& scan, const Device_t& expected) {
    const Device_t* device = addresses::deviceWithMac(scan, expected.mac);
    if (!device)
        return false;
    // With DHCP on, the network's server decides the address.
    if (expected.dhcp == QLatin1String("1"))
        return device->dhcp == QLatin1String("1");
    return addresses::readIpv4(device->ip) && addresses::sameAddress(device->ip, expected.ip);
}

QString answerLine(const Device_t& device) {
    return QStringLiteral("%1 answers at %2").arg(device.mac, settingsText(device));
}

QString sentLine(const Device_t& expected) {
    return QStringLiteral("%1: sent %2").arg(expected.mac, settingsText(expected));
}

QString notAnsweringText(const QList<Device_t>& scan, const Device_t& expected, const QString& when) {
    const QString where =
        expected.dhcp == QLatin1String("1") ? QStringLiteral("with DHCP on") : QStringLiteral("at %1").arg(expected.ip);
    QString text = QStringLiteral("%1 did not answer %2 %3").arg(expected.mac, where, when);
    if (const Device_t* device = addresses::deviceWithMac(scan, expected.mac))
        text += QStringLiteral("; it answers at %1").arg(settingsText(*device));
    else
        text += QStringLiteral("; it may still be restarting");
    return text;
}

// The order of the cases matters: not sent comes first, then a pending restart, which outranks
// even a scan that was made, then no scan, then the scan's verdict. The dereferenced lookup relies
// on answersAsPlanned having just found the same MAC in the same list.
journal::Entry readdressEntry(const Device_t& before, const Readdress& readdress, bool sent,
                              const std::optional<QList<Device_t>>& after, const QString& when) {
    const Device_t expected = readdress.expected(before);
    journal::Entry entry;
    entry.action = journal::Action::Configuration;
    entry.mac = expected.mac;
    entry.model = before.group.isEmpty() ? before.code : before.group;
    entry.serialNumber = before.serialNumber;
    entry.before = valuesOf(before);
    // The planned values stand in the entry unless the scan confirms the change, so a failed entry
    // shows what was wanted.
    entry.after = valuesOf(expected);
    if (!sent) {
        entry.result = journal::Result::Failed;
        entry.reason = nothingSentText();
    } else if (readdress.rules.restartNeeded) {
        entry.reason = QStringLiteral("it takes its new address when it restarts");
    } else if (!after) {
        entry.reason = QStringLiteral("sent, not looked for in a scan afterwards");
    } else if (answersAsPlanned(*after, expected)) {
        // With DHCP on, the address is the one the server gave.
        entry.after = valuesOf(*addresses::deviceWithMac(*after, expected.mac));
    } else {
        entry.result = journal::Result::Failed;
        entry.reason = notAnsweringText(*after, expected, when);
    }
    return entry;
}

} // namespace netconfig
