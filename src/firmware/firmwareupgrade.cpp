/*
 * Runs one update from start to verdict. run() takes the first flagged device and either starts
 * its procedure directly or goes through checkVersion(), which asks for the version on a
 * connection of its own and hands over to dispatchByFamily(). A manual address goes straight to
 * the power-supply procedure. Failures pass through logCause(), which keeps the first line as the
 * reason, and fail(), which also signals the end. abandon() is called from outside the thread, so
 * what it shares with the waits is atomic.
 */
#include "firmware/firmwareupgrade.h"

#include "core/secretstore.h"
#include "discovery/catalog.h"
#include "firmware/commandchannel.h"
#include "firmware/updateprocedure.h"

#include <algorithm>

namespace {

const QString kUnsupportedTransducers = QStringLiteral("ERROR: Current Transdurers are not supported!");
const QString kUnknownFamily = QStringLiteral("ERROR: Unrecognized device family!");

} // namespace

firmwareUpgrade::firmwareUpgrade(QObject* parent, const QString& path, int count, const QList<bool>& selection,
                                 const QList<Device_t>& deviceList, const QString& manualAddress,
                                 const FirmwareDurations& timings)
    : QThread(parent)
    , firmwarePath(path)
    , deviceCount(count)
    , updateSelection(selection)
    , devices(deviceList)
    , manualIp(manualAddress)
    , durations(timings)
    , setupPassword(SetupPasswordStore::defaultPassword()) {}

// Members are destroyed only after the thread has ended, since run() and the stop checks use them
// until then.
firmwareUpgrade::~firmwareUpgrade() {
    if (isRunning()) {
        abandon();
        wait();
    }
}

void firmwareUpgrade::setSerialBridgeAccess(const QString& password, const QString& bootImagePath) {
    setupPassword = password;
    dspBootImagePath = bootImagePath;
}

void firmwareUpgrade::abandon(StopCause cause) {
    // The cause is stored before the flag, so a thread that sees the flag also reads the right
    // cause. The interruption request comes last and makes timedOut() true as well.
    stopCause = cause;
    abandoned = true;
    requestInterruption();
}

void firmwareUpgrade::onIncreaseProgressBar() {
    // 1 is not one of the values that set the bar, so nextFirmwareProgress() adds it.
    emit signalProgressBarUpdate(1);
}

void firmwareUpgrade::onErrorDetected(QString errorMessage) {
    // Only records and prints the error; signalErrorDetected is left to fail(), so a phase that
    // reports several errors does not end the run several times.
    errorFlag = true;
    // A failing phase may report more than once; the first says why.
    if (reason.isEmpty())
        reason = errorMessage;
    emit signalPrintMessage(errorMessage);
}

void firmwareUpgrade::onPrintMessage(QString message) {
    emit signalPrintMessage(message);
}

void firmwareUpgrade::logCause(const QString& line) {
    if (reason.isEmpty())
        reason = line;
    log(line);
}

void firmwareUpgrade::fail(const QString& line) {
    logCause(line);
    emit signalErrorDetected();
}

// The time-out line goes first and becomes the reason, unless an earlier one is already kept; the
// closing line is then only logged.
void firmwareUpgrade::failTimedOut() {
    logCause(QStringLiteral("CRITICAL: update error: Timeout Error!"));
    fail(QStringLiteral("\nERROR: Unexpected Error"));
}

void firmwareUpgrade::complete() {
    completed = true;
    emit signalProcedureCompleted();
}

void firmwareUpgrade::logStopLine() {
    if (stopLogged)
        return;
    stopLogged = true;
    // Whatever the cut phase reported, the stop is why the run failed.
    reason = stopCause.load() == StopCause::Interrupted
                 ? QStringLiteral("ERROR: Update stopped, the program was interrupted!")
                 : QStringLiteral("ERROR: Update stopped, the window is closing!");
    log(reason);
}

