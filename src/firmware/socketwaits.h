#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDeadlineTimer>

#include <atomic>

class QAbstractSocket;
class QString;

// Bounded waits on a connected socket, shared by the bridge and bootloader clients. Each also ends within a short
// slice once its stop flag is set from another thread (the run is abandoned); a null flag is never set.
namespace socketwaits {

// What ends the waits early: a flag set from another thread (the run is abandoned), and, where given, a deadline
// (the bridge set back after a failure must end in time also when nothing sets the flag).
struct StopFlag {
    StopFlag(const std::atomic<bool>* flag_ = nullptr,
             QDeadlineTimer deadline_ = QDeadlineTimer(QDeadlineTimer::Forever))
        : flag(flag_)
        , deadline(deadline_) {}
    const std::atomic<bool>* flag;
    QDeadlineTimer deadline;
};

inline bool stopped(const StopFlag& stop) {
    return (stop.flag && stop.flag->load()) || stop.deadline.hasExpired();
}

// Sleeps for `ms`; false when stopped before the end.
bool pause(int ms, StopFlag stop);

// Connects within `waitMs`. A connection still pending then is aborted: it must not connect later and take what is
// written for nobody.
bool connect(QAbstractSocket& socket, const QString& host, quint16 port, int waitMs, StopFlag stop);

// Waits at most `waitMs` until there is data to read; true when there is.
bool waitForData(QAbstractSocket& socket, int waitMs, StopFlag stop);

// Writes the bytes and waits at most `waitMs` until the system has taken them; false when the connection is gone
// or the bytes are still queued.
bool writeAll(QAbstractSocket& socket, QByteArrayView bytes, int waitMs, StopFlag stop);

// Waits at most `firstWaitMs` for data, then as long as every further wait of `quietMs` brings more, but no longer
// than `maxMs` in all; returns everything read, what came during the first wait included.
QByteArray readUntilQuiet(QAbstractSocket& socket, int firstWaitMs, int quietMs, int maxMs, StopFlag stop);

// Waits until at least `count` bytes are buffered, or `waitMs` passed, or the connection is gone.
void waitForBytes(QAbstractSocket& socket, qint64 count, int waitMs, StopFlag stop);

// Waits at most `waitMs` until the peer has closed the connection, throwing away what it still sends; true when it
// has.
bool waitUntilClosed(QAbstractSocket& socket, int waitMs, StopFlag stop);

// Closes the connection, waiting at most `waitMs` for the peer.
void disconnect(QAbstractSocket& socket, int waitMs, StopFlag stop);

} // namespace socketwaits
