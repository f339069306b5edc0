#pragma once

#include "simulator/labmodel.h"

#include <QByteArray>
#include <QHostAddress>

#include <optional>

// What the instruments make of the configuration messages: pure functions from datagram bytes to the settings
// they carry, and from those to the device that takes them.
namespace labsim {

inline constexpr int kConfigurationMessageSize = 36;
inline constexpr int kBridgeAddressMessageSize = 20;

// "MIRAvox Set:" on 30719: the new settings of the device with this MAC.
struct ConfigurationChange {
    QByteArray mac; // six bytes
    quint16 port = 0;
    QHostAddress ip;
    QHostAddress netmask;
    QHostAddress gateway;
    bool dhcp = false;
};

// The bridge address message on 30718: the new address of the bridges whose MAC ends in these two bytes.
struct BridgeAddressChange {
    QByteArray macTail; // mac[4], mac[5]
    QHostAddress ip;
};

// Nullopt for anything a device would not take: another size or prefix, a DHCP field other than 0 or 1, an address
// no device can live at, a mask or gateway of 0.0.0.0 or 255.255.255.255.
std::optional<ConfigurationChange> decodeConfigurationMessage(const QByteArray& datagram);
std::optional<BridgeAddressChange> decodeBridgeAddressMessage(const QByteArray& datagram);

// A unicast address a device can take: not 0.0.0.0, broadcast, loopback, multicast or reserved (240/4).
bool isHostAddress(const QHostAddress& address);

// The six bytes of a lab MAC ("02:00:00:00:00:20").
QByteArray macBytes(const QString& mac);

// Instruments take the configuration message, bridges the bridge address message; each only for itself.
bool takesChange(const LabDevice& device, const ConfigurationChange& change);
bool takesChange(const LabDevice& device, const BridgeAddressChange& change);

// The device with the new settings: all four for an instrument, the address only for a bridge.
LabDevice withChange(LabDevice device, const ConfigurationChange& change);
LabDevice withChange(LabDevice device, const BridgeAddressChange& change);

} // namespace labsim
