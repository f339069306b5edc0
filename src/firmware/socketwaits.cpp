#include "socketwaits.h"

#include <QAbstractSocket>
#include <QDeadlineTimer>

namespace socketwaits {

namespace {

constexpr qsizetype kMaxCollected = 64 * 1024; // far more than any answer; a flood cannot exhaust memory

int remainingMs(const QDeadlineTimer& deadline) {
    return int(qMin<qint64>(deadline.remainingTime(), std::numeric_limits<int>::max()));
}

} // namespace

bool writeAll(QAbstractSocket& socket, QByteArrayView bytes, int waitMs) {
    if (socket.state() != QAbstractSocket::ConnectedState)
        return false;
    if (socket.write(bytes.data(), bytes.size()) != bytes.size())
        return false;
    socket.flush();
    const QDeadlineTimer deadline(waitMs);
    while (socket.bytesToWrite() > 0 && !deadline.hasExpired()) {
        if (!socket.waitForBytesWritten(remainingMs(deadline)))
            break;
    }
    return socket.bytesToWrite() == 0 && socket.state() == QAbstractSocket::ConnectedState;
}

QByteArray readUntilQuiet(QAbstractSocket& socket, int firstWaitMs, int quietMs, int maxMs) {
    const QDeadlineTimer deadline(maxMs);
    QByteArray collected;
    const auto take = [&socket, &collected] {
        const QByteArray bytes = socket.readAll();
        collected.append(bytes.left(kMaxCollected - collected.size()));
    };
    socket.waitForReadyRead(qMin(firstWaitMs, remainingMs(deadline)));
    take();
    while (!deadline.hasExpired() && socket.waitForReadyRead(qMin(quietMs, remainingMs(deadline))))
        take();
    take();
    return collected;
}

void waitForBytes(QAbstractSocket& socket, qint64 count, int waitMs) {
    const QDeadlineTimer deadline(waitMs);
    while (socket.bytesAvailable() < count && !deadline.hasExpired()) {
        if (!socket.waitForReadyRead(remainingMs(deadline)))
            break;
    }
}

void disconnect(QAbstractSocket& socket, int waitMs) {
    socket.disconnectFromHost();
    if (socket.state() != QAbstractSocket::UnconnectedState && !socket.waitForDisconnected(waitMs))
        socket.abort();
}

} // namespace socketwaits
