#include "discoveryresponder.h"

#include "replyencoder.h"
#include "udpport.h"

namespace labsim {

namespace {

using Encoder = QByteArray (*)(const LabDevice&);

// The devices a datagram reaches: those of its broadcast domain, or those at its destination address.
QList<int> recipients(const LabContext& context, const ReceivedDatagram& datagram) {
    return datagram.broadcast ? context.devicesOnLink(datagram.interfaceIndex)
                              : context.devicesAt(datagram.destination);
}

// One device's answer with its faults: none, late, twice (the second copy possibly changed), or malformed.
void answer(const LabContext& context, UdpPort& port, const LabDevice& device, Encoder encode, const QHostAddress& to,
            quint16 toPort) {
    if (device.faults.noAnswer) {
        context.log(QStringLiteral("%1 stays silent").arg(device.label()));
        return;
    }
    QList<QByteArray> copies{encode(device)};
    if (device.faults.answerTwice)
        copies.append(encode(secondCopy(device)));
    for (const QByteArray& copy : std::as_const(copies)) {
        context.log(QStringLiteral("%1 answers %2:%3 with %4 bytes after %5 ms")
                        .arg(device.label(), to.toString())
                        .arg(toPort)
                        .arg(copy.size())
                        .arg(device.faults.delayMs));
        port.send(device.ip, copy, to, toPort, device.faults.delayMs);
    }
}

} // namespace

bool DiscoveryResponder::start(LabContext& context, PortRegistry& ports, QObject*, QString* error) {
    UdpPort* port = ports.udpPort(kDiscoveryPort, error);
    if (!port)
        return false;
    port->addHandler([&context, port](const ReceivedDatagram& datagram) {
        if (!isDiscoveryRequest(datagram.data))
            return;
        context.log(QStringLiteral("discovery request from %1:%2 to %3")
                        .arg(datagram.sender.toString())
                        .arg(datagram.senderPort)
                        .arg(datagram.destination.toString()));
        const QHostAddress to = datagram.broadcast ? QHostAddress(QHostAddress::Broadcast) : datagram.sender;
        const quint16 toPort = datagram.broadcast ? kDiscoveryPort : datagram.senderPort;
        for (int index : recipients(context, datagram)) {
            const LabDevice& device = context.devices().at(index);
            if (!device.behindBridge)
                answer(context, *port, device, encodeDiscoveryReply, to, toPort);
        }
    });
    return true;
}

bool BridgeQueryResponder::start(LabContext& context, PortRegistry& ports, QObject*, QString* error) {
    UdpPort* port = ports.udpPort(kBridgeQueryPort, error);
    if (!port)
        return false;
    port->addHandler([&context, port](const ReceivedDatagram& datagram) {
        if (!isBridgeQuery(datagram.data))
            return;
        context.log(QStringLiteral("bridge query from %1:%2 to %3")
                        .arg(datagram.sender.toString())
                        .arg(datagram.senderPort)
                        .arg(datagram.destination.toString()));
        for (int index : recipients(context, datagram)) {
            const LabDevice& device = context.devices().at(index);
            if (device.behindBridge)
                answer(context, *port, device, encodeBridgeReply, datagram.sender, datagram.senderPort);
        }
    });
    return true;
}

} // namespace labsim
