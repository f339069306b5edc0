/*
 * Takes the UDP datagram out of a raw IPv4 packet, and turns captured datagrams into text lines
 * and back. captureLine() and parseCaptureLine() must agree on the format: fields are separated by
 * single spaces, so an interface name must contain none. The parsers return nullopt as soon as a
 * check fails and never a partly filled result.
 */
#include "simulator/capturelog.h"

#include <QList>
#include <QtEndian>

#include <algorithm>
#include <cctype>

namespace labsim {

namespace {

constexpr int kMinIpHeader = 20;
constexpr int kUdpHeader = 8;
constexpr quint8 kUdpProtocol = 17;
// The two top bits stay out of the mask: a packet with only don't-fragment set (0x4000) passes,
// while a first fragment (0x2000) does not.
constexpr quint16 kFragmentMask = 0x3FFF; // more-fragments flag and fragment offset
constexpr qint64 kNsPerSecond = 1000000000;

quint16 read16(const QByteArray& bytes, int offset) {
    return qFromBigEndian<quint16>(bytes.constData() + offset);
}

QByteArray endpoint(const QHostAddress& address, quint16 port) {
    return address.toString().toLatin1() + ':' + QByteArray::number(port);
}

bool parseEndpoint(const QByteArray& text, QHostAddress* address, quint16* port) {
    // The last colon separates the port, so an address that has colons itself stays whole. A
    // missing colon (-1) and an empty address (0) both fail the test below.
    const qsizetype colon = text.lastIndexOf(':');
    if (colon <= 0)
        return false;
    bool ok = false;
    const uint value = text.mid(colon + 1).toUInt(&ok);
    if (!ok || value > 0xFFFF || !address->setAddress(QString::fromLatin1(text.left(colon))))
        return false;
    *port = quint16(value);
    return true;
}

} // namespace

std::optional<UdpDatagram> parseIpv4Udp(const QByteArray& packet) {
    if (packet.size() < kMinIpHeader || (quint8(packet.at(0)) >> 4) != 4)
        return std::nullopt;
    // The low half of the first byte counts 32-bit words: 0x45 gives 5 * 4 = 20 bytes, 0x46 gives
    // 24 with one word of options.
    const int headerSize = (quint8(packet.at(0)) & 0x0F) * 4;
    const int totalSize = read16(packet, 2);
    // A packet longer than its total length is accepted, since padding may follow. Passing this
    // test also keeps the reads of the UDP header below inside the packet.
    if (headerSize < kMinIpHeader || totalSize < headerSize + kUdpHeader || totalSize > packet.size())
        return std::nullopt;
    if (quint8(packet.at(9)) != kUdpProtocol || (read16(packet, 6) & kFragmentMask) != 0)
        return std::nullopt;
    const int udpSize = read16(packet, headerSize + 4);
    if (udpSize < kUdpHeader || headerSize + udpSize > totalSize)
        return std::nullopt;
    UdpDatagram datagram;
    datagram.source = QHostAddress(qFromBigEndian<quint32>(packet.constData() + 12));
    datagram.destination = QHostAddress(qFromBigEndian<quint32>(packet.constData() + 16));
    datagram.sourcePort = read16(packet, headerSize);
    datagram.destinationPort = read16(packet, headerSize + 2);
    // The UDP length includes its own header: 44 means 36 bytes of data, and 8 gives an empty
    // datagram.
    datagram.data = packet.mid(headerSize + kUdpHeader, udpSize - kUdpHeader);
    return datagram;
}

QByteArray captureLine(const CapturedDatagram& captured) {
    const UdpDatagram& d = captured.datagram;
    // The fraction is padded to nine digits: 5 s and 42 ns become "5.000000042", where "5.42"
    // would read as another time. The parser insists on the nine digits.
    return QByteArray::number(captured.monotonicNs / kNsPerSecond) + '.' +
           QByteArray::number(captured.monotonicNs % kNsPerSecond).rightJustified(9, '0') + ' ' +
           captured.interfaceName.toLatin1() + ' ' + endpoint(d.source, d.sourcePort) + ' ' +
           endpoint(d.destination, d.destinationPort) + ' ' + d.data.toHex() + '\n';
}

std::optional<CapturedDatagram> parseCaptureLine(const QByteArray& line) {
    const QList<QByteArray> fields = line.trimmed().split(' ');
    // An empty datagram leaves the last field empty, which trimmed() has taken away.
    if (fields.size() != 4 && fields.size() != 5)
        return std::nullopt;
    CapturedDatagram captured;
    const QList<QByteArray> time = fields[0].split('.');
    bool secondsOk = false;
    bool nsOk = false;
    if (time.size() != 2 || time[1].size() != 9)
        return std::nullopt;
    // "5.000000042" gives 5 * 1000000000 + 42 = 5000000042. A part that is no number counts as 0
    // here and is turned away by its flag just below.
    captured.monotonicNs = time[0].toLongLong(&secondsOk) * kNsPerSecond + time[1].toLongLong(&nsOk);
    if (!secondsOk || !nsOk || fields[1].isEmpty())
        return std::nullopt;
    captured.interfaceName = QString::fromLatin1(fields[1]);
    UdpDatagram& d = captured.datagram;
    if (!parseEndpoint(fields[2], &d.source, &d.sourcePort) ||
        !parseEndpoint(fields[3], &d.destination, &d.destinationPort))
        return std::nullopt;
    if (fields.size() == 5) {
        const QByteArray hex = fields[4];
        // fromHex() skips characters that are not hex digits instead of failing, so a damaged
        // field has to be caught before it.
        if (hex.size() % 2 != 0 ||
            !std::all_of(hex.cbegin(), hex.cend(), [](char c) { return std::isxdigit(uchar(c)); }))
            return std::nullopt;
        d.data = QByteArray::fromHex(hex);
    }
    return captured;
}

} // namespace labsim
