/*
 * Encodes new network settings into two binary datagrams and hands them to UDP sockets. Values are
 * checked first, then built into messages, then sent straight to the device's current address if
 * that is an acceptable target and broadcast from the selected interfaces. Results come from
 * counting datagrams handed over, so success says nothing about delivery. The list methods run
 * that path row by row and collect the indexes that failed. Sending blocks the calling thread for
 * the configured pauses, which add up over interfaces and rows.
 */
#include "netconfig/changenetworkconfiguration.h"

#include "netconfig/readdressplan.h"

#include <QThread>
#include <QUdpSocket>
#include <QtEndian>

#include <algorithm>

namespace netconfig {

namespace {

constexpr quint32 kAllOnes = 0xFFFFFFFFu;
constexpr char kConfigurationPrefix[] = "MIRAvox Set:";
constexpr char kBridgeAddressHeader[] = "000000fc49502d53455455500000";

bool usable(quint32 value) {
    return value != 0 && value != kAllOnes;
}

void appendBigEndian(QByteArray& out, quint32 value) {
    char bytes[4];
    qToBigEndian(value, bytes);
    out.append(bytes, 4);
}

} // namespace

// Reports only the first failure, in the order MAC, address, port, gateway, mask; a second bad
// value shows up once the first is corrected.
RefusedValue refusedValue(const QString& mac, quint16 port, quint32 ip, quint32 netmask, quint32 gateway) {
    if (!addresses::readMacBytes(mac))
        return RefusedValue::Mac;
    if (!usable(ip))
        return RefusedValue::Address;
    if (port == 0)
        return RefusedValue::Port;
    if (!usable(gateway))
        return RefusedValue::Gateway;
    if (!usable(netmask))
        return RefusedValue::Netmask;
    return RefusedValue::None;
}

QString refusalText(RefusedValue refused, const QString& mac, const QString& ip, const QString& netmask,
                    const QString& gateway) {
    switch (refused) {
    case RefusedValue::Mac:
        return QStringLiteral("Nothing was sent: the device's MAC address \"%1\" cannot be read.").arg(mac);
    case RefusedValue::Address:
        return QStringLiteral("Nothing was sent: the new IP address \"%1\" is not a usable IPv4 address.").arg(ip);
    case RefusedValue::Netmask:
        return QStringLiteral("Nothing was sent: the new subnet mask \"%1\" is not a usable IPv4 mask.").arg(netmask);
    case RefusedValue::Gateway:
        return QStringLiteral("Nothing was sent: the new gateway \"%1\" is not a usable IPv4 address.").arg(gateway);
    case RefusedValue::Port:
    case RefusedValue::None:
        break;
    }
    return QStringLiteral("Nothing was sent: the new configuration is not valid.");
}

QString nothingSentText() {
    return QStringLiteral("Nothing was sent: no selected network interface could send the configuration, and the "
                          "device's current address is not reachable.");
}

// Layout in bytes: 12 of prefix, 6 of MAC, 2 of port, 4 each of address, mask and gateway, 4 of
// DHCP flag, together the 36 of kConfigurationMessageSize. Port 10001 is 0x2711 and goes out as 27
// 11.
QByteArray buildConfigurationMessage(const MacBytes& mac, quint16 port, quint32 ip, quint32 netmask, quint32 gateway,
                                     int dhcp) {
    QByteArray message(kConfigurationPrefix);
    message.append(reinterpret_cast<const char*>(mac.data()), int(mac.size()));
    char portBytes[2];
    qToBigEndian(port, portBytes);
    message.append(portBytes, 2);
    appendBigEndian(message, ip);
    appendBigEndian(message, netmask);
    appendBigEndian(message, gateway);
    char dhcpBytes[4];
    // The flag is little-endian, unlike the numbers before it: 1 becomes 01 00 00 00.
    qToLittleEndian(qint32(dhcp), dhcpBytes);
    message.append(dhcpBytes, 4);
    return message;
}

QByteArray buildBridgeAddressMessage(const MacBytes& mac, quint32 ip) {
    // The 28 hex digits decode to 14 bytes; two MAC bytes and four address bytes bring the message
    // to 20.
    QByteArray message = QByteArray::fromHex(kBridgeAddressHeader);
    message.append(char(mac[4]));
    message.append(char(mac[5]));
    appendBigEndian(message, ip);
    return message;
}

bool isDirectTarget(const QHostAddress& address, const QList<interfaces_t>& interfaces) {
    bool ipv4 = false;
    // A default QHostAddress has no IPv4 value and is turned down here, which is how a caller that
    // knows no current address skips the direct copy.
    const quint32 value = address.toIPv4Address(&ipv4);
    if (!ipv4)
        return false;
    // 0/8 this network, 127/8 loopback, 224/4 multicast, 240/4 reserved and the limited broadcast.
    if (addresses::specialBlock(value) != addresses::SpecialBlock::None)
        return false;
    for (const interfaces_t& entry : interfaces) {
        const QHostAddress ip(entry.ip);
        const QHostAddress mask(entry.netmask);
        if (ip.protocol() != QAbstractSocket::IPv4Protocol || mask.protocol() != QAbstractSocket::IPv4Protocol)
            continue;
        const quint32 maskValue = mask.toIPv4Address();
        // A /31 or /32 has no broadcast address of its own.
        if (maskValue >= 0xFFFFFFFEu)
            continue;
        if (value == ((ip.toIPv4Address() & maskValue) | ~maskValue))
            return false;
    }
    return true;
}

} // namespace netconfig

