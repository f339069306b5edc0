/*
 * Passes batches of datagrams round between two threads. The reader thread takes a free batch,
 * fills it from one socket and queues it in m_read; the thread that calls take() decodes it and
 * returns it through giveBack(). m_mutex guards the queues, the socket list and the stop flag,
 * while receiving and polling happen outside it. Two condition variables wake a thread that waits
 * for a batch, and the eventfd wakes the reader out of its poll.
 */
#include "discovery/replyreader.h"

#include <chrono>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace discovery {

namespace {

// Batches waiting to be decoded, at most: 4,096 datagrams, 8 MB of buffers. Beyond that the system queues them.
constexpr size_t kMaxBatches = 64;
// A wait for datagrams also ends this soon, whatever wakes it or not.
constexpr long kIdleWaitNs = 5000000;

} // namespace

ReplyReader::ReplyReader(int slotBytes)
    : m_slotBytes(slotBytes)
    , m_wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

ReplyReader::~ReplyReader() {
    stop();
    if (m_wake >= 0)
        ::close(m_wake);
}

void ReplyReader::add(BatchSocket* socket) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sockets.push_back(socket);
    }
    // Cuts the reader's poll short, so that the new socket is read on the next pass. Without an
    // eventfd the idle timeout does the same a little later.
    if (m_wake >= 0) {
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_wake, &one, sizeof one);
    }
}

void ReplyReader::start() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_thread.joinable())
        return;
    // Cleared here so that a reader that was stopped can start again.
    m_stopping = false;
    m_thread = std::thread([this] { run(); });
}

void ReplyReader::stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the mutex, so that no waiter can test the flag and then miss the notification.
        m_stopping = true;
    }
    m_readOrStopped.notify_all();
    m_givenBackOrStopped.notify_all();
    if (m_wake >= 0) {
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_wake, &one, sizeof one);
    }
    // Joined without the mutex, which run() still needs to see the flag and to put its batch back.
    if (m_thread.joinable())
        m_thread.join();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_free.insert(m_free.end(), m_read.begin(), m_read.end());
    m_read.clear();
}

DatagramBatch* ReplyReader::take(const QDeadlineTimer& until) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The queue is looked at before the deadline and the stop flag, so a batch that is ready is
    // still handed out.
    while (m_read.empty()) {
        const qint64 remainingNs = until.remainingTimeNSecs();
        if (m_stopping || (remainingNs <= 0 && !until.isForever()))
            return nullptr;
        if (until.isForever())
            m_readOrStopped.wait(lock);
        else
            m_readOrStopped.wait_for(lock, std::chrono::nanoseconds(remainingNs));
    }
    DatagramBatch* batch = m_read.front();
    m_read.pop_front();
    return batch;
}

void ReplyReader::giveBack(DatagramBatch* batch) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_free.push_back(batch);
    }
    m_givenBackOrStopped.notify_one();
}

DatagramBatch* ReplyReader::freeBatch() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        if (m_stopping)
            return nullptr;
        if (!m_free.empty()) {
            DatagramBatch* batch = m_free.back();
            m_free.pop_back();
            return batch;
        }
        // Batches are made only when none is free. The vector holds pointers, so those handed out
        // stay valid as it grows.
        if (m_batches.size() < kMaxBatches) {
            m_batches.push_back(std::make_unique<DatagramBatch>(m_slotBytes));
            return m_batches.back().get();
        }
        m_givenBackOrStopped.wait(lock);
    }
}

void ReplyReader::run() {
    DatagramBatch* batch = nullptr;
    std::vector<BatchSocket*> sockets;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stopping)
                break;
            sockets = m_sockets;
        }
        bool read = false;
        for (BatchSocket* socket : sockets) {
            // A batch that received nothing is kept for the next socket or pass.
            if (!batch && !(batch = freeBatch()))
                break;
            if (socket->receive(*batch) == 0)
                continue;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_read.push_back(batch);
            }
            m_readOrStopped.notify_one();
            batch = nullptr;
            read = true;
        }
        if (!read)
            waitForDatagrams(sockets);
    }
    if (batch) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_free.push_back(batch);
    }
}

void ReplyReader::waitForDatagrams(const std::vector<BatchSocket*>& sockets) {
    std::vector<pollfd> descriptors;
    descriptors.reserve(sockets.size() + 1);
    for (const BatchSocket* socket : sockets) {
        if (socket->isBound())
            descriptors.push_back({socket->descriptor(), POLLIN, 0});
    }
    if (m_wake >= 0)
        descriptors.push_back({m_wake, POLLIN, 0});
    const timespec timeout{0, kIdleWaitNs};
    ::ppoll(descriptors.data(), nfds_t(descriptors.size()), &timeout, nullptr);
    if (m_wake >= 0) {
        // Resets the counter; left above zero, it would end every later poll at once.
        quint64 count = 0;
        [[maybe_unused]] const ssize_t read = ::read(m_wake, &count, sizeof count);
    }
}

} // namespace discovery
