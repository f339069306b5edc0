#include "firmware/firmwareupgrade.h"

#include "core/secretstore.h"
#include "discovery/catalog.h"
#include "firmware/firmwareprotocol.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QStringDecoder>
#include <QTcpSocket>

#include <algorithm>

namespace {

// Long waits are cut into slices so that an interruption or abandon() is seen at once.
constexpr int kWaitSliceMs = 50;
constexpr int kQueryAttempts = 10240;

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
    stopCause = cause;
    abandoned = true;
    requestInterruption();
}

void firmwareUpgrade::onIncreaseProgressBar() {
    emit signalProgressBarUpdate(1);
}

void firmwareUpgrade::onErrorDetected(QString errorMessage) {
    errorFlag = true;
    emit signalPrintMessage(errorMessage);
}

void firmwareUpgrade::onPrintMessage(QString message) {
    emit signalPrintMessage(message);
}

void firmwareUpgrade::fail(const QString& line) {
    log(line);
    emit signalErrorDetected();
}

void firmwareUpgrade::complete() {
    completed = true;
    emit signalProcedureCompleted();
}

void firmwareUpgrade::logStopLine() {
    if (stopLogged)
        return;
    stopLogged = true;
    log(stopCause.load() == StopCause::Interrupted
            ? QStringLiteral("ERROR: Update stopped, the program was interrupted!")
            : QStringLiteral("ERROR: Update stopped, the window is closing!"));
}

void firmwareUpgrade::run() {
    const int count = std::min<qsizetype>({qsizetype(deviceCount), updateSelection.size(), devices.size()});
    for (int i = 0; i < count; ++i) {
        if (!updateSelection.at(i))
            continue;
        currentCode = devices.at(i).code;
        currentIp = devices.at(i).ip;
        log(QStringLiteral(" ===  U P D A T E   T H E   D E V I C E  ==="));
        log(QStringLiteral("Device IP: ") + currentIp);
        log(QStringLiteral("Firmware : ") + firmwarePath);
        emit signalRemoveSelectedDevice(i);
        if (isXPortBridge(currentCode))
            updateSerialBridgeDevice();
        else if (isPowerSupplyRecovery(currentCode))
            updatePowerSupply(false);
        else
            checkVersion();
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

bool firmwareUpgrade::connectSocket(QAbstractSocket& socket, quint16 port, int timeoutMs) {
    socket.connectToHost(currentIp, port);
    if (socket.waitForConnected(timeoutMs))
        return true;
    // Still trying after the wait: it must not connect later and take what is written for nobody.
    socket.abort();
    return false;
}

void firmwareUpgrade::checkVersion() {
    connected = false;
    log(QStringLiteral("Try to connect..."));
    QTcpSocket socket;
    if (!connectSocket(socket, kFirmwareCommandPort, durations.connectMs)) {
        fail(QStringLiteral("Device Unconnected! exit..."));
        return;
    }
    log(QStringLiteral("Device Connected!"));
    connected = true;
    log(QStringLiteral("Check version..."));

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

    const QString reply = sendQuery(&socket, command);
    socket.close();
    if (socket.state() != QAbstractSocket::UnconnectedState)
        log(QStringLiteral("ERROR: Device still connected"));
    else
        log(QStringLiteral("Socket closed, continue..."));
    if (reply.isEmpty() || reply.contains(QStringLiteral("NAK"))) {
        fail(QStringLiteral("No response from device"));
        return;
    }
    log(QStringLiteral("Device name: ") + reply);
    dispatchByFamily();
}

void firmwareUpgrade::dispatchByFamily() {
    if (isZolq(currentCode))
        programEpcsFlash();
    else if (isSerialBridgeDevice(currentCode))
        updateSerialBridgeDevice();
    else if (isPlix(currentCode))
        updatePowerSupply(true);
    else if (isPowerSupplyFamily(currentCode))
        updatePowerSupply(false);
    else if (isBeamlineFamily(currentCode))
        programEpcsFlash();
    else if (isCurrentTransducerFamily(currentCode))
        fail(kUnsupportedTransducers);
    else
        fail(kUnknownFamily);
}

bool firmwareUpgrade::stopRequested(bool interruptible) const {
    return abandoned.load() || (interruptible && isInterruptionRequested());
}

bool firmwareUpgrade::waitForData(QIODevice* device, int timeoutMs, bool interruptible) {
    auto* socket = qobject_cast<QAbstractSocket*>(device);
    const QDeadlineTimer deadline(std::max(0, timeoutMs));
    while (true) {
        if (device->bytesAvailable() > 0)
            return true;
        if (stopRequested(interruptible))
            return false;
        // A closed connection makes every wait return at once: one look is enough.
        if (socket ? socket->state() != QAbstractSocket::ConnectedState : !device->isOpen())
            return false;
        const int slice = int(std::min<qint64>(kWaitSliceMs, deadline.remainingTime()));
        if (device->waitForReadyRead(slice))
            return true;
        if (deadline.hasExpired())
            return device->bytesAvailable() > 0;
    }
}

QString firmwareUpgrade::sendQuery(QIODevice* socket, const QString& command) {
    auto* tcp = qobject_cast<QAbstractSocket*>(socket);
    if (tcp ? tcp->state() != QAbstractSocket::ConnectedState : !socket->isOpen())
        return {};
    socket->readAll();
    socket->write(command.toLatin1());
    if (tcp)
        tcp->flush();

    QString reply;
    QStringDecoder utf8(QStringDecoder::Utf8);
    for (int attempt = 0; attempt < kQueryAttempts; ++attempt) {
        // A device that stays silent for a whole wait will not answer: waiting again would block the batch for
        // hours, out of reach of the time-out.
        if (!waitForData(socket, durations.queryWaitMs, true))
            break;
        reply += utf8(socket->readAll());
        if (reply.contains(QLatin1Char('\r')))
            break;
    }
    return reply;
}
