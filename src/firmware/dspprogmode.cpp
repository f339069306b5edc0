/*
 * Talks to the bridge over one socket, first on its pin port, then through its serial tunnel, and
 * blocks the calling thread meanwhile. setProgrammingMode stores the address and must come first,
 * because loadBootloader connects to the address stored last. Failures go through report, which
 * sets the flag that setProgrammingMode turns into its result. Progress signals go out between the
 * socket waits, which all take the same stop flag.
 */
#include "firmware/dspprogmode.h"

#include "firmware/bootimage.h"
#include "firmware/bootloaderpackets.h"
#include "firmware/socketwaits.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace {

constexpr char kAutobaud = 'a';
constexpr int kDrainProgressSteps = 5;

} // namespace

dspProgMode::dspProgMode(const FirmwareDurations& durations_, const QString& bootImagePath_, QObject* parent)
    : QObject(parent)
    , durations(durations_)
    , bootImagePath(bootImagePath_) {}

dspProgMode::~dspProgMode() {
    socket.abort();
}

void dspProgMode::step() {
    emit signalIncreaseProgressBar();
    // Events pending in this thread are handled here, so a slot can run in the middle of a
    // procedure.
    QCoreApplication::processEvents();
}

void dspProgMode::report(const QString& message) {
    reported = true;
    emit signalError(message);
}

bool dspProgMode::setProgrammingMode(int target, const QString& address) {
    reported = false;
    bridgeIp = address;
    // A target without a step of its own leaves lastStep as it was: the step of the last known
    // target, or the unset one.
    if (const auto targetStep = gpio::targetStep(target))
        lastStep = *targetStep;
    applyGpioSequence();
    return !reported;
}

bool dspProgMode::connectWithAttempts(const ConnectAttempts& attempts) {
    const QDeadlineTimer deadline(attempts.totalMs);
    for (int attempt = 0; attempt < attempts.count && !deadline.hasExpired() && !socketwaits::stopped(stop);
         ++attempt) {
        if (attempts.stepBefore)
            step();
        if (socketwaits::connect(socket, bridgeIp, attempts.port, attempts.eachMs, stop))
            return true;
        if (!attempts.stepBefore)
            step();
        // No pause follows the last attempt, and the pause is cut to what is left of the total:
        // with 300 ms left, a 1000 ms pause lasts 300.
        if (attempts.pauseMs > 0 && attempt + 1 < attempts.count)
            socketwaits::pause(int(qBound(qint64(0), qint64(attempts.pauseMs), deadline.remainingTime())), stop);
    }
    return false;
}

void dspProgMode::applyGpioSequence() {
    const ConnectAttempts attempts{gpio::kPinsPort,
                                   durations.gpioConnectAttempts,
                                   durations.gpioConnectMs,
                                   durations.gpioConnectPauseMs,
                                   durations.gpioConnectAttempts *
                                       (durations.gpioConnectMs + durations.gpioConnectPauseMs),
                                   true};
    if (!connectWithAttempts(attempts)) {
        report(QStringLiteral("ERROR: Connection to port 30704 failed!"));
        return;
    }
    QList<gpio::Step> steps = gpio::fixedSteps();
    steps.append(lastStep);
    for (const gpio::Step& gpioStep : std::as_const(steps)) {
        QThread::usleep(ulong(durations.gpioStepPauseUs));
        sendGpioCommand(gpioStep.command);
        // A wrong answer is reported but does not end the loop: the remaining pin commands still
        // go out, and the caller gets false after the last.
        checkGpioReply(gpioStep.answer);
        step();
    }
    socketwaits::disconnect(socket, durations.disconnectMs, stop);
}

void dspProgMode::sendGpioCommand(const QByteArray& command) {
    socketwaits::pause(durations.gpioCommandPauseMs, stop);
    socketwaits::writeAll(socket, command, durations.writtenMs, stop);
    // An answer split by the network is still one answer.
    socketwaits::waitForBytes(socket, gpio::answer(0, 0).size(), durations.gpioAnswerMs, stop);
}

void dspProgMode::checkGpioReply(const QByteArray& expected) {
    // The whole buffer must equal the expected answer, so a missing answer and extra bytes both
    // count as failures.
    if (socket.readAll() != expected)
        report(QStringLiteral("ERROR: GPIO not configured correctly!"));
}

bool dspProgMode::loadBootloader() {
    reported = false;
    const ConnectAttempts attempts{bootloader::kTunnelPort,      durations.bootConnectAttempts, durations.bootConnectMs,
                                   durations.bootConnectPauseMs, durations.bootConnectTotalMs,  false};
    if (!connectWithAttempts(attempts)) {
        report(QStringLiteral("ERROR: Connection to port 10001 failed!"));
        return false;
    }
    step();
    socketwaits::pause(durations.bootSettleMs, stop);
    step();

    socketwaits::writeAll(socket, QByteArrayView(&kAutobaud, 1), durations.writtenMs, stop);
    socketwaits::waitForData(socket, durations.autobaudAnswerMs, stop);
    // The answer must be exactly the one byte sent; silence or a longer answer ends the load
    // before the image is read.
    if (socket.readAll() != QByteArray(1, kAutobaud)) {
        socketwaits::disconnect(socket, durations.disconnectMs, stop);
        report(QStringLiteral("ERROR: autobaud failed!"));
        return false;
    }
    step();
    const std::optional<QByteArray> image = readBootImage(bootImagePath);
    if (!image) {
        socketwaits::disconnect(socket, durations.disconnectMs, stop);
        report(QStringLiteral("ERROR: Bootloader File not found!"));
        return false;
    }
    step();
    socketwaits::writeAll(socket, *image, durations.writtenMs, stop);
    socketwaits::waitForData(socket, durations.imageAnswerMs, stop);
    drainInput(durations.drainQuietMs);
    socketwaits::disconnect(socket, durations.disconnectMs, stop);
    return true;
}

// Discards input until none arrives for quietMs, or until quietReadMaxMs has passed. The deadline
// is tested between waits only, so the last wait can run past it. Only the first five rounds emit
// progress, so a long stream cannot keep pushing the bar on.
void dspProgMode::drainInput(int quietMs) {
    const QDeadlineTimer deadline(durations.quietReadMaxMs);
    socket.readAll();
    for (int wait = 0; !deadline.hasExpired(); ++wait) {
        if (wait < kDrainProgressSteps)
            emit signalIncreaseProgressBar();
        QCoreApplication::processEvents();
        if (!socketwaits::waitForData(socket, quietMs, stop))
            break;
        socket.readAll();
    }
}
