// The serial-bridge procedure: one DSP of a LUMA-DRIVER, chosen from the file's path, is programmed through its
// bridge: serial speed down, pins to programming mode, bootloader, erase and write, speed up, pins to normal. The
// file is checked before anything goes to the bridge, and a run that fails once the speed is down sets the bridge
// back: left at 38400 baud with a DSP in programming mode, the instrument behind it is unreachable.
#include "firmware/firmwareupgrade.h"

#include "firmware/dsphexcheck.h"
#include "firmware/dspprogmode.h"
#include "firmware/dsptarget.h"
#include "firmware/sendfirmware.h"
#include "firmware/socketwaits.h"
#include "firmware/xportconfiguration.h"

#include <QCoreApplication>

namespace {

constexpr unsigned kProgrammingBaud = 38400;
constexpr unsigned kNormalBaud = 921600;

// The waits of the set-back: the procedure's own where they are short already, the set-back's where not.
FirmwareDurations setBackDurations(const FirmwareDurations& d) {
    const int shortWait = qMax(1, d.restoreQuietMs);
    FirmwareDurations r = d;
    r.setupConnectMs = qMin(d.setupConnectMs, d.restoreSetupMs);
    r.setupTextPauseMs = qMin(d.setupTextPauseMs, shortWait);
    r.setupQuietMs = qMin(d.setupQuietMs, shortWait);
    r.setupPasswordPauseMs = qMin(d.setupPasswordPauseMs, shortWait);
    r.setupSavePauseMs = qMin(d.setupSavePauseMs, shortWait);
    r.setupPromptTotalMs = qMin(d.setupPromptTotalMs, d.restoreSetupMs);
    // A bridge that restarts after the save refuses connections for a while: attempts until the limit.
    r.gpioConnectMs = qMin(d.gpioConnectMs, d.restorePinsMs);
    r.gpioConnectPauseMs = shortWait;
    r.gpioConnectAttempts = qMax(1, d.restorePinsMs / shortWait);
    r.gpioCommandPauseMs = qMin(d.gpioCommandPauseMs, shortWait);
    r.gpioAnswerMs = qMin(d.gpioAnswerMs, d.restorePinsMs);
    r.writtenMs = qMin(d.writtenMs, d.restoreSetupMs);
    r.disconnectMs = qMin(d.disconnectMs, shortWait);
    r.quietReadMaxMs = qMin(d.quietReadMaxMs, d.restoreSetupMs);
    return r;
}

// The last line of a run that failed once the speed was down: why, and how the bridge was left.
QString bridgeLeftLine(const QString& cause, bool speedBack, bool pinsBack) {
    if (speedBack && pinsBack)
        return QStringLiteral("%1 The bridge is set back to %2 baud with both DSPs in normal operation.")
            .arg(cause)
            .arg(kNormalBaud);
    if (speedBack)
        return QStringLiteral("%1 The bridge is back at %2 baud, but its pins could not be set back: power the bridge "
                              "off and on, so that both DSPs start normally, then update again.")
            .arg(cause)
            .arg(kNormalBaud);
    if (pinsBack)
        return QStringLiteral("%1 Both DSPs are back in normal operation, but the bridge could not be set back to %2 "
                              "baud and may still run at %3: set channel 1 to %2 baud in its setup menu (port 9999), "
                              "then update again.")
            .arg(cause)
            .arg(kNormalBaud)
            .arg(kProgrammingBaud);
    return QStringLiteral("%1 The bridge could not be set back: it may still run at %3 baud with a DSP in programming "
                          "mode. Once it answers again, set channel 1 to %2 baud in its setup menu (port 9999) and "
                          "power the bridge off and on, then update again.")
        .arg(cause)
        .arg(kNormalBaud)
        .arg(kProgrammingBaud);
}

} // namespace

// The steps the serial-bridge procedure shares between its phases.
struct SerialBridgeSteps {
    // The client's failures reach the log at once, in this thread: errorFlag is current when its call returns.
    // Its waits end when `stop` says so.
    template <typename Client, typename ErrorSignal>
    static void attachErrors(firmwareUpgrade& update, Client& client, ErrorSignal errorSignal,
                             socketwaits::StopFlag stop) {
        client.setStopFlag(stop);
        QObject::connect(&client, errorSignal, &update, &firmwareUpgrade::onErrorDetected, Qt::DirectConnection);
    }

    // As attachErrors, with the progress steps; the waits end when the run is abandoned.
    template <typename Client, typename ErrorSignal>
    static void attach(firmwareUpgrade& update, Client& client, ErrorSignal errorSignal) {
        attachErrors(update, client, errorSignal, &update.abandoned);
        QObject::connect(&client, &Client::signalIncreaseProgressBar, &update, &firmwareUpgrade::onIncreaseProgressBar,
                         Qt::DirectConnection);
    }

    // Whether the phase just run failed or was cut. A cut phase may have reported anything or nothing: the stop is
    // why the run ends, and the log says it.
    static bool failed(firmwareUpgrade& update) {
        if (!update.errorFlag && !update.isAbandoned())
            return false;
        if (update.isAbandoned())
            update.logStopLine();
        return true;
    }

