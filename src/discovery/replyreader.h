#pragma once

#include "discovery/batchsocket.h"

#include <QDeadlineTimer>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace discovery {

// Reads the scan's sockets on a thread of its own while the scan's thread decodes what it has read: taking a
// datagram from the system costs about as much as decoding it, and a facility's segment answers with tens of
// thousands at once. Batches go round the sockets, one from each in turn, so that a flood on one port does not
// starve the others; the scan's thread takes them in the order they were read and gives each back once decoded.
// When the scan's thread falls behind, the reader waits for a batch to come back and the rest stays queued in the
// system.
class ReplyReader {
public:
    // Datagrams are cut at slotBytes.
    explicit ReplyReader(int slotBytes);
    ~ReplyReader();
    ReplyReader(const ReplyReader&) = delete;
    ReplyReader& operator=(const ReplyReader&) = delete;

    // A bound socket to read from, before or after start(); it must outlive stop().
    void add(BatchSocket* socket);
    void start();
    // Ends the reading and waits for the thread; what it has read and nobody took is dropped.
    void stop();

    // The oldest batch read and not yet taken, at once when there is one (also once `until` has passed), otherwise
    // waiting for one at most until `until`; nullptr when none came.
    DatagramBatch* take(const QDeadlineTimer& until);
    void giveBack(DatagramBatch* batch);

private:
    void run();
    // A batch to read into; nullptr once stopping.
    DatagramBatch* freeBatch();
    void waitForDatagrams(const std::vector<BatchSocket*>& sockets);

    const int m_slotBytes;
    std::mutex m_mutex;
    std::condition_variable m_readOrStopped;
    std::condition_variable m_givenBackOrStopped;
    std::vector<std::unique_ptr<DatagramBatch>> m_batches;
    std::vector<DatagramBatch*> m_free;
    std::deque<DatagramBatch*> m_read;
    std::vector<BatchSocket*> m_sockets;
    bool m_stopping = false;
    int m_wake = -1; // an eventfd that ends the reader's wait for datagrams
    std::thread m_thread;
};

} // namespace discovery
