#include "firmware/commandchannel.h"

#include "firmware/firmwareprotocol.h"

namespace {

constexpr int kQueryAttempts = 10240;

} // namespace

QueryReply queryDevice(QIODevice& device, const QString& command, int waitMs, const StopCheck& stop) {
    auto* socket = qobject_cast<QAbstractSocket*>(&device);
    // Once stopped, not even a query goes out.
    if ((socket ? socket->state() != QAbstractSocket::ConnectedState : !device.isOpen()) || (stop && stop()))
        return {};
    device.readAll();
    device.write(command.toLatin1());
    if (socket)
        socket->flush();

    QByteArray reply;
    for (int attempt = 0; attempt < kQueryAttempts; ++attempt) {
        // A device that stays silent for a whole wait will not answer: waiting again would block the batch for
        // hours, out of reach of the time-out.
        if (!waitForDeviceData(device, waitMs, stop))
            break;
        reply += device.read(kReplyCapBytes - reply.size());
        if (reply.contains('\r'))
            break;
        // A peer that keeps sending must neither fill the memory nor the log.
        if (reply.size() >= kReplyCapBytes)
            return {QString(), true};
    }
    return {QString::fromUtf8(reply), false};
}

QString overlongReplyLine(const QString& command) {
    return QStringLiteral("ERROR: The reply to %1 is longer than %2 bytes!").arg(command.trimmed()).arg(kReplyCapBytes);
}

CommandChannel::CommandChannel(const QString& host, const FirmwareDurations& durations, StopCheck stop)
    : DeviceChannel(host, kFirmwareCommandPort, std::move(stop))
    , m_durations(durations) {}

QueryReply CommandChannel::query(const QString& command) {
    return queryDevice(socket(), command, m_durations.queryWaitMs, stopCheck());
}
