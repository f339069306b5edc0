/*
 * Sends the traffic of misbehaving devices: floods of discovery replies, bridges that claim many
 * MACs, and tunnels that trickle bytes without end. HostileTraffic::start hooks into the shared
 * UDP ports. A discovery request starts a flood on a thread of its own, which works on copied
 * values and shares only the stop and done flags with the rest, while further bridge MACs are sent
 * straight from the handler. FloodDatagrams prepares one template and patches the counter into it
 * for each datagram. The destructor raises the stop flag and waits for the threads.
 */
#include "simulator/hostiletraffic.h"

#include "simulator/replyencoder.h"
#include "simulator/udpport.h"

#include <QJsonObject>
#include <QTcpSocket>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace labsim {

namespace {

// Distinct MACs count in three bytes from 1.
constexpr int kMaxFloodCount = (1 << 24) - 1;
// Where the MAC begins in a binary reply; the counted half starts three bytes further on.
constexpr int kMacOffset = 14;
constexpr int kInvalidJsonPadding = 1400;
constexpr char kTrickleBytes[] = "0123456789";

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Overwrites two characters that must already be there: 0x3F gives "3F". Upper case matches the
// form in which device MACs are kept.
void putHex(QByteArray& buffer, qsizetype at, quint8 value) {
    buffer[at] = kHexDigits[value >> 4];
    buffer[at + 1] = kHexDigits[value & 0xF];
}

// Sends the flood from the device's address: broadcasts leave on the link that holds it.
void runFlood(const std::atomic<bool>& stop, const FloodDatagrams& datagrams, const ReplyFlood& flood, quint32 from,
              quint32 to, quint16 toPort) {
    // A plain socket of this thread, so the flood uses no Qt object that lives in another thread.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return;
    const int on = 1;
    // Without this option the system refuses to send to the broadcast address.
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on));
    // The port stays 0, so the system picks a free one; only the source address is fixed.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(from);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_addr.s_addr = htonl(to);
    remote.sin_port = htons(toPort);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
        ::close(fd);
        return;
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    QByteArray buffer;
    // `stop` is looked at before each datagram. The result of sendto is ignored, so one that
    // cannot be sent does not end the flood.
    for (int i = 0; i < flood.count && !stop; ++i) {
        if (flood.perSecond > 0) {
            // Paced in bursts of at most a millisecond: sleeping for every datagram would cost more than sending.
            const Clock::time_point due = start + std::chrono::nanoseconds(qint64(i) * 1000000000 / flood.perSecond);
            if (Clock::now() + std::chrono::milliseconds(1) < due)
                std::this_thread::sleep_until(due);
        }
        datagrams.fill(i, buffer);
        ::sendto(fd, buffer.constData(), size_t(buffer.size()), 0, reinterpret_cast<const sockaddr*>(&remote),
                 sizeof(remote));
    }
    ::close(fd);
}

} // namespace

// Gives nullopt at the first unusable key, with the reason in `error` if the caller passed one.
// "count" is required, the other keys have defaults.
std::optional<ReplyFlood> parseReplyFlood(const QJsonValue& value, QString* error) {
    auto fail = [error](const QString& text) {
        if (error)
            *error = QStringLiteral("\"flood\": %1").arg(text);
        return std::nullopt;
    };
    if (!value.isObject())
        return fail(QStringLiteral("must be an object"));
    const QJsonObject object = value.toObject();
    for (const QString& key : object.keys()) {
        if (key != QLatin1String("count") && key != QLatin1String("perSecond") && key != QLatin1String("macs") &&
            key != QLatin1String("valid"))
            return fail(QStringLiteral("unknown key \"%1\"").arg(key));
    }
    ReplyFlood flood;
    // toInt(-1) turns a missing value, a non-number and a fraction such as 2.5 all into -1, which
    // the range check refuses.
    flood.count = object.value(QStringLiteral("count")).toInt(-1);
    if (flood.count < 1 || flood.count > kMaxFloodCount)
        return fail(QStringLiteral("\"count\" must be a whole number from 1 to %1").arg(kMaxFloodCount));
    // The fallback depends on the key being there: absent means 0, no pacing, while present but
    // not a whole number gives -1 and is refused.
    flood.perSecond =
        object.value(QStringLiteral("perSecond")).toInt(object.contains(QStringLiteral("perSecond")) ? -1 : 0);
    if (flood.perSecond < 0)
        return fail(QStringLiteral("\"perSecond\" must be a whole number, 0 for as fast as possible"));
    const QString macs = object.value(QStringLiteral("macs")).toString(QStringLiteral("distinct"));
    if (macs != QLatin1String("distinct") && macs != QLatin1String("repeated"))
        return fail(QStringLiteral("\"macs\" must be \"distinct\" or \"repeated\""));
    flood.distinctMacs = macs == QLatin1String("distinct");
    const QJsonValue valid = object.value(QStringLiteral("valid"));
    if (!valid.isUndefined() && !valid.isBool())
        return fail(QStringLiteral("\"valid\" must be true or false"));
    flood.valid = valid.toBool(true);
    return flood;
}

