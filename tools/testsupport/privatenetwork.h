#pragma once

#include <QString>
#include <QStringList>

// Test networks of their own, so that a scan's broadcasts never reach the machine's network.
namespace privatenet {

inline constexpr char kHostAddress[] = "10.77.0.1";   // v0, the scanning side
inline constexpr char kDeviceAddress[] = "10.77.0.2"; // v1, its peer
inline constexpr char kNetmask[] = "255.255.255.0";

// Moves the process into a new network namespace with lo up, a veth pair v0 (kHostAddress/24) - v1
// (kDeviceAddress/24) and a default route over v0. Call first in main, before any thread exists. Returns
// the reason when the namespace cannot be had (not root, no veth, ...); then nothing may be sent.
QString enterPrivateNetwork();

// Puts `count` further addresses (10.77.0.100 and up, as /32) on v1, for devices that answer from addresses of their
// own; returns them, or an empty list when they cannot be added. Only inside the network of enterPrivateNetwork.
QStringList addDeviceAddresses(int count);

} // namespace privatenet
