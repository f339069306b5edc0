#include "simulator/discoveryresponder.h"

#include "simulator/replyencoder.h"
#include "simulator/udpport.h"

namespace labsim {

namespace {

using Encoder = QByteArray (*)(const LabDevice&);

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

// The devices a datagram reaches (those of its broadcast domain, or those at its destination address) that speak
// this protocol answer it.
void answerRecipients(const LabContext& context, UdpPort& port, const ReceivedDatagram& datagram, const char* what,
                      bool bridges, Encoder encode, const QHostAddress& to, quint16 toPort) {
    context.log(QStringLiteral("%1 from %2:%3 to %4")
                    .arg(QLatin1String(what), datagram.sender.toString())
                    .arg(datagram.senderPort)
                    .arg(datagram.destination.toString()));
    for (int index : context.devicesReachedBy(datagram)) {
        const LabDevice& device = context.lab().devices.at(index);
        if (device.behindBridge == bridges)
            answer(context, port, device, encode, to, toPort);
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
        // A broadcast request is answered by broadcast, a request to the device's own address to its sender.
        const QHostAddress to = datagram.broadcast ? QHostAddress(QHostAddress::Broadcast) : datagram.sender;
        const quint16 toPort = datagram.broadcast ? kDiscoveryPort : datagram.senderPort;
        answerRecipients(context, *port, datagram, "discovery request", false, encodeDiscoveryReply, to, toPort);
    });
    return true;
}

bool BridgeQueryResponder::start(LabContext& context, PortRegistry& ports, QObject*, QString* error) {
    UdpPort* port = ports.udpPort(kBridgePort, error);
    if (!port)
        return false;
    port->addHandler([&context, port](const ReceivedDatagram& datagram) {
        if (!isBridgeQuery(datagram.data))
            return;
        answerRecipients(context, *port, datagram, "bridge query", true, encodeBridgeReply, datagram.sender,
                         datagram.senderPort);
    });
    return true;
}

} // namespace labsim
