#pragma once

#include "core/journal.h"
#include "core/records.h"
#include "firmware/batchresults.h"
#include "firmware/batchrunner.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// The firmware page's batches as the page follows them: each device's state while the batch runs, how it ended,
// the firmware the scan after the batch found, and from that the status column, the box at the end of a batch and
// the header of the saved log. No widgets here.

// One device of a batch.
struct BatchDeviceStatus {
    enum class State { Queued, Running, Updated, Skipped, Failed, NotStarted };

    int index = firmware::BatchRunner::kManualAddress; // as the batch runner names the device
    Device_t device;                                   // as the list showed it when the batch started
    State state = State::Queued;
    int percent = 0;
    QString reason; // a failed device's line that says why, or why a device was skipped
    // An updated device's firmware as the scan after the batch found it; none before that scan, or when the scan did
    // not find the device (then missingAfter).
    std::optional<QString> firmwareAfter;
    bool missingAfter = false;
};

struct FirmwareBatch {
    QDateTime started;
    QString firmwarePath;
    journal::FileFacts file;          // as it was when the batch started; no SHA-256 when it could not be read
    QList<BatchDeviceStatus> devices; // in the order they are updated, the address typed by hand last

    BatchDeviceStatus* device(int index);
    int count(BatchDeviceStatus::State state) const;
    bool failed() const { return count(BatchDeviceStatus::State::Failed) > 0; }
};

// A batch as it starts: every device the request flags, queued.
FirmwareBatch startedBatch(const firmware::BatchRequest& request, const journal::FileFacts& file,
                           const QDateTime& started);
// The batch has ended: the devices still queued were not started.
void endBatch(FirmwareBatch& batch);
// The updated devices' firmware as the scan after the batch found them (firmware::batchResults of that scan).
void takeRescan(FirmwareBatch& batch, const QList<firmware::DeviceResult>& results);

// "Queued", "Running, 42 %", "Updated, 1.4.2 → 1.5.0", "Updated, not heard in the scan after", "Skipped: <why>",
// "Failed: <the line that says why>", "Not started".
QString batchStatusText(const BatchDeviceStatus& status);
// The device as one line of text: "TORMA-PS 02:46:57:00:00:51 at 10.77.0.51", "10.77.0.19 (typed by hand)".
QString deviceName(const BatchDeviceStatus& status);
// "1 updated, 1 failed, 1 not started.", with the devices skipped after the updated ones when there are any.
QString countsText(const FirmwareBatch& batch);
// What the box at the end of a batch says below its first line: the counts, then each failed device with the line
// that says why, what it means and what to do, then how many devices stay ticked for the next press.
QString batchEndDetails(const FirmwareBatch& batch, int stillTicked);
// Every device of the batch and how it ended, one line each.
QString batchDeviceLines(const FirmwareBatch& batch);

// The head of a saved update log: when it was saved, by which program, and for each batch of the log when it
// started, its file's name, size and SHA-256 and each device's MAC, model, address and result.
QString updateLogHeader(const QList<FirmwareBatch>& batches, const QDateTime& saved, const QString& version);
