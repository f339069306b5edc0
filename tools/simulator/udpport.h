#pragma once

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>

#include <functional>
#include <memory>

class QUdpSocket;

namespace labsim {

class LinkSender;

struct ReceivedDatagram {
    QByteArray data;
    QHostAddress sender;
    quint16 senderPort = 0;
    QHostAddress destination;
    int interfaceIndex = -1;
    // Sent to 255.255.255.255 or to the directed broadcast of the interface it arrived on.
    bool broadcast = false;
};

// One datagram for UdpPort::sendAll.
struct OutgoingDatagram {
    quint32 from = 0; // one of the port's addresses, IPv4
    QByteArray data;
    quint32 to = 0;
    quint16 toPort = 0;
};

// One UDP port of the lab: a wildcard socket for the broadcasts and one socket per device address, which receives
// the datagrams sent to that address. The devices' answers leave many per system call with the device's address as
// their source, broadcasts straight onto the device's link (linksender.h), the others from the wildcard socket, so
// that a lab of tens of thousands answers at once. Protocol modules share
// a port by adding handlers; each handler sees every datagram and takes those that are its own.
class UdpPort : public QObject {
    Q_OBJECT

public:
    using Handler = std::function<void(const ReceivedDatagram&)>;

    UdpPort(quint16 port, const QList<QHostAddress>& addresses, QObject* parent = nullptr);
    ~UdpPort() override;

    bool open(QString* error);
    void addHandler(Handler handler);
    // A device has moved: a socket for its new address, none left for an address no device holds any more.
    bool addAddress(const QHostAddress& address, QString* error);
    void removeAddress(const QHostAddress& address);
    // Sends from `from` (one of the port's addresses) after delayMs; broadcast destinations leave on the
    // interface that holds `from`.
    void send(const QHostAddress& from, const QByteArray& data, const QHostAddress& to, quint16 toPort,
              int delayMs = 0);
    // Sends them now: in their order, or for a large lab from several threads at once.
    void sendAll(const QList<OutgoingDatagram>& datagrams);

private:
    QUdpSocket* bindSocket(const QHostAddress& address, bool wildcard, QString* error);
    void readPending(QUdpSocket* socket, bool wildcard);
    bool isBroadcastOn(const QHostAddress& destination, int interfaceIndex) const;

    quint16 m_port;
    QList<QHostAddress> m_addresses; // those the port opens with
    QUdpSocket* m_wildcard = nullptr;
    QHash<quint32, QUdpSocket*> m_sockets;
    QList<Handler> m_handlers;
    std::unique_ptr<LinkSender> m_link; // the broadcasts, when the lab may have a packet socket
};

} // namespace labsim
