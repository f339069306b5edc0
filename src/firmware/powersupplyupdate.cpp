// The power-supply procedure: status (and DC-link) checks on the command channel, the image sent unchanged on
// the upload channel, the installation report read until the device's verdict, then the reboot.
#include "firmware/firmwareupgrade.h"

#include "firmware/firmwareprotocol.h"
#include "firmware/installprogress.h"
#include "firmware/powersupplyreplies.h"

#include <QStringDecoder>
#include <QTcpSocket>

void firmwareUpgrade::updatePowerSupply(bool checkDcLink) {
    {
        QTcpSocket command;
        // Not tested: an unreachable command channel shows up at the upload port.
        connectSocket(command, kFirmwareCommandPort, durations.connectMs);
        if (outputIsOn(moduleStatus(sendQuery(&command, QStringLiteral("MST\r\n"))))) {
            command.close();
            fail(QStringLiteral(
                "CRITICAL: module is in ON mode! PLEASE PUT IT IN OFF BEFORE TO PERFORM A FIRMWARE UPDATE"));
            return;
        }
        if (checkDcLink) {
            const std::optional<QString> voltageText = replyField(sendQuery(&command, QStringLiteral("MRP\r\n")), 1);
            const std::optional<QString> limitText = replyField(sendQuery(&command, QStringLiteral("MRG:83\r\n")), 2);
            const std::optional<float> voltage = dcLinkVolts(voltageText);
            const std::optional<float> limit = dcLinkVolts(limitText);
            if (voltage && limit && *voltage > *limit) {
                command.close();
                fail(QStringLiteral("CRITICAL: the DC link voltage ") + voltsText(*voltage) +
                     QStringLiteral("V should be less than ") + voltsText(*limit) + QStringLiteral("V"));
                return;
            }
            if (!voltage || !limit) {
                command.close();
                fail(QStringLiteral("WARNING: there are some errors reading DC link voltage. ") +
                     voltageText.value_or(QString()) + QStringLiteral(", ") + limitText.value_or(QString()));
                return;
            }
        }
        command.close();
    }

    log(QStringLiteral("\nFIRMWARE UPDATE..."));
    log(QStringLiteral("Selected Firmware File:"));
    log(firmwarePath);
    emit signalProgressBarUpdate(0);
    firmwareFile.setFileName(firmwarePath);
    log(QStringLiteral("\nFirmware File Opening..."));
    if (!firmwareFile.open(QIODevice::ReadOnly)) {
        firmwareFile.close();
        fail(QStringLiteral("CRITICAL: error in file opening, ") + firmwareFile.errorString());
        return;
    }
    log(QStringLiteral("Firmware Opened!"));
    emit signalProgressBarUpdate(1);

    log(QStringLiteral("\nCreate socket to update firmware..."));
    QTcpSocket upload;
    if (!connectSocket(upload, kFirmwareUploadPort, durations.connectMs)) {
        log(QStringLiteral("CRITICAL: socket error, ") + upload.errorString());
        log(QStringLiteral("Please check that your device is connected and try again..."));
        upload.close();
        firmwareFile.close();
        emit signalErrorDetected();
        return;
    }
    log(QStringLiteral("Socket Connection to ") + currentIp);
    log(QStringLiteral("Socket Opened!"));
    emit signalProgressBarUpdate(2);
    log(QStringLiteral("\nFirmware upload in progress..."));

    upload.readAll();
    int progress = 3;
    int packets = 0;
    bool interrupted = false;
    while (true) {
        interrupted = isInterruptionRequested();
        const QByteArray piece = firmwareFile.read(kUploadPieceBytes);
        if (piece.isEmpty())
            break;
        if (upload.write(piece) != piece.size()) {
            upload.close();
            firmwareFile.close();
            fail(QStringLiteral("CRITICAL: Packet transmitted with erros"));
            return;
        }
        if (++packets % kPacketsPerUploadStep == 0) {
            emit signalProgressBarUpdate(1);
            ++progress;
        }
        upload.waitForBytesWritten(durations.pieceWrittenMs);
        if (interrupted)
            break;
    }
    // A read error also ends the loop: the device must not install, nor the log claim, a part of the file.
    if (!interrupted && !firmwareFile.atEnd()) {
        const QString reason = firmwareFile.errorString();
        firmwareFile.close();
        upload.close();
        fail(QStringLiteral("CRITICAL: error in file reading, ") + reason);
        return;
    }
    log(QStringLiteral("Fiwmware uploaded!"));
    firmwareFile.close();
    log(QStringLiteral("\nInstall new firmware:"));

    int maxPercent = 50;
    bool timedOut = false;
    QString verdict;
    QStringDecoder utf8(QStringDecoder::Utf8);
    while (true) {
        if (interrupted) {
            timedOut = true;
            break;
        }
        interrupted = isInterruptionRequested();
        QString received;
        if (waitForData(&upload, durations.installWaitMs, true))
            received = utf8(upload.readAll());
        const InstallReading reading = readInstallText(received);
        if (reading.verdict) {
            timedOut = interrupted;
            verdict = received;
            break;
        }
        const QAbstractSocket::SocketError error = upload.error();
        if (error != QAbstractSocket::SocketTimeoutError && error != QAbstractSocket::UnknownSocketError) {
            log(QStringLiteral("CRITICAL: socket error, ") + upload.errorString());
            upload.close();
            emit signalErrorDetected();
            return;
        }
        if (reading.percent && *reading.percent > maxPercent)
            maxPercent = *reading.percent;
        if (!received.isEmpty())
            log(reading.logText);
        if (maxPercent > progress) {
            emit signalProgressBarUpdate(1);
            ++progress;
        }
    }

    upload.close();
    log(QStringLiteral("Update Socket Closed!"));
    if (timedOut) {
        log(QStringLiteral("CRITICAL: update error: Timeout Error!"));
        fail(QStringLiteral("\nERROR: Unexpected Error"));
        return;
    }
    if (!readInstallText(verdict).accepted) {
        log(QStringLiteral("CRITICAL: update error: ") + refusalReason(verdict));
        fail(QStringLiteral("\nERROR: Unexpected Error"));
        return;
    }
    log(QStringLiteral("Firmware Updated!"));
    emit signalProgressBarUpdate(100);
    QTcpSocket command;
    connectSocket(command, kFirmwareCommandPort, durations.connectMs);
    const QString reply = sendQuery(&command, QStringLiteral("MREBOOT\r\n"));
    log(QStringLiteral("\nFIRMWARE SUCCESSFULLY UPDATED!"));
    command.close();
    if (!reply.contains(QStringLiteral("#AK\r\n")))
        log(QStringLiteral("\nWARNING: CANNOT REBOOT! PLEASE REBOOT MANUALLY"));
    complete();
}
