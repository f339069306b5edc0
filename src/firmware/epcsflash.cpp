// The beamline procedure: the device erases the 64 KiB sectors the S-record file touches, takes the file line
// by line, each line answered, and restarts on the end command.
#include "firmware/firmwareupgrade.h"

#include "firmware/firmwareprotocol.h"
#include "firmware/srecordscan.h"

#include <QCoreApplication>
#include <QStringDecoder>
#include <QTcpSocket>

#include <sys/prctl.h>

bool firmwareUpgrade::sendFlashText(QAbstractSocket& socket, const QByteArray& text) {
    socket.readAll();
    if (socket.state() != QAbstractSocket::ConnectedState)
        return false;
    socket.write(text);
    socket.flush();
    return true;
}

bool firmwareUpgrade::waitForFlashAnswer(QAbstractSocket& socket) {
    QString answer;
    QStringDecoder utf8(QStringDecoder::Utf8);
    for (int wait = 0; wait < durations.answerWaits && !answer.contains(QLatin1Char('\r')); ++wait) {
        if (waitForData(&socket, durations.answerWaitMs, false))
            answer += utf8(socket.readAll());
        else if (socket.state() != QAbstractSocket::ConnectedState || isAbandoned())
            break;
    }
    if (!answer.isEmpty())
        return true;
    fail(QStringLiteral("ERROR: No response from the device!"));
    return false;
}

void firmwareUpgrade::programEpcsFlash() {
    // The pause between lines is 1 ms; the default timer slack of this thread would add a twentieth to each.
    prctl(PR_SET_TIMERSLACK, 1UL);
    QTcpSocket socket;
    for (int attempt = 0; attempt < durations.flashConnectAttempts && !isAbandoned(); ++attempt) {
        QCoreApplication::processEvents();
        const bool reached = connectSocket(socket, kFirmwareCommandPort, durations.connectMs);
        msleep(durations.flashConnectPauseMs);
        if (reached)
            break;
    }
    const bool reached = socket.state() == QAbstractSocket::ConnectedState;
    log(reached ? QStringLiteral("Device connected, continue...") : QStringLiteral("ERROR: Device unconnected"));

    firmwareFile.setFileName(firmwarePath);
    firmwareFile.open(QIODevice::ReadOnly);
    log(QStringLiteral("Reading file..."));
    emit signalProgressBarUpdate(1);
    const SRecordScan scan = scanSRecordFile(firmwareFile);
    linesPerProgressStep = linesPerFlashStep(scan.lineCount);
    log(QStringLiteral("Done!\n"));
    log(QStringLiteral("Erasing Sylvex memory..."));
    if (scan.sectors.isEmpty()) {
        firmwareFile.close();
        emit signalErrorDetected();
        return;
    }

    for (int sector : scan.sectors) {
        msleep(durations.erasePauseMs);
        emit signalProgressBarUpdate(1);
        sendFlashText(socket, "EPCSER:" + QByteArray::number(sector) + '\r');
        if (!waitForFlashAnswer(socket)) {
            firmwareFile.close();
            return;
        }
    }

    log(QStringLiteral("Erased!\n"));
    firmwareFile.close();
    // The sectors are erased now: a file that cannot be read again must not end in a success with nothing written.
    if (!firmwareFile.open(QIODevice::ReadOnly)) {
        fail(QStringLiteral("CRITICAL: error in file opening, ") + firmwareFile.errorString());
        return;
    }
    sendFlashText(socket, "EPCSWR\r");
    if (!waitForFlashAnswer(socket)) {
        firmwareFile.close();
        return;
    }

    int linesSent = 0;
    while (!firmwareFile.atEnd()) {
        msleep(durations.linePauseMs);
        if (linesSent == 0)
            log(QStringLiteral("Programming Device memory..."));
        sendFlashText(socket, firmwareFile.readLine());
        if (++linesSent % linesPerProgressStep == 0)
            emit signalProgressBarUpdate(1);
        if (!waitForFlashAnswer(socket)) {
            firmwareFile.close();
            return;
        }
    }

    emit signalProgressBarUpdate(100);
    log(QStringLiteral("Device succesfuly updated!\n"));
    log(QStringLiteral("Wait restart..."));
    firmwareFile.close();
    sendFlashText(socket, "E\r\n");
    if (!waitForFlashAnswer(socket))
        return;
    socket.close();
    log(QStringLiteral("Remote update succesful!"));
    log(QStringLiteral("Kelvora has finished to update the device with success."));
    complete();
}
