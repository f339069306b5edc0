#pragma once

#include <QAbstractSocket>
#include <QByteArrayView>
#include <QString>
#include <QTcpSocket>

#include <functional>

class QIODevice;

// True once a procedure's waits must end early: the run was abandoned or, where the procedure gives way to it,
// the update time-out expired.
using StopCheck = std::function<bool()>;

// Waits at most timeoutMs until the device has something to read, in short slices so that a stop is seen at once;
// false at once on a closed connection and once stopped.
bool waitForDeviceData(QIODevice& device, int timeoutMs, const StopCheck& stop);

// One TCP connection of an update procedure to its device. Every wait is bounded; the connection is closed when
// the channel goes, on every way out of the procedure.
class DeviceChannel {
public:
    DeviceChannel(const QString& host, quint16 port, StopCheck stop);
    ~DeviceChannel();

    DeviceChannel(const DeviceChannel&) = delete;
    DeviceChannel& operator=(const DeviceChannel&) = delete;

    // Connects within timeoutMs. A connection still pending then is aborted: it must not connect later and take
    // what is written for nobody.
    bool open(int timeoutMs);
    bool isConnected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    bool stopped() const { return m_stop && m_stop(); }

    // Throws away what the device sent unasked.
    void discardInput() { m_socket.readAll(); }
    // Writes and flushes the bytes; false, with nothing written, when the connection is gone or the run stopped.
    bool send(QByteArrayView bytes);
    bool waitForData(int timeoutMs) { return waitForDeviceData(m_socket, timeoutMs, m_stop); }

    // Closes the connection the polite way; true when it is gone afterwards.
    bool close();
    // Drops the connection and whatever was not sent yet.
    void abort() { m_socket.abort(); }

    QString errorString() const { return m_socket.errorString(); }
    QAbstractSocket::SocketError error() const { return m_socket.error(); }
    QTcpSocket& socket() { return m_socket; }
    const StopCheck& stopCheck() const { return m_stop; }

private:
    QString m_host;
    quint16 m_port;
    StopCheck m_stop;
    QTcpSocket m_socket;
};
