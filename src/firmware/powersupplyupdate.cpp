// The power-supply procedure: status (and DC-link) checks on the command channel, the image sent unchanged on
// the upload channel, the installation report read until the device's verdict, then the reboot.
#include "firmware/firmwareupgrade.h"

#include "firmware/commandchannel.h"
#include "firmware/firmwareprogress.h"
#include "firmware/firmwareprotocol.h"
#include "firmware/installprogress.h"
#include "firmware/openfile.h"
#include "firmware/powersupplyreplies.h"
#include "firmware/uploadchannel.h"

#include <functional>

namespace {

// How the steps below tell the log and the progress bar.
struct Report {
    std::function<void(const QString&)> log;
    std::function<void()> step;
};

// The queries of the checks; a reply that runs past the cap refuses the update.
struct Queries {
    CommandChannel& device;
    QString overlong;

    QString ask(const QString& command) {
        const QueryReply reply = device.query(command);
        if (reply.overlong && overlong.isEmpty())
            overlong = overlongReplyLine(command);
        return reply.text;
    }
};

// Why the command channel refuses the update; empty when it may go on.
QString refusalOf(CommandChannel& device, bool checkDcLink) {
    Queries queries{device, {}};
    const std::optional<quint32> status = moduleStatus(queries.ask(QStringLiteral("MST\r\n")));
    if (!queries.overlong.isEmpty())
        return queries.overlong;
    if (outputIsOn(status))
        return QStringLiteral(
            "CRITICAL: module is in ON mode! PLEASE PUT IT IN OFF BEFORE TO PERFORM A FIRMWARE UPDATE");
    if (!checkDcLink)
        return {};
    const std::optional<QString> voltageText = replyField(queries.ask(QStringLiteral("MRP\r\n")), 1);
    const std::optional<QString> limitText = replyField(queries.ask(QStringLiteral("MRG:83\r\n")), 2);
    if (!queries.overlong.isEmpty())
        return queries.overlong;
    const std::optional<float> voltage = dcLinkVolts(voltageText);
    const std::optional<float> limit = dcLinkVolts(limitText);
    if (voltage && limit && *voltage > *limit)
        return QStringLiteral("CRITICAL: the DC link voltage ") + voltsText(*voltage) +
               QStringLiteral("V should be less than ") + voltsText(*limit) + QStringLiteral("V");
    if (!voltage || !limit)
        return QStringLiteral("WARNING: there are some errors reading DC link voltage. ") +
               voltageText.value_or(QString()) + QStringLiteral(", ") + limitText.value_or(QString());
    return {};
}

struct Upload {
    int progress = 3; // the bar as the procedure counts it
    bool interrupted = false;
    QString failure;
};

// The file in pieces, in order. Once the time-out has struck, no further piece goes out.
Upload sendImage(QFile& file, UploadChannel& upload, const StopCheck& timeUp, const Report& report) {
    Upload sent;
    upload.discardInput();
    const qint64 piecesPerStep = uploadPiecesPerStep(file.size());
    qint64 pieces = 0;
    while (true) {
        sent.interrupted = timeUp();
        if (sent.interrupted)
            break;
        const QByteArray piece = file.read(kUploadPieceBytes);
        if (piece.isEmpty())
            break;
        if (!upload.sendPiece(piece)) {
            sent.failure = QStringLiteral("CRITICAL: Packet transmitted with erros");
            return sent;
        }
        if (++pieces % piecesPerStep == 0) {
            report.step();
            ++sent.progress;
        }
    }
    // A read error also ends the loop: the device must not install, nor the log claim, a part of the file.
    if (!sent.interrupted && !file.atEnd())
        sent.failure = QStringLiteral("CRITICAL: error in file reading, ") + file.errorString();
    return sent;
}

struct Installation {
    bool timedOut = false;
    QString verdict;
    QString failure;
};

// The device's report up to its verdict. The bar climbs one step a wait towards the highest percentage reported,
// at least to 50.
Installation awaitInstallation(UploadChannel& upload, const Upload& sent, const StopCheck& timeUp,
                               const Report& report) {
    Installation installed;
    int progress = sent.progress;
    int maxPercent = 50;
    bool interrupted = sent.interrupted;
    while (true) {
        if (interrupted) {
            installed.timedOut = true;
            return installed;
        }
        interrupted = timeUp();
        const QString received = upload.readInstallText();
        const InstallReading reading = readInstallText(received);
        if (reading.verdict) {
            installed.timedOut = interrupted;
            installed.verdict = received;
            return installed;
        }
        if (upload.broken()) {
            installed.failure = QStringLiteral("CRITICAL: socket error, ") + upload.errorString();
            return installed;
        }
        if (reading.percent && *reading.percent > maxPercent)
            maxPercent = *reading.percent;
        if (!received.isEmpty())
            report.log(reading.logText);
        if (maxPercent > progress) {
            report.step();
            ++progress;
        }
    }
}

} // namespace

