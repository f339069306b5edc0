#include "discovery/client.h"

#include "discovery/bridgeprobe.h"
#include "discovery/replydecoder.h"

#include <QDeadlineTimer>
#include <QSemaphore>
#include <QTcpSocket>
#include <QThread>
#include <QThreadPool>
#include <QUdpSocket>

#include <algorithm>
#include <functional>

using namespace discovery;

namespace {

constexpr auto kShare = QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint;
// Room for a burst of replies (a range scan answers all at once); the system may grant less.
constexpr int kReceiveBufferBytes = 4 * 1024 * 1024;
// During a long range burst the replies already queued are read every this many requests.
constexpr int kRequestsBetweenReads = 256;
// Longest pause between two reads of the reply sockets while listening.
constexpr qint64 kReadSliceMs = 5;
// Datagrams read from one socket before the next socket gets its turn, so that a flood on one port does not
// starve the others.
constexpr qsizetype kDatagramsPerTurn = 64;
// Datagrams a readyRead slot reads at one call: the event processing of a progress step stays short however
// much is queued.
constexpr qsizetype kDatagramsPerEvent = 64;

void enlargeReceiveBuffer(QUdpSocket* socket) {
    socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, kReceiveBufferBytes);
}

// A negative wait would mean "forever" to the socket calls.
int boundedWait(int ms) {
    return std::max(ms, 0);
}

// A wait that ends no later than `deadline`.
int waitWithin(int ms, const QDeadlineTimer& deadline) {
    return int(std::clamp<qint64>(deadline.remainingTime(), 0, ms));
}

AnswerLine exchange(QTcpSocket& socket, const char* command, int writeMs, int readMs, const QDeadlineTimer& deadline) {
    socket.write(command);
    socket.waitForBytesWritten(waitWithin(writeMs, deadline));
    return Client::readReplyLine(socket, readMs, deadline);
}

} // namespace

Client::Client(QObject* parent)
    : QObject(parent)
    , replyBuffer(kReplyBufferSize, '\0')
    , broadcastSender(new QUdpSocket(this))
    , replyListener(new QUdpSocket(this))
    , unicastSocket(new QUdpSocket(this)) {
    QThreadPool::globalInstance()->setMaxThreadCount(std::max(options.threadCount, 1));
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
    keeper = DeviceKeeper(std::clamp<qsizetype>(maxDevices, 0, kMaxDevices));
    unicastResponders.clear();
    {
        QMutexLocker lock(&bridgeMutex);
        bridgeTable.clear();
        bridgeArrivals.clear();
    }

    // The scan's bound, however hostile the network: the requests (at most kMaxRangeAddresses of them), then the
    // listening time of 80 steps whose reading stops at each step's end (plus at most kDatagramsPerEvent per
    // socket in each step's event processing), then the probes: ceil(bridge addresses / threadCount) rounds of at
    // most probeBudgetMs each, with at most kMaxBridges addresses. At most kMaxDevices records are kept.
    listening = true;
    if (options.sendUnicast)
        sendUnicastRequests(addressRange(options.startIp, options.endIp));
    broadcastRequests(interfaces);
    waitForReplies(kListenSteps);
    // Whatever comes later stays unread, also while the receiver of the final progress signal processes events.
    listening = false;

    QList<Device_t> bridges;
    {
        QMutexLocker lock(&bridgeMutex);
        bridges.reserve(bridgeArrivals.size());
        for (const QString& mac : std::as_const(bridgeArrivals))
            bridges.append(bridgeTable.value(mac));
    }
    const qsizetype replies = foundDevices.size();
    processLumaDevices(bridges);
    // The replies are unique already, so they keep their places at the front.
    removeDuplicates(foundDevices);
    keeper.limit(foundDevices, replies);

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
        if ((i + 1) % kRequestsBetweenReads == 0 && listening)
            readUnicastSocket(QDeadlineTimer(QDeadlineTimer::Forever), 2 * kRequestsBetweenReads);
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
    const int stepMs = std::max(options.scanTimeMs / kListenSteps, 0);
    for (int i = 0; i < steps; ++i) {
        // Read here too, in short slices: the receiver of the signal need not process events, and a long step
        // must not let a burst overflow the receive queues. The step ends on time however much is still queued.
        const QDeadlineTimer stepEnd(stepMs);
        for (;;) {
            readPendingReplies(stepEnd);
            const qint64 remaining = stepEnd.remainingTime();
            if (remaining <= 0)
                break;
            QThread::msleep(static_cast<unsigned long>(std::min<qint64>(remaining, kReadSliceMs)));
        }
        emit signalUpdateProgressBar(1);
    }
}

void Client::readPendingReplies(const QDeadlineTimer& until) {
    // Turn by turn, so that every socket is read while one of them is flooded.
    bool pending = true;
    while (pending && !until.hasExpired()) {
        pending = readDiscoverySocket(replyListener, until, kDatagramsPerTurn);
        pending |= readUnicastSocket(until, kDatagramsPerTurn);
        for (QUdpSocket* socket : std::as_const(bridgeQuerySockets))
            pending |= readDiscoverySocket(socket, until, kDatagramsPerTurn);
    }
}

void Client::onNewResponse() {
    if (!listening)
        return;
    readDiscoverySocket(qobject_cast<QUdpSocket*>(sender()), QDeadlineTimer(QDeadlineTimer::Forever),
                        kDatagramsPerEvent);
}

void Client::onHandleUnicastResponse() {
    if (!listening)
        return;
    readUnicastSocket(QDeadlineTimer(QDeadlineTimer::Forever), kDatagramsPerEvent);
}