    // A phase failed before the bridge was changed: the run ends here.
    static bool phaseFailed(firmwareUpgrade& update) {
        if (!failed(update))
            return false;
        emit update.signalErrorDetected();
        return true;
    }

    // A phase failed once the speed was down: the bridge is set back, then the run ends.
    static bool phaseFailedSettingBack(firmwareUpgrade& update, const QString& bridgeIp, bool speedBack) {
        if (!failed(update))
            return false;
        setBridgeBack(update, bridgeIp, speedBack);
        emit update.signalErrorDetected();
        return true;
    }

    // What the successful path does at its end, with short waits of its own that no abandon cuts, and never a byte
    // of firmware: the speed (unless the run set it back already), then the pins, each within its limit.
    static void setBridgeBack(firmwareUpgrade& update, const QString& bridgeIp, bool speedBack) {
        const FirmwareDurations durations = setBackDurations(update.durations);
        update.log(
            QStringLiteral("Setting the bridge back to %1 baud, both DSPs to normal operation...").arg(kNormalBaud));
        if (!speedBack) {
            const QDeadlineTimer deadline(update.durations.restoreSetupMs);
            xPortConfiguration setup(durations, update.setupPassword);
            attachErrors(update, setup, &xPortConfiguration::signalError, socketwaits::StopFlag(nullptr, deadline));
            update.log(QStringLiteral("Set Baudrate to %1...").arg(kNormalBaud));
            speedBack = setup.setBaudRate(bridgeIp, kNormalBaud);
            // Pins set before the bridge restarts would be lost with the restart.
            if (speedBack) {
                setup.waitForRestart(int(deadline.remainingTime()));
                update.log(QStringLiteral("Done!"));
            }
        }
        dspProgMode pins(durations);
        attachErrors(update, pins, &dspProgMode::signalError,
                     socketwaits::StopFlag(nullptr, QDeadlineTimer(update.durations.restorePinsMs)));
        update.log(QStringLiteral("Reset DSP..."));
        const bool pinsBack = pins.setProgrammingMode(gpio::kNormalOperation, bridgeIp);
        if (pinsBack)
            update.log(QStringLiteral("Done!"));
        update.log(bridgeLeftLine(update.reason, speedBack, pinsBack));
    }

    // Whether the bridge took the speed; a failed dialogue stops the procedure, whose later steps would work on a
    // bridge at the wrong speed. `storeAsked` tells whether it got as far as asking the bridge to store the speed.
    static bool setSpeed(firmwareUpgrade& update, const QString& bridgeIp, unsigned baud, bool* storeAsked = nullptr) {
        xPortConfiguration setup(update.durations, update.setupPassword);
        attach(update, setup, &xPortConfiguration::signalError);
        update.log(QStringLiteral("Set Baudrate to %1...").arg(baud));
        const bool set = setup.setBaudRate(bridgeIp, baud);
        if (storeAsked)
            *storeAsked = setup.askedToStore();
        return set;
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

bool firmwareUpgrade::dspFileUsable() {
    const QString problem = firmware::dspHexFileProblem(firmwarePath, fileToOpen());
    if (problem.isEmpty())
        return true;
    fail(QStringLiteral("ERROR: ") + problem);
    return false;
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
    if (!dspFileUsable())
        return;
    errorFlag = false;
    bool storeAsked = false;
    SerialBridgeSteps::setSpeed(*this, currentIp, kProgrammingBaud, &storeAsked);
    // A dialogue that failed after asking the bridge to store may have left it at the programming speed.
    if (storeAsked ? SerialBridgeSteps::phaseFailedSettingBack(*this, currentIp, false)
                   : SerialBridgeSteps::phaseFailed(*this))
        return;
    dspTarget = *target;
    SerialBridgeSteps::waitForRestart(*this);
    if (SerialBridgeSteps::phaseFailedSettingBack(*this, currentIp, false))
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
        if (SerialBridgeSteps::phaseFailedSettingBack(*this, bridgeIp, false))
            return;
        log(QStringLiteral("Done!"));
        log(QStringLiteral("Load Bootloader..."));
        pins.loadBootloader();
        if (SerialBridgeSteps::phaseFailedSettingBack(*this, bridgeIp, false))
            return;
        log(QStringLiteral("Done!"));
        log(QStringLiteral("Program..."));
        sender.programFirmware(bridgeIp, path);
        if (SerialBridgeSteps::phaseFailedSettingBack(*this, bridgeIp, false))
            return;
        log(QStringLiteral("Done!"));
    }
    emit signalProgressBarUpdate(70);
    const bool speedBack = SerialBridgeSteps::setSpeed(*this, bridgeIp, kNormalBaud);
    if (SerialBridgeSteps::phaseFailedSettingBack(*this, bridgeIp, speedBack))
        return;
    log(QStringLiteral("Done!"));
    SerialBridgeSteps::waitForRestart(*this);
    if (SerialBridgeSteps::phaseFailedSettingBack(*this, bridgeIp, true))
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
    if (SerialBridgeSteps::phaseFailedSettingBack(*this, currentIp, true))
        return;
    emit signalProgressBarUpdate(100);
    log(QStringLiteral("Process completed! wait for restart..."));
    complete();
}
