// The serial-bridge procedure: one DSP of a LUMA-DRIVER, chosen from the file's path, is programmed through its
// bridge: serial speed down, pins to programming mode, bootloader, erase and write, speed up, pins to normal.
#include "firmware/firmwareupgrade.h"

#include "firmware/dspprogmode.h"
#include "firmware/dsptarget.h"
#include "firmware/sendfirmware.h"
#include "firmware/socketwaits.h"
#include "firmware/xportconfiguration.h"

#include <QCoreApplication>

namespace {

constexpr unsigned kProgrammingBaud = 38400;
constexpr unsigned kNormalBaud = 921600;

} // namespace

// The client's progress and failures reach the log at once, in this thread: errorFlag is current when its call
// returns. Its waits end when the run is abandoned.
template <typename Client, typename ErrorSignal>
void firmwareUpgrade::attachBridgeClient(Client& client, ErrorSignal errorSignal) {
    client.setStopFlag(&abandoned);
    connect(&client, &Client::signalIncreaseProgressBar, this, &firmwareUpgrade::onIncreaseProgressBar,
            Qt::DirectConnection);
    connect(&client, errorSignal, this, &firmwareUpgrade::onErrorDetected, Qt::DirectConnection);
}

// A phase whose waits were cut may have reported anything or nothing: the last line says why the run ended.
bool firmwareUpgrade::bridgePhaseFailed() {
    if (!errorFlag && !isAbandoned())
        return false;
    if (isAbandoned())
        logStopLine();
    emit signalErrorDetected();
    return true;
}

// A failed dialogue stops the procedure here: the steps after it would work on a bridge at the wrong speed.
bool firmwareUpgrade::setBridgeSpeed(const QString& bridgeIp, unsigned baud) {
    xPortConfiguration setup(durations, setupPassword);
    attachBridgeClient(setup, &xPortConfiguration::signalError);
    log(QStringLiteral("Set Baudrate to %1...").arg(baud));
    setup.setBaudRate(bridgeIp, baud);
    return !bridgePhaseFailed();
}

// The bridge restarts after storing its settings and takes no connection meanwhile.
void firmwareUpgrade::waitForBridgeRestart() {
    for (int step = 0; step < durations.bridgeSettleSteps && !isAbandoned(); ++step) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, durations.bridgeSettleEventsMs);
        socketwaits::pause(durations.bridgeSettleStepMs, &abandoned);
    }
}

void firmwareUpgrade::updateSerialBridgeDevice() {
    emit signalProgressBarUpdate(0);
    log(QStringLiteral("Update Luma-Driver Firmware:"));
    const std::optional<int> target = dspTargetOfPath(firmwarePath);
    if (!target) {
        fail(QStringLiteral("ERROR: wrong Firmware!"));
        return;
    }
    log(*target == gpio::kCommunicationDsp ? QStringLiteral("The 'Communication DSP' will be programmed...")
                                           : QStringLiteral("The 'Control DSP' will be programmed..."));
    errorFlag = false;
    if (!setBridgeSpeed(currentIp, kProgrammingBaud))
        return;
    dspTarget = *target;
    waitForBridgeRestart();
    if (bridgePhaseFailed())
        return;
    log(QStringLiteral("Done!"));
    programDsp(currentIp, firmwarePath, *target);
}

void firmwareUpgrade::programDsp(const QString& bridgeIp, const QString& path, int target) {
    {
        dspProgMode pins(durations, dspBootImagePath);
        SendFirmware sender(durations);
        attachBridgeClient(pins, &dspProgMode::signalError);
        attachBridgeClient(sender, &SendFirmware::signalErrorDetected);
        connect(&sender, &SendFirmware::signalPrintMessage, this, &firmwareUpgrade::onPrintMessage,
                Qt::DirectConnection);
        errorFlag = false;

        log(QStringLiteral("Set GPIO..."));
        pins.setProgrammingMode(target, bridgeIp);
        if (bridgePhaseFailed())
            return;
        log(QStringLiteral("Done!"));
        log(QStringLiteral("Load Bootloader..."));
        pins.loadBootloader();
        if (bridgePhaseFailed())
            return;
        log(QStringLiteral("Done!"));
        log(QStringLiteral("Program..."));
        sender.programFirmware(bridgeIp, path);
        if (bridgePhaseFailed())
            return;
        log(QStringLiteral("Done!"));
    }
    emit signalProgressBarUpdate(70);
    if (!setBridgeSpeed(bridgeIp, kNormalBaud))
        return;
    log(QStringLiteral("Done!"));
    waitForBridgeRestart();
    if (bridgePhaseFailed())
        return;
    onLantronixTimeoutReset();
}

void firmwareUpgrade::onLantronixTimeoutReset() {
    {
        dspProgMode pins(durations);
        attachBridgeClient(pins, &dspProgMode::signalError);
        log(QStringLiteral("Lantronix Ready!"));
        log(QStringLiteral("Reset DSP..."));
        pins.setProgrammingMode(gpio::kNormalOperation, currentIp);
    }
    if (bridgePhaseFailed())
        return;
    emit signalProgressBarUpdate(100);
    log(QStringLiteral("Process completed! wait for restart..."));
    complete();
}
