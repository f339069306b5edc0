/*
 * Updates the firmware of the devices named on the command line and reports what became of each.
 * runScanning checks the arguments, scans for the devices, lets BatchRunner check and run the
 * batch, then scans again to compare versions, and writes the journal before it prints the
 * results. While the batch runs, the signals of BatchRunner drive the log and the progress display
 * from a local event loop. The helpers above the class turn outcomes into text. The request built
 * before the start is used again for the results, so it must keep describing the batch that ran.
 */
#include "cli/updatecommand.h"

#include "cli/commandjournal.h"
#include "cli/progressprinter.h"
#include "cli/stopsignals.h"
#include "cli/updatefile.h"
#include "cli/verification.h"
#include "core/addresses.h"
#include "core/configstore.h"
#include "core/secretstore.h"
#include "discovery/catalog.h"
#include "firmware/batchresults.h"
#include "firmware/batchrunner.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <unistd.h>

namespace {

// Both the help text and the range check of --jobs use this, so they cannot disagree.
constexpr int kMaxJobs = 64;

bool isTerminal(FILE* stream) {
    return isatty(fileno(stream)) == 1;
}

// Two names are enough, because StopSignals catches only SIGINT and SIGTERM.
QString signalName(int signalNumber) {
    return signalNumber == SIGINT ? QStringLiteral("SIGINT") : QStringLiteral("SIGTERM");
}

// What an interrupted batch did and left: the devices cut in the middle of their update, those never started.
QString interruptionText(const firmware::BatchRunner& update, const firmware::BatchOutcome& outcome, int signalNumber) {
    // Collects the parts that apply, joined by "; " at the end: with one device cut and two
    // waiting, the text names the cut one and adds "2 further device(s) were not updated".
    QStringList what;
    QStringList cut;
    // The outcome holds positions in the batch, so the runner that ran it is needed to turn them
    // into devices.
    for (const int index : outcome.cut)
        cut.append(describedDevice(update.device(index)));
    if (cut.size() == 1)
        what.append(QStringLiteral("the update of %1 was stopped and its firmware may be left partly written: "
                                   "update it again")
                        .arg(cut.constFirst()));
    else if (cut.size() > 1)
        what.append(QStringLiteral("the updates of %1 were stopped and their firmware may be left partly written: "
                                   "update them again")
                        .arg(cut.join(QStringLiteral(", "))));
    if (outcome.notStarted > 0)
        what.append(QStringLiteral("%1 further device(s) were not updated").arg(outcome.notStarted));
    // The signal can arrive when the last update is already done. The versions are unread then
    // because runScanning leaves out the second scan after a signal.
    if (outcome.complete())
        what.append(QStringLiteral("every device was updated, their versions were not read"));
    return QStringLiteral("interrupted by %1: %2").arg(signalName(signalNumber), what.join(QStringLiteral("; ")));
}

// Each line of a device's log under its name, when several devices write at once.
QString withDevicePrefix(const QString& line, const QString& name) {
    // A message may hold several lines, and each needs the name to stay attributable: "a", an
    // empty line and "b" become "[N] a", "[N]" and "[N] b". Name and text go into one arg() call,
    // so a "%1" inside a log line is left as it is.
    QStringList lines = line.split(QLatin1Char('\n'));
    for (QString& part : lines)
        part = part.isEmpty() ? QStringLiteral("[%1]").arg(name) : QStringLiteral("[%1] %2").arg(name, part);
    return lines.join(QLatin1Char('\n'));
}

// The summary's line of one device.
QString resultLine(const firmware::DeviceResult& result) {
    using Kind = firmware::DeviceResult::Kind;
    const QString device = describedDevice(result.before);
    switch (result.kind) {
    case Kind::Updated:
        // The version before comes from the first scan, the one after from the second;
        // firmwareAfter is used only if the device was seen there.
        return QStringLiteral("%1: firmware %2 -> %3")
            .arg(device, result.before.firmwareVersion,
                 result.seenAfter ? result.firmwareAfter : QStringLiteral("(did not answer the scan)"));
    case Kind::Failed:
        return QStringLiteral("%1: FAILED, %2").arg(device, result.reason);
    case Kind::Skipped:
        return QStringLiteral("%1: skipped, %2").arg(device, result.reason);
    case Kind::NotStarted:
        // Leaves the switch for the return below, which also gives the function a result for a
        // value without a case.
        break;
    }
    return QStringLiteral("%1: not started").arg(device);
}

} // namespace

