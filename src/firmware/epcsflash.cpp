// The beamline procedure: the device erases the 64 KiB sectors the S-record file touches, takes the file line
// by line, each line answered, and restarts on the end command.
#include "firmware/firmwareupgrade.h"

#include "firmware/flashchannel.h"
#include "firmware/openfile.h"
#include "firmware/srecordscan.h"

#include <sys/prctl.h>

void firmwareUpgrade::programEpcsFlash() {
    // The pause between lines is 1 ms; the default timer slack of this thread would add a twentieth to each.
    prctl(PR_SET_TIMERSLACK, 1UL);
    FlashChannel device(currentIp, durations, stopCheck(false));
    log(device.open() ? QStringLiteral("Device connected, continue...") : QStringLiteral("ERROR: Device unconnected"));
    // Every command and line must be answered, and not refused.
    const auto accepted = [this, &device](const QByteArray& text, const QString& what) {
        const std::optional<QString> answer = device.exchange(text);
        if (!answer)
            fail(QStringLiteral("ERROR: No response from the device!"));
        else if (isRefusal(*answer))
            fail(QStringLiteral("ERROR: The device refused %1: %2").arg(what, answer->trimmed()));
        return answer && !isRefusal(*answer);
    };

    SRecordScan scan;
    {
        // Not tested: an unreadable file reads as empty and gives no sector.
        const OpenFile file(firmwareFile, fileToOpen());
        log(QStringLiteral("Reading file..."));
        emit signalProgressBarUpdate(1);
        scan = scanSRecordFile(firmwareFile);
    }
    linesPerProgressStep = linesPerFlashStep(scan.lineCount);
    log(QStringLiteral("Done!\n"));
    log(QStringLiteral("Erasing Sylvex memory..."));
    if (scan.sectors.isEmpty()) {
        fail(QStringLiteral("ERROR: The file holds no S1, S2 or S3 record: nothing to program!"));
        return;
    }

    for (int sector : scan.sectors) {
        msleep(durations.erasePauseMs);
        emit signalProgressBarUpdate(1);
        if (!accepted("EPCSER:" + QByteArray::number(sector) + '\r', QStringLiteral("to erase sector %1").arg(sector)))
            return;
    }
    log(QStringLiteral("Erased!\n"));

    // The sectors are erased now: a file that cannot be read again must not end in a success with nothing written.
    const OpenFile file(firmwareFile, fileToOpen());
    if (!file) {
        fail(QStringLiteral("CRITICAL: error in file opening, ") + firmwareFile.errorString());
        return;
    }
    if (!accepted("EPCSWR\r", QStringLiteral("to start writing")))
        return;
    int linesSent = 0;
    while (!firmwareFile.atEnd()) {
        msleep(durations.linePauseMs);
        if (linesSent == 0)
            log(QStringLiteral("Programming Device memory..."));
        const QByteArray line = firmwareFile.readLine();
        if (++linesSent % linesPerProgressStep == 0)
            emit signalProgressBarUpdate(1);
        if (!accepted(line, QStringLiteral("line %1 of the file").arg(linesSent)))
            return;
    }

    emit signalProgressBarUpdate(100);
    log(QStringLiteral("Device succesfuly updated!\n"));
    log(QStringLiteral("Wait restart..."));
    firmwareFile.close();
    if (!accepted("E\r\n", QStringLiteral("to restart")))
        return;
    device.close();
    log(QStringLiteral("Remote update succesful!"));
    log(QStringLiteral("Kelvora has finished to update the device with success."));
    complete();
}
