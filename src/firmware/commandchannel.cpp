#include "firmware/commandchannel.h"

#include "firmware/firmwareprotocol.h"

#include <QStringDecoder>

namespace {

constexpr int kQueryAttempts = 10240;

} // namespace

QString queryDevice(QIODevice& device, const QString& command, int waitMs, const StopCheck& stop) {
    auto* socket = qobject_cast<QAbstractSocket*>(&device);
    if (socket ? socket->state() != QAbstractSocket::ConnectedState : !device.isOpen())
        return {};
    device.readAll();
    device.write(command.toLatin1());
    if (socket)
        socket->flush();

    QString reply;
    QStringDecoder utf8(QStringDecoder::Utf8);
    for (int attempt = 0; attempt < kQueryAttempts; ++attempt) {
        // A device that stays silent for a whole wait will not answer: waiting again would block the batch for
        // hours, out of reach of the time-out.
        if (!waitForDeviceData(device, waitMs, stop))
            break;
        reply += utf8(device.readAll());
        if (reply.contains(QLatin1Char('\r')))
            break;
    }
    return reply;
}

CommandChannel::CommandChannel(const QString& host, const FirmwareDurations& durations, StopCheck stop)
    : DeviceChannel(host, kFirmwareCommandPort, std::move(stop))
    , m_durations(durations) {}

QString CommandChannel::query(const QString& command) {
    return queryDevice(socket(), command, m_durations.queryWaitMs, stopCheck());
}
