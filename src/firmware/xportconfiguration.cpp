#include "firmware/xportconfiguration.h"

#include "firmware/socketwaits.h"

namespace {

const QString kLineEnd = QStringLiteral("\r\n");

} // namespace

xPortConfiguration::xPortConfiguration(const FirmwareDurations& durations_, const QString& password, QObject* parent)
    : QObject(parent)
    , setupPassword(password)
    , durations(durations_) {}

xPortConfiguration::~xPortConfiguration() {
    socket.abort();
}

QByteArray xPortConfiguration::textBytes(const QString& text, bool appendLineEnd) {
    return (appendLineEnd ? text + kLineEnd : kLineEnd).toLocal8Bit();
}

bool xPortConfiguration::fail(const QString& message) {
    if (!failed) {
        failed = true;
        emit signalError(message);
    }
    return false;
}

bool xPortConfiguration::setBaudRate(const QString& bridgeIp, unsigned baud) {
    failed = false;
    baudRate = QString::number(baud);
    if (!socketwaits::connect(socket, bridgeIp, kSetupPort, durations.setupConnectMs, stop))
        return fail(QStringLiteral("ERROR: Connection to port 9999 failed!"));
    return runSetupDialogue();
}

bool xPortConfiguration::runSetupDialogue() {
    if (!exchange(setupPassword + QLatin1Char('\r'), QStringLiteral("Password  :")))
        return false;
    socketwaits::pause(durations.setupPasswordPauseMs, stop);
    if (!exchange(QStringLiteral("\r"), QStringLiteral("Press Enter for Setup Mode")) ||
        !exchange(QString(), QStringLiteral("Your choice ?")))
        return false;
    sendBeforeRead = true;
    return setChannelParameter(QStringLiteral("1"), QStringLiteral("Baudrate"), baudRate) && saveAndExit();
}

bool xPortConfiguration::exchange(const QString& send, const QString& expect) {
    if (sendBeforeRead) {
        if (!sendText(send))
            return false;
        readUntilQuiet();
        return expectText(expect);
    }
    readUntilQuiet();
    return expectText(expect) && sendText(send);
}

bool xPortConfiguration::sendText(const QString& text) {
    bool written = true;
    if (!text.isEmpty()) {
        const QByteArray bytes = textBytes(text, appendLineEndOnce);
        appendLineEndOnce = false;
        socketwaits::pause(durations.setupTextPauseMs, stop);
        written = socketwaits::writeAll(socket, bytes, durations.writtenMs, stop);
    }
    emit signalIncreaseProgressBar();
    return written || fail(QStringLiteral("ERROR: Bridge setup failed, connection lost!"));
}

void xPortConfiguration::readUntilQuiet() {
    received = socketwaits::readUntilQuiet(socket, durations.setupQuietMs, durations.setupQuietMs,
                                           durations.quietReadMaxMs, stop);
}

// Presses Enter (or, before the menu, reads again) until the prompt shows, a bounded number of times: a bridge
// that never shows it, or a lost connection, ends the dialogue with an error instead of a loop without end.
bool xPortConfiguration::expectText(const QString& text) {
    const QByteArray prompt = text.toLatin1();
    const QDeadlineTimer deadline(durations.setupPromptTotalMs);
    for (int attempt = 0;; ++attempt) {
        if (received.contains(prompt)) {
            expectedSeen = true;
            return true;
        }
        if (expectedSeen)
            return true;
        if (socket.state() != QAbstractSocket::ConnectedState && socket.bytesAvailable() == 0)
            return fail(QStringLiteral("ERROR: Bridge setup failed, connection lost!"));
        if (attempt >= durations.setupPromptAttempts || deadline.hasExpired() || socketwaits::stopped(stop))
            return fail(QStringLiteral("ERROR: Bridge setup failed, no \"%1\" prompt!").arg(text));
        if (sendBeforeRead && !sendText(kLineEnd))
            return false;
        readUntilQuiet();
    }
}

bool xPortConfiguration::setChannelParameter(const QString& menuChoice, const QString& prompt, const QString& value) {
    appendLineEndOnce = true;
    expectedSeen = false;
    if (!exchange(menuChoice, prompt))
        return false;
    appendLineEndOnce = true;
    expectedSeen = false;
    return exchange(value, QStringLiteral("Your choice ?"));
}

bool xPortConfiguration::saveAndExit() {
    appendLineEndOnce = true;
    // The bridge stores, reboots and closes: nothing to wait for.
    if (!exchange(QStringLiteral("9"), QString()))
        return false;
    socketwaits::pause(durations.setupSavePauseMs, stop);
    return true;
}
