/*
 * Joins the runner's verdicts with the scan made after the batch into one result per device, then
 * turns the results into journal entries. The verdict comes first and the scan may overrule it: an
 * update that the runner counts as done becomes a failure when the scan contradicts the target
 * version. scanShowsUpdated puts the same question to a single scan, and both find devices through
 * foundIn.
 */
#include "firmware/batchresults.h"

#include "core/addresses.h"

#include <algorithm>

namespace firmware {

namespace {

// The device in a scan: by its MAC, or by its address when it was typed by hand.
const Device_t* foundIn(const QList<Device_t>& scan, const Device_t& device) {
    // The MAC decides alone when there is one: a device missing from the scan is not replaced by
    // another that now answers at its address.
    if (!device.mac.isEmpty())
        return addresses::deviceWithMac(scan, device.mac);
    const auto match = std::find_if(scan.cbegin(), scan.cend(), [&device](const Device_t& candidate) {
        return addresses::readIpv4(candidate.ip) && addresses::sameAddress(candidate.ip, device.ip);
    });
    return match == scan.cend() ? nullptr : &*match;
}

} // namespace

QList<DeviceResult> batchResults(const BatchRequest& request, const BatchOutcome& outcome,
                                 const std::optional<QList<Device_t>>& after) {
    const QString target = request.targetVersion.trimmed();
    QList<DeviceResult> results;
    for (const int index : batchDevices(request)) {
        DeviceResult result;
        result.index = index;
        result.before = batchDevice(request, index);
        // A device without an entry here was never started and keeps the kind NotStarted.
        const auto finished = std::find_if(outcome.finished.cbegin(), outcome.finished.cend(),
                                           [index](const DeviceFinished& ended) { return ended.index == index; });
        if (finished != outcome.finished.cend()) {
            const DeviceVerdict& verdict = finished->verdict;
            result.kind = verdict.updated   ? DeviceResult::Kind::Updated
                          : verdict.skipped ? DeviceResult::Kind::Skipped
                                            : DeviceResult::Kind::Failed;
            result.reason = verdict.reason;
        }
        // No scan and an empty scan differ: without one the verdict stands, while an empty one
        // turns an updated device with a target version into a failure.
        const Device_t* now = after ? foundIn(*after, result.before) : nullptr;
        result.seenAfter = now != nullptr;
        if (now)
            result.firmwareAfter = now->firmwareVersion;
        // Nothing was sent to a skipped device, so its earlier version still holds when the scan
        // does not show it.
        if (result.kind == DeviceResult::Kind::Skipped && !now)
            result.firmwareAfter = result.before.firmwareVersion;
        // With target "4.2", a device that now reports "4.1" becomes Failed, and one that reports
        // "4.2 " stays Updated, since both sides are trimmed. Without a target, a missing device
        // stays Updated and only gets a note.
        if (result.kind == DeviceResult::Kind::Updated && !target.isEmpty() && after) {
            if (!now) {
                result.kind = DeviceResult::Kind::Failed;
                result.reason = QStringLiteral("it did not answer the scan after its update, so it is not known to "
                                               "run firmware %1")
                                    .arg(target);
            } else if (now->firmwareVersion.trimmed() != target) {
                result.kind = DeviceResult::Kind::Failed;
                result.reason =
                    QStringLiteral("it reports firmware %1 after its update, not %2").arg(now->firmwareVersion, target);
            }
        } else if (result.kind == DeviceResult::Kind::Updated && after && !now) {
            result.reason = QStringLiteral("it did not answer the scan after its update");
        }
        results.append(result);
    }
    return results;
}

bool scanShowsUpdated(const BatchRequest& request, const BatchOutcome& outcome, const QList<Device_t>& scan) {
    const QString target = request.targetVersion.trimmed();
    // Failed and skipped devices do not count against the scan, so a batch that updated nothing
    // gives true at once.
    return std::all_of(outcome.finished.cbegin(), outcome.finished.cend(), [&](const DeviceFinished& ended) {
        if (!ended.verdict.updated)
            return true;
        const Device_t* now = foundIn(scan, batchDevice(request, ended.index));
        return now && (target.isEmpty() || now->firmwareVersion.trimmed() == target);
    });
}

std::optional<journal::Entry> updateEntry(const DeviceResult& result, const journal::FileFacts& file) {
    if (result.kind == DeviceResult::Kind::NotStarted)
        return std::nullopt;
    journal::Entry entry;
    entry.action = journal::Action::FirmwareUpdate;
    entry.mac = result.before.mac;
    // The group names the model; the code stands in when the group is empty.
    entry.model = result.before.group.isEmpty() ? result.before.code : result.before.group;
    entry.serialNumber = result.before.serialNumber;
    // An address typed by hand is all that names its device.
    if (entry.mac.isEmpty())
        entry.before.ip = entry.after.ip = result.before.ip;
    entry.before.firmware = result.before.firmwareVersion;
    entry.after.firmware = result.firmwareAfter;
    entry.file = file;
    entry.reason = result.reason;
    switch (result.kind) {
    case DeviceResult::Kind::Updated:
        entry.result = journal::Result::Succeeded;
        break;
    case DeviceResult::Kind::Skipped:
        entry.result = journal::Result::Skipped;
        break;
    case DeviceResult::Kind::Failed:
    // Returned above already; listed so that the switch names each kind.
    case DeviceResult::Kind::NotStarted:
        entry.result = journal::Result::Failed;
        break;
    }
    return entry;
}

void journalBatch(journal::Journal& journal, const BatchRequest& request, const QList<DeviceResult>& results,
                  const journal::FileFacts& file) {
    // Has to come before the first append: the reasons can carry text from the update, and the
    // journal must know the password before it writes them.
    if (request.bridgeAccess)
        journal.addSecret(request.setupPassword);
    for (const DeviceResult& result : results) {
        if (const std::optional<journal::Entry> entry = updateEntry(result, file))
            journal.append(*entry);
    }
}

} // namespace firmware
