#include "simulator/discoveryresponder.h"

#include "simulator/replyencoder.h"
#include "simulator/udpport.h"

#include <memory>
#include <optional>
#include <vector>

namespace labsim {

namespace {

using Encoder = QByteArray (*)(const LabDevice&);

// Answers logged per request, at most: a lab of tens of thousands would spend its time writing them all.
constexpr int kLoggedAnswers = 16;

// Each device's last reply, kept while the values it was made from stay the same. Those values are compared only
// after the devices had a chance to change: a large lab would spend its answering time comparing.
class ReplyCache {
public:
    explicit ReplyCache(Encoder encode)
        : m_encode(encode) {}

    // Encodes every reply before the first request: a large lab would answer that one late.
    void fill(const LabContext& context, bool bridges) {
        const QList<LabDevice>& devices = context.lab().devices;
        for (int i = 0; i < devices.size(); ++i) {
            if (devices.at(i).behindBridge == bridges)
                reply(context, i);
        }
    }

    QByteArray reply(const LabContext& context, int index) {
        if (context.changes() != m_checkedAt) {
            for (Entry& entry : m_entries)
                entry.checked = false;
            m_checkedAt = context.changes();
        }
        if (size_t(index) >= m_entries.size())
            m_entries.resize(size_t(index) + 1);
        Entry& entry = m_entries[size_t(index)];
        if (!entry.checked) {
            const LabDevice& device = context.lab().devices.at(index);
            if (!entry.madeFrom || !sameReplies(*entry.madeFrom, device)) {
                entry.madeFrom = device;
                entry.bytes = m_encode(device);
            }
            entry.checked = true;
        }
        return entry.bytes;
    }

private:
    struct Entry {
        std::optional<LabDevice> madeFrom;
        QByteArray bytes;
        bool checked = false; // since m_checkedAt
    };
    Encoder m_encode;
    std::vector<Entry> m_entries;
    quint64 m_checkedAt = 0;
};

// One device's answer with its faults: none, late, twice (the second copy possibly changed), or malformed. Answers
// without delay join `now`, which goes out in one go.
void answer(const LabContext& context, UdpPort& port, ReplyCache& cache, int index, Encoder encode,
            const QHostAddress& to, quint16 toPort, bool logged, QList<OutgoingDatagram>& now) {
    const LabDevice& device = context.lab().devices.at(index);
    logged = logged && context.verbose;
    if (device.faults.noAnswer) {
        if (logged)
            context.log(QStringLiteral("%1 stays silent").arg(device.label()));
        return;
    }
    const auto send = [&](const QByteArray& copy) {
        if (logged)
            context.log(QStringLiteral("%1 answers %2:%3 with %4 bytes after %5 ms")
                            .arg(device.label(), to.toString())
                            .arg(toPort)
                            .arg(copy.size())
                            .arg(device.faults.delayMs));
        if (device.faults.delayMs > 0)
            port.send(device.ip, copy, to, toPort, device.faults.delayMs);
        else
            now.append({device.ip.toIPv4Address(), copy, to.toIPv4Address(), toPort});
    };
    send(cache.reply(context, index));
    if (device.faults.answerTwice)
        send(encode(secondCopy(device)));
}

// The devices a datagram reaches (those of its broadcast domain, or those at its destination address) that speak
// this protocol answer it.
void answerRecipients(const LabContext& context, UdpPort& port, ReplyCache& cache, const ReceivedDatagram& datagram,
                      const char* what, bool bridges, Encoder encode, const QHostAddress& to, quint16 toPort) {
    const QList<int> reached = context.devicesReachedBy(datagram);
    QList<OutgoingDatagram> now;
    now.reserve(reached.size());
    int answering = 0;
    for (int index : reached) {
        if (context.lab().devices.at(index).behindBridge != bridges)
            continue;
        answer(context, port, cache, index, encode, to, toPort, answering < kLoggedAnswers, now);
        ++answering;
    }
    port.sendAll(now);
    if (answering > kLoggedAnswers)
        context.log(QStringLiteral("... and %1 more devices answer").arg(answering - kLoggedAnswers));
    context.note(QStringLiteral("%1 from %2:%3 to %4: %5 devices answer")
                     .arg(QLatin1String(what), datagram.sender.toString())
                     .arg(datagram.senderPort)
                     .arg(datagram.destination.toString())
                     .arg(answering));
}

} // namespace

bool DiscoveryResponder::start(LabContext& context, PortRegistry& ports, QObject*, QString* error) {
    UdpPort* port = ports.udpPort(kDiscoveryPort, error);
    if (!port)
        return false;
    auto cache = std::make_shared<ReplyCache>(encodeDiscoveryReply);
    cache->fill(context, false);
    port->addHandler([&context, port, cache](const ReceivedDatagram& datagram) {
        if (!isDiscoveryRequest(datagram.data))
            return;
        // A broadcast request is answered by broadcast, a request to the device's own address to its sender.
        const QHostAddress to = datagram.broadcast ? QHostAddress(QHostAddress::Broadcast) : datagram.sender;
        const quint16 toPort = datagram.broadcast ? kDiscoveryPort : datagram.senderPort;
        answerRecipients(context, *port, *cache, datagram, "discovery request", false, encodeDiscoveryReply, to,
                         toPort);
    });
    return true;
}

bool BridgeQueryResponder::start(LabContext& context, PortRegistry& ports, QObject*, QString* error) {
    UdpPort* port = ports.udpPort(kBridgePort, error);
    if (!port)
        return false;
    auto cache = std::make_shared<ReplyCache>(encodeBridgeReply);
    cache->fill(context, true);
    port->addHandler([&context, port, cache](const ReceivedDatagram& datagram) {
        if (!isBridgeQuery(datagram.data))
            return;
        answerRecipients(context, *port, *cache, datagram, "bridge query", true, encodeBridgeReply, datagram.sender,
                         datagram.senderPort);
    });
    return true;
}

} // namespace labsim