// Does the encoding once, so that fill() has only a copy and three bytes to do for each datagram.
FloodDatagrams::FloodDatagrams(const LabDevice& device, const ReplyFlood& flood)
    : m_binary(device.reply == ReplyForm::Binary)
    , m_distinct(flood.distinctMacs) {
    if (m_binary) {
        m_template = encodeBinaryReply(device);
        m_macAt = kMacOffset + 3;
        // Spoils the last character of the twelve-byte prefix and leaves the rest of the reply as
        // it was.
        if (!flood.valid)
            m_template[11] = ';';
    } else {
        // The invalid form opens an object and a string and closes neither, but still holds the
        // MAC, so distinct MACs can be counted in it too.
        m_template = flood.valid ? encodeJsonReply(device)
                                 : QByteArray(kJsonReplyPrefix) + "{\"MAC\":\"" + device.mac.toLatin1() +
                                       "\",\"PAD\":\"" + QByteArray(kInvalidJsonPadding, 'x');
        const qsizetype mac = m_template.indexOf(device.mac.toLatin1());
        // A device whose "extra" replaces its MAC has none to count in.
        m_distinct = m_distinct && mac >= 0;
        // Skips "XX:XX:XX:", nine characters. Used only while m_distinct holds, hence only when
        // the MAC was found.
        m_macAt = mac + 9;
    }
}

void FloodDatagrams::fill(int index, QByteArray& buffer) const {
    // The copy shares its data with the template until the first write, which detaches it, so the
    // template stays unchanged for the next datagram.
    buffer = m_template;
    if (!m_distinct)
        return;
    // Counting from 1: index 299 gives 300, the bytes 00 01 2C, written in JSON as "00:01:2C" with
    // the template's colons left in place.
    const quint32 n = quint32(index) + 1;
    const quint8 bytes[3] = {quint8(n >> 16), quint8(n >> 8), quint8(n)};
    for (int i = 0; i < 3; ++i) {
        if (m_binary)
            buffer[m_macAt + i] = char(bytes[i]);
        else
            putHex(buffer, m_macAt + 3 * i, bytes[i]);
    }
}

QList<QByteArray> claimedBridgeReplies(const LabDevice& device) {
    QList<QByteArray> replies{encodeBridgeReply(device)};
    // The last two MAC bytes count.
    const int claimed = std::min(device.faults.claimMacs, 1 << 16);
    for (int k = 1; k < claimed; ++k) {
        QByteArray reply = replies.first();
        reply[discovery::kBridgeReplyMacOffset + 4] = char(k >> 8);
        reply[discovery::kBridgeReplyMacOffset + 5] = char(k);
        replies.append(reply);
    }
    return replies;
}

QByteArray trickleHead(const LabDevice& device) {
    return "#MVER:LUMA-DRIVER:x:" + device.firmware.toUtf8();
}

// Whatever the client sends first starts the trickle; the content of the request is not looked at.
void serveTrickling(const LabDevice& device, QTcpSocket* socket) {
    const QByteArray head = trickleHead(device);
    const int intervalMs = device.faults.trickleMs;
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, head, intervalMs] {
        socket->readAll();
        // The mark on the socket keeps later requests from starting a second timer, which would
        // double the rate.
        if (socket->property("trickling").toBool())
            return;
        socket->setProperty("trickling", true);
        socket->write(head);
        auto* timer = new QTimer(socket);
        auto sent = std::make_shared<int>(0);
        QObject::connect(timer, &QTimer::timeout, socket,
                         [socket, sent] { socket->write(QByteArray(1, kTrickleBytes[(*sent)++ % 10])); });
        timer->start(intervalMs);
    });
}

