#include "netconfig/readdresscheck.h"

#include "core/addresses.h"

namespace netconfig {

namespace {

QString dhcpText(const QString& dhcp) {
    if (dhcp == QLatin1String("1"))
        return QStringLiteral("on");
    if (dhcp == QLatin1String("0"))
        return QStringLiteral("off");
    return QStringLiteral("not reported");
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

} // namespace netconfig
