#include "firmware/devicechannel.h"

#include <QDeadlineTimer>

#include <algorithm>

namespace {

// Long waits are cut into slices this long, so that a stop is seen at once.
constexpr int kWaitSliceMs = 50;

bool connectionGone(QIODevice& device) {
    auto* socket = qobject_cast<QAbstractSocket*>(&device);
    return socket ? socket->state() != QAbstractSocket::ConnectedState : !device.isOpen();
}

} // namespace

bool waitForDeviceData(QIODevice& device, int timeoutMs, const StopCheck& stop) {
    const QDeadlineTimer deadline(std::max(0, timeoutMs));
    while (true) {
        if (device.bytesAvailable() > 0)
            return true;
        if (stop && stop())
            return false;
        // A closed connection makes every wait return at once: one look is enough.
        if (connectionGone(device))
            return false;
        const int slice = int(std::min<qint64>(kWaitSliceMs, deadline.remainingTime()));
        if (device.waitForReadyRead(slice))
            return true;
        if (deadline.hasExpired())
            return device.bytesAvailable() > 0;
    }
}

DeviceChannel::DeviceChannel(const QString& host, quint16 port, StopCheck stop)
    : m_host(host)
    , m_port(port)
    , m_stop(std::move(stop)) {}

DeviceChannel::~DeviceChannel() {
    // After a stop nothing more may reach the device, not even what is still queued.
    if (stopped())
        m_socket.abort();
    else
        m_socket.close();
}

bool DeviceChannel::open(int timeoutMs) {
    m_socket.connectToHost(m_host, m_port);
    if (m_socket.waitForConnected(timeoutMs))
        return true;
    m_socket.abort();
    return false;
}

bool DeviceChannel::send(QByteArrayView bytes) {
    if (!isConnected() || stopped())
        return false;
    m_socket.write(bytes.data(), bytes.size());
    m_socket.flush();
    return true;
}

bool DeviceChannel::close() {
    m_socket.close();
    return m_socket.state() == QAbstractSocket::UnconnectedState;
}
