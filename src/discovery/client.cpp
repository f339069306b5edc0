#include "client.h"

#include "bridgeprobe.h"
#include "replydecoder.h"

#include <QDeadlineTimer>
#include <QNetworkDatagram>
#include <QSemaphore>
#include <QTcpSocket>
#include <QThread>
#include <QThreadPool>
#include <QUdpSocket>

#include <algorithm>

using namespace discovery;

namespace {

constexpr auto kShare = QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint;
// Room for a burst of replies (a range scan answers all at once); the system may grant less.
constexpr int kReceiveBufferBytes = 4 * 1024 * 1024;
// During a long range burst the replies already queued are read every this many requests.
constexpr int kRequestsBetweenReads = 256;
// Longest pause between two reads of the reply sockets while listening.
constexpr qint64 kReadSliceMs = 5;

void enlargeReceiveBuffer(QUdpSocket* socket) {
    socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, kReceiveBufferBytes);
}

// A negative wait would mean "forever" to the socket calls.
int boundedWait(int ms) {
    return std::max(ms, 0);
}

QString exchange(QTcpSocket& socket, const char* command, int writeMs, int readMs) {
    socket.write(command);
    socket.waitForBytesWritten(writeMs);
    return Client::readReplyLine(socket, readMs);
}

} // namespace

Client::Client(QObject* parent)
    : QObject(parent)
    , replyBuffer(kReplyBufferSize, '\0')
    , broadcastSender(new QUdpSocket(this))
    , replyListener(new QUdpSocket(this))
    , unicastSocket(new QUdpSocket(this)) {
    QThreadPool::globalInstance()->setMaxThreadCount(std::max(threadCount, 1));
}

Client::~Client() = default;

QList<Device_t> Client::scan(const QList<interfaces_t>& interfaces) {
    if (scanning)
        return {};
    scanning = true;

    // Fresh sockets: nothing of an earlier scan is left in their queues.
    delete replyListener;
    delete unicastSocket;
    replyListener = new QUdpSocket(this);
    unicastSocket = new QUdpSocket(this);
    connect(replyListener, &QUdpSocket::readyRead, this, &Client::onNewResponse);
    connect(unicastSocket, &QUdpSocket::readyRead, this, &Client::onHandleUnicastResponse);

    emit signalUpdateProgressBar(0);

    if (replyListener->bind(QHostAddress::Broadcast, kDiscoveryPort, kShare))
        enlargeReceiveBuffer(replyListener);

    foundDevices.clear();
    unicastResponders.clear();
    {
        QMutexLocker lock(&bridgeMutex);
        bridgeTable.clear();
    }

    listening = true;
    if (sendUnicast)
        sendUnicastRequests(addressRange(startIp, endIp));
    broadcastRequests(interfaces);
    waitForReplies(kListenSteps);
    // Whatever comes later stays unread, also while the receiver of the final progress signal processes events.
    listening = false;

    QList<Device_t> bridges;
    {
        QMutexLocker lock(&bridgeMutex);
        bridges = bridgeTable.values();
    }
    processLumaDevices(bridges);
    removeDuplicates(foundDevices);

    emit signalUpdateProgressBar(100);
    closeScanSockets();
    scanning = false;
    return foundDevices;
}

void Client::clearDevices() {
    QMutexLocker lock(&devicesMutex);
    foundDevices.clear();
}

QList<Device_t> Client::devices() const {
    QMutexLocker lock(&devicesMutex);
    return foundDevices;
}

QList<QHostAddress> Client::addressRange(const QHostAddress& start, const QHostAddress& end, bool* truncated) {
    return rangeAddresses(start, end, truncated);
}

quint64 Client::addressRangeSize(const QHostAddress& start, const QHostAddress& end) {
    return rangeAddressCount(start, end);
}

