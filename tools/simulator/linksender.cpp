/*
 * Builds complete Ethernet frames for UDP broadcasts and hands them in batches to a packet socket.
 * An address has to pass knows() first, which scans the network interfaces and stores the
 * interface index and MAC of the IPv4 addresses it finds. send() looks up that table for each
 * datagram, lays out the frames of a batch in one buffer and points the message headers into it.
 * It changes no member and keeps its buffers local, so calls on several threads share only the
 * socket and a table they read.
 */
#include "simulator/linksender.h"

#include "discovery/batchsocket.h"
#include "simulator/udpport.h"

#include <QNetworkInterface>
#include <QtEndian>

#include <algorithm>
#include <cstring>

#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <sys/socket.h>
#include <unistd.h>

namespace labsim {

namespace {

constexpr size_t kChunk = 1024; // messages handed to one sendmmsg call
constexpr quint8 kTimeToLive = 64;
constexpr quint8 kUdpProtocol = 17;
constexpr quint16 kDontFragment = 0x4000;
constexpr int kSendWaitBudgetMs = 500; // all waits for room in the send queue of one call

// The IPv4 header checksum.
quint16 checksum(const uchar* bytes, size_t size) {
    quint32 sum = 0;
    for (size_t i = 0; i + 1 < size; i += 2)
        sum += quint32(bytes[i]) << 8 | bytes[i + 1];
    // Carries are folded back in until the sum fits 16 bits. One pass may not be enough: 0x2FFFE
    // becomes 0x10000, then 1, and the result is its complement, 0xFFFE.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return quint16(~sum);
}

} // namespace

void writeBroadcastFrame(char* out, QByteArrayView sourceMac, quint32 from, quint16 fromPort, quint16 toPort,
                         QByteArrayView payload) {
    auto* frame = reinterpret_cast<uchar*>(out);
    std::memset(frame, 0xFF, 6);
    std::memcpy(frame + 6, sourceMac.data(), 6);
    qToBigEndian<quint16>(ETH_P_IP, frame + 12);

    uchar* ip = frame + 14;
    // Counts the UDP header too: a payload of 100 bytes gives 108 here and 128 as the IPv4 total
    // length. Both fields have 16 bits, so the payload may have at most 65507 bytes.
    const auto udpSize = quint16(8 + payload.size());
    std::memset(ip, 0, 20);
    ip[0] = 0x45; // version 4, five words of header
    qToBigEndian<quint16>(quint16(20 + udpSize), ip + 2);
    qToBigEndian<quint16>(kDontFragment, ip + 6);
    ip[8] = kTimeToLive;
    ip[9] = kUdpProtocol;
    qToBigEndian<quint32>(from, ip + 12);
    qToBigEndian<quint32>(0xFFFFFFFF, ip + 16);
    // Comes after all other header fields because it sums them; its own two bytes must still be
    // zero from the memset at that point.
    qToBigEndian<quint16>(checksum(ip, 20), ip + 10);

    uchar* udp = ip + 20;
    qToBigEndian<quint16>(fromPort, udp);
    qToBigEndian<quint16>(toPort, udp + 2);
    qToBigEndian<quint16>(udpSize, udp + 4);
    // No UDP checksum (IPv4 leaves it to the sender): on real hardware the network card checks it, and on a veth
    // link the receiving system would spend as long checking it as on the rest of the datagram.
    qToBigEndian<quint16>(0, udp + 6);
    if (!payload.isEmpty())
        std::memcpy(udp + 8, payload.data(), size_t(payload.size()));
}

// SOCK_RAW means the Ethernet header is supplied by the caller. Protocol 0 keeps the socket from
// receiving, so no unread packets pile up on it.
LinkSender::LinkSender()
    : m_fd(::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0)) {}

LinkSender::~LinkSender() {
    if (m_fd >= 0)
        ::close(m_fd);
}

bool LinkSender::knows(quint32 address) {
    if (m_fd < 0)
        return false;
    if (m_links.contains(address))
        return true;
    // Every address of every link at once: a large lab holds hundreds of addresses on one link.
    const QList<QNetworkInterface> links = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& link : links) {
        // fromHex skips the colons, so "02:00:00:00:00:0a" becomes the six raw bytes that the
        // frame needs.
        const QByteArray mac = QByteArray::fromHex(link.hardwareAddress().toLatin1());
        if (mac.size() != 6 || link.flags().testFlag(QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry& entry : link.addressEntries()) {
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
                m_links.insert(entry.ip().toIPv4Address(), {link.index(), mac});
        }
    }
    // A miss is not stored, so the next call for that address scans again and finds it if it has
    // been added since.
    return m_links.contains(address);
}

void LinkSender::send(const std::vector<const OutgoingDatagram*>& datagrams, size_t first, size_t end,
                      quint16 fromPort) const {
    std::vector<char> frames;
    std::vector<iovec> vectors(kChunk);
    std::vector<sockaddr_ll> names(kChunk);
    std::vector<mmsghdr> headers(kChunk);
    int waitBudgetMs = kSendWaitBudgetMs;
    while (first < end) {
        const size_t count = std::min(kChunk, end - first);
        size_t bytes = 0;
        for (size_t i = 0; i < count; ++i)
            bytes += size_t(kFrameHeaderBytes + datagrams[first + i]->data.size());
        // The buffer gets its full size before any pointer into it is taken; growing it while the
        // frames are written could move it and leave the earlier vectors dangling.
        frames.resize(bytes);
        size_t at = 0;
        for (size_t i = 0; i < count; ++i) {
            const OutgoingDatagram& datagram = *datagrams[first + i];
            // There is no check for a missing entry, hence the rule that knows() has accepted
            // every sender address.
            const Link& link = m_links.find(datagram.from).value();
            writeBroadcastFrame(frames.data() + at, link.mac, datagram.from, fromPort, datagram.toPort, datagram.data);
            const size_t size = size_t(kFrameHeaderBytes + datagram.data.size());
            vectors[i] = {frames.data() + at, size};
            at += size;
            names[i] = {};
            names[i].sll_family = AF_PACKET;
            // The socket is bound to no interface, so this index decides which link the frame
            // leaves on.
            names[i].sll_ifindex = link.index;
            headers[i] = {};
            headers[i].msg_hdr.msg_name = &names[i];
            headers[i].msg_hdr.msg_namelen = sizeof(sockaddr_ll);
            headers[i].msg_hdr.msg_iov = &vectors[i];
            headers[i].msg_hdr.msg_iovlen = 1;
        }
        // The same budget goes to every batch, so 2500 datagrams, sent as 1024, 1024 and 452, do
        // not get a fresh allowance each time.
        discovery::sendMessages(m_fd, headers.data(), qsizetype(count), &waitBudgetMs);
        first += count;
    }
}

} // namespace labsim
