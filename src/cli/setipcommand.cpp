#include "cli/setipcommand.h"

#include "cli/verification.h"
#include "netconfig/addressplan.h"
#include "netconfig/changenetworkconfiguration.h"
#include "netconfig/configurationrules.h"

#include <QHostAddress>

#include <algorithm>

using namespace netconfig;

SetIpCommand::SetIpCommand()
    : m_ip(QStringLiteral("ip"), QStringLiteral("The new IPv4 address."), QStringLiteral("A"))
    , m_mask(QStringLiteral("mask"), QStringLiteral("The new subnet mask; default: the device's present one."),
             QStringLiteral("M"))
    , m_gateway(QStringLiteral("gateway"), QStringLiteral("The new gateway; default: the device's present one."),
                QStringLiteral("G"))
    , m_dhcp(QStringLiteral("dhcp"),
             QStringLiteral("Switch DHCP on (power supplies only); the address, mask and gateway default to the "
                            "present ones."))
    , m_direct(QStringLiteral("direct"),
               QStringLiteral("Send the direct copy to this address instead of the one the device answered from."),
               QStringLiteral("A"))
    , m_noVerify(QStringLiteral("no-verify"), QStringLiteral("Do not scan for the device at its new address."))
    , m_wait(QStringLiteral("wait"),
             QStringLiteral("How long to scan for the device at its new address, in seconds (default 10)."),
             QStringLiteral("S"), QStringLiteral("10")) {
    for (const QCommandLineOption* option : {&m_ip, &m_mask, &m_gateway, &m_dhcp, &m_direct, &m_noVerify, &m_wait})
        addOption(*option);
}

QString SetIpCommand::summary() const {
    return QStringLiteral("change one device's address, mask, gateway or DHCP");
}

QString SetIpCommand::synopsis() const {
    return QStringLiteral("MAC --ip A [--mask M] [--gateway G] [--dhcp] [--direct A] [--no-verify]");
}

QString SetIpCommand::description() const {
    return QStringLiteral(
        "Scans for the device with this MAC address, checks the new values as the configuration page does and sends "
        "them as the page does: straight to the device and by broadcast on every interface. A value the device would "
        "not take is named and nothing is sent. Serial bridges and the GPIO tester always get mask 255.255.255.0 and "
        "gateway 192.168.0.1; devices in recovery mode keep their settings. Afterwards the command scans until the "
        "device answers at its new address (the tester takes it only when it restarts).");
}

