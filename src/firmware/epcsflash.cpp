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
    const auto noAnswer = [this] { fail(QStringLiteral("ERROR: No response from the device!")); };

    SRecordScan scan;
    {
        // Not tested: an unreadable file reads as empty and gives no sector.
        const OpenFile file(firmwareFile, firmwarePath);
        log(QStringLiteral("Reading file..."));
        emit signalProgressBarUpdate(1);
        scan = scanSRecordFile(firmwareFile);
    }
    linesPerProgressStep = linesPerFlashStep(scan.lineCount);
    log(QStringLiteral("Done!\n"));
    log(QStringLiteral("Erasing Sylvex memory..."));
    if (scan.sectors.isEmpty()) {
        emit signalErrorDetected();
        return;
    }

    for (int sector : scan.sectors) {
        msleep(durations.erasePauseMs);
        emit signalProgressBarUpdate(1);
        if (!device.exchange("EPCSER:" + QByteArray::number(sector) + '\r'))
            return noAnswer();
    }
    log(QStringLiteral("Erased!\n"));

    // The sectors are erased now: a file that cannot be read again must not end in a success with nothing written.
    const OpenFile file(firmwareFile, firmwarePath);
    if (!file) {
        fail(QStringLiteral("CRITICAL: error in file opening, ") + firmwareFile.errorString());
        return;
    }
    if (!device.exchange("EPCSWR\r"))
        return noAnswer();
    int linesSent = 0;
    while (!firmwareFile.atEnd()) {
        msleep(durations.linePauseMs);
        if (linesSent == 0)
            log(QStringLiteral("Programming Device memory..."));
        const QByteArray line = firmwareFile.readLine();
        if (++linesSent % linesPerProgressStep == 0)
            emit signalProgressBarUpdate(1);
        if (!device.exchange(line))
            return noAnswer();
    }

    emit signalProgressBarUpdate(100);
    log(QStringLiteral("Device succesfuly updated!\n"));
    log(QStringLiteral("Wait restart..."));
    firmwareFile.close();
    if (!device.exchange("E\r\n"))
        return noAnswer();
    device.close();
    log(QStringLiteral("Remote update succesful!"));
    log(QStringLiteral("Kelvora has finished to update the device with success."));
    complete();
}
