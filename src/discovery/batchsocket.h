#pragma once

#include <QByteArrayView>
#include <QHostAddress>
#include <QList>
#include <QObject>

#include <memory>
#include <vector>

struct mmsghdr;

namespace discovery {

// Sends the messages with sendmmsg, as many per call as the system takes. One that the system cannot take at once
// gets a short wait, as long as *waitBudgetMs lasts (it is used up by the waits), and is otherwise left out, as is one
// that cannot go at all. Returns how many went out.
qsizetype sendMessages(int fd, mmsghdr* messages, qsizetype count, int* waitBudgetMs);

// One datagram of a batch: its bytes, cut at the batch's slot size, and its sender.
struct BatchDatagram {
    QByteArrayView data;
    quint32 sender = 0; // IPv4, host byte order
    quint16 senderPort = 0;
};

class BatchSocket;

// Up to kBatchSize datagrams of one socket, read by one system call into buffers of the batch's own: the datagrams
// are decoded where the system put them.
class DatagramBatch {
public:
    static constexpr int kBatchSize = 64;

    // Datagrams are cut at slotBytes.
    explicit DatagramBatch(int slotBytes);
    ~DatagramBatch();
    DatagramBatch(const DatagramBatch&) = delete;
    DatagramBatch& operator=(const DatagramBatch&) = delete;

    qsizetype size() const { return qsizetype(m_received.size()); }
    const BatchDatagram& at(qsizetype i) const { return m_received[size_t(i)]; }
    // The socket they were read from.
    BatchSocket* socket() const { return m_socket; }

private:
    friend class BatchSocket;
    struct Buffers; // the system's message headers and the slots they point to
    std::unique_ptr<Buffers> m_buffers;
    std::vector<BatchDatagram> m_received;
    BatchSocket* m_socket = nullptr;
};

// A UDP socket of the scan that reads a batch of datagrams per system call (recvmmsg) and sends many per call
// (sendmmsg): at facility scale, two system calls per reply (a peek and a read) cost more than the decoding.
// Reads never wait. A QObject only to belong to its client.
class BatchSocket : public QObject {
public:
    explicit BatchSocket(QObject* parent = nullptr);
    ~BatchSocket() override;

    // With `share`, other sockets may bind the same address and port. False when the socket cannot be had.
    bool bind(const QHostAddress& address, quint16 port, bool share);
    bool isBound() const { return m_fd >= 0; }
    void close();

    // Asks for a receive queue of `bytes`: beyond the system's limit where the program has the right to
    // (CAP_NET_ADMIN), otherwise as much as net.core.rmem_max allows. Returns what the system granted, in the
    // kernel's accounting (about twice what was asked); *forced tells whether the limit was passed.
    int enlargeReceiveQueue(int bytes, bool* forced = nullptr);

    // Reads what is queued into `batch`, at most kBatchSize datagrams, replacing what it held; 0 when nothing is
    // queued or the socket is closed. One thread at a time may read, another than the one that sends.
    qsizetype receive(DatagramBatch& batch);

    // Sends the same bytes to every address in list order, many per system call. A send that the system cannot
    // take at once is given a short wait, then left out. Returns how many went out.
    qsizetype sendToEach(QByteArrayView data, const QList<QHostAddress>& addresses, quint16 port);
    bool sendTo(QByteArrayView data, const QHostAddress& address, quint16 port);

    int descriptor() const { return m_fd; }

private:
    int m_fd = -1;
};

} // namespace discovery
