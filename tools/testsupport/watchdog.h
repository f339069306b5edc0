#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// Gives a test of a bound its own deadline where the code under test blocks the test's thread: when finish() has
// not come within the deadline, `onExpiry` runs on the watchdog's thread (set a stop flag, or qFatal with what
// hung), so that the test fails with its own message instead of at the suite's time-out.
class Watchdog {
public:
    Watchdog(int deadlineMs, std::function<void()> onExpiry)
        : m_thread([this, deadlineMs, expiry = std::move(onExpiry)] {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (m_done.wait_for(lock, std::chrono::milliseconds(deadlineMs), [this] { return m_finished; }))
                return;
            m_fired = true;
            lock.unlock();
            expiry();
        }) {}
    ~Watchdog() { finish(); }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // The guarded call is over; waits for the watchdog's thread.
    void finish() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }
    bool fired() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_fired;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    bool m_fired = false;
    std::thread m_thread;
};
