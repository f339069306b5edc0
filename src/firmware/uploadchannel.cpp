/*
 * Sends an image piece by piece over a device connection and returns the device's reply as text,
 * with each wait bounded by the durations given at construction.
 */
#include "firmware/uploadchannel.h"

#include "firmware/firmwareprotocol.h"

UploadChannel::UploadChannel(const QString& host, const FirmwareDurations& durations, StopCheck stop)
    : DeviceChannel(host, kFirmwareUploadPort, std::move(stop))
    , m_durations(durations) {}

bool UploadChannel::sendPiece(const QByteArray& piece) {
    if (socket().write(piece) != piece.size())
        return false;
    socket().waitForBytesWritten(m_durations.pieceWrittenMs);
    return true;
}

QString UploadChannel::readInstallText() {
    if (!waitForData(m_durations.installWaitMs))
        return {};
    // The decoder keeps its state between calls, so a character split across two reads still
    // decodes.
    return m_utf8(socket().readAll());
}

bool UploadChannel::broken() const {
    const QAbstractSocket::SocketError failure = error();
    return failure != QAbstractSocket::SocketTimeoutError && failure != QAbstractSocket::UnknownSocketError;
}