void Client::sendUnicastRequests(const QList<QHostAddress>& addresses) {
    if (addresses.isEmpty())
        return;
    // Bound before the first request (as the first send would do) so the larger buffer is in place when the
    // answers come.
    if (unicastSocket->state() == QAbstractSocket::UnconnectedState && unicastSocket->bind(QHostAddress::AnyIPv4, 0))
        enlargeReceiveBuffer(unicastSocket);
    const QByteArray request = discoveryRequest();
    for (qsizetype i = 0; i < addresses.size(); ++i) {
        unicastSocket->writeDatagram(request, addresses.at(i), kDiscoveryPort);
        // Early answers of a long burst would otherwise overflow the receive queue before listening starts.
        if ((i + 1) % kRequestsBetweenReads == 0)
            onHandleUnicastResponse();
    }
}

bool Client::isScannedInterface(const interfaces_t& entry) {
    if (!entry.selected || entry.name.startsWith(QLatin1String("docker")) || entry.ip == QLatin1String("0.0.0.0"))
        return false;
    // An entry that is not a usable IPv4 address would otherwise bind to every interface.
    return QHostAddress(entry.ip).protocol() == QAbstractSocket::IPv4Protocol;
}

void Client::broadcastRequests(const QList<interfaces_t>& interfaces) {
    const QByteArray request = discoveryRequest();
    for (const interfaces_t& entry : interfaces) {
        if (!isScannedInterface(entry))
            continue;
        const QHostAddress ip(entry.ip);
        if (!broadcastSender->bind(ip, kDiscoveryPort, kShare))
            continue;
        broadcastSender->writeDatagram(request, QHostAddress::Broadcast, kDiscoveryPort);
        broadcastSender->close();

        auto* querySocket = new QUdpSocket(this);
        if (!querySocket->bind(ip, kBridgePort, kShare)) {
            delete querySocket;
            continue;
        }
        enlargeReceiveBuffer(querySocket);
        querySocket->writeDatagram(bridgeQuery(), directedBroadcast(ip, QHostAddress(entry.netmask)), kBridgePort);
        connect(querySocket, &QUdpSocket::readyRead, this, &Client::onNewResponse);
        bridgeQuerySockets.append(querySocket);
    }
}

void Client::waitForReplies(int steps) {
    const int stepMs = std::max(scanTimeMs / kListenSteps, 0);
    for (int i = 0; i < steps; ++i) {
        // Read here too, in short slices: the receiver of the signal need not process events, and a long step
        // must not let a burst overflow the receive queues.
        const QDeadlineTimer stepEnd(stepMs);
        for (;;) {
            readPendingReplies();
            const qint64 remaining = stepEnd.remainingTime();
            if (remaining <= 0)
                break;
            QThread::msleep(static_cast<unsigned long>(std::min<qint64>(remaining, kReadSliceMs)));
        }
        emit signalUpdateProgressBar(1);
    }
}

void Client::readPendingReplies() {
    readDiscoverySocket(replyListener);
    onHandleUnicastResponse();
    for (QUdpSocket* socket : std::as_const(bridgeQuerySockets))
        readDiscoverySocket(socket);
}

void Client::onNewResponse() {
    if (!listening)
        return;
    readDiscoverySocket(qobject_cast<QUdpSocket*>(sender()));
}

void Client::readDiscoverySocket(QUdpSocket* socket) {
    if (!socket || socket->state() != QAbstractSocket::BoundState)
        return;
    while (socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket->receiveDatagram();
        if (!datagram.isValid())
            break;
        if (socket == replyListener)
            handleReply(datagram.data(), false);
        else
            handleBridgeReply(datagram.data(), datagram.senderAddress());
    }
}

void Client::handleReply(const QByteArray& datagram, bool rangeReply) {
    switch (replyKind(datagram)) {
    case ReplyKind::Binary:
        replyBuffer = replyBufferOf(datagram);
        parseBinaryReply();
        break;
    case ReplyKind::Json:
        // The two paths cut the JSON text from the datagram differently.
        parseJsonReply(rangeReply ? jsonTextOfUnicastReply(datagram) : jsonTextOfBroadcastReply(datagram));
        break;
    case ReplyKind::Other:
        break;
    }
}

