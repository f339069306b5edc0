/*
 * Moves many UDP datagrams per system call over one non-blocking IPv4 socket, using Linux's
 * sendmmsg and recvmmsg. BatchSocket owns the descriptor, which bind opens and close gives up.
 * receive lets the kernel write into the buffers of the caller's DatagramBatch and then publishes
 * views of them, while sendToEach builds message headers chunk by chunk and leaves partial sends
 * and full queues to sendMessages.
 */
#include "discovery/batchsocket.h"

#include <algorithm>
#include <cerrno>
#include <ctime>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace discovery {

namespace {

// Messages handed to one sendmmsg call.
constexpr int kSendChunk = 256;
// A full send queue is given this long to drain before a datagram is left out, and all such waits of one call
// together at most kSendWaitBudgetMs: a wedged socket must not hold up the scan.
constexpr int kSendWaitMs = 20;
constexpr int kSendWaitBudgetMs = 200;

// Takes address and port in host byte order; the kernel expects both in network order.
sockaddr_in socketAddress(quint32 address, quint16 port) {
    sockaddr_in name{};
    name.sin_family = AF_INET;
    name.sin_port = htons(port);
    name.sin_addr.s_addr = htonl(address);
    return name;
}

bool ipv4Of(const QHostAddress& address, quint32* value) {
    bool ok = false;
    *value = address.toIPv4Address(&ok);
    return ok;
}

// The monotonic clock keeps a change of the system time from distorting the measured waits.
qint64 monotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

} // namespace

// Returns how many messages the kernel accepted, which says nothing about delivery. The wait
// budget belongs to the caller and shrinks with each wait, so it can span several calls.
qsizetype sendMessages(int fd, mmsghdr* messages, qsizetype count, int* waitBudgetMs) {
    qsizetype sent = 0;
    qsizetype next = 0;
    while (next < count) {
        // sendmmsg may stop partway and return the number sent so far; it reports an error only
        // when the first message fails, so errno below is about messages[next].
        const int done = ::sendmmsg(fd, messages + next, unsigned(count - next), 0);
        if (done > 0) {
            sent += done;
            next += done;
            continue;
        }
        if (errno == EINTR)
            continue;
        if ((errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS) && *waitBudgetMs > 0) {
            // Each round is charged at least 1 ms, because poll can return at once while the send
            // still fails; the budget therefore runs out and the loop ends. With 200 ms and full
            // 20 ms waits that is ten rounds, after which a message meeting a full queue is
            // skipped without waiting.
            const qint64 start = monotonicMs();
            pollfd writable{fd, POLLOUT, 0};
            ::poll(&writable, 1, std::min(kSendWaitMs, *waitBudgetMs));
            *waitBudgetMs -= int(std::max<qint64>(monotonicMs() - start, 1));
            continue;
        }
        ++next; // this one cannot go; the others still may
    }
    return sent;
}

// The arrays recvmmsg works on, wired together once and reused for each receive. The headers hold
// pointers into the other vectors, so none of these may be resized after construction.
struct DatagramBatch::Buffers {
    explicit Buffers(int slotSize)
        : slotBytes(slotSize)
        , storage(size_t(kBatchSize) * size_t(slotSize))
        , headers(kBatchSize)
        , vectors(kBatchSize)
        , names(kBatchSize) {
        for (int i = 0; i < kBatchSize; ++i) {
            // Slot i starts at i * slotSize: with 1500-byte slots, slot 2 covers bytes 3000 to
            // 4499.
            vectors[size_t(i)] = {storage.data() + size_t(i) * size_t(slotSize), size_t(slotSize)};
            headers[size_t(i)].msg_hdr.msg_iov = &vectors[size_t(i)];
            headers[size_t(i)].msg_hdr.msg_iovlen = 1;
            headers[size_t(i)].msg_hdr.msg_name = &names[size_t(i)];
        }
    }

    int slotBytes;
    std::vector<char> storage;
    std::vector<mmsghdr> headers;
    std::vector<iovec> vectors;
    std::vector<sockaddr_in> names;
};

// At least one byte a slot: a negative size would turn into a huge allocation when converted to
// size_t.
DatagramBatch::DatagramBatch(int slotBytes)
    : m_buffers(std::make_unique<Buffers>(std::max(slotBytes, 1))) {}

// Defined here because destroying the unique_ptr needs the complete Buffers type.
DatagramBatch::~DatagramBatch() = default;

BatchSocket::BatchSocket(QObject* parent)
    : QObject(parent) {}

BatchSocket::~BatchSocket() {
    close();
}

bool BatchSocket::bind(const QHostAddress& address, quint16 port, bool share) {
    // The old socket goes first, so a failed bind leaves the object closed and not on its earlier
    // address.
    close();
    quint32 value = 0;
    if (!ipv4Of(address, &value))
        return false;
    // Non-blocking mode makes a full queue show up as EAGAIN, which sendMessages relies on;
    // close-on-exec keeps the descriptor out of programs started later.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const int on = 1;
    // Broadcasts go out of these sockets (the bridge query) and come in on them.
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    // Has to be set before ::bind to have an effect on it.
    if (share)
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in name = socketAddress(value, port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&name), sizeof name) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