void firmwareUpgrade::updatePowerSupply(bool checkDcLink) {
    const Report report{[this](const QString& line) { log(line); }, [this] { emit signalProgressBarUpdate(1); }};
    const StopCheck timeUp = [this] { return timedOut(); };
    {
        CommandChannel command(currentIp, durations, stopCheck(true));
        // Not tested: an unreachable command channel shows up at the upload port.
        command.open();
        const QString refusal = refusalOf(command, checkDcLink);
        if (timedOut()) {
            failTimedOut();
            return;
        }
        if (!refusal.isEmpty()) {
            fail(refusal);
            return;
        }
    }

    log(QStringLiteral("\nFIRMWARE UPDATE..."));
    log(QStringLiteral("Selected Firmware File:"));
    log(firmwarePath);
    emit signalProgressBarUpdate(0);
    log(QStringLiteral("\nFirmware File Opening..."));
    const OpenFile file(firmwareFile, fileToOpen());
    if (!file) {
        fail(QStringLiteral("CRITICAL: error in file opening, ") + firmwareFile.errorString());
        return;
    }
    log(QStringLiteral("Firmware Opened!"));
    emit signalProgressBarUpdate(1);

    log(QStringLiteral("\nCreate socket to update firmware..."));
    UploadChannel upload(currentIp, durations, stopCheck(true));
    if (!upload.open()) {
        logCause(QStringLiteral("CRITICAL: socket error, ") + upload.errorString());
        fail(QStringLiteral("Please check that your device is connected and try again..."));
        return;
    }
    if (timedOut()) {
        failTimedOut();
        return;
    }
    log(QStringLiteral("Socket Connection to ") + currentIp);
    log(QStringLiteral("Socket Opened!"));
    emit signalProgressBarUpdate(2);
    log(QStringLiteral("\nFirmware upload in progress..."));

    const Upload sent = sendImage(firmwareFile, upload, timeUp, report);
    if (!sent.failure.isEmpty()) {
        fail(sent.failure);
        return;
    }
    log(QStringLiteral("Fiwmware uploaded!"));
    firmwareFile.close();
    log(QStringLiteral("\nInstall new firmware:"));

    const Installation installed = awaitInstallation(upload, sent, timeUp, report);
    if (!installed.failure.isEmpty()) {
        fail(installed.failure);
        return;
    }
    // Stopped, the device gets nothing more, not even what is still queued.
    if (installed.timedOut)
        upload.abort();
    else
        upload.close();
    log(QStringLiteral("Update Socket Closed!"));
    if (installed.timedOut) {
        failTimedOut();
        return;
    }
    if (!readInstallText(installed.verdict).accepted) {
        logCause(QStringLiteral("CRITICAL: update error: ") + refusalReason(installed.verdict));
        fail(QStringLiteral("\nERROR: Unexpected Error"));
        return;
    }
    log(QStringLiteral("Firmware Updated!"));
    emit signalProgressBarUpdate(100);
    CommandChannel command(currentIp, durations, stopCheck(true));
    command.open();
    const QueryReply reply = command.query(QStringLiteral("MREBOOT\r\n"));
    log(QStringLiteral("\nFIRMWARE SUCCESSFULLY UPDATED!"));
    command.close();
    if (reply.overlong)
        log(overlongReplyLine(QStringLiteral("MREBOOT")));
    if (!reply.text.contains(QStringLiteral("#AK\r\n")))
        log(QStringLiteral("\nWARNING: CANNOT REBOOT! PLEASE REBOOT MANUALLY"));
    complete();
}
