/*
 * Records the UDP datagrams that arrive on chosen ports, one record each, in a file. start() opens
 * the file and a packet socket that sees the IPv4 traffic of all interfaces, has the kernel drop
 * what the lab sends itself, and hooks the socket to the event loop. From then on readPackets()
 * drains the socket at each activation, filters by interface and port, and writes what remains
 * with an arrival time on the monotonic clock.
 */
#include "simulator/packetcapture.h"

#include "simulator/capturelog.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <ctime>

#include <arpa/inet.h>
#include <linux/filter.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

namespace labsim {

namespace {

// One more than the 65535 bytes an IPv4 length field can state, so no packet is cut off.
constexpr int kMaxPacket = 65536;
constexpr qint64 kNsPerSecond = 1000000000;

qint64 nanoseconds(const timespec& time) {
    return qint64(time.tv_sec) * kNsPerSecond + time.tv_nsec;
}

qint64 clockNs(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return nanoseconds(now);
}

// The kernel stamps packets on the wall clock; the capture reports the monotonic clock, which no clock change moves.
qint64 monotonicArrival(const msghdr& message) {
    // The age of the packet is taken on the wall clock and subtracted from the monotonic time.
    // With a stamp of 1000, a wall clock of 1900 and a monotonic clock of 5000, the packet is 900
    // old and the result is 4100. A message without a stamp gets the current time.
    const qint64 monotonicNow = clockNs(CLOCK_MONOTONIC);
    for (cmsghdr* control = CMSG_FIRSTHDR(&message); control;
         control = CMSG_NXTHDR(const_cast<msghdr*>(&message), control)) {
        if (control->cmsg_level == SOL_SOCKET && control->cmsg_type == SCM_TIMESTAMPNS) {
            timespec arrival{};
            std::memcpy(&arrival, CMSG_DATA(control), sizeof arrival);
            return monotonicNow - (clockNs(CLOCK_REALTIME) - nanoseconds(arrival));
        }
    }
    return monotonicNow;
}

} // namespace

PacketCapture::PacketCapture(QObject* parent)
    : QObject(parent) {}

PacketCapture::~PacketCapture() {
    if (m_fd >= 0)
        ::close(m_fd);
}

bool PacketCapture::start(const QString& path, const QList<quint16>& ports, QString* error) {
    m_ports = ports;
    m_file.setFileName(path);
    // Unbuffered, so each record is handed to the system as it is written and a reader can follow
    // the file while the lab runs.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        if (error)
            *error = QStringLiteral("cannot write the capture %1: %2").arg(path, m_file.errorString());
        return false;
    }
    // SOCK_DGRAM makes the kernel strip the link header, so packets begin with the IPv4 header.
    // SOCK_NONBLOCK is what ends the loop in readPackets(); a blocking socket would hang the event
    // loop there.
    m_fd = ::socket(AF_PACKET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, htons(ETH_P_IP));
    const int on = 1;
    if (m_fd < 0 || setsockopt(m_fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0) {
        if (error)
            *error = QStringLiteral("cannot open a packet socket for the capture: %1")
                         .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // The lab's own answers are no part of the capture, and a large lab sends tens of thousands per request: the
    // kernel leaves them out (outgoing ones, and the copies of its broadcasts that come back to this namespace).
    setsockopt(m_fd, SOL_PACKET, PACKET_IGNORE_OUTGOING, &on, sizeof on);
    // Loads the packet type and compares it: types from PACKET_OUTGOING up fall through to the
    // return of 0, which drops the packet. Lower ones, such as an incoming broadcast, skip one
    // instruction and are kept whole.
    static sock_filter incomingOnly[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, quint32(SKF_AD_OFF + SKF_AD_PKTTYPE)),
        BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, PACKET_OUTGOING, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, 0),
        BPF_STMT(BPF_RET | BPF_K, 0xffffffff),
    };
    static const sock_fprog program{sizeof incomingOnly / sizeof incomingOnly[0], incomingOnly};
    setsockopt(m_fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program);
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &PacketCapture::readPackets);
    return true;
}

void PacketCapture::readPackets() {
    QByteArray packet(kMaxPacket, Qt::Uninitialized);
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
    for (;;) {
        sockaddr_ll link{};
        iovec buffer{packet.data(), size_t(packet.size())};
        msghdr message{};
        // The header is rebuilt in each pass because recvmsg overwrites the name and control
        // lengths with what it received.
        message.msg_name = &link;
        message.msg_namelen = sizeof link;
        message.msg_iov = &buffer;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t size = ::recvmsg(m_fd, &message, 0);
        if (size < 0)
            return; // EAGAIN: all read; anything else: the next activation tries again
        // Our own answers leave as outgoing packets; lo carries nothing that came from the host side.
        if (link.sll_pkttype == PACKET_OUTGOING)
            continue;
        const QString name = interfaceName(link.sll_ifindex);
        if (name == QLatin1String("lo"))
            continue;
        // Copies just the received bytes, so the parser does not see leftovers of a longer packet
        // in the reused buffer.
        const auto datagram = parseIpv4Udp(QByteArray(packet.constData(), int(size)));
        if (!datagram || !m_ports.contains(datagram->destinationPort))
            continue;
        const CapturedDatagram captured{monotonicArrival(message), name, *datagram};
        m_file.write(captureLine(captured));
    }
}

// Asks the system once per index and keeps the answer. An interface that has no name any more, say
// index 7, is recorded as "if7".
QString PacketCapture::interfaceName(int index) {
    auto known = m_names.constFind(index);
    if (known != m_names.constEnd())
        return *known;
    char name[IF_NAMESIZE] = {};
    const QString found =
        if_indextoname(unsigned(index), name) ? QString::fromLatin1(name) : QStringLiteral("if%1").arg(index);
    m_names.insert(index, found);
    return found;
}

} // namespace labsim
