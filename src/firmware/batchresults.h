#pragma once

#include "core/journal.h"
#include "core/records.h"
#include "firmware/batchrunner.h"

#include <QList>
#include <QString>

#include <optional>

// What became of each device of a firmware batch once the scan after it has been read: what the command line's
// summary names and the journal keeps, the same for the window and the command line.
namespace firmware {

struct DeviceResult {
    enum class Kind { Updated, Failed, Skipped, NotStarted };

    int index = BatchRunner::kManualAddress;
    Device_t before; // as the scan before the batch showed it
    Kind kind = Kind::NotStarted;
    QString reason;         // why it failed or was skipped; for an updated device, a note or nothing
    QString firmwareAfter;  // as the scan after the batch shows it
    bool seenAfter = false; // the scan after the batch has the device
};

// Every device of the batch in the order of the request (the address typed by hand last). `after` is the scan after
// the batch, nullopt when none was made. With a target version, an updated device that the scan shows with another
// version has failed.
QList<DeviceResult> batchResults(const BatchRequest& request, const BatchOutcome& outcome,
                                 const std::optional<QList<Device_t>>& after);

// Whether the scan has every updated device of the batch, with the target version when there is one: until it does,
// an updated device may still be restarting.
bool scanShowsUpdated(const BatchRequest& request, const BatchOutcome& outcome, const QList<Device_t>& scan);

// The journal entry of one device; devices never started have none.
std::optional<journal::Entry> updateEntry(const DeviceResult& result, const journal::FileFacts& file);

// One entry for every device the batch started or skipped. The bridge's setup password of the request never
// reaches the journal.
void journalBatch(journal::Journal& journal, const BatchRequest& request, const QList<DeviceResult>& results,
                  const journal::FileFacts& file);

} // namespace firmware
