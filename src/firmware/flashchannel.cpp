/*
 * Opens the programming connection with repeated attempts and trades one text for one answer at a
 * time. Both loops consult the stop check, so an abandoned update does not use up its remaining
 * attempts or waits.
 */
#include "firmware/flashchannel.h"

#include "firmware/firmwareprotocol.h"

#include <QCoreApplication>
#include <QStringDecoder>
#include <QThread>

FlashChannel::FlashChannel(const QString& host, const FirmwareDurations& durations, StopCheck stop)
    : DeviceChannel(host, kFirmwareCommandPort, std::move(stop))
    , m_durations(durations) {}

bool FlashChannel::open() {
    for (int attempt = 0; attempt < m_durations.flashConnectAttempts && !stopped(); ++attempt) {
        QCoreApplication::processEvents();
        const bool reached = DeviceChannel::open(m_durations.connectMs);
        // The pause follows a successful attempt too, before the first command can go out.
        QThread::msleep(ulong(m_durations.flashConnectPauseMs));
        if (reached)
            break;
    }
    return isConnected();
}

bool isRefusal(const QString& answer) {
    return answer.startsWith(QLatin1String("ERR")) || answer.contains(QLatin1String("NAK"));
}

std::optional<QString> FlashChannel::exchange(const QByteArray& text) {
    discardInput();
    send(text);
    QString answer;
    // One decoder serves all reads, so a character split between two of them is still decoded
    // whole.
    QStringDecoder utf8(QStringDecoder::Utf8);
    for (int wait = 0; wait < m_durations.answerWaits && !answer.contains(QLatin1Char('\r')); ++wait) {
        if (waitForData(m_durations.answerWaitMs))
            answer += utf8(socket().readAll());
        else if (!isConnected() || stopped())
            break;
    }
    if (answer.isEmpty())
        return std::nullopt;
    // May lack its carriage return if the waits ran out first.
    return answer;
}