// Defaults given here are the ones the parser reports when an option is absent. --timeout has
// none, because its default comes from the settings and is worked out in runScanning.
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
             QStringLiteral("S"), QStringLiteral("30"))
    , m_jobs(QStringLiteral("jobs"),
             QStringLiteral("Update up to N devices at once, from 1 (the default: one after the other) to %1; a "
                            "serial-bridge device is always updated alone.")
                 .arg(kMaxJobs),
             QStringLiteral("N"), QStringLiteral("1"))
    , m_continueOnError(QStringLiteral("continue-on-error"),
                        QStringLiteral("Go on with the other devices after one fails; without it no further device "
                                       "starts after a failure."))
    , m_targetVersion(QStringLiteral("target-version"),
                      QStringLiteral("Skip a device that reports firmware V already (nothing is sent to it); an "
                                     "updated device that does not report V afterwards has failed."),
                      QStringLiteral("V")) {
    // A new option has to be put into this list as well: constructing the member does not add it
    // to the command.
    for (const QCommandLineOption* option :
         {&m_file, &m_ip, &m_mac, &m_timeout, &m_log, &m_wait, &m_jobs, &m_continueOnError, &m_targetVersion})
        addOption(*option);
}

QString UpdateCommand::summary() const {
    return QStringLiteral("update the firmware of one model's devices, one after the other or several at once");
}

QString UpdateCommand::synopsis() const {
    return QStringLiteral("--file F (--ip A | --mac M)... [--jobs N] [--continue-on-error] [--target-version V] "
                          "[--timeout S] [--log FILE]");
}

// The limits, the exit statuses and the order of steps told here are carried out in runScanning,
// so a change there may need one here.
QString UpdateCommand::description() const {
    return QStringLiteral(
        "Scans, then updates the named devices as the firmware page does: each with the procedure of its family, "
        "stopped when its time-out expires, and each failure named with its reason. The file is checked against what "
        "the devices take before anything is sent, and a device that another update holds is refused. A batch holds "
        "devices of one model only; a serial-bridge device is updated alone, with the setup password from the keyring "
        "and the DSP boot image of the settings, and the file's name says which DSP it is for.\n"
        "With --jobs N up to N devices are updated at once, each by its own update with its own time-out; the log "
        "lines of each device then begin with its MAC address in brackets, and a terminal shows one progress line for "
        "the whole batch. After a failure no further device starts (those running end as they will, the others are "
        "\"not started\") unless --continue-on-error is given. With --target-version V a device that reports V already "
        "is skipped, and an updated device that does not report V in the scan afterwards has failed.\n"
        "The update log goes to standard output (or FILE), the progress to standard error. Afterwards a scan shows "
        "each device's firmware version, and every device's result is printed: its firmware before and after, "
        "FAILED with the reason, skipped, or not started. Each device's update is kept in the journal.\n"
        "Ctrl-C (SIGINT) or SIGTERM during the batch stops every running update as failed and ends with status 130 "
        "or 143; a second one ends the program at once.");
}

