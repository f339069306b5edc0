#include "simulator/udpport.h"

#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QTimer>
#include <QUdpSocket>

namespace labsim {

UdpPort::UdpPort(quint16 port, const QList<QHostAddress>& addresses, QObject* parent)
    : QObject(parent)
    , m_port(port)
    , m_addresses(addresses) {}

bool UdpPort::open(QString* error) {
    m_wildcard = bindSocket(QHostAddress::AnyIPv4, true, error);
    if (!m_wildcard)
        return false;
    for (const QHostAddress& address : std::as_const(m_addresses)) {
        if (!addAddress(address, error))
            return false;
    }
    return true;
}

QUdpSocket* UdpPort::bindSocket(const QHostAddress& address, bool wildcard, QString* error) {
    auto* socket = new QUdpSocket(this);
    if (!socket->bind(address, m_port, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) {
        if (error)
            *error = QStringLiteral("cannot bind UDP %1:%2: %3 (is the address on a lab interface?)")
                         .arg(address.toString())
                         .arg(m_port)
                         .arg(socket->errorString());
        delete socket;
        return nullptr;
    }
    connect(socket, &QUdpSocket::readyRead, this, [this, socket, wildcard] { readPending(socket, wildcard); });
    return socket;
}

bool UdpPort::addAddress(const QHostAddress& address, QString* error) {
    if (m_sockets.contains(address.toIPv4Address()))
        return true;
    QUdpSocket* socket = bindSocket(address, false, error);
    if (!socket)
        return false;
    m_sockets.insert(address.toIPv4Address(), socket);
    return true;
}

void UdpPort::removeAddress(const QHostAddress& address) {
    QUdpSocket* socket = m_sockets.take(address.toIPv4Address());
    if (!socket)
        return;
    // Possibly the socket whose datagram is being handled right now: closed here, deleted once that is over.
    socket->disconnect(this);
    socket->close();
    socket->deleteLater();
}

void UdpPort::addHandler(Handler handler) {
    m_handlers.append(std::move(handler));
}

void UdpPort::send(const QHostAddress& from, const QByteArray& data, const QHostAddress& to, quint16 toPort,
                   int delayMs) {
    QUdpSocket* socket = m_sockets.value(from.toIPv4Address());
    if (!socket)
        return;
    if (delayMs <= 0) {
        socket->writeDatagram(data, to, toPort);
        return;
    }
    QTimer::singleShot(delayMs, socket, [socket, data, to, toPort] { socket->writeDatagram(data, to, toPort); });
}

void UdpPort::readPending(QUdpSocket* socket, bool wildcard) {
    // A handler may move a device and so close this very socket.
    while (socket->state() == QAbstractSocket::BoundState && socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket->receiveDatagram();
        if (!datagram.isValid())
            continue;
        ReceivedDatagram received;
        received.data = datagram.data();
        received.sender = QHostAddress(datagram.senderAddress().toIPv4Address());
        received.senderPort = quint16(datagram.senderPort());
        received.destination = QHostAddress(datagram.destinationAddress().toIPv4Address());
        received.interfaceIndex = int(datagram.interfaceIndex());
        received.broadcast = wildcard && isBroadcastOn(received.destination, received.interfaceIndex);
        // Unicast datagrams to an address without a socket of its own are no device's business.
        if (wildcard && !received.broadcast)
            continue;
        for (const Handler& handler : std::as_const(m_handlers))
            handler(received);
    }
}

bool UdpPort::isBroadcastOn(const QHostAddress& destination, int interfaceIndex) const {
    if (destination == QHostAddress::Broadcast)
        return true;
    const QNetworkInterface link = QNetworkInterface::interfaceFromIndex(interfaceIndex);
    for (const QNetworkAddressEntry& entry : link.addressEntries()) {
        if (!entry.broadcast().isNull() && entry.broadcast() == destination)
            return true;
    }
    return false;
}

} // namespace labsim
