#include "core/addresses.h"

#include <QStringList>

#include <algorithm>

namespace addresses {

namespace {

constexpr int kMacPairs = 6;
constexpr int kMacPairStride = 3;
constexpr quint32 kAllOnes = 0xFFFFFFFFu;

bool isHexDigit(QChar c) {
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

} // namespace

std::optional<MacBytes> readMacBytes(const QString& mac) {
    MacBytes bytes{};
    for (int k = 0; k < kMacPairs; ++k) {
        const QString pair = mac.mid(k * kMacPairStride, 2);
        if (pair.size() != 2 || !isHexDigit(pair.at(0)) || !isHexDigit(pair.at(1)))
            return std::nullopt;
        bytes[k] = quint8(pair.toUInt(nullptr, 16));
    }
    return bytes;
}

bool sameMac(const QString& a, const QString& b) {
    const std::optional<MacBytes> first = readMacBytes(a.trimmed());
    const std::optional<MacBytes> second = readMacBytes(b.trimmed());
    return first && second && *first == *second;
}

const Device_t* deviceWithMac(const QList<Device_t>& devices, const QString& mac) {
    const auto match = std::find_if(devices.cbegin(), devices.cend(),
                                    [&mac](const Device_t& device) { return sameMac(device.mac, mac); });
    return match == devices.cend() ? nullptr : &*match;
}

std::optional<quint32> readIpv4(const QString& text) {
    // Four decimal fields only. The system parser reads "192.168.000.020" as 192.168.0.16 (octal) and
    // "192.168.1" as 192.168.0.1, which would send a device to an address nobody typed.
    const QStringList fields = text.trimmed().split(QLatin1Char('.'));
    if (fields.size() != 4)
        return std::nullopt;
    quint32 value = 0;
    for (const QString& field : fields) {
        if (field.isEmpty() || field.size() > 3)
            return std::nullopt;
        for (QChar c : field) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
        }
        const uint octet = field.toUInt();
        if (octet > 255)
            return std::nullopt;
        value = (value << 8) | octet;
    }
    return value;
}

quint32 ipv4Value(const QString& text) {
    return readIpv4(text).value_or(0);
}

QString ipv4Text(quint32 value) {
    return QStringLiteral("%1.%2.%3.%4")
        .arg(value >> 24)
        .arg((value >> 16) & 0xFF)
        .arg((value >> 8) & 0xFF)
        .arg(value & 0xFF);
}

bool sameAddress(const QString& a, const QString& b) {
    const std::optional<quint32> first = readIpv4(a);
    const std::optional<quint32> second = readIpv4(b);
    if (first && second)
        return *first == *second;
    return a.trimmed() == b.trimmed();
}

QString addressProblem(const QString& text) {
    if (text.trimmed().isEmpty())
        return QStringLiteral("empty");
    const std::optional<quint32> value = readIpv4(text);
    if (!value)
        return QStringLiteral("not four numbers from 0 to 255 separated by dots");
    if (*value == 0)
        return QStringLiteral("0.0.0.0 cannot be sent to a device");
    if (*value == kAllOnes)
        return QStringLiteral("255.255.255.255 cannot be sent to a device");
    return {};
}

SpecialBlock specialBlock(quint32 address) {
    const quint32 first = address >> 24;
    if (first == 0)
        return SpecialBlock::ThisNetwork;
    if (first == 127)
        return SpecialBlock::Loopback;
    if (first >= 240)
        return SpecialBlock::Reserved;
    if (first >= 224)
        return SpecialBlock::Multicast;
    return SpecialBlock::None;
}

bool isContiguousMask(quint32 mask) {
    // Inverted, a contiguous mask is a run of ones from the right: adding one carries through all of them.
    const quint32 hosts = ~mask;
    return (hosts & (hosts + 1)) == 0;
}

QString subnetText(quint32 address, quint32 mask) {
    const QString network = ipv4Text(address & mask);
    if (!isContiguousMask(mask))
        return QStringLiteral("%1 mask %2").arg(network, ipv4Text(mask));
    int prefix = 0;
    for (quint32 bits = mask; bits & 0x80000000u; bits <<= 1)
        ++prefix;
    return QStringLiteral("%1/%2").arg(network).arg(prefix);
}

} // namespace addresses
