#pragma once

#include <QByteArray>
#include <QByteArrayView>

class QAbstractSocket;

// Bounded waits on a connected socket, shared by the bridge and bootloader clients.
namespace socketwaits {

// Writes the bytes and waits at most `waitMs` until the system has taken them; false when the connection is gone
// or the bytes are still queued.
bool writeAll(QAbstractSocket& socket, QByteArrayView bytes, int waitMs);

// Waits at most `firstWaitMs` for data, then as long as every further wait of `quietMs` brings more, but no longer
// than `maxMs` in all; returns everything read, what came during the first wait included.
QByteArray readUntilQuiet(QAbstractSocket& socket, int firstWaitMs, int quietMs, int maxMs);

// Waits until at least `count` bytes are buffered, or `waitMs` passed, or the connection is gone.
void waitForBytes(QAbstractSocket& socket, qint64 count, int waitMs);

// Closes the connection, waiting at most `waitMs` for the peer.
void disconnect(QAbstractSocket& socket, int waitMs);

} // namespace socketwaits
