#include "cli/updatecommand.h"

#include "cli/progressprinter.h"
#include "cli/stopsignals.h"
#include "cli/updatefile.h"
#include "cli/verification.h"
#include "core/addresses.h"
#include "core/configstore.h"
#include "core/secretstore.h"
#include "discovery/catalog.h"
#include "firmware/batchrunner.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <unistd.h>

namespace {

bool isTerminal(FILE* stream) {
    return isatty(fileno(stream)) == 1;
}

QString signalName(int signalNumber) {
    return signalNumber == SIGINT ? QStringLiteral("SIGINT") : QStringLiteral("SIGTERM");
}

// What an interrupted batch did and left: the device cut in the middle of its update, those never started.
QString interruptionText(const firmware::BatchRunner& update, const firmware::BatchOutcome& outcome, int signalNumber) {
    QStringList what;
    if (outcome.stoppedAt)
        what.append(QStringLiteral("the update of %1 was stopped and its firmware may be left partly written: "
                                   "update it again")
                        .arg(describedDevice(update.device(*outcome.stoppedAt))));
    if (outcome.notStarted > 0)
        what.append(QStringLiteral("%1 further device(s) were not updated").arg(outcome.notStarted));
    if (outcome.complete())
        what.append(QStringLiteral("every device was updated, their versions were not read"));
    return QStringLiteral("interrupted by %1: %2").arg(signalName(signalNumber), what.join(QStringLiteral("; ")));
}

} // namespace

UpdateCommand::UpdateCommand()
    : m_file(QStringLiteral("file"),
             QStringLiteral("The firmware file (.updt, .flash or, for a DSP of a serial "
                            "bridge, .hex)."),
             QStringLiteral("F"))
    , m_ip(QStringLiteral("ip"), QStringLiteral("Update the device at this address; give it again for more."),
           QStringLiteral("A"))
    , m_mac(QStringLiteral("mac"), QStringLiteral("Update the device with this MAC address; give it again for more."),
            QStringLiteral("M"))
    , m_timeout(QStringLiteral("timeout"),
                QStringLiteral("Time-out of each device's update in seconds (setting update/timeout)."),
                QStringLiteral("S"))
    , m_log(QStringLiteral("log"), QStringLiteral("Write the update log into FILE instead of standard output."),
            QStringLiteral("FILE"))
    , m_wait(QStringLiteral("wait"),
             QStringLiteral("How long to scan for the updated devices afterwards, in seconds (default 30)."),
             QStringLiteral("S"), QStringLiteral("30")) {
    for (const QCommandLineOption* option : {&m_file, &m_ip, &m_mac, &m_timeout, &m_log, &m_wait})
        addOption(*option);
}

QString UpdateCommand::summary() const {
    return QStringLiteral("update the firmware of one model's devices, one after the other");
}

QString UpdateCommand::synopsis() const {
    return QStringLiteral("--file F (--ip A | --mac M)... [--timeout S] [--log FILE]");
}

QString UpdateCommand::description() const {
    return QStringLiteral(
        "Scans, then updates the named devices one after the other as the firmware page does: each with the procedure "
        "of its family, stopped when its time-out expires, and the batch ends at the first failure, named with its "
        "reason. The file is checked against what the devices take before anything is sent, and a device that "
        "another update holds is refused. A batch holds "
        "devices of one model only; a serial-bridge device is updated alone, with the setup password from the keyring "
        "and the DSP boot image of the settings, and the file's name says which DSP it is for. The update log goes to "
        "standard output (or FILE), the progress to standard error. After a successful batch a scan shows each "
        "device's firmware version before and after.\n"
        "Ctrl-C (SIGINT) or SIGTERM during the batch stops the running update as failed and ends with status 130 or "
        "143; a second one ends the program at once.");
}

