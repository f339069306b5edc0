/*
 * Opens the tunnel port at the address of each device behind a bridge, except those whose TCP is
 * refused, and answers the clients that connect. start() makes one server per such device and a
 * move listener that binds the server again when its device changes address. An accepted socket is
 * offered to the context's handleTunnel() first; if that declines it, serve() chooses trickling,
 * silence or the dialogue from the device's faults.
 */
#include "simulator/bridgetunnel.h"

#include "simulator/bridgedialogue.h"
#include "simulator/hostiletraffic.h"
#include "simulator/replyencoder.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace labsim {

namespace {

void serve(const LabContext& context, const LabDevice& device, QTcpSocket* socket) {
    context.log(
        QStringLiteral("%1 accepts a connection from %2").arg(device.label(), socket->peerAddress().toString()));
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // Trickling is tested first, so it wins over Silent when a device has both faults.
    if (device.faults.trickleMs > 0) {
        serveTrickling(device, socket);
        return;
    }
    if (device.faults.tcp == TcpBehaviour::Silent) {
        // The bytes are read and dropped, so they do not pile up in the socket while the client
        // waits.
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
        return;
    }
    // One dialogue per connection, kept alive by the handler's lambda, so a command split over
    // several reads is still put together. It holds the device as it was when the client
    // connected.
    auto dialogue = std::make_shared<BridgeDialogue>(device);
    const int delayMs = device.faults.tcpDelayMs;
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [&context, socket, dialogue, delayMs] {
        for (const QByteArray& line : dialogue->receive(socket->readAll())) {
            context.log(QStringLiteral("answer %1").arg(QString::fromUtf8(line).trimmed()));
            // With the socket as context, an answer still waiting is dropped when the socket is
            // deleted.
            QTimer::singleShot(delayMs, socket, [socket, line] { socket->write(line); });
        }
    });
}

} // namespace

bool BridgeTunnel::start(LabContext& context, PortRegistry&, QObject* owner, QString* error) {
    for (int index = 0; index < context.devices().size(); ++index) {
        const LabDevice& device = context.devices().at(index);
        // A refused connection is a port nobody listens on.
        if (!device.behindBridge || device.faults.tcp == TcpBehaviour::Refused)
            continue;
        auto* server = new QTcpServer(owner);
        if (!listenTcp(server, device.ip, kBridgeTcpPort, error))
            return false;
        m_servers.insert(index, server);
        // By index: the device list may change while the lab runs.
        QObject::connect(server, &QTcpServer::newConnection, server, [&context, index, server] {
            while (QTcpSocket* socket = server->nextPendingConnection()) {
                if (!context.handleTunnel(index, socket))
                    serve(context, context.devices().at(index), socket);
            }
        });
    }
    context.addMoveListener([this, &context](int index, const QHostAddress&) {
        QTcpServer* server = m_servers.value(index);
        if (!server)
            return;
        // Connections taken at the old address go on; new ones come to the new address.
        server->close();
        QString why;
        if (!listenTcp(server, context.devices().at(index).ip, kBridgeTcpPort, &why))
            context.log(why);
    });
    return true;
}

} // namespace labsim