qsizetype Client::receiveReply(QUdpSocket* socket, QHostAddress* sender) {
    if (!socket->hasPendingDatagrams())
        return -1;
    // Longer datagrams are cut here: only their first kReplyBufferSize bytes count.
    const qint64 size = socket->readDatagram(replyBuffer.data(), kReplyBufferSize, sender);
    if (size < 0)
        return -1;
    std::fill(replyBuffer.begin() + size, replyBuffer.end(), '\0');
    return qsizetype(size);
}

bool Client::readDatagrams(QUdpSocket* socket, const QDeadlineTimer& until, qsizetype most,
                           const std::function<void(QByteArrayView, const QHostAddress&)>& handle) {
    if (!socket || socket->state() != QAbstractSocket::BoundState)
        return false;
    for (qsizetype n = 0; n < most; ++n) {
        if (until.hasExpired())
            return socket->hasPendingDatagrams();
        QHostAddress sender;
        const qsizetype size = receiveReply(socket, &sender);
        if (size < 0)
            return false;
        handle(QByteArrayView(replyBuffer.constData(), size), sender);
    }
    return socket->hasPendingDatagrams();
}

bool Client::readDiscoverySocket(QUdpSocket* socket, const QDeadlineTimer& until, qsizetype most) {
    if (socket == replyListener)
        return readDatagrams(socket, until, most,
                             [this](QByteArrayView datagram, const QHostAddress&) { handleReply(datagram, false); });
    return readDatagrams(socket, until, most, [this](QByteArrayView datagram, const QHostAddress& sender) {
        handleBridgeReply(datagram, sender);
    });
}

bool Client::readUnicastSocket(const QDeadlineTimer& until, qsizetype most) {
    return readDatagrams(unicastSocket, until, most, [this](QByteArrayView datagram, const QHostAddress& sender) {
        if (datagram.isEmpty())
            return;
        // Only the first datagram of each address counts, whatever it holds.
        const qsizetype before = unicastResponders.size();
        unicastResponders.insert(sender);
        if (unicastResponders.size() != before)
            handleReply(datagram, true);
    });
}

void Client::handleReply(QByteArrayView datagram, bool rangeReply) {
    switch (replyKind(datagram)) {
    case ReplyKind::Binary:
        // replyBuffer holds the datagram already, zero-filled.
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

void Client::handleBridgeReply(QByteArrayView datagram, const QHostAddress& sender) {
    std::optional<Device_t> bridge = decodeBridgeReply(datagram, sender);
    if (!bridge)
        return;
    QMutexLocker lock(&bridgeMutex);
    if (bridgeTable.contains(bridge->mac))
        return;
    if (bridgeTable.size() >= kMaxBridges) {
        keeper.countDropped(1);
        return;
    }
    bridgeArrivals.append(bridge->mac);
    bridgeTable.insert(bridge->mac, *std::move(bridge));
}

void Client::parseBinaryReply() {
    keeper.keep(foundDevices, decodeBinaryReply(replyBuffer));
}

void Client::parseJsonReply(const QString& text) {
    if (std::optional<Device_t> device = decodeJsonReply(text))
        keeper.keep(foundDevices, *std::move(device));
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
    const BridgeProbePlan plan = planBridgeProbes(bridges);
    for (const Device_t& bridge : plan.unprobed)
        addProbedDevice(bridgeRecord(bridge.ip, bridge.mac));

    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setMaxThreadCount(std::max(options.threadCount, 1));
    // Waiting on a semaphore rather than on futures: a waited-for future that has not started yet would be
    // run on this thread, one probe more than threadCount.
    QSemaphore finished;
    for (const Device_t& bridge : plan.probed) {
        const QString ip = bridge.ip;
        const QString mac = bridge.mac;
        pool->start([this, ip, mac, &finished] {
            probeBridgeDevice(ip, mac);
            finished.release();
        });
    }
    finished.acquire(int(plan.probed.size()));
}

void Client::probeBridgeDevice(const QString& ip, const QString& mac) {
    Device_t record = bridgeRecord(ip, mac);
    const int connectedMs = boundedWait(options.waitConnectedMs);
    const int writtenMs = boundedWait(options.waitWrittenMs);
    const int readMs = boundedWait(options.waitReadMs);
    const QDeadlineTimer budget(probeBudgetMs(connectedMs, writtenMs, readMs));

    QTcpSocket socket;
    socket.connectToHost(QHostAddress(ip), bridgeProbePort);
    if (!socket.waitForConnected(waitWithin(connectedMs, budget))) {
        addProbedDevice(record);
        return;
    }

    const AnswerLine versionLine = exchange(socket, kVersionCommand, writtenMs, readMs, budget);
    AnswerLine serialLine;
    if (versionLine.status == AnswerStatus::Complete && interpretVersionAnswer(versionLine.text).luma)
        serialLine = exchange(socket, kSerialCommand, writtenMs, readMs, budget);

    socket.disconnectFromHost();

    applyBridgeIdentification(record, versionLine, serialLine);
    addProbedDevice(record);
}

void Client::addProbedDevice(const Device_t& device) {
    QMutexLocker lock(&devicesMutex);
    foundDevices.append(device);
}

AnswerLine Client::readReplyLine(QTcpSocket& socket, int waitMs, const QDeadlineTimer& deadline) {
    const int pieceMs = boundedWait(waitMs);
    LineCollector line;
    while (!line.isComplete()) {
        if (socket.bytesAvailable() <= 0) {
            // A wait of 0 still polls once for what has already arrived.
            if (!socket.waitForReadyRead(waitWithin(pieceMs, deadline)))
                break;
        }
        line.feed(socket.read(line.room()));
        if (deadline.hasExpired())
            break;
    }
    return line.answer();
}
