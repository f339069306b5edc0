/*
 * Turns MAC and IPv4 texts into numbers, then compares, explains or formats them by value. The MAC
 * functions share one parser that reads pairs at fixed positions; the IPv4 ones build on readIpv4,
 * whose result has the first field in its top byte. A text that does not read gives no value, and
 * each caller decides what that means: sameMac answers false, sameAddress compares the texts.
 */
#include "core/addresses.h"

#include <QStringView>

#include <algorithm>

namespace addresses {

namespace {

constexpr int kMacPairs = 6;
constexpr int kMacPairStride = 3;
constexpr quint32 kAllOnes = 0xFFFFFFFFu;

// The value of a hexadecimal digit; -1 for any other character.
int hexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// Without copies: plans and tables compare every row's MAC and address with every device's.
std::optional<MacBytes> macBytesOf(QStringView mac) {
    MacBytes bytes{};
    for (int k = 0; k < kMacPairs; ++k) {
        // The character between two pairs is not looked at, nor is anything after the sixth pair.
        // Twelve digits without separators fail, as the pair at 12 needs 14 characters.
        const qsizetype at = qsizetype(k) * kMacPairStride;
        if (mac.size() < at + 2)
            return std::nullopt;
        const int high = hexDigit(mac.at(at));
        const int low = hexDigit(mac.at(at + 1));
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes[k] = quint8(high * 16 + low);
    }
    return bytes;
}

} // namespace

std::optional<MacBytes> readMacBytes(const QString& mac) {
    return macBytesOf(mac);
}

bool sameMac(const QString& a, const QString& b) {
    const std::optional<MacBytes> first = macBytesOf(QStringView(a).trimmed());
    const std::optional<MacBytes> second = macBytesOf(QStringView(b).trimmed());
    return first && second && *first == *second;
}

// The result points into the caller's list, so it must not be used after the list changes or goes
// away.
const Device_t* deviceWithMac(const QList<Device_t>& devices, const QString& mac) {
    const std::optional<MacBytes> wanted = macBytesOf(QStringView(mac).trimmed());
    if (!wanted)
        return nullptr;
    const auto match = std::find_if(devices.cbegin(), devices.cend(), [&wanted](const Device_t& device) {
        // A device whose MAC does not read gives an empty optional, which cannot equal the filled
        // one wanted.
        return macBytesOf(QStringView(device.mac).trimmed()) == wanted;
    });
    return match == devices.cend() ? nullptr : &*match;
}

std::optional<quint32> readIpv4(const QString& text) {
    // Four decimal fields only. The system parser reads "192.168.000.020" as 192.168.0.16 (octal) and
    // "192.168.1" as 192.168.0.1, which would send a device to an address nobody typed.
    const QStringView trimmed = QStringView(text).trimmed();
    quint32 value = 0;
    int fields = 0;
    qsizetype at = 0;
    for (;;) {
        uint octet = 0;
        int digits = 0;
        for (; at < trimmed.size() && trimmed.at(at) != QLatin1Char('.'); ++at, ++digits) {
            const char16_t c = trimmed.at(at).unicode();
            // A fourth digit is refused before it is added, so octet stays at 999 or less and
            // cannot overflow.
            if (c < u'0' || c > u'9' || digits == 3)
                return std::nullopt;
            octet = octet * 10 + (c - u'0');
        }
        if (digits == 0 || octet > 255)
            return std::nullopt;
        value = (value << 8) | octet;
        if (++fields == 4 || at == trimmed.size())
            break;
        ++at; // the dot
    }
    // "1.2.3" ends with three fields, and "1.2.3.4.5" stops with the position still on the fourth
    // dot.
    if (fields != 4 || at != trimmed.size())
        return std::nullopt;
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
    // Must come before the multicast test, which would also match 240 and above.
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
