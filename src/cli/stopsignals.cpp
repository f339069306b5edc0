#include "cli/stopsignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <iterator>
#include <unistd.h>

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM};

volatile std::sig_atomic_t g_caught = 0;
volatile std::sig_atomic_t g_writeEnd = -1;
// Which of kStopSignals this program handles; one that was ignored when it started stays ignored.
volatile std::sig_atomic_t g_handled[std::size(kStopSignals)] = {};

// Async-signal-safe calls only: sigaction and write.
void onStopSignal(int signalNumber) {
    const int savedErrno = errno;
    if (g_caught == 0)
        g_caught = signalNumber;
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
        if (g_handled[i])
            sigaction(kStopSignals[i], &fallback, nullptr);
    }
    const char byte = char(signalNumber);
    if (g_writeEnd >= 0) {
        [[maybe_unused]] const ssize_t written = write(g_writeEnd, &byte, 1);
    }
    errno = savedErrno;
}

} // namespace

StopSignals::StopSignals() {
    g_caught = 0;
    if (pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        // Without the pipe the signals keep their default action: the process ends as it did before.
        m_pipe[0] = m_pipe[1] = -1;
        return;
    }
    g_writeEnd = m_pipe[1];
    m_notifier = new QSocketNotifier(m_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &StopSignals::readPipe);

    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    for (const int signalNumber : kStopSignals)
        sigaddset(&action.sa_mask, signalNumber);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
        sigaction(kStopSignals[i], nullptr, &m_previous[i]);
        g_handled[i] = m_previous[i].sa_handler != SIG_IGN;
        if (g_handled[i])
            sigaction(kStopSignals[i], &action, nullptr);
    }
}

StopSignals::~StopSignals() {
    if (m_pipe[0] < 0)
        return;
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
        if (g_handled[i])
            sigaction(kStopSignals[i], &m_previous[i], nullptr);
        g_handled[i] = 0;
    }
    g_writeEnd = -1;
    close(m_pipe[0]);
    close(m_pipe[1]);
}

int StopSignals::caughtSignal() {
    return g_caught;
}

void StopSignals::readPipe() {
    char byte = 0;
    if (read(m_pipe[0], &byte, 1) == 1) {
        // Once is enough: the handler has given both signals their default action back.
        m_notifier->setEnabled(false);
        emit caught(int(static_cast<unsigned char>(byte)));
    }
}
