#pragma once

#include <QByteArray>
#include <QtGlobal>

// Wire constants of the discovery protocol, shared by the scan engine, the decoders and the simulator.
namespace discovery {

inline constexpr quint16 kDiscoveryPort = 30719; // request, binary and JSON replies
inline constexpr quint16 kBridgePort = 30718;    // serial-bridge query and reply
inline constexpr quint16 kBridgeTcpPort = 10001; // serial tunnel of a bridge, used for identification

inline constexpr char kDiscoveryRequest[] = "MIRAvox Dev?";
inline constexpr char kBinaryReplyPrefix[] = "MIRAvox Dev:";
inline constexpr char kJsonReplyPrefix[] = "MIRAvox MS2:";
inline constexpr int kPrefixLength = 12;

// Bytes of a reply that are looked at; longer datagrams are cut.
inline constexpr int kReplyBufferSize = 2048;

inline constexpr char kBridgeQueryBytes[] = {0x00, 0x01, 0x00, char(0xF6)};
inline constexpr int kBridgeReplyMinSize = 30;
inline constexpr int kBridgeReplyMacOffset = 24;

// Model codes given to serial bridges: unidentified, and identified as LUMA-DRIVER.
inline constexpr char kBridgeCode[] = "4100";
inline constexpr char kLumaBridgeCode[] = "4200";

// TCP identification dialogue on kBridgeTcpPort.
inline constexpr char kVersionCommand[] = "MVER\r\n";
inline constexpr char kSerialCommand[] = "MRG:22\r\n";
inline constexpr char kVersionAnswerTag[] = "#MVER";
inline constexpr char kLumaModel[] = "LUMA-DRIVER";

// Placeholders of a probed bridge: the bridge query does not report these.
inline constexpr char kBridgeNetmask[] = "255.255.255.0";
inline constexpr char kBridgeGateway[] = "192.168.0.1";
inline constexpr char kBridgeDhcp[] = "NA";

inline QByteArray discoveryRequest() {
    return QByteArray(kDiscoveryRequest, kPrefixLength);
}
inline QByteArray bridgeQuery() {
    return QByteArray(kBridgeQueryBytes, sizeof(kBridgeQueryBytes));
}

} // namespace discovery
