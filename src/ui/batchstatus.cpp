/*
 * Follows a firmware batch device by device and turns its states into the texts of the page, the
 * end box and the saved log. startedBatch lists the devices as Queued; endBatch later marks those
 * still Queued as NotStarted, and takeRescan adds to the Updated ones what the scan after the
 * batch found. The text functions only read the batch, so they work at any stage, and the longer
 * texts are put together from the shorter ones, so a device's result reads the same wherever it is
 * shown.
 */
#include "ui/batchstatus.h"

#include "core/displaytext.h"
#include "firmware/failureadvice.h"

#include <algorithm>

namespace {

using State = BatchDeviceStatus::State;

// The manual index is also the default of BatchDeviceStatus, so an entry whose index was never set
// counts as typed by hand. startedBatch relies on that.
bool typedByHand(const BatchDeviceStatus& status) {
    return status.index == firmware::BatchRunner::kManualAddress;
}

// Local time with its offset from UTC, so that a log read elsewhere tells when.
QString timeText(const QDateTime& when) {
    // Qt::ISODate writes an offset only for a time that carries a fixed one; a plain local time
    // would come out without it. The result looks like 2024-03-05T14:07:00+01:00.
    return when.toOffsetFromUtc(when.offsetFromUtc()).toString(Qt::ISODate);
}

// Empty as long as no scan has found the device. After that "1.4.2 → 1.5.0", or "now 1.5.0" when
// the version before the update was not known.
QString firmwareChange(const BatchDeviceStatus& status) {
    if (!status.firmwareAfter)
        return QString();
    const QString before = displayText(status.device.firmwareVersion);
    // An empty version differs from no version: the device was found but gave none, which is shown
    // as "1.4.2 → ?".
    const QString after = status.firmwareAfter->isEmpty() ? QStringLiteral("?") : displayText(*status.firmwareAfter);
    return before.isEmpty() ? QStringLiteral("now ") + after : before + QStringLiteral(" → ") + after;
}

QString orDash(const QString& text) {
    return text.isEmpty() ? QStringLiteral("-") : displayText(text);
}

} // namespace

// Looks for the runner's index, not the position in the list: with rows 0 and 3 selected, index 3
// is the second entry. The pointer leads into the list and must not be kept once devices are added
// or removed. An index that is not in the batch gives nullptr.
BatchDeviceStatus* FirmwareBatch::device(int index) {
    const auto found = std::find_if(devices.begin(), devices.end(),
                                    [index](const BatchDeviceStatus& status) { return status.index == index; });
    return found == devices.end() ? nullptr : &*found;
}

int FirmwareBatch::count(State state) const {
    return int(std::count_if(devices.cbegin(), devices.cend(),
                             [state](const BatchDeviceStatus& status) { return status.state == state; }));
}

FirmwareBatch startedBatch(const firmware::BatchRequest& request, const journal::FileFacts& file,
                           const QDateTime& started) {
    FirmwareBatch batch;
    batch.started = started;
    batch.firmwarePath = request.firmwarePath;
    batch.file = file;
    for (int i = 0; i < request.devices.size(); ++i) {
        // value() gives false where the selection has no entry for i, so a device without a flag
        // is left out.
        if (request.selection.value(i)) {
            BatchDeviceStatus status;
            // The row in the request, which device() and takeRescan search for. It is not the
            // place in the batch, since unselected rows are passed over.
            status.index = i;
            status.device = request.devices.at(i);
            batch.devices.append(status);
        }
    }
    // Only the address is known here, so MAC, model and firmware stay empty and the index keeps
    // its default, the manual one.
    if (!request.manualIp.isEmpty()) {
        BatchDeviceStatus status;
        status.device.ip = request.manualIp;
        batch.devices.append(status);
    }
    return batch;
}

void endBatch(FirmwareBatch& batch) {
    for (BatchDeviceStatus& status : batch.devices) {
        if (status.state == State::Queued)
            status.state = State::NotStarted;
    }
}

// May be called again with newer results: both fields are overwritten for each Updated device.
// Devices in another state are left as they are.
void takeRescan(FirmwareBatch& batch, const QList<firmware::DeviceResult>& results) {
    for (BatchDeviceStatus& status : batch.devices) {
        if (status.state != State::Updated)
            continue;
        const auto result = std::find_if(results.cbegin(), results.cend(), [&status](const firmware::DeviceResult& r) {
            return r.index == status.index;
        });
        // No result for the device and a result that did not see it count the same. The two fields
        // are set together, so an Updated device ends up with either a firmware value or
        // missingAfter, not both.
        const bool seen = result != results.cend() && result->seenAfter;
        status.firmwareAfter = seen ? std::optional<QString>(result->firmwareAfter) : std::nullopt;
        status.missingAfter = !seen;
    }
}