// Returns kExitUsage for arguments it cannot use, kExitFailure when the batch is refused, a device
// fails or an updated one is not seen again, and 128 plus the signal number after an interruption.
// The checks run from the cheapest to the dearest: arguments first, then the scan, then the batch
// as a whole, and only then the start.
int UpdateCommand::runScanning(const QCommandLineParser& parser) {
    const QString path = parser.value(m_file);
    if (path.isEmpty())
        return fail(kExitUsage, QStringLiteral("ERROR: Please select a valid firmware! (--file F)"));
    const UpdateFile file(path);
    // When the file has no source to show, the message falls back on the path as it was typed.
    if (!file.readable())
        return fail(kExitUsage, QStringLiteral("ERROR: Please select a valid firmware! %1 is no readable file")
                                    .arg(file.source().isEmpty() ? path : file.shown()));
    const QStringList macs = parser.values(m_mac);
    const QStringList ips = parser.values(m_ip);
    if (macs.isEmpty() && ips.isEmpty())
        return fail(kExitUsage, QStringLiteral("ERROR: Select the devices to update! (--ip A or --mac M)"));
    // Addresses are checked for their form before the scan, so a typing error is told at once and
    // not as a device that did not answer.
    for (const QString& mac : macs) {
        if (!addresses::readMacBytes(mac.trimmed()))
            return fail(kExitUsage, QStringLiteral("--mac: \"%1\" is not a MAC address").arg(mac));
    }
    for (const QString& ip : ips) {
        if (!addresses::readIpv4(ip))
            return fail(kExitUsage, QStringLiteral("--ip: \"%1\" is not an IPv4 address").arg(ip));
    }
    UpdateOptions options = readUpdateOptions(settings());
    // Whole seconds, and at least 1: a setting of 500 ms would divide to 0, which is below the
    // allowed range. The value replaces the setting only if --timeout was given, so a setting of
    // 90500 ms is not cut to 90 s.
    const std::optional<int> timeoutS = intOption(parser, m_timeout, std::max(1, options.timeoutMs / 1000), 1, 999);
    const std::optional<int> waitS = intOption(parser, m_wait, 30, 0, 3600);
    const std::optional<int> jobs = intOption(parser, m_jobs, 1, 1, kMaxJobs);
    if (!timeoutS || !waitS || !jobs)
        return kExitUsage;
    const QString targetVersion = parser.value(m_targetVersion).trimmed();
    // An absent option also reads as an empty string, so a blank version would pass for no target
    // at all and no device would be skipped or checked.
    if (parser.isSet(m_targetVersion) && targetVersion.isEmpty())
        return fail(kExitUsage, QStringLiteral("--target-version: give the firmware version the devices must report"));
    if (parser.isSet(m_timeout))
        options.timeoutMs = *timeoutS * 1000;

    const QList<Device_t> found = scan();
    QList<Device_t> batch;
    // A device named twice, for instance by its MAC address and by its IP address, joins the batch
    // once.
    const auto take = [&batch](const Device_t& device) {
        if (!addresses::deviceWithMac(batch, device.mac))
            batch.append(device);
    };
    // Devices named by MAC address come first in the batch, then those named by IP address, each
    // group in the order given. One that is not found ends the command, even if the others
    // answered.
    for (const QString& mac : macs) {
        const Device_t* device = addresses::deviceWithMac(found, mac);
        if (!device)
            return fail(
                kExitFailure,
                QStringLiteral("no device with the MAC address %1 answered the scan; nothing was updated").arg(mac));
        take(*device);
    }
    for (const QString& ip : ips) {
        // A device whose reported address is not readable as IPv4 is passed over before the
        // comparison. If two devices report the same address, the first one found is taken.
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
    request.jobs = *jobs;
    request.continueOnError = parser.isSet(m_continueOnError);
    request.targetVersion = targetVersion;
    // The batch cannot be empty here: at least one address was given, and each either added its
    // device or ended the command. The first device can speak for all because a batch holds one
    // model only. The setup password is read only when that model needs it.
    if (isSerialBridgeDevice(batch.constFirst().code)) {
        request.bridgeAccess = true;
        request.setupPassword = SetupPasswordStore().read();
        request.bootImagePath = readDspBootImage(settings());
    }
    // An empty text means the batch may run; otherwise it is the reason shown to the user.
    const QString problem = firmware::BatchRunner::problem(request);
    if (!problem.isEmpty())
        return fail(kExitFailure, problem + QStringLiteral(" Nothing was updated."));

    // Opened only now: a batch refused above leaves an earlier log of that name as it was.
    QFile logFile;
    // Declared outside the branch because log may point to it until the method ends.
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
    // Several devices writing at once: each line says whose it is.
    const bool parallel = request.jobs > 1 && batch.size() > 1;
    // The bar makes way for log lines that go to the same terminal.
    const bool barShared = !logFile.isOpen() && isTerminal(stdout) && isTerminal(stderr);
    // Both displays exist, but only one is started: this one for a single job or device,
    // batchProgress for a parallel batch.
    ProgressPrinter progress(standardError(), isTerminal(stderr));
    // In batch order, because the index that the runner's signals carry is also the position of
    // the label.
    QStringList labels;
    for (const Device_t& device : std::as_const(batch))
        labels.append(device.ip);
    BatchProgress batchProgress(standardError(), isTerminal(stderr), labels);
    QObject::connect(&update, &firmware::BatchRunner::signalDeviceStarted, &update,
                     [&](int index, const Device_t& device) {
                         if (parallel)
                             batchProgress.start(index);
                         else
                             progress.start(device.ip);
                     });
    QObject::connect(&update, &firmware::BatchRunner::signalProgress, &update, [&](int index, int, int percent) {
        if (parallel)
            batchProgress.show(index, percent);
        else
            progress.show(percent);
    });
    QObject::connect(&update, &firmware::BatchRunner::signalDeviceFinished, &update,
                     [&](int index, const firmware::DeviceVerdict& verdict) {
                         // A skipped device was not updated either, but must not be shown as
                         // failed; only one that is neither counts as that.
                         if (parallel)
                             batchProgress.finished(index, !verdict.updated && !verdict.skipped);
                     });
    QObject::connect(&update, &firmware::BatchRunner::signalLogLine, &update, [&](int index, const QString& line) {
        // On a shared terminal the line would otherwise be written into the progress bar. Both
        // displays are hidden, but only the one in use is drawn again.
        if (barShared) {
            progress.hide();
            batchProgress.hide();
        }
        // The prefix is the MAC address, or the IP address for a device that reported none.
        const Device_t device = update.device(index);
        *log << (parallel ? withDevicePrefix(line, device.mac.isEmpty() ? device.ip : device.mac) : line) << Qt::endl;
        // Qt::endl has flushed the log line by now; without that, the bar on standard error could
        // appear before the text it should follow.
        if (barShared) {
            if (parallel)
                batchProgress.redraw();
            else
                progress.redraw();
        }
    });
    firmware::BatchOutcome outcome;
    QEventLoop batchLoop;
    QObject::connect(&update, &firmware::BatchRunner::signalBatchFinished, &batchLoop,
                     [&outcome, &batchLoop](const firmware::BatchOutcome& ended) {
                         // Copied, because the outcome is needed long after this call, for the
                         // journal, the results and the exit status.
                         outcome = ended;
                         batchLoop.quit();
                     });
    {
        // Ctrl-C or SIGTERM ends the running updates as failed, as closing the window does; before and after the
        // batch, nothing is being written and the signals end the program as usual.
        StopSignals stop;
        // StopSignals emits this from the event loop and not from the signal handler, so
        // interrupt() is free to do more than async-signal-safe work.
        QObject::connect(&stop, &StopSignals::caught, &update,
                         [&update] { update.interrupt(firmwareUpgrade::StopCause::Interrupted); });
        // The runner can still refuse at this point. The return also destroys stop, which gives
        // the signals their previous actions back.
        const QString refused = update.start(request);
        if (!refused.isEmpty())
            return fail(kExitFailure, refused + QStringLiteral(" Nothing was updated."));
        // Blocks until signalBatchFinished has stored the outcome; the handlers connected above
        // run from here.
        batchLoop.exec();
    }
    progress.finish();
    batchProgress.finish();
    log->flush();
    using Kind = firmware::DeviceResult::Kind;
    // Still readable though stop is gone: its destructor leaves the caught number, and only a new
    // StopSignals resets it.
    if (const int signalNumber = StopSignals::caughtSignal()) {
        // The journal gets its entries for an interrupted batch too; nullopt says that no scan
        // followed, so no versions afterwards are known.
        firmware::journalBatch(commandJournal(), request, firmware::batchResults(request, outcome, std::nullopt),
                               outcome.file);
        // SIGINT is 2 and SIGTERM 15, which gives the statuses 130 and 143.
        return fail(128 + signalNumber, interruptionText(update, outcome, signalNumber));
    }

    // The scan shows each device's firmware now; it waits for the updated ones, which may be restarting.
    std::optional<QList<Device_t>> after;
    // No scan when no device was updated or failed, for example when all of them were skipped for
    // running the target version. Otherwise it ends as soon as scanShowsUpdated is satisfied, and
    // at the latest after the --wait time.
    if (outcome.updated + outcome.failed > 0)
        after = scanUntil(*waitS * 1000, [&request, &outcome](const QList<Device_t>& devices) {
            return firmware::scanShowsUpdated(request, outcome, devices);
        });
    // An empty optional means that no scan was made, which is different from a scan that heard no
    // device.
    const QList<firmware::DeviceResult> results = firmware::batchResults(request, outcome, after);
    firmware::journalBatch(commandJournal(), request, results, outcome.file);
    int failed = 0;
    int missing = 0;
    // Points into results, which must therefore stay unchanged until the method returns.
    const firmware::DeviceResult* firstFailure = nullptr;
    for (const firmware::DeviceResult& result : results) {
        standardOutput() << resultLine(result) << Qt::endl;
        if (result.kind == Kind::Failed && !firstFailure)
            firstFailure = &result;
        failed += result.kind == Kind::Failed ? 1 : 0;
        // Counted apart from failed: the update itself was reported as done, but the second scan
        // did not hear the device.
        missing += result.kind == Kind::Updated && !result.seenAfter ? 1 : 0;
    }
    // Not before the scan: a device that does not run the target version afterwards, or is not heard at all, was
    // not updated.
    if (outcome.complete() && !firstFailure && missing == 0)
        standardError() << (outcome.updated > 0 ? QStringLiteral("Device succesfuly updated!")
                                                : QStringLiteral("Nothing was updated: every device reports firmware "
                                                                 "%1 already.")
                                                      .arg(targetVersion))
                        << Qt::endl;
    // A failure goes before missing devices in the closing message; the lines printed above have
    // already named both.
    if (firstFailure) {
        // A single failure is named alone; with two failures among five results the text is "2 of
        // 5 devices failed, the first ...", and the reason added below is that of the first.
        const QString which = failed == 1 ? describedDevice(firstFailure->before)
                                          : QStringLiteral("%1 of %2 devices failed, the first %3")
                                                .arg(failed)
                                                .arg(results.size())
                                                .arg(describedDevice(firstFailure->before));
        QString text = QStringLiteral("ERROR: Updating failed! (%1)").arg(which);
        if (!firstFailure->reason.isEmpty())
            text += QStringLiteral(": ") + firstFailure->reason;
        return fail(kExitFailure, text);
    }
    // Updated but unheard devices give the failure status as well, since their new version could
    // not be confirmed.
    if (missing > 0)
        return fail(
            kExitFailure,
            QStringLiteral("%1 updated device(s) did not answer the scan within %2 s").arg(missing).arg(*waitS));
    // Also the result when every device was skipped because it runs the target version already.
    return kExitSuccess;
}