int SetIpCommand::runScanning(const QCommandLineParser& parser) {
    const QString mac = parser.positionalArguments().constFirst().trimmed();
    if (!readMacBytes(mac))
        return fail(
            kExitUsage,
            QStringLiteral("\"%1\" is not a MAC address (six hexadecimal pairs, e.g. 00:1A:2B:3C:4D:5E)").arg(mac));
    if (!parser.isSet(m_ip) && !parser.isSet(m_dhcp))
        return fail(kExitUsage, QStringLiteral("give the new address with --ip, or switch DHCP on with --dhcp"));
    // Text that is no address at all is refused before the scan; the values a device refuses after it, where its
    // kind decides which values count.
    for (const auto& [option, refused] :
         {std::pair{&m_ip, RefusedValue::Address}, std::pair{&m_mask, RefusedValue::Netmask},
          std::pair{&m_gateway, RefusedValue::Gateway}}) {
        const QString value = parser.value(*option);
        if (parser.isSet(*option) && !readIpv4(value))
            return fail(kExitUsage, refusalText(refused, mac, value, value, value));
    }
    if (parser.isSet(m_direct) && !readIpv4(parser.value(m_direct)))
        return fail(kExitUsage, QStringLiteral("--direct: \"%1\" is not an IPv4 address").arg(parser.value(m_direct)));
    const std::optional<int> waitS = intOption(parser, m_wait, 10, 0, 3600);
    if (!waitS)
        return kExitUsage;

    const QList<Device_t> found = scan();
    const auto match =
        std::find_if(found.cbegin(), found.cend(), [&mac](const Device_t& device) { return sameMac(device.mac, mac); });
    if (match == found.cend())
        return fail(kExitFailure,
                    QStringLiteral("no device with the MAC address %1 answered the scan; nothing was sent").arg(mac));
    const Device_t device = *match;
    const ConfigurationRules rules = configurationRules(device.code);
    const bool dhcp = parser.isSet(m_dhcp);
    if (dhcp && !rules.dhcpOffered)
        return fail(kExitUsage,
                    QStringLiteral("%1 takes no DHCP: only power supplies in normal mode do; nothing was sent")
                        .arg(describedDevice(device)));

    QString ip = parser.isSet(m_ip) ? parser.value(m_ip).trimmed() : device.ip;
    QString netmask = parser.isSet(m_mask) ? parser.value(m_mask).trimmed() : device.netmask;
    QString gateway = parser.isSet(m_gateway) ? parser.value(m_gateway).trimmed() : device.gateway;
    // The page shows these values locked: what it sends is what the device has.
    const auto locked = [](const QString& wanted, const QString& stored) { return !sameAddress(wanted, stored); };
    if ((rules.address == ValueCell::Locked && locked(ip, device.ip)) ||
        (rules.netmaskAndGateway == ValueCell::Locked &&
         (locked(netmask, device.netmask) || locked(gateway, device.gateway))))
        return fail(kExitUsage, QStringLiteral("%1 is in recovery mode: its address, mask and gateway stay as they "
                                               "are; nothing was sent")
                                    .arg(describedDevice(device)));
    if (rules.fixedNetmaskAndGateway) {
        if ((parser.isSet(m_mask) && !sameAddress(netmask, kFixedNetmask)) ||
            (parser.isSet(m_gateway) && !sameAddress(gateway, kFixedGateway)))
            standardError() << QStringLiteral("%1 keeps its mask and gateway in its own set-up: it is sent %2 and %3.")
                                   .arg(describedDevice(device), kFixedNetmask, kFixedGateway)
                            << Qt::endl;
        netmask = kFixedNetmask;
        gateway = kFixedGateway;
    }
    const RefusedValue refused =
        refusedValue(device.mac, kCommandPort, ipv4Value(ip), ipv4Value(netmask), ipv4Value(gateway));
    if (refused != RefusedValue::None)
        return fail(kExitUsage, refusalText(refused, device.mac, ip, netmask, gateway));

    const QHostAddress direct(parser.isSet(m_direct) ? parser.value(m_direct).trimmed() : device.ip);
    changeNetworkConfiguration change;
    if (!change.applyConfiguration(interfaces(), device.mac, kCommandPort, ipv4Value(ip), ipv4Value(netmask),
                                   ipv4Value(gateway), dhcp ? 1 : 0, direct))
        return fail(kExitFailure, nothingSentText());
    standardError() << configurationSentText(rules) << Qt::endl;

    Device_t wanted = device;
    wanted.ip = QHostAddress(ipv4Value(ip)).toString();
    wanted.netmask = QHostAddress(ipv4Value(netmask)).toString();
    wanted.gateway = QHostAddress(ipv4Value(gateway)).toString();
    wanted.dhcp = dhcp ? QStringLiteral("1") : QStringLiteral("0");
    if (parser.isSet(m_noVerify) || rules.restartNeeded) {
        standardOutput() << sentLine(wanted) << Qt::endl;
        if (rules.restartNeeded)
            standardError() << "Not verified: the tester takes the new address when it restarts." << Qt::endl;
        return kExitSuccess;
    }

    const QList<Device_t> after = scanUntil(
        *waitS * 1000, [&wanted](const QList<Device_t>& devices) { return answersAsWanted(devices, wanted); });
    if (!answersAsWanted(after, wanted))
        return fail(kExitFailure, notAnsweringText(after, wanted, *waitS));
    standardOutput() << answerLine(*findDevice(after, wanted.mac)) << Qt::endl;
    return kExitSuccess;
}
