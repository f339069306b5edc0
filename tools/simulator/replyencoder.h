#pragma once

#include "discovery/discoveryprotocol.h"
#include "simulator/labmodel.h"

#include <QByteArray>
#include <QString>

#include <optional>

// What the instruments send on the discovery ports: pure functions from a lab device to datagram bytes.
namespace labsim {

using discovery::kBinaryReplyPrefix;
using discovery::kBridgePort;
using discovery::kBridgeTcpPort;
using discovery::kDiscoveryPort;
using discovery::kJsonReplyPrefix;

// The instruments send the used part of the layout only; the client reads the rest as zeros.
inline constexpr int kBinaryReplySize = 248;

// How a client decodes a binary reply, chosen from the catalog family of the code.
enum class ReplyLayout { PowerSupply, Beamline, CurrentTransducer, Tools, Other };

// The code a client reports for a binary reply: an unlisted Beamline variant falls back to its base model.
QString decodedCode(const QString& code);
ReplyLayout replyLayout(const QString& code);

bool isDiscoveryRequest(const QByteArray& datagram);
bool isBridgeQuery(const QByteArray& datagram);

// Four numbers 0-255 written "a.b.c.d"; a client shows them as "a.b.cd".
std::optional<QByteArray> firmwareBytes(const QString& firmware);
// Serial number texts as a client shows them, turned back into the four bytes at offset 48.
std::optional<QByteArray> beamlineSerialBytes(const QString& serial);
std::optional<QByteArray> transducerSerialBytes(const QString& serial);
std::optional<QByteArray> toolSerialBytes(const QString& serial);
// The Power Supply device text: firmware, serial, module id, an unused line and the DHCP flag, each ended by CR LF.
QByteArray powerSupplyText(const LabDevice& device);

// "MIRAvox Dev:" reply in the layout of the device's family; empty with the reason in `error` when the device's
// values cannot be carried by that layout.
QByteArray encodeBinaryReply(const LabDevice& device, QString* error = nullptr);
// "MIRAvox MS2:" + JSON object with the column keys and the extra properties (which may override them).
QByteArray encodeJsonReply(const LabDevice& device);
// The reply of the device's own form, with its malformation fault applied.
QByteArray encodeDiscoveryReply(const LabDevice& device);
// 30-byte answer to the bridge query: function F7, the bridge's MAC at bytes 24-29.
QByteArray encodeBridgeReply(const LabDevice& device);

// True when the two devices' discovery and bridge replies are the same bytes: a device whose values have not
// changed since its last reply can send that again, so that a lab of tens of thousands need not encode every reply
// of every scan anew.
bool sameReplies(const LabDevice& a, const LabDevice& b);

} // namespace labsim
