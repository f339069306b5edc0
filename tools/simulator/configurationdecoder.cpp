/*
 * Reads the settings out of two fixed-size datagrams and works out the device that results from
 * them. The decoders check size and prefix first, then read at fixed offsets and reject values no
 * device would take. takesChange() decides whether a device is meant, and withChange() returns an
 * altered copy without asking again, so callers must test first and store the result themselves.
 */
#include "simulator/configurationdecoder.h"

#include <QtEndian>

namespace labsim {

namespace {

constexpr char kConfigurationPrefix[] = "MIRAvox Set:";
constexpr int kPrefixSize = 12;
constexpr int kMacOffset = 12;
constexpr int kPortOffset = 18;
constexpr int kIpOffset = 20;
constexpr int kNetmaskOffset = 24;
constexpr int kGatewayOffset = 28;
constexpr int kDhcpOffset = 32;

constexpr int kBridgeHeaderSize = 14;
constexpr int kBridgeMacTailOffset = 14;
constexpr int kBridgeIpOffset = 16;
constexpr quint32 kAllOnes = 0xFFFFFFFFu;

const QByteArray& bridgeHeader() {
    static const QByteArray header = QByteArray::fromHex("000000fc49502d53455455500000");
    return header;
}

// Does not check the range: the caller must have made sure that four bytes follow the offset.
QHostAddress bigEndianAddress(const QByteArray& bytes, int offset) {
    return QHostAddress(qFromBigEndian<quint32>(bytes.constData() + offset));
}

bool maskOrGatewayUsable(const QHostAddress& address) {
    const quint32 value = address.toIPv4Address();
    return value != 0 && value != kAllOnes;
}

} // namespace

bool isHostAddress(const QHostAddress& address) {
    if (address.protocol() != QAbstractSocket::IPv4Protocol)
        return false;
    const quint32 value = address.toIPv4Address();
    const quint32 first = value >> 24;
    return value != 0 && value != kAllOnes && first != 0 && first != 127 && first < 224;
}

std::optional<ConfigurationChange> decodeConfigurationMessage(const QByteArray& datagram) {
    // The exact size keeps all reads below in range: the last one takes four bytes at offset 32
    // and ends at 36.
    if (datagram.size() != kConfigurationMessageSize || !datagram.startsWith(QByteArray(kConfigurationPrefix)))
        return std::nullopt;
    // sizeof counts the closing NUL, hence the - 1; the build stops if the prefix and its size
    // drift apart.
    static_assert(sizeof(kConfigurationPrefix) - 1 == kPrefixSize);
    ConfigurationChange change;
    change.mac = datagram.mid(kMacOffset, 6);
    change.port = qFromBigEndian<quint16>(datagram.constData() + kPortOffset);
    change.ip = bigEndianAddress(datagram, kIpOffset);
    change.netmask = bigEndianAddress(datagram, kNetmaskOffset);
    change.gateway = bigEndianAddress(datagram, kGatewayOffset);
    // This field is little-endian, unlike the port and the addresses: 01 00 00 00 is 1, while 00
    // 00 00 01 reads as 16777216 and is rejected.
    const qint32 dhcp = qFromLittleEndian<qint32>(datagram.constData() + kDhcpOffset);
    if (dhcp != 0 && dhcp != 1)
        return std::nullopt;
    change.dhcp = dhcp == 1;
    if (!isHostAddress(change.ip) || !maskOrGatewayUsable(change.netmask) || !maskOrGatewayUsable(change.gateway))
        return std::nullopt;
    return change;
}

std::optional<BridgeAddressChange> decodeBridgeAddressMessage(const QByteArray& datagram) {
    if (datagram.size() != kBridgeAddressMessageSize || datagram.left(kBridgeHeaderSize) != bridgeHeader())
        return std::nullopt;
    BridgeAddressChange change;
    change.macTail = datagram.mid(kBridgeMacTailOffset, 2);
    change.ip = bigEndianAddress(datagram, kBridgeIpOffset);
    if (!isHostAddress(change.ip))
        return std::nullopt;
    return change;
}

QByteArray macBytes(const QString& mac) {
    // fromHex() skips the colons, so the text form with separators yields just the six bytes.
    return QByteArray::fromHex(mac.toLatin1());
}

bool takesChange(const LabDevice& device, const ConfigurationChange& change) {
    return !device.behindBridge && macBytes(device.mac) == change.mac;
}

bool takesChange(const LabDevice& device, const BridgeAddressChange& change) {
    // Two bytes need not be unique: every bridge whose MAC ends in them takes the change.
    return device.behindBridge && macBytes(device.mac).right(2) == change.macTail;
}

LabDevice withChange(LabDevice device, const ConfigurationChange& change) {
    // The device came by value, so the caller's own copy keeps the old settings for comparison.
    device.ip = change.ip;
    device.netmask = change.netmask;
    device.gateway = change.gateway;
    device.dhcp = change.dhcp;
    return device;
}

LabDevice withChange(LabDevice device, const BridgeAddressChange& change) {
    device.ip = change.ip;
    return device;
}

} // namespace labsim