void BatchSocket::close() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

int BatchSocket::enlargeReceiveQueue(int bytes, bool* forced) {
    if (forced)
        *forced = false;
    if (m_fd < 0)
        return 0;
    // The forced variant may pass the system's limit but needs CAP_NET_ADMIN; the plain one is
    // capped at that limit without an error.
    if (setsockopt(m_fd, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) == 0) {
        if (forced)
            *forced = true;
    } else {
        setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    }
    int granted = 0;
    socklen_t length = sizeof granted;
    getsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &granted, &length);
    // Linux doubles the requested size for its own bookkeeping and reports the doubled value, so
    // 100000 bytes granted in full read back as 200000.
    return granted;
}

qsizetype BatchSocket::receive(DatagramBatch& batch) {
    // Views from the previous receive point into storage that is about to be overwritten, so they
    // are dropped first.
    batch.m_received.clear();
    batch.m_socket = this;
    if (m_fd < 0)
        return 0;
    DatagramBatch::Buffers& buffers = *batch.m_buffers;
    for (mmsghdr& header : buffers.headers) {
        // The kernel overwrites these fields on each call, so the name length must be restored to
        // the full size before the headers are reused.
        header.msg_hdr.msg_namelen = sizeof(sockaddr_in);
        header.msg_hdr.msg_flags = 0;
        header.msg_len = 0;
    }
    const int count = ::recvmmsg(m_fd, buffers.headers.data(), DatagramBatch::kBatchSize, MSG_DONTWAIT, nullptr);
    // An empty queue and an error both give 0; a caller cannot tell them apart here.
    if (count <= 0)
        return 0;
    batch.m_received.resize(size_t(count));
    for (int i = 0; i < count; ++i) {
        const mmsghdr& header = buffers.headers[size_t(i)];
        const sockaddr_in& name = buffers.names[size_t(i)];
        BatchDatagram& datagram = batch.m_received[size_t(i)];
        // A view, not a copy: it holds until the next receive into this batch or the batch's end.
        // The length is kept within the slot.
        datagram.data = QByteArrayView(static_cast<const char*>(header.msg_hdr.msg_iov->iov_base),
                                       qsizetype(std::min(header.msg_len, unsigned(buffers.slotBytes))));
        datagram.sender = ntohl(name.sin_addr.s_addr);
        datagram.senderPort = ntohs(name.sin_port);
    }
    return count;
}

qsizetype BatchSocket::sendToEach(QByteArrayView data, const QList<QHostAddress>& addresses, quint16 port) {
    if (m_fd < 0)
        return 0;
    std::vector<sockaddr_in> names;
    names.reserve(size_t(std::min<qsizetype>(addresses.size(), kSendChunk)));
    std::vector<mmsghdr> headers(kSendChunk);
    // iovec has no const form, but sending only reads the bytes. All headers point at this one
    // iovec, so the payload is not copied per address.
    iovec bytes{const_cast<char*>(data.data()), size_t(data.size())};
    qsizetype sent = 0;
    int waitBudgetMs = kSendWaitBudgetMs;
    // 600 addresses go out as chunks of 256, 256 and 88, all drawing on the same wait budget.
    for (qsizetype first = 0; first < addresses.size(); first += kSendChunk) {
        const qsizetype count = std::min<qsizetype>(kSendChunk, addresses.size() - first);
        names.clear();
        for (qsizetype i = 0; i < count; ++i) {
            quint32 value = 0;
            ipv4Of(addresses.at(first + i), &value);
            names.push_back(socketAddress(value, port));
        }
        // Pointers into names are taken only after it is filled, so no push_back can move the
        // entries under them.
        for (qsizetype i = 0; i < count; ++i) {
            headers[size_t(i)] = {};
            headers[size_t(i)].msg_hdr.msg_name = &names[size_t(i)];
            headers[size_t(i)].msg_hdr.msg_namelen = sizeof(sockaddr_in);
            headers[size_t(i)].msg_hdr.msg_iov = &bytes;
            headers[size_t(i)].msg_hdr.msg_iovlen = 1;
        }
        sent += sendMessages(m_fd, headers.data(), count, &waitBudgetMs);
    }
    return sent;
}

bool BatchSocket::sendTo(QByteArrayView data, const QHostAddress& address, quint16 port) {
    quint32 value = 0;
    if (m_fd < 0 || !ipv4Of(address, &value))
        return false;
    const sockaddr_in name = socketAddress(value, port);
    // One attempt without waiting: a full queue gives false at once, unlike in sendToEach.
    return ::sendto(m_fd, data.data(), size_t(data.size()), 0, reinterpret_cast<const sockaddr*>(&name), sizeof name) ==
           data.size();
}

} // namespace discovery