void firmwareUpgrade::run() {
    // The smallest of the three sizes bounds the loop, so the index is valid in both lists even
    // when the count given is too large. A count of zero or less skips the loop.
    const int count = std::min<qsizetype>({qsizetype(deviceCount), updateSelection.size(), devices.size()});
    for (int i = 0; i < count; ++i) {
        if (!updateSelection.at(i))
            continue;
        currentCode = devices.at(i).code;
        currentIp = devices.at(i).ip;
        log(QStringLiteral(" ===  U P D A T E   T H E   D E V I C E  ==="));
        log(QStringLiteral("Device IP: ") + currentIp);
        log(QStringLiteral("Firmware : ") + firmwarePath);
        // The index is the position in the lists given to the constructor. It is sent before the
        // procedure starts, so a device whose update fails is reported as taken too.
        emit signalRemoveSelectedDevice(i);
        // Bridges and recovery units skip the version check. For other serial-bridge devices the
        // file is checked first, and an unusable one ends the run before any connection, with the
        // failure already signalled by dspFileUsable().
        if (isXPortBridge(currentCode))
            updateSerialBridgeDevice();
        else if (isPowerSupplyRecovery(currentCode))
            updatePowerSupply(false);
        else if (!isSerialBridgeDevice(currentCode) || dspFileUsable())
            checkVersion();
        // One device per run: later flagged devices are left untouched.
        break;
    }
    if (!manualIp.isEmpty()) {
        log(QStringLiteral(" ===  U P D A T E   T H E   D E V I C E  ==="));
        log(QStringLiteral("Device IP: ") + manualIp);
        log(QStringLiteral("Firmware : ") + firmwarePath);
        currentIp = manualIp;
        updatePowerSupply(false);
    }
    // Whatever the cut wait made of its phase, the log ends saying why; a procedure that got its verdict first
    // keeps it.
    if (isAbandoned() && !completed)
        logStopLine();
}

// The returned check captures this object, so it must not outlive it. Without `interruptible`, a
// bare interruption request does not end the wait; only abandon() does.
StopCheck firmwareUpgrade::stopCheck(bool interruptible) const {
    return [this, interruptible] { return abandoned.load() || (interruptible && isInterruptionRequested()); };
}

void firmwareUpgrade::checkVersion() {
    connected = false;
    log(QStringLiteral("Try to connect..."));
    CommandChannel device(currentIp, durations, stopCheck(true));
    if (!device.open()) {
        fail(QStringLiteral("Device Unconnected! exit..."));
        return;
    }
    log(QStringLiteral("Device Connected!"));
    connected = true;
    log(QStringLiteral("Check version..."));

    // The first match decides: a power supply that satisfies both isZolq() and
    // isSerialBridgeDevice() gets VER, not MVER.
    QString command;
    if (isPowerSupplyFamily(currentCode) && isZolq(currentCode))
        command = QStringLiteral("VER\r\n");
    else if (isPowerSupplyFamily(currentCode) && isSerialBridgeDevice(currentCode))
        command = QStringLiteral("MVER\r\n");
    else if (isPowerSupplyFamily(currentCode) || isBeamlineFamily(currentCode))
        command = QStringLiteral("VER\r\n");
    else if (isCurrentTransducerFamily(currentCode)) {
        fail(kUnsupportedTransducers);
        return;
    } else {
        fail(kUnknownFamily);
        return;
    }

    const QueryReply reply = device.query(command);
    // A failed close is only logged; the reply is still judged.
    log(device.close() ? QStringLiteral("Socket closed, continue...")
                       : QStringLiteral("ERROR: Device still connected"));
    // Tested before the reply, because a wait cut short can leave it empty and would then be
    // reported as a device that does not respond.
    if (timedOut()) {
        failTimedOut();
        return;
    }
    if (reply.overlong) {
        fail(overlongReplyLine(command));
        return;
    }
    // A NAK anywhere in the text counts as no response, not just at its start.
    if (reply.text.isEmpty() || reply.text.contains(QStringLiteral("NAK"))) {
        fail(QStringLiteral("No response from device"));
        return;
    }
    // The reply is logged but not compared with the family: the procedure follows from currentCode
    // alone.
    log(QStringLiteral("Device name: ") + reply.text);
    dispatchByFamily();
}

void firmwareUpgrade::dispatchByFamily() {
    // Both power-supply cases run the same procedure and differ only in the DC link check.
    switch (firmware::procedureOf(currentCode)) {
    case firmware::UpdateProcedure::Flash:
        programEpcsFlash();
        break;
    case firmware::UpdateProcedure::SerialBridge:
        updateSerialBridgeDevice();
        break;
    case firmware::UpdateProcedure::PowerSupplyDcLinkSafe:
        updatePowerSupply(true);
        break;
    case firmware::UpdateProcedure::PowerSupply:
        updatePowerSupply(false);
        break;
    case firmware::UpdateProcedure::CurrentTransducer:
        fail(kUnsupportedTransducers);
        break;
    case firmware::UpdateProcedure::Unknown:
        fail(kUnknownFamily);
        break;
    }
}

QString firmwareUpgrade::sendQuery(QIODevice* socket, const QString& command) {
    // The wait gives way to the update time-out as well as to abandon().
    const QueryReply reply = queryDevice(*socket, command, durations.queryWaitMs, stopCheck(true));
    if (reply.overlong)
        log(overlongReplyLine(command));
    return reply.text;
}
