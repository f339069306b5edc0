#pragma once

#include "core/journal.h"
#include "core/options.h"
#include "core/records.h"
#include "firmware/firmwareupgrade.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class QTimer;

namespace firmware {

class DeviceLock;

// What a batch updates: the devices flagged in `selection` (every device when it is empty), in list order, from
// one file; then an address typed by hand, which is updated as a power supply.
struct BatchRequest {
    QString firmwarePath;   // as the log shows it
    QString firmwareSource; // where it is read, when its name cannot be opened as text; empty: firmwarePath
    QList<Device_t> devices;
    QList<bool> selection;
    QString manualIp;
    UpdateOptions options;
    // What a serial-bridge device needs; without it, the default setup password and the built-in boot image.
    bool bridgeAccess = false;
    QString setupPassword;
    QString bootImagePath;
    // How many devices are updated at once, each by its own thread with its own lock and time-out. The window
    // updates one after the other; a serial-bridge device is alone in its batch anyway.
    int jobs = 1;
    // After a failure the others go on; otherwise no further device starts, and those running end as they will.
    bool continueOnError = false;
    // A device whose scan reports this firmware already is skipped and nothing is sent to it; empty: none is.
    QString targetVersion;
};

// The devices a batch updates, in the order it starts them: the flagged ones, then the address typed by hand
// (BatchRunner::kManualAddress).
QList<int> batchDevices(const BatchRequest& request);
// The device of an index as the batch names it; the address typed by hand is a device with that address only.
Device_t batchDevice(const BatchRequest& request, int index);

// How the update of one device ended.
struct DeviceVerdict {
    bool updated = false;
    bool skipped = false; // nothing was sent: it reports the target version already
    QString reason;       // when it failed: the log line that says why; when skipped: why
};

struct DeviceFinished {
    int index = -1;
    DeviceVerdict verdict;
};

// How a batch ended. Without continueOnError it stops at the first device that fails; an interruption stops it too.
struct BatchOutcome {
    bool interrupted = false;
    int updated = 0;
    int skipped = 0;
    int failed = 0;
    std::optional<int> stoppedAt; // the first device that failed, or was cut by the interruption
    QString reason;               // that device's reason
    int notStarted = 0;
    // Every device that ended, in the order they ended; those not started are not among them.
    QList<DeviceFinished> finished;
    // The devices whose running update the interruption cut, in the order they had started.
    QList<int> cut;
    // The file as it was when the batch started: what the journal keeps of it.
    journal::FileFacts file;
    bool complete() const { return !stoppedAt && notStarted == 0; }
};

// A firmware batch, the same for the window and the command line: one update thread per device, up to `jobs` of
// them at once, each asked to stop when the update time-out expires; a thread that ends without a verdict has failed.
// The file must suit the devices before anything is sent, and each device is locked for its update: another
// update of it, from this program or another, is refused. What devices send is shown safely in the log lines
// and reasons. Devices are named by their index in the request's list; the address typed by hand by
// kManualAddress.
class BatchRunner : public QObject {
    Q_OBJECT

public:
    static constexpr int kManualAddress = -1;

    explicit BatchRunner(QObject* parent = nullptr);
    // A batch still running is abandoned, all its updates at once, and waited for; no signal comes.
    ~BatchRunner() override;
    // The same for a program that ends while the batch runs: every running update is abandoned and waited for,
    // and the batch ends at once with what each of them reported; no signal comes.
    BatchOutcome abandon(firmwareUpgrade::StopCause cause);

    // Why the request cannot run as a batch (the batch rules, the file); empty when it can. Nothing is sent.
    static QString problem(const BatchRequest& request);
    // Starts the batch from the event loop; the reason when it is refused, and then nothing will start.
    QString start(const BatchRequest& request);
    // Every running update is abandoned and ends as failed, and no further one starts. Between two devices the
    // batch ends at once.
    void interrupt(firmwareUpgrade::StopCause cause);
    bool isRunning() const { return m_running; }

    const BatchRequest& request() const { return m_request; }
    // The device of an index as the signals name it.
    Device_t device(int index) const;

signals:
    void signalDeviceStarted(int index, const Device_t& device);
    void signalLogLine(int index, const QString& line);
    // One step of the progress convention, and the device's progress after it, 0 to 100.
    void signalProgress(int index, int step, int percent);
    void signalDeviceFinished(int index, const firmware::DeviceVerdict& verdict);
    void signalBatchFinished(const firmware::BatchOutcome& outcome);

protected:
    // The update thread of one device. Tests put threads of their own in its place.
    virtual firmwareUpgrade* createUpdate(int index);

private:
    struct Job {
        int index = kManualAddress;
        std::unique_ptr<DeviceLock> lock;
        firmwareUpgrade* update = nullptr;
        QTimer* timeout = nullptr;
        int percent = 0;
        bool completed = false;
        bool failed = false;
        bool abandoned = false;
    };

    // Starts devices while there is room for them and nothing stops the batch; ends it when nothing runs any more.
    void startNext();
    bool stopping() const;
    void startJob(int index, std::unique_ptr<DeviceLock> lock);
    // Counts the verdict into the outcome; the callers tell it.
    void record(int index, const DeviceVerdict& verdict, bool cut);
    void onUpdateFinished(Job* job);
    // The verdict of a job whose thread has ended.
    DeviceVerdict verdictOf(const Job& job);
    void sortCut();
    void finish();
    void abandonAll(firmwareUpgrade::StopCause cause);

    BatchRequest m_request;
    QList<int> m_queue;
    std::vector<std::unique_ptr<Job>> m_jobs;
    BatchOutcome m_outcome;
    bool m_running = false;
    int m_batches = 0;
};

} // namespace firmware