QString batchStatusText(const BatchDeviceStatus& status) {
    switch (status.state) {
    case State::Queued:
        return QStringLiteral("Queued");
    case State::Running:
        return QStringLiteral("Running, %1 %").arg(status.percent);
    case State::Updated: {
        // Asked first, because a missing device has no firmwareAfter: it would otherwise read
        // "Updated", just as it does before the scan.
        if (status.missingAfter)
            return QStringLiteral("Updated, not heard in the scan after");
        const QString change = firmwareChange(status);
        return change.isEmpty() ? QStringLiteral("Updated") : QStringLiteral("Updated, ") + change;
    }
    case State::Skipped:
        return QStringLiteral("Skipped: ") + displayText(status.reason);
    case State::Failed:
        return QStringLiteral("Failed: ") + displayText(status.reason);
    case State::NotStarted:
        return QStringLiteral("Not started");
    }
    // The switch has no default, so that a compiler can warn about a State without a case. Only a
    // value outside the enum gets here.
    return QString();
}

QString deviceName(const BatchDeviceStatus& status) {
    if (typedByHand(status))
        return QStringLiteral("%1 (typed by hand)").arg(status.device.ip);
    return QStringLiteral("%1 %2 at %3")
        .arg(displayText(status.device.group), displayText(status.device.mac), displayText(status.device.ip));
}

QString countsText(const FirmwareBatch& batch) {
    QStringList counts{QStringLiteral("%1 updated").arg(batch.count(State::Updated))};
    // Skipped devices are named only when there are some, while the other counts appear even at
    // zero: "2 updated, 0 failed, 0 not started."
    if (const int skipped = batch.count(State::Skipped))
        counts << QStringLiteral("%1 skipped").arg(skipped);
    counts << QStringLiteral("%1 failed").arg(batch.count(State::Failed))
           << QStringLiteral("%1 not started").arg(batch.count(State::NotStarted));
    return counts.join(QStringLiteral(", ")) + QLatin1Char('.');
}

// Each part becomes a paragraph of its own: the counts, the failed devices, the updated ones that
// stayed silent, and the ticked ones. With nothing to report beyond the counts, the text is that
// single line.
QString batchEndDetails(const FirmwareBatch& batch, int stillTicked) {
    QStringList parts{countsText(batch)};
    for (const BatchDeviceStatus& status : batch.devices) {
        if (status.state != State::Failed)
            continue;
        QString part = deviceName(status) + QStringLiteral(":\n") + displayText(status.reason);
        // The lookup gets the reason as it was recorded; only the copy shown to the user goes
        // through displayText.
        if (const std::optional<firmware::FailureAdvice> advice = firmware::failureAdvice(status.reason))
            part += QStringLiteral("\nMeans: %1.\nDo: %2.").arg(advice->cause, advice->action);
        else
            part += QStringLiteral("\nThe log tells what came before it.");
        parts << part;
    }
    // The device said it was updated, but nothing has shown it running since.
    for (const BatchDeviceStatus& status : batch.devices) {
        if (status.state == State::Updated && status.missingAfter)
            parts << deviceName(status) +
                         QStringLiteral(":\nupdated, but it did not answer the scan after the batch, so its new "
                                        "firmware is not confirmed.\nDo: scan again in a minute; if it stays away, "
                                        "check its power and cable.");
    }
    // Zero adds no paragraph at all.
    if (stillTicked == 1)
        parts << QStringLiteral("1 device stays ticked: the upload button goes on with it.");
    else if (stillTicked > 1)
        parts << QStringLiteral("%1 devices stay ticked: the upload button goes on with them.").arg(stillTicked);
    return parts.join(QStringLiteral("\n\n"));
}

QString batchDeviceLines(const FirmwareBatch& batch) {
    QStringList lines;
    for (const BatchDeviceStatus& status : batch.devices)
        lines << deviceName(status) + QStringLiteral(": ") + batchStatusText(status);
    return lines.join(QLatin1Char('\n'));
}

QString updateLogHeader(const QList<FirmwareBatch>& batches, const QDateTime& saved, const QString& version) {
    QStringList lines{QStringLiteral("Kelvora update log"), QStringLiteral("Saved:   ") + timeText(saved),
                      QStringLiteral("Program: Kelvora ") + version};
    for (const FirmwareBatch& batch : batches) {
        lines << QString() << QStringLiteral("Batch started ") + timeText(batch.started);
        lines << QStringLiteral("File:    ") + batch.firmwarePath;
        // An empty SHA-256 marks a file that could not be read, so its size is given as unknown
        // too rather than as a number nobody measured.
        if (!batch.file.sha256.isEmpty()) {
            lines << QStringLiteral("Size:    %1 bytes").arg(batch.file.size);
            lines << QStringLiteral("SHA-256: ") + batch.file.sha256;
        } else {
            lines << QStringLiteral("Size:    unknown, the file could not be read")
                  << QStringLiteral("SHA-256: unknown");
        }
        lines << QStringLiteral("Devices (MAC, model, address, result):");
        for (const BatchDeviceStatus& status : batch.devices) {
            // A typed address has no model, so this column says where it came from, and its empty
            // MAC becomes "-". That keeps four columns in each line.
            const QString model = typedByHand(status) ? QStringLiteral("typed by hand") : orDash(status.device.group);
            lines << QStringLiteral("  %1  %2  %3  %4")
                         .arg(orDash(status.device.mac), model, orDash(status.device.ip), batchStatusText(status));
        }
    }
    // The closing line break lets the log text follow directly, starting on a line of its own.
    lines << QString() << QStringLiteral("Log:");
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}