// The flag must be set before the joins, or they would wait for whole floods. A paced flood
// notices it after its current sleep, so at one datagram a second this can take up to a second.
// The threads read m_stop, so they must have ended before the members go.
HostileTraffic::~HostileTraffic() {
    m_stop = true;
    for (const auto& flood : m_floods)
        flood->thread.join();
}

void HostileTraffic::startFlood(const LabContext& context, int index, const QHostAddress& to, quint16 toPort) {
    // Clears away finished floods on the way. `done` is the last thing a thread sets, so the join
    // hardly waits.
    for (auto it = m_floods.begin(); it != m_floods.end();) {
        if ((*it)->done) {
            (*it)->thread.join();
            it = m_floods.erase(it);
        } else if ((*it)->device == index) {
            return; // one flood at a time per device
        } else {
            ++it;
        }
    }
    const LabDevice& device = context.lab().devices.at(index);
    const ReplyFlood flood = *device.faults.flood;
    context.log(QStringLiteral("%1 floods %2:%3 with %4 replies")
                    .arg(device.label(), to.toString())
                    .arg(toPort)
                    .arg(flood.count));
    // On the heap, so that the pointer given to the thread stays good when the vector grows and
    // moves its elements.
    auto running = std::make_unique<Running>();
    running->device = index;
    Running* state = running.get();
    // Settings and addresses are captured by value: the thread must not read the context, which
    // belongs to the main thread.
    running->thread = std::thread([this, state, datagrams = FloodDatagrams(device, flood), flood,
                                   from = device.ip.toIPv4Address(), to = to.toIPv4Address(), toPort] {
        runFlood(m_stop, datagrams, flood, from, to, toPort);
        state->done = true;
    });
    m_floods.push_back(std::move(running));
}

bool HostileTraffic::start(LabContext& context, PortRegistry& ports, QObject*, QString* error) {
    UdpPort* discoveryPort = ports.udpPort(kDiscoveryPort, error);
    UdpPort* bridgePort = discoveryPort ? ports.udpPort(kBridgePort, error) : nullptr;
    // Null when either port failed; the reason is then already in `error`.
    if (!bridgePort)
        return false;
    discoveryPort->addHandler([this, &context](const ReceivedDatagram& datagram) {
        if (!isDiscoveryRequest(datagram.data))
            return;
        // A broadcast request is answered by broadcast on the discovery port, a direct one to the
        // address and port it came from.
        const QHostAddress to = datagram.broadcast ? QHostAddress(QHostAddress::Broadcast) : datagram.sender;
        const quint16 toPort = datagram.broadcast ? kDiscoveryPort : datagram.senderPort;
        for (int index : context.devicesReachedBy(datagram)) {
            const LabDevice& device = context.lab().devices.at(index);
            if (!device.behindBridge && device.faults.flood)
                startFlood(context, index, to, toPort);
        }
    });
    bridgePort->addHandler([&context, bridgePort](const ReceivedDatagram& datagram) {
        if (!isBridgeQuery(datagram.data))
            return;
        for (int index : context.devicesReachedBy(datagram)) {
            const LabDevice& device = context.lab().devices.at(index);
            if (!device.behindBridge || device.faults.claimMacs < 2 || device.faults.noAnswer)
                continue;
            // The bridge's own answer comes from the bridge query responder; these are the further MACs.
            const QList<QByteArray> replies = claimedBridgeReplies(device);
            context.log(QStringLiteral("%1 claims %2 MACs").arg(device.label()).arg(replies.size()));
            // Starts at 1 because entry 0 is the bridge's own answer. The number logged above
            // includes it.
            for (qsizetype k = 1; k < replies.size(); ++k)
                bridgePort->send(device.ip, replies.at(k), datagram.sender, datagram.senderPort);
        }
    });
    return true;
}

} // namespace labsim
