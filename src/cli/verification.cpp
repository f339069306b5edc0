/*
 * Judges from a device list whether one device took the settings sent to it, and words the
 * outcome. The device is looked up by MAC because its IP address is what may have changed, and
 * sent and answered settings share one format so that they can be compared by eye.
 */
#include "cli/verification.h"

#include "core/addresses.h"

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

bool answersAsWanted(const QList<Device_t>& devices, const Device_t& wanted) {
    const Device_t* device = addresses::deviceWithMac(devices, wanted.mac);
    if (!device)
        return false;
    // With DHCP on, the network's server decides the address.
    if (wanted.dhcp == QLatin1String("1"))
        return device->dhcp == QLatin1String("1");
    // Checking readIpv4 first matters: sameAddress alone would accept two equal texts that are no
    // addresses.
    return addresses::readIpv4(device->ip) && addresses::sameAddress(device->ip, wanted.ip);
}

QString answerLine(const Device_t& device) {
    return QStringLiteral("%1 answers at %2").arg(device.mac, settingsText(device));
}

QString sentLine(const Device_t& wanted) {
    return QStringLiteral("%1: sent %2").arg(wanted.mac, settingsText(wanted));
}

QString notAnsweringText(const QList<Device_t>& devices, const Device_t& wanted, int waitedS) {
    const QString where =
        wanted.dhcp == QLatin1String("1") ? QStringLiteral("with DHCP on") : QStringLiteral("at %1").arg(wanted.ip);
    // The two-text arg call fills %1 and %2 together, so the number takes %3, the lowest marker
    // left.
    QString text = QStringLiteral("%1 did not answer %2 within %3 s").arg(wanted.mac, where).arg(waitedS);
    if (const Device_t* device = addresses::deviceWithMac(devices, wanted.mac))
        text += QStringLiteral("; it answers at %1").arg(settingsText(*device));
    else
        text += QStringLiteral("; it may still be restarting");
    return text;
}