int UpdateCommand::runScanning(const QCommandLineParser& parser) {
    const QString path = parser.value(m_file);
    if (path.isEmpty())
        return fail(kExitUsage, QStringLiteral("ERROR: Please select a valid firmware! (--file F)"));
    const UpdateFile file(path);
    if (!file.readable())
        return fail(kExitUsage, QStringLiteral("ERROR: Please select a valid firmware! %1 is no readable file")
                                    .arg(file.source().isEmpty() ? path : file.shown()));
    const QStringList macs = parser.values(m_mac);
    const QStringList ips = parser.values(m_ip);
    if (macs.isEmpty() && ips.isEmpty())
        return fail(kExitUsage, QStringLiteral("ERROR: Select the devices to update! (--ip A or --mac M)"));
    for (const QString& mac : macs) {
        if (!addresses::readMacBytes(mac.trimmed()))
            return fail(kExitUsage, QStringLiteral("--mac: \"%1\" is not a MAC address").arg(mac));
    }
    for (const QString& ip : ips) {
        if (!addresses::readIpv4(ip))
            return fail(kExitUsage, QStringLiteral("--ip: \"%1\" is not an IPv4 address").arg(ip));
    }
    UpdateOptions options = readUpdateOptions(settings());
    const std::optional<int> timeoutS = intOption(parser, m_timeout, std::max(1, options.timeoutMs / 1000), 1, 999);
    const std::optional<int> waitS = intOption(parser, m_wait, 30, 0, 3600);
    if (!timeoutS || !waitS)
        return kExitUsage;
    if (parser.isSet(m_timeout))
        options.timeoutMs = *timeoutS * 1000;

    const QList<Device_t> found = scan();
    QList<Device_t> batch;
    const auto take = [&batch](const Device_t& device) {
        if (!addresses::deviceWithMac(batch, device.mac))
            batch.append(device);
    };
    for (const QString& mac : macs) {
        const Device_t* device = addresses::deviceWithMac(found, mac);
        if (!device)
            return fail(
                kExitFailure,
                QStringLiteral("no device with the MAC address %1 answered the scan; nothing was updated").arg(mac));
        take(*device);
    }
    for (const QString& ip : ips) {
        const auto match = std::find_if(found.cbegin(), found.cend(), [&ip](const Device_t& device) {
            return addresses::readIpv4(device.ip) && addresses::sameAddress(device.ip, ip);
        });
        if (match == found.cend())
            return fail(kExitFailure,
                        QStringLiteral("no device at the address %1 answered the scan; nothing was updated").arg(ip));
        take(*match);
    }
    firmware::BatchRequest request;
    request.firmwarePath = file.shown();
    request.firmwareSource = file.source();
    request.devices = batch;
    request.options = options;
    if (isSerialBridgeDevice(batch.constFirst().code)) {
        request.bridgeAccess = true;
        request.setupPassword = SetupPasswordStore().read();
        request.bootImagePath = readDspBootImage(settings());
    }
    const QString problem = firmware::BatchRunner::problem(request);
    if (!problem.isEmpty())
        return fail(kExitFailure, problem + QStringLiteral(" Nothing was updated."));

    // Opened only now: a batch refused above leaves an earlier log of that name as it was.
    QFile logFile;
    QTextStream fileLog;
    QTextStream* log = &standardOutput();
    if (parser.isSet(m_log)) {
        logFile.setFileName(parser.value(m_log));
        if (!logFile.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
            return fail(kExitFailure, QStringLiteral("cannot write the log %1: %2; nothing was updated")
                                          .arg(logFile.fileName(), logFile.errorString()));
        fileLog.setDevice(&logFile);
        log = &fileLog;
    }

    firmware::BatchRunner update;
    // The bar makes way for log lines that go to the same terminal.
    const bool barShared = !logFile.isOpen() && isTerminal(stdout) && isTerminal(stderr);
    ProgressPrinter progress(standardError(), isTerminal(stderr));
    QObject::connect(&update, &firmware::BatchRunner::signalDeviceStarted, &update,
                     [&progress](int, const Device_t& device) { progress.start(device.ip); });
    QObject::connect(&update, &firmware::BatchRunner::signalProgress, &update,
                     [&progress](int, int, int percent) { progress.show(percent); });
    QObject::connect(&update, &firmware::BatchRunner::signalLogLine, &update, [&](int, const QString& line) {
        if (barShared)
            progress.hide();
        *log << line << Qt::endl;
        if (barShared)
            progress.redraw();
    });
    firmware::BatchOutcome outcome;
    QEventLoop batchLoop;
    QObject::connect(&update, &firmware::BatchRunner::signalBatchFinished, &batchLoop,
                     [&outcome, &batchLoop](const firmware::BatchOutcome& ended) {
                         outcome = ended;
                         batchLoop.quit();
                     });
    {
        // Ctrl-C or SIGTERM ends the running update as failed, as closing the window does; before and after the
        // batch, nothing is being written and the signals end the program as usual.
        StopSignals stop;
        QObject::connect(&stop, &StopSignals::caught, &update,
                         [&update] { update.interrupt(firmwareUpgrade::StopCause::Interrupted); });
        const QString refused = update.start(request);
        if (!refused.isEmpty())
            return fail(kExitFailure, refused + QStringLiteral(" Nothing was updated."));
        batchLoop.exec();
    }
    progress.finish();
    log->flush();
    const bool updated = outcome.complete();
    if (updated)
        standardError() << "Device succesfuly updated!" << Qt::endl;
    if (const int signalNumber = StopSignals::caughtSignal())
        return fail(128 + signalNumber, interruptionText(update, outcome, signalNumber));
    if (!updated) {
        QString text = QStringLiteral("ERROR: Updating failed!");
        if (outcome.stoppedAt)
            text += QStringLiteral(" (%1)").arg(describedDevice(update.device(*outcome.stoppedAt)));
        if (!outcome.reason.isEmpty())
            text += QStringLiteral(": ") + outcome.reason;
        return fail(kExitFailure, text);
    }

    const QList<Device_t> after = scanUntil(*waitS * 1000, [&batch](const QList<Device_t>& devices) {
        return std::all_of(batch.cbegin(), batch.cend(), [&devices](const Device_t& device) {
            return addresses::deviceWithMac(devices, device.mac);
        });
    });
    int missing = 0;
    for (const Device_t& before : std::as_const(batch)) {
        const Device_t* now = addresses::deviceWithMac(after, before.mac);
        standardOutput() << QStringLiteral("%1: firmware %2 -> %3")
                                .arg(describedDevice(before), before.firmwareVersion,
                                     now ? now->firmwareVersion : QStringLiteral("(did not answer the scan)"))
                         << Qt::endl;
        missing += now ? 0 : 1;
    }
    if (missing > 0)
        return fail(
            kExitFailure,
            QStringLiteral("%1 updated device(s) did not answer the scan within %2 s").arg(missing).arg(*waitS));
    return kExitSuccess;
}
