#include "discovery/client.h"

#include "discovery/bridgeprobe.h"
#include "discovery/catalog.h"
#include "discovery/replydecoder.h"

#include <QDeadlineTimer>
#include <QSemaphore>
#include <QTcpSocket>
#include <QThreadPool>
#include <QUdpSocket>

#include <algorithm>
#include <utility>

using namespace discovery;

namespace {

// Room for a burst of replies (a range scan answers all at once, and a facility's segment holds thousands of
// devices): 65,536 replies take about 64 MB of the kernel's accounting. The system may grant less.
constexpr int kReceiveQueueBytes = 64 * 1024 * 1024;
// During a long range burst the replies already queued are read every this many requests.
constexpr int kRequestsBetweenReads = 256;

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
    , broadcastSender(new QUdpSocket(this))
    , replyListener(newReplySocket())
    , unicastSocket(newReplySocket()) {
    QThreadPool::globalInstance()->setMaxThreadCount(std::max(options.threadCount, 1));
}

Client::~Client() = default;

BatchSocket* Client::newReplySocket() {
    return new BatchSocket(this);
}

void Client::listenOn(BatchSocket* socket) {
    bool forced = false;
    const int granted = socket->enlargeReceiveQueue(kReceiveQueueBytes, &forced);
    if (socket == replyListener) {
        m_receiveQueueBytes = granted;
        m_receiveQueueForced = forced;
    }
    m_reader->add(socket);
}

QList<Device_t> Client::scan(const QList<interfaces_t>& interfaces) {
    if (scanning)
        return {};
    scanning = true;

    // Fresh sockets: nothing of an earlier scan is left in their queues.
    delete replyListener;
    delete unicastSocket;
    replyListener = newReplySocket();
    unicastSocket = newReplySocket();
    m_reader = std::make_unique<ReplyReader>(kReplyBufferSize);

    emit signalUpdateProgressBar(0);
    // The catalog is read at its first use: not while the replies pour in.
    catalogFamily(QString());

    m_receiveQueueBytes = 0;
    m_receiveQueueForced = false;
    if (replyListener->bind(QHostAddress::Broadcast, kDiscoveryPort, true))
        listenOn(replyListener);

    keeper = DeviceKeeper(std::clamp<qsizetype>(maxDevices, 0, kMaxDevices));
    // Room for every device a scan may keep, taken before the first reply: growing the list while replies pour in
    // costs more than it saves. Pages that stay unused cost nothing.
    foundDevices = QList<Device_t>();
    foundDevices.reserve(keeper.cap());
    unicastResponders.clear();
    {
        QMutexLocker lock(&bridgeMutex);
        bridgeTable.clear();
        bridgeArrivals.clear();
    }

    // The scan's bound, however hostile the network: the requests (at most kMaxRangeAddresses of them), then the
    // listening time of 80 steps whose decoding stops at each step's end (plus at most two batches of 64 replies in
    // each step), then the probes: ceil(bridge addresses / threadCount) rounds of at most probeBudgetMs each, with
    // at most kMaxBridges addresses. At most kMaxDevices records are kept.
    listening = true;
    m_reader->start();
    if (options.sendUnicast)
        sendUnicastRequests(addressRange(options.startIp, options.endIp));
    broadcastRequests(interfaces);
    waitForReplies(kListenSteps);
    // Whatever comes later stays unread, also while the receiver of the final progress signal processes events.
    listening = false;
    m_reader->stop();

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
    foundDevices.squeeze();
    m_listed = foundDevices.size();

    emit signalUpdateProgressBar(100);
    closeScanSockets();
    scanning = false;
    return foundDevices;
}

void Client::clearDevices() {
    QMutexLocker lock(&devicesMutex);
    foundDevices = QList<Device_t>();
}

QList<Device_t> Client::devices() const {
    QMutexLocker lock(&devicesMutex);
    return foundDevices;
}

QStringList Client::scanWarnings() const {
    QStringList warnings;
    const QString floods = floodingAddressesNote(keeper.floodingAddresses());
    if (!floods.isEmpty())
        warnings.append(floods);
    const QString dropped = droppedAnswersNote(m_listed, keeper.dropped());
    if (!dropped.isEmpty())
        warnings.append(dropped);
    return warnings;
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
    // Bound before the first request (as the first send would do) so the larger queue is in place when the
    // answers come.
    if (!unicastSocket->isBound() && unicastSocket->bind(QHostAddress::AnyIPv4, 0, false) && listening)
        listenOn(unicastSocket);
    const QByteArray request = discoveryRequest();
    for (qsizetype first = 0; first < addresses.size(); first += kRequestsBetweenReads) {
        unicastSocket->sendToEach(request, addresses.mid(first, kRequestsBetweenReads), kDiscoveryPort);
        // The early answers of a long burst, as far as they are read already.
        if (listening)
            decodeReadBatches(2 * kRequestsBetweenReads / DatagramBatch::kBatchSize);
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
        if (!broadcastSender->bind(ip, kDiscoveryPort,
                                   QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint))
            continue;
        broadcastSender->writeDatagram(request, QHostAddress::Broadcast, kDiscoveryPort);
        broadcastSender->close();

        BatchSocket* querySocket = newReplySocket();
        if (!querySocket->bind(ip, kBridgePort, true)) {
            delete querySocket;
            continue;
        }
        if (listening)
            listenOn(querySocket);
        querySocket->sendTo(bridgeQuery(), directedBroadcast(ip, QHostAddress(entry.netmask)), kBridgePort);
        bridgeQuerySockets.append(querySocket);
    }
}

void Client::waitForReplies(int steps) {
    const int stepMs = std::max(options.scanTimeMs / kListenSteps, 0);
    for (int i = 0; i < steps; ++i) {
        // Decoded here as the reader takes them, whether or not the receiver of the signal processes events. The
        // step ends on time however much is still waiting; a batch it has begun is finished in the next one.
        if (stepMs > 0)
            decodeUntil(QDeadlineTimer(stepMs, Qt::PreciseTimer));
        else
            decodeReadBatches(1); // steps that take no time: a batch each
        emit signalUpdateProgressBar(1);
    }
    // Begun, but it no longer counts.
    if (m_batch) {
        m_reader->giveBack(std::exchange(m_batch, nullptr));
        m_next = 0;
    }
}

void Client::decodeUntil(const QDeadlineTimer& until) {
    while (!until.hasExpired()) {
        if (!m_batch && !(m_batch = m_reader->take(until)))
            return;
        if (!decodeBatch(&until))
            return;
    }
}

void Client::decodeReadBatches(int most) {
    for (int n = 0; m_reader && n < most; ++n) {
        if (!m_batch && !(m_batch = m_reader->take(QDeadlineTimer(0))))
            return;
        decodeBatch(nullptr);
    }
}

bool Client::decodeBatch(const QDeadlineTimer* until) {
    // The clock is read every few replies, not for each.
    constexpr qsizetype kRepliesBetweenClockReads = 8;
    for (; m_next < m_batch->size(); ++m_next) {
        if (until && m_next % kRepliesBetweenClockReads == 0 && until->hasExpired())
            return false;
        handleDatagram(*m_batch, m_next);
    }
    m_reader->giveBack(std::exchange(m_batch, nullptr));
    m_next = 0;
    return true;
}

void Client::onNewResponse() {
    if (listening)
        decodeReadBatches(1);
}

void Client::onHandleUnicastResponse() {
    if (listening)
        decodeReadBatches(1);
}

void Client::handleDatagram(const DatagramBatch& batch, qsizetype index) {
    const BatchSocket* socket = batch.socket();
    const BatchDatagram& datagram = batch.at(index);
    if (socket == replyListener)
        handleReply(datagram.data, datagram.sender, false);
    else if (socket == unicastSocket)
        handleUnicastReply(datagram);
    else
        handleBridgeReply(datagram.data, QHostAddress(datagram.sender));
}

void Client::handleUnicastReply(const BatchDatagram& datagram) {
    if (datagram.data.isEmpty())
        return;
    // Only the first datagram of each address counts, whatever it holds.
    const qsizetype before = unicastResponders.size();
    unicastResponders.insert(datagram.sender);
    if (unicastResponders.size() != before)
        handleReply(datagram.data, datagram.sender, true);
}

void Client::handleReply(QByteArrayView datagram, quint32 source, bool rangeReply) {
    switch (replyKind(datagram)) {
    case ReplyKind::Binary:
        parseBinaryReply(datagram, source);
        break;
    case ReplyKind::Json:
        // The two paths cut the JSON text from the datagram differently.
        parseJsonReply(rangeReply ? jsonTextOfUnicastReply(datagram) : jsonTextOfBroadcastReply(datagram), source);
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

void Client::parseBinaryReply(QByteArrayView datagram, quint32 source) {
    keeper.keep(foundDevices, decodeBinaryReply(datagram), source);
}

void Client::parseJsonReply(const QString& text, quint32 source) {
    if (std::optional<Device_t> device = decodeJsonReply(text))
        keeper.keep(foundDevices, *std::move(device), source);
}

void Client::closeScanSockets() {
    replyListener->close();
    unicastSocket->close();
    for (BatchSocket* socket : std::as_const(bridgeQuerySockets)) {
        socket->close();
        socket->deleteLater();
    }
    bridgeQuerySockets.clear();
    m_reader.reset();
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