void Client::handleBridgeReply(const QByteArray& datagram, const QHostAddress& sender) {
    const std::optional<Device_t> bridge = decodeBridgeReply(datagram, sender);
    if (!bridge)
        return;
    QMutexLocker lock(&bridgeMutex);
    if (!bridgeTable.contains(bridge->mac))
        bridgeTable.insert(bridge->mac, *bridge);
}

void Client::onHandleUnicastResponse() {
    if (!listening || !unicastSocket || unicastSocket->state() != QAbstractSocket::BoundState)
        return;
    while (unicastSocket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = unicastSocket->receiveDatagram();
        if (!datagram.isValid())
            break;
        const QByteArray data = datagram.data();
        if (data.isEmpty())
            continue;
        const QHostAddress sender = datagram.senderAddress();
        // Only the first datagram of each address counts, whatever it holds.
        if (unicastResponders.contains(sender))
            continue;
        unicastResponders.insert(sender);
        handleReply(data, true);
    }
}

void Client::parseBinaryReply() {
    foundDevices.append(decodeBinaryReply(replyBuffer));
}

void Client::parseJsonReply(const QString& text) {
    if (std::optional<Device_t> device = decodeJsonReply(text))
        foundDevices.append(*device);
}

void Client::closeScanSockets() {
    if (replyListener->isOpen())
        replyListener->close();
    if (unicastSocket->isOpen())
        unicastSocket->close();
    for (QUdpSocket* socket : std::as_const(bridgeQuerySockets)) {
        disconnect(socket, nullptr, this, nullptr);
        if (socket->isOpen())
            socket->close();
        socket->deleteLater();
    }
    bridgeQuerySockets.clear();
    disconnect(replyListener, &QUdpSocket::readyRead, this, &Client::onNewResponse);
    disconnect(unicastSocket, &QUdpSocket::readyRead, this, &Client::onHandleUnicastResponse);
}

void Client::processLumaDevices(const QList<Device_t>& bridges) {
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setMaxThreadCount(std::max(threadCount, 1));
    // Waiting on a semaphore rather than on futures: a waited-for future that has not started yet would be
    // run on this thread, one probe more than threadCount.
    QSemaphore finished;
    for (const Device_t& bridge : bridges) {
        const QString ip = bridge.ip;
        const QString mac = bridge.mac;
        pool->start([this, ip, mac, &finished] {
            probeBridgeDevice(ip, mac);
            finished.release();
        });
    }
    finished.acquire(int(bridges.size()));
}

void Client::probeBridgeDevice(const QString& ip, const QString& mac) {
    Device_t record = bridgeRecord(ip, mac);
    const int connectedMs = boundedWait(waitConnectedMs);
    const int writtenMs = boundedWait(waitWrittenMs);
    const int readMs = boundedWait(waitReadMs);

    QTcpSocket socket;
    socket.connectToHost(QHostAddress(ip), bridgeProbePort);
    if (!socket.waitForConnected(connectedMs)) {
        addProbedDevice(record);
        return;
    }

    const VersionAnswer version = interpretVersionAnswer(exchange(socket, kVersionCommand, writtenMs, readMs));
    QString serialAnswer;
    if (version.luma)
        serialAnswer = exchange(socket, kSerialCommand, writtenMs, readMs);

    socket.disconnectFromHost();

    applyBridgeIdentification(record, version, serialAnswer);
    addProbedDevice(record);
}

void Client::addProbedDevice(const Device_t& device) {
    QMutexLocker lock(&devicesMutex);
    foundDevices.append(device);
}

QString Client::readReplyLine(QTcpSocket& socket, int waitMs) {
    const int pieceMs = boundedWait(waitMs);
    QDeadlineTimer deadline(qint64(pieceMs) * kReplyLineWaitFactor);
    LineCollector line;
    while (!line.isComplete()) {
        if (socket.bytesAvailable() <= 0) {
            // A wait of 0 still polls once for what has already arrived.
            const qint64 remaining = std::clamp<qint64>(deadline.remainingTime(), 0, pieceMs);
            if (!socket.waitForReadyRead(int(remaining)))
                break;
        }
        line.feed(socket.read(line.room()));
        if (deadline.hasExpired())
            break;
    }
    return line.text();
}
