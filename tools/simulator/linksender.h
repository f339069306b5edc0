#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>

#include <vector>

namespace labsim {

struct OutgoingDatagram;

// Bytes of an Ethernet frame before the UDP payload: Ethernet, IPv4 and UDP headers.
inline constexpr int kFrameHeaderBytes = 14 + 20 + 8;

// The frame that carries one UDP datagram to 255.255.255.255 from `from`:`fromPort` on a link whose MAC is
// `sourceMac` (six bytes): Ethernet broadcast, an IPv4 header with its checksum, a UDP header without one.
// Writes kFrameHeaderBytes + payload.size() bytes to `out`.
void writeBroadcastFrame(char* out, QByteArrayView sourceMac, quint32 from, quint16 fromPort, quint16 toPort,
                         QByteArrayView payload);

// Sends UDP broadcasts straight onto a lab link with a packet socket, past this namespace's IP stack: a broadcast
// sent through a UDP socket also comes back to every socket of the lab and costs the system twice the work, and a
// large lab answers with tens of thousands at once. Needs CAP_NET_RAW, as the capture does.
class LinkSender {
public:
    LinkSender();
    ~LinkSender();
    LinkSender(const LinkSender&) = delete;
    LinkSender& operator=(const LinkSender&) = delete;

    // False when no packet socket can be had; then nothing is sent this way.
    bool isOpen() const { return m_fd >= 0; }
    // True when `address` (IPv4) is on a link of this namespace; looked up once per address, on the GUI thread.
    bool knows(quint32 address);
    // The address has left its link (a device moved).
    void forget(quint32 address) { m_links.remove(address); }
    // Sends datagrams [first, end), each to 255.255.255.255 from an address that knows() has accepted, from
    // `fromPort`. Safe on several threads at once while nothing calls knows() or forget().
    void send(const std::vector<const OutgoingDatagram*>& datagrams, size_t first, size_t end, quint16 fromPort) const;

private:
    struct Link {
        int index = -1;
        QByteArray mac;
    };

    int m_fd = -1;
    QHash<quint32, Link> m_links;
};

} // namespace labsim
