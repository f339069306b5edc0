#pragma once

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>

#include <functional>

class QUdpSocket;

namespace labsim {

struct ReceivedDatagram {
    QByteArray data;
    QHostAddress sender;
    quint16 senderPort = 0;
    QHostAddress destination;
    int interfaceIndex = -1;
    // Sent to 255.255.255.255 or to the directed broadcast of the interface it arrived on.
    bool broadcast = false;
};

// One UDP port of the lab: a wildcard socket for the broadcasts and one socket per device address, which receives
// the datagrams sent to that address and sends the device's answers from it. Protocol modules share a port by
// adding handlers; each handler sees every datagram and takes those that are its own.
class UdpPort : public QObject {
    Q_OBJECT

public:
    using Handler = std::function<void(const ReceivedDatagram&)>;

    UdpPort(quint16 port, const QList<QHostAddress>& addresses, QObject* parent = nullptr);

    bool open(QString* error);
    void addHandler(Handler handler);
    // A device has moved: a socket for its new address, none left for an address no device holds any more.
    bool addAddress(const QHostAddress& address, QString* error);
    void removeAddress(const QHostAddress& address);
    // Sends from `from` (one of the port's addresses) after delayMs; broadcast destinations leave on the
    // interface that holds `from`.
    void send(const QHostAddress& from, const QByteArray& data, const QHostAddress& to, quint16 toPort,
              int delayMs = 0);

private:
    QUdpSocket* bindSocket(const QHostAddress& address, bool wildcard, QString* error);
    void readPending(QUdpSocket* socket, bool wildcard);
    bool isBroadcastOn(const QHostAddress& destination, int interfaceIndex) const;

    quint16 m_port;
    QList<QHostAddress> m_addresses; // those the port opens with
    QUdpSocket* m_wildcard = nullptr;
    QHash<quint32, QUdpSocket*> m_sockets;
    QList<Handler> m_handlers;
};

} // namespace labsim
