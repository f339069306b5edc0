/*
 * Blocking socket waits for a thread that must still react to a stop. Each wait has a deadline and
 * looks at the stop flag between short slices; the socket loops also watch the connection state,
 * so a lost connection does not use up the whole time. readUntilQuiet() is built on waitForData(),
 * the others stand alone.
 */
#include "firmware/socketwaits.h"

#include <QAbstractSocket>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

namespace socketwaits {

namespace {

constexpr qsizetype kMaxCollected = 64 * 1024; // far more than any answer; a flood cannot exhaust memory
// Every wait is cut into slices this long, so that a stop is seen at once.
constexpr int kSliceMs = 50;

// With 120 ms left the slices are 50, 50 and 20 ms. The lower bound keeps out -1, which Qt's
// waitFor functions take as no time limit.
int sliceMs(const QDeadlineTimer& deadline) {
    return int(qBound(qint64(0), deadline.remainingTime(), qint64(kSliceMs)));
}

bool connecting(const QAbstractSocket& socket) {
    return socket.state() == QAbstractSocket::HostLookupState || socket.state() == QAbstractSocket::ConnectingState;
}

} // namespace

bool pause(int ms, StopFlag stop) {
    // A duration of -1 would make a QDeadlineTimer that never expires; qMax turns it into one that
    // has already expired.
    const QDeadlineTimer deadline(qMax(0, ms));
    while (!deadline.hasExpired()) {
        if (stopped(stop))
            return false;
        QThread::msleep(ulong(sliceMs(deadline)));
    }
    return !stopped(stop);
}

// waitForConnected() gives up the attempt when it times out, so it cannot be called in slices: the thread's own
// event loop runs instead until the state changes or a slice ends.
bool connect(QAbstractSocket& socket, const QString& host, quint16 port, int waitMs, StopFlag stop) {
    socket.connectToHost(host, port);
    const QDeadlineTimer deadline(qMax(0, waitMs));
    QEventLoop loop;
    QTimer slice;
    slice.setInterval(kSliceMs);
    QObject::connect(&slice, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QAbstractSocket::stateChanged, &loop, &QEventLoop::quit);
    slice.start();
    // A refused connection leaves both connecting states and ends the loop early. The slice timer
    // is needed because exec() would otherwise return only on a state change, past the deadline or
    // a stop.
    while (connecting(socket) && !deadline.hasExpired() && !stopped(stop))
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (socket.state() == QAbstractSocket::ConnectedState && !stopped(stop))
        return true;
    socket.abort();
    return false;
}

bool waitForData(QAbstractSocket& socket, int waitMs, StopFlag stop) {
    const QDeadlineTimer deadline(qMax(0, waitMs));
    // Bytes already buffered count even after a stop or a disconnect, so the end of an answer can
    // still be read.
    while (socket.bytesAvailable() == 0) {
        if (stopped(stop) || deadline.hasExpired() || socket.state() != QAbstractSocket::ConnectedState)
            return socket.bytesAvailable() > 0;
        socket.waitForReadyRead(sliceMs(deadline));
    }
    return true;
}

bool writeAll(QAbstractSocket& socket, QByteArrayView bytes, int waitMs, StopFlag stop) {
    if (socket.state() != QAbstractSocket::ConnectedState || stopped(stop))
        return false;
    if (socket.write(bytes.data(), bytes.size()) != bytes.size())
        return false;
    socket.flush();
    const QDeadlineTimer deadline(qMax(0, waitMs));
    while (socket.bytesToWrite() > 0 && socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired() &&
           !stopped(stop))
        socket.waitForBytesWritten(sliceMs(deadline));
    // True means that Qt has handed the bytes to the operating system, not that the peer has
    // received them.
    return socket.bytesToWrite() == 0 && socket.state() == QAbstractSocket::ConnectedState;
}

// With waits of 2000 first, 300 quiet and 5000 at most, bytes at 1000 and 1200 ms make it return
// at about 1500 ms.
QByteArray readUntilQuiet(QAbstractSocket& socket, int firstWaitMs, int quietMs, int maxMs, StopFlag stop) {
    const QDeadlineTimer deadline(qMax(0, maxMs));
    QByteArray collected;
    const auto take = [&socket, &collected] {
        const QByteArray bytes = socket.readAll();
        // Past the cap left(0) appends nothing, but the socket is still drained; the deadline then
        // ends a flood.
        collected.append(bytes.left(kMaxCollected - collected.size()));
    };
    const auto waitMs = [&deadline](int ms) { return int(qMin<qint64>(ms, deadline.remainingTime())); };
    waitForData(socket, waitMs(firstWaitMs), stop);
    take();
    while (!deadline.hasExpired() && waitForData(socket, waitMs(quietMs), stop))
        take();
    take();
    return collected;
}

// Returns nothing: the caller must look at bytesAvailable() to learn whether count was reached.
void waitForBytes(QAbstractSocket& socket, qint64 count, int waitMs, StopFlag stop) {
    const QDeadlineTimer deadline(qMax(0, waitMs));
    while (socket.bytesAvailable() < count && socket.state() == QAbstractSocket::ConnectedState &&
           !deadline.hasExpired() && !stopped(stop))
        socket.waitForReadyRead(sliceMs(deadline));
}

bool waitUntilClosed(QAbstractSocket& socket, int waitMs, StopFlag stop) {
    const QDeadlineTimer deadline(qMax(0, waitMs));
    while (socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired() && !stopped(stop)) {
        socket.waitForReadyRead(sliceMs(deadline));
        // Whatever still arrives is dropped, as only the close matters here.
        socket.readAll();
    }
    return socket.state() != QAbstractSocket::ConnectedState;
}

void disconnect(QAbstractSocket& socket, int waitMs, StopFlag stop) {
    socket.disconnectFromHost();
    const QDeadlineTimer deadline(qMax(0, waitMs));
    while (socket.state() != QAbstractSocket::UnconnectedState && !deadline.hasExpired() && !stopped(stop))
        socket.waitForDisconnected(sliceMs(deadline));
    // disconnectFromHost() first sends what is queued; when that outlasts the limit or a stop
    // comes, abort() drops the rest.
    if (socket.state() != QAbstractSocket::UnconnectedState)
        socket.abort();
}

} // namespace socketwaits
