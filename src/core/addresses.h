#pragma once

#include "core/records.h"

#include <QList>
#include <QString>

#include <array>
#include <optional>

// IPv4 and MAC addresses as users type them and devices report them: reading, comparing and whether a value can
// be an address at all. The configuration messages, the readdress rules, the table dialog and the command line
// read addresses only through these.
namespace addresses {

using MacBytes = std::array<quint8, 6>;

// The six bytes of a MAC text: the hexadecimal pairs at positions 0, 3, ..., 15, whatever separates them.
std::optional<MacBytes> readMacBytes(const QString& mac);
// True when two MAC texts name the same six bytes (case, separators and surrounding spaces aside); false when
// either does not read.
bool sameMac(const QString& a, const QString& b);
// The device of `devices` whose MAC is `mac` in the sense of sameMac; nullptr when none has it.
const Device_t* deviceWithMac(const QList<Device_t>& devices, const QString& mac);

// A typed address as the configuration messages carry it: four decimal fields (leading zeros are decimal),
// surrounding spaces ignored; nothing for any other text.
std::optional<quint32> readIpv4(const QString& text);
// readIpv4, with 0 for any other text.
quint32 ipv4Value(const QString& text);
// Dotted decimal: 0x0A4D000B is "10.77.0.11".
QString ipv4Text(quint32 value);
// True when two typed addresses stand for the same value, or, where either is no address, are the same text.
bool sameAddress(const QString& a, const QString& b);

// Why a typed address, mask or gateway cannot be sent to a device at all, in plain words; empty when it can.
QString addressProblem(const QString& text);

// The blocks of IPv4 addresses that name no single host anywhere.
enum class SpecialBlock {
    None,        // an address a host may have
    ThisNetwork, // 0.0.0.0/8
    Loopback,    // 127.0.0.0/8
    Multicast,   // 224.0.0.0/4
    Reserved,    // 240.0.0.0/4, with the limited broadcast 255.255.255.255
};
SpecialBlock specialBlock(quint32 address);

// True when the one bits of a mask stand together from the left, as in 255.255.240.0.
bool isContiguousMask(quint32 mask);
// The subnet of an address: "10.77.0.0/24", or "10.77.0.0 mask 255.0.255.0" for a mask that is not contiguous.
QString subnetText(quint32 address, quint32 mask);

} // namespace addresses
