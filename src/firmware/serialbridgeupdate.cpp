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

// The steps the serial-bridge procedure shares between its phases.
struct SerialBridgeSteps {
    // The client's progress and failures reach the log at once, in this thread: errorFlag is current when its call
    // returns. Its waits end when the run is abandoned.
    template <typename Client, typename ErrorSignal>
    static void attach(firmwareUpgrade& update, Client& client, ErrorSignal errorSignal) {
        client.setStopFlag(&update.abandoned);
        QObject::connect(&client, &Client::signalIncreaseProgressBar, &update, &firmwareUpgrade::onIncreaseProgressBar,
                         Qt::DirectConnection);
        QObject::connect(&client, errorSignal, &update, &firmwareUpgrade::onErrorDetected, Qt::DirectConnection);
    }

    // A phase whose waits were cut may have reported anything or nothing: the last line says why the run ended.
    static bool phaseFailed(firmwareUpgrade& update) {
        if (!update.errorFlag && !update.isAbandoned())
            return false;
        if (update.isAbandoned())
            update.logStopLine();
        emit update.signalErrorDetected();
        return true;
    }

    // A failed dialogue stops the procedure here: the steps after it would work on a bridge at the wrong speed.
    static bool setSpeed(firmwareUpgrade& update, const QString& bridgeIp, unsigned baud) {
        xPortConfiguration setup(update.durations, update.setupPassword);
        attach(update, setup, &xPortConfiguration::signalError);
        update.log(QStringLiteral("Set Baudrate to %1...").arg(baud));
        setup.setBaudRate(bridgeIp, baud);
        return !phaseFailed(update);
    }

    // The bridge restarts after storing its settings and takes no connection meanwhile.
    static void waitForRestart(firmwareUpgrade& update) {
        const FirmwareDurations& durations = update.durations;
        for (int step = 0; step < durations.bridgeSettleSteps && !update.isAbandoned(); ++step) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, durations.bridgeSettleEventsMs);
            socketwaits::pause(durations.bridgeSettleStepMs, &update.abandoned);
        }
    }
};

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
    if (!SerialBridgeSteps::setSpeed(*this, currentIp, kProgrammingBaud))
        return;
    dspTarget = *target;
    SerialBridgeSteps::waitForRestart(*this);
    if (SerialBridgeSteps::phaseFailed(*this))
        return;
    log(QStringLiteral("Done!"));
    // The DSP comes from the name; the bytes from where the file is read.
    programDsp(currentIp, fileToOpen(), *target);
}

void firmwareUpgrade::programDsp(const QString& bridgeIp, const QString& path, int target) {
    {
        dspProgMode pins(durations, dspBootImagePath);
        SendFirmware sender(durations);
        SerialBridgeSteps::attach(*this, pins, &dspProgMode::signalError);
        SerialBridgeSteps::attach(*this, sender, &SendFirmware::signalErrorDetected);
        connect(&sender, &SendFirmware::signalPrintMessage, this, &firmwareUpgrade::onPrintMessage,
                Qt::DirectConnection);
        errorFlag = false;

        log(QStringLiteral("Set GPIO..."));
        pins.setProgrammingMode(target, bridgeIp);
        if (SerialBridgeSteps::phaseFailed(*this))
            return;
        log(QStringLiteral("Done!"));
        log(QStringLiteral("Load Bootloader..."));
        pins.loadBootloader();
        if (SerialBridgeSteps::phaseFailed(*this))
            return;
        log(QStringLiteral("Done!"));
        log(QStringLiteral("Program..."));
        sender.programFirmware(bridgeIp, path);
        if (SerialBridgeSteps::phaseFailed(*this))
            return;
        log(QStringLiteral("Done!"));
    }
    emit signalProgressBarUpdate(70);
    if (!SerialBridgeSteps::setSpeed(*this, bridgeIp, kNormalBaud))
        return;
    log(QStringLiteral("Done!"));
    SerialBridgeSteps::waitForRestart(*this);
    if (SerialBridgeSteps::phaseFailed(*this))
        return;
    onLantronixTimeoutReset();
}

void firmwareUpgrade::onLantronixTimeoutReset() {
    {
        dspProgMode pins(durations);
        SerialBridgeSteps::attach(*this, pins, &dspProgMode::signalError);
        log(QStringLiteral("Lantronix Ready!"));
        log(QStringLiteral("Reset DSP..."));
        pins.setProgrammingMode(gpio::kNormalOperation, currentIp);
    }
    if (SerialBridgeSteps::phaseFailed(*this))
        return;
    emit signalProgressBarUpdate(100);
    log(QStringLiteral("Process completed! wait for restart..."));
    complete();
}
