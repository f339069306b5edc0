#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QString>

#include <optional>

// The capture of what reaches the lab: one line per UDP datagram, written by kelvora-sim --capture and read by the
// end-to-end tests from the host side of the private network.
namespace labsim {

// The environment variable in which tools/netns-run.sh hands the capture file's path to the command.
inline constexpr char kCaptureEnvironment[] = "KELVORA_CAPTURE";

struct UdpDatagram {
    QHostAddress source;
    quint16 sourcePort = 0;
    QHostAddress destination;
    quint16 destinationPort = 0;
    QByteArray data;
};

struct CapturedDatagram {
    qint64 monotonicNs = 0; // CLOCK_MONOTONIC at arrival
    QString interfaceName;
    UdpDatagram datagram;
};

// The UDP datagram in an IPv4 packet (from its IP header on); nullopt for other protocols, fragments and packets
// whose lengths do not add up.
std::optional<UdpDatagram> parseIpv4Udp(const QByteArray& packet);

// "<seconds>.<nanoseconds> <interface> <source>:<port> <destination>:<port> <bytes in hex>"
QByteArray captureLine(const CapturedDatagram& captured);
std::optional<CapturedDatagram> parseCaptureLine(const QByteArray& line);

} // namespace labsim
