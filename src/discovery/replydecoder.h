#pragma once

#include "core/records.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHostAddress>
#include <QString>

#include <optional>

// Pure decoding of discovery replies: bytes in, Device_t out, no sockets. The scan engine feeds them the
// datagrams it reads; the instrument simulator's tests use them to check what its encoders produce.
namespace discovery {

enum class ReplyKind { Binary, Json, Other };

// Kind of a datagram on the discovery port, from its first 12 bytes ("MIRAvox Dev:" or "MIRAvox MS2:").
// A datagram shorter than 12 bytes is Other; so is the request "MIRAvox Dev?".
ReplyKind replyKind(QByteArrayView datagram);

// The first 2048 bytes of a datagram, zero-filled to exactly 2048 bytes.
QByteArray replyBufferOf(QByteArrayView datagram);

// Decodes a binary reply laid out from offset 0 ("MIRAvox Dev:" at 0, code at 12, MAC at 14, addresses at
// 20/24/28, family-dependent data from 36). Bytes past the end of the datagram, or past 2048, read as zero.
// The prefix is not checked here: see replyKind. The family comes from the catalog through the model code.
// Texts of the Power Supply device text and of the module identification text use the local 8-bit encoding.
Device_t decodeBinaryReply(QByteArrayView datagram);

// Decodes the JSON text of a reply (the part after the prefix). Properties named like the column keys fill
// their field (non-string values give an empty text); all others go to extraInfo, one single-entry map per
// property, in ascending name order. No value is taken from the catalog. nullopt when the text is not JSON.
std::optional<Device_t> decodeJsonReply(const QString& text);

// The JSON text of a reply that came to the broadcast listener: the datagram (cut at 2048 bytes) as UTF-8 up
// to its first NUL byte, with every "MIRAvox MS2:" removed.
QString jsonTextOfBroadcastReply(QByteArrayView datagram);
// The JSON text of a reply to a range-scan request: bytes 12 up to the end of the datagram (at most 2048),
// as UTF-8; not cut at NUL bytes, inner prefixes kept.
QString jsonTextOfUnicastReply(QByteArrayView datagram);

// Decodes a serial-bridge reply: nullopt when shorter than 30 bytes, else a record with code "4100", the MAC
// from bytes 24-29 (upper case, colon-separated) and `ip` the sender's dotted-decimal address.
std::optional<Device_t> decodeBridgeReply(QByteArrayView datagram, const QHostAddress& sender);

// Six bytes as "AA:BB:CC:DD:EE:FF".
QString macText(QByteArrayView sixBytes);
// An IPv4 address as dotted decimal, IPv4-mapped IPv6 addresses included; any other address as Qt writes it.
QString ipv4Text(const QHostAddress& address);

// Keeps the first device of each MAC, in order; devices with an empty MAC count as one MAC.
void removeDuplicates(QList<Device_t>& devices);

} // namespace discovery
