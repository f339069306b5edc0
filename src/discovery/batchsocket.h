#pragma once

#include <QByteArrayView>
#include <QHostAddress>
#include <QList>
#include <QObject>

#include <memory>
#include <vector>

class QSocketNotifier;

namespace discovery {

// One datagram of a batch: its bytes, cut at the batch's slot size, and its sender.
struct BatchDatagram {
    QByteArrayView data;
    quint32 sender = 0; // IPv4, host byte order
    quint16 senderPort = 0;
};

// A UDP socket of the scan that reads a batch of datagrams per system call (recvmmsg) and sends many per call
// (sendmmsg): at facility scale, two system calls per reply (a peek and a read) cost more than the decoding.
// Reads never wait. readyRead comes from a socket notifier while notifications are enabled.
class BatchSocket : public QObject {
    Q_OBJECT

public:
    static constexpr int kBatchSize = 64;

    // Datagrams are cut at slotBytes.
    explicit BatchSocket(int slotBytes, QObject* parent = nullptr);
    ~BatchSocket() override;

    // With `share`, other sockets may bind the same address and port. False when the socket cannot be had.
    bool bind(const QHostAddress& address, quint16 port, bool share);
    bool isBound() const { return m_fd >= 0; }
    void close();
    quint16 localPort() const;

    // Asks for a receive queue of `bytes`: beyond the system's limit where the program has the right to
    // (CAP_NET_ADMIN), otherwise as much as net.core.rmem_max allows. Returns what the system granted, in the
    // kernel's accounting (about twice what was asked); *forced tells whether the limit was passed.
    int enlargeReceiveQueue(int bytes, bool* forced = nullptr);

    // Reads what is queued, at most kBatchSize datagrams; their views stay valid until the next call. 0 when
    // nothing is queued or the socket is closed.
    qsizetype receive();
    const BatchDatagram& at(qsizetype i) const { return m_received[size_t(i)]; }

    // Sends the same bytes to every address in list order, many per system call. A send that the system cannot
    // take at once is given a short wait, then left out. Returns how many went out.
    qsizetype sendToEach(QByteArrayView data, const QList<QHostAddress>& addresses, quint16 port);
    bool sendTo(QByteArrayView data, const QHostAddress& address, quint16 port);

    // A socket that is not being read must not wake the event loop over and over.
    void setNotificationsEnabled(bool enabled);
    int descriptor() const { return m_fd; }

signals:
    void readyRead();

private:
    int m_fd = -1;
    int m_slotBytes;
    QSocketNotifier* m_notifier = nullptr;
    struct Buffers; // the system's message headers and the slots they point to
    std::unique_ptr<Buffers> m_buffers;
    std::vector<BatchDatagram> m_received;
};

// Waits until one of the sockets has a datagram queued or `timeoutNs` have passed.
void waitForDatagrams(const QList<BatchSocket*>& sockets, qint64 timeoutNs);

} // namespace discovery