using namespace netconfig;

namespace {

constexpr auto kShare = QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint;

// writeDatagram returns -1 on failure, which never equals a size. True means the system accepted
// the whole datagram, not that it arrived.
bool written(QUdpSocket& socket, const QByteArray& message, const QHostAddress& to, quint16 port) {
    return socket.writeDatagram(message, to, port) == message.size();
}

} // namespace

changeNetworkConfiguration::changeNetworkConfiguration(const ConfigurationWaits& waits, QObject* parent)
    : QObject(parent)
    , m_waits(waits) {}

bool changeNetworkConfiguration::applyConfiguration(const QList<interfaces_t>& interfaceList, const QString& mac,
                                                    quint16 port, quint32 ip, quint32 netmask, quint32 gateway,
                                                    int dhcp, const QHostAddress& direct, bool bridgeAddressMessage) {
    const std::optional<MacBytes> macBytes = addresses::readMacBytes(mac);
    if (!macBytes)
        return false;
    // sendOnInterfaces reads this member, so it must be set before the sends below.
    interfaces = interfaceList;
    if (refusedValue(mac, port, ip, netmask, gateway) != RefusedValue::None)
        return false;

    const QByteArray configuration = buildConfigurationMessage(*macBytes, port, ip, netmask, gateway, dhcp);
    // An empty array tells sendOnInterfaces to leave the second message out.
    const QByteArray bridgeAddress = bridgeAddressMessage ? buildBridgeAddressMessage(*macBytes, ip) : QByteArray();
    int sent = 0;
    if (isDirectTarget(direct, interfaces))
        sent += sendDirect(configuration, direct);
    sent += sendOnInterfaces(configuration, bridgeAddress);
    // With nothing handed to any socket the device cannot have been told anything.
    return sent > 0;
}

bool changeNetworkConfiguration::applyConfigurationRows(const QList<interfaces_t>& interfaceList,
                                                        const QList<QStringList>& rows) {
    m_unsentRows.clear();
    if (rows.isEmpty())
        return false;
    bool result = false;
    for (int i = 0; i < rows.size(); ++i) {
        const QStringList& row = rows.at(i);
        // A row with fewer than six fields ends the run: it and the rows after it are listed as
        // unsent and the result is false, though earlier rows may have gone out.
        if (row.size() < 6) {
            for (int rest = i; rest < rows.size(); ++rest)
                m_unsentRows.append(rest);
            return false;
        }
        // No direct address is passed, so these rows go out by broadcast only, with the bridge
        // address message included.
        result = applyConfiguration(interfaceList, row.at(2), kCommandPort, addresses::ipv4Value(row.at(3)),
                                    addresses::ipv4Value(row.at(4)), addresses::ipv4Value(row.at(5)), 0);
        if (!result)
            m_unsentRows.append(i);
    }
    return result;
}

bool changeNetworkConfiguration::applyReaddresses(const QList<interfaces_t>& interfaceList,
                                                  const QList<Readdress>& rows) {
    m_unsentRows.clear();
    bool result = false;
    for (int i = 0; i < rows.size(); ++i) {
        // A refused or failed row does not stop the ones after it.
        result = applyReaddress(interfaceList, rows.at(i));
        if (!result)
            m_unsentRows.append(i);
    }
    return result;
}

bool changeNetworkConfiguration::applyReaddress(const QList<interfaces_t>& interfaceList, const Readdress& readdress) {
    if (readdress.refused())
        return false;
    return applyConfiguration(interfaceList, readdress.mac, kCommandPort, readdress.ip, readdress.netmask,
                              readdress.gateway, readdress.dhcp ? 1 : 0, readdress.direct,
                              readdress.bridgeAddressMessage);
}

int changeNetworkConfiguration::sendDirect(const QByteArray& message, const QHostAddress& to) {
    // The socket is left unbound, so the system picks the source port and the route, and the
    // selection of interfaces plays no part.
    QUdpSocket socket;
    return written(socket, message, to, kConfigurationPort) ? 1 : 0;
}

int changeNetworkConfiguration::sendOnInterfaces(const QByteArray& configuration, const QByteArray& bridgeAddress) {
    int sent = 0;
    for (const interfaces_t& entry : std::as_const(interfaces)) {
        if (!entry.selected)
            continue;
        const QHostAddress ip(entry.ip);
        // Text that is no IPv4 address would bind to every interface at once.
        if (ip.protocol() != QAbstractSocket::IPv4Protocol)
            continue;
        QUdpSocket socket;
        // Binding to the interface's own address gives the broadcast its source. An interface that
        // cannot be bound is skipped and the others still get their turn.
        if (!socket.bind(ip, kConfigurationPort, kShare))
            continue;
        sent += written(socket, configuration, QHostAddress::Broadcast, kConfigurationPort) ? 1 : 0;
        if (!bridgeAddress.isEmpty()) {
            // A negative pause is raised to 0, since the cast to unsigned would turn it into a
            // very long sleep.
            QThread::msleep(static_cast<unsigned long>(std::max(m_waits.messagePauseMs, 0)));
            sent += written(socket, bridgeAddress, QHostAddress::Broadcast, kBridgeAddressPort) ? 1 : 0;
        }
        socket.close();
        QThread::msleep(static_cast<unsigned long>(std::max(m_waits.messagePauseMs, 0)));
    }
    return sent;
}
