#include "simulator/udpport.h"

#include "discovery/batchsocket.h"
#include "simulator/linksender.h"

#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <linux/filter.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace labsim {

namespace {

// Messages handed to one sendmmsg call (the system takes at most 1024).
constexpr size_t kSendChunk = 1024;
// All waits for room in the send queue of one sending thread together.
constexpr int kSendWaitBudgetMs = 500;
// A batch this large is split between threads, at most kMaxSendThreads of them.
constexpr size_t kDatagramsPerThread = 256;
constexpr size_t kMaxSendThreads = 8;
// Room for the requests of every link while the answers go out.
constexpr int kWildcardQueueBytes = 8 * 1024 * 1024;

// The lab's own broadcast answers come back to its wildcard socket, tens of thousands per request in a large lab,
// and would crowd the requests of the next link out of its queue: the kernel drops them before they are queued.
// Dropped: datagrams that begin "MIRAvox Dev" followed by anything but "?" (binary replies, valid or not), and
// "MIRAvox MS2" (JSON replies). The filter sees the UDP header first, the payload from byte 8.
void dropDiscoveryReplies(int fd) {
    static sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_LEN, 0),
        BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 8 + 12, 0, 10),    // shorter than a prefix: keep
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, 8),                 //
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0x4d495241, 0, 8), // "MIRA"
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, 12),                //
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0x766f7820, 0, 6), // "vox "
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, 16),                //
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0x4465763f, 4, 0), // "Dev?": the request, keep
        BPF_STMT(BPF_ALU | BPF_RSH | BPF_K, 8),                //
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0x00446576, 1, 0), // "Dev"
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0x004d5332, 0, 1), // "MS2"
        BPF_STMT(BPF_RET | BPF_K, 0),                          // drop
        BPF_STMT(BPF_RET | BPF_K, 0xffffffff),                 // keep
    };
    static const sock_fprog program{sizeof code / sizeof code[0], code};
    setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program);
    const int bytes = kWildcardQueueBytes;
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

// The source address of one datagram sent from the wildcard socket.
struct SourceControl {
    alignas(cmsghdr) char bytes[CMSG_SPACE(sizeof(in_pktinfo))];
};

void setSource(msghdr& header, SourceControl& control, quint32 from) {
    header.msg_control = control.bytes;
    header.msg_controllen = sizeof control.bytes;
    cmsghdr* message = CMSG_FIRSTHDR(&header);
    message->cmsg_level = IPPROTO_IP;
    message->cmsg_type = IP_PKTINFO;
    message->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info{};
    info.ipi_spec_dst.s_addr = htonl(from);
    std::memcpy(CMSG_DATA(message), &info, sizeof info);
}

// The system delivers each datagram on the sending thread, to the receiver's queue (and, for a broadcast through a
// socket, back to this lab): one thread sends a hundred thousand a second at best, so a large lab's answers leave
// from several at once. `send` takes [first, end) and must be safe on several threads.
template <typename Send> void inParallel(size_t count, Send send) {
    const size_t most = std::clamp<size_t>(std::thread::hardware_concurrency() / 2, 1, kMaxSendThreads);
    const size_t threads = std::clamp<size_t>(count / kDatagramsPerThread, 1, most);
    if (threads == 1) {
        send(0, count);
        return;
    }
    std::vector<std::thread> senders;
    const size_t share = (count + threads - 1) / threads;
    for (size_t first = 0; first < count; first += share)
        senders.emplace_back([send, first, share, count] { send(first, std::min(first + share, count)); });
    for (std::thread& sender : senders)
        sender.join();
}

// Datagrams [first, end) from the wildcard socket `fd`, each with its device's address as the source.
void sendThroughSocket(int fd, const std::vector<const OutgoingDatagram*>& datagrams, size_t first, size_t end) {
    std::vector<mmsghdr> headers(kSendChunk);
    std::vector<iovec> vectors(kSendChunk);
    std::vector<sockaddr_in> names(kSendChunk);
    std::vector<SourceControl> controls(kSendChunk);
    int waitBudgetMs = kSendWaitBudgetMs;
    while (first < end) {
        const size_t count = std::min(kSendChunk, end - first);
        for (size_t i = 0; i < count; ++i) {
            const OutgoingDatagram& datagram = *datagrams[first + i];
            vectors[i] = {const_cast<char*>(datagram.data.constData()), size_t(datagram.data.size())};
            names[i] = {};
            names[i].sin_family = AF_INET;
            names[i].sin_port = htons(datagram.toPort);
            names[i].sin_addr.s_addr = htonl(datagram.to);
            headers[i] = {};
            headers[i].msg_hdr.msg_name = &names[i];
            headers[i].msg_hdr.msg_namelen = sizeof(sockaddr_in);
            headers[i].msg_hdr.msg_iov = &vectors[i];
            headers[i].msg_hdr.msg_iovlen = 1;
            setSource(headers[i].msg_hdr, controls[i], datagram.from);
        }
        discovery::sendMessages(fd, headers.data(), qsizetype(count), &waitBudgetMs);
        first += count;
    }
}

} // namespace

UdpPort::UdpPort(quint16 port, const QList<QHostAddress>& addresses, QObject* parent)
    : QObject(parent)
    , m_port(port)
    , m_addresses(addresses)
    , m_link(std::make_unique<LinkSender>()) {}

UdpPort::~UdpPort() = default;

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
    if (wildcard)
        dropDiscoveryReplies(int(socket->socketDescriptor()));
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
    m_link->forget(address.toIPv4Address());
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
    const QList<OutgoingDatagram> one{{from.toIPv4Address(), data, to.toIPv4Address(), toPort}};
    if (delayMs <= 0) {
        sendAll(one);
        return;
    }
    QTimer::singleShot(delayMs, this, [this, one] { sendAll(one); });
}

void UdpPort::sendAll(const QList<OutgoingDatagram>& datagrams) {
    if (!m_wildcard || m_wildcard->state() != QAbstractSocket::BoundState)
        return;
    std::vector<const OutgoingDatagram*> onLink;
    std::vector<const OutgoingDatagram*> throughSocket;
    for (const OutgoingDatagram& datagram : datagrams) {
        // A device that has moved away no longer answers from its old address.
        if (!m_sockets.contains(datagram.from))
            continue;
        const bool broadcast = datagram.to == QHostAddress(QHostAddress::Broadcast).toIPv4Address();
        (broadcast && m_link->knows(datagram.from) ? onLink : throughSocket).push_back(&datagram);
    }
    const int fd = int(m_wildcard->socketDescriptor());
    inParallel(onLink.size(), [this, &onLink](size_t first, size_t end) { m_link->send(onLink, first, end, m_port); });
    inParallel(throughSocket.size(),
               [fd, &throughSocket](size_t first, size_t end) { sendThroughSocket(fd, throughSocket, first, end); });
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
