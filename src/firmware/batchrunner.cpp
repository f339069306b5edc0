/*
 * Runs a firmware batch on the event loop, with one firmwareUpgrade thread per device and a
 * limited number at a time. start() checks the request and queues device indexes; startNext()
 * fills the free slots; onUpdateFinished() records a verdict and calls startNext() again, until
 * finish() reports the outcome. A failure stops further starts unless the request says to
 * continue, but running updates go on to their end. interrupt() lets the batch wind down through
 * the same path, while abandon() blocks until the threads have ended.
 */
#include "firmware/batchrunner.h"

#include "core/displaytext.h"
#include "firmware/batchrules.h"
#include "firmware/devicelock.h"
#include "firmware/firmwarefile.h"
#include "firmware/firmwareprogress.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>

namespace firmware {

namespace {

const QString kNoVerdict = QStringLiteral("ERROR: The update ended without a verdict!");

QList<int> flaggedDevices(const BatchRequest& request) {
    QList<int> flagged;
    for (int i = 0; i < request.devices.size(); ++i) {
        // An empty selection means all devices. In a shorter list the missing entries count as not
        // selected: three devices with the selection false, true give only index 1.
        if (request.selection.isEmpty() || request.selection.value(i))
            flagged.append(i);
    }
    return flagged;
}

} // namespace

QList<int> batchDevices(const BatchRequest& request) {
    QList<int> indexes = flaggedDevices(request);
    if (!request.manualIp.isEmpty())
        indexes.append(BatchRunner::kManualAddress);
    return indexes;
}

Device_t batchDevice(const BatchRequest& request, int index) {
    if (index >= 0 && index < request.devices.size())
        return request.devices.at(index);
    // An index outside the list stands for the address typed by hand, and the record then carries
    // nothing but that address.
    Device_t typed;
    typed.ip = request.manualIp;
    return typed;
}

BatchRunner::BatchRunner(QObject* parent)
    : QObject(parent) {}

BatchRunner::~BatchRunner() {
    abandon(firmwareUpgrade::StopCause::WindowClosing);
}

// Returns the outcome instead of emitting signalBatchFinished. With no batch running, it returns
// the last one.
BatchOutcome BatchRunner::abandon(firmwareUpgrade::StopCause cause) {
    if (!m_running)
        return m_outcome;
    // Disconnected before the threads are told to stop; from here on the verdict is read from the
    // update objects, not from their signals.
    for (const std::unique_ptr<Job>& job : m_jobs)
        disconnect(job->update, nullptr, this, nullptr);
    m_outcome.interrupted = true;
    abandonAll(cause);
    // The local list keeps the device locks until this function returns, when the threads have
    // ended.
    std::vector<std::unique_ptr<Job>> jobs = std::move(m_jobs);
    m_jobs.clear();
    for (const std::unique_ptr<Job>& job : jobs) {
        job->update->wait();
        // Whatever its signals would have said: an abandoned run that did not complete has logged why it stopped,
        // and one that had ended before without a verdict has not updated the device.
        DeviceVerdict verdict;
        // Read after wait(), when the thread can no longer change it.
        verdict.reason = displayLogText(job->update->failureReason().trimmed());
        verdict.updated = job->update->isCompleted() && verdict.reason.isEmpty();
        if (!verdict.updated && verdict.reason.isEmpty())
            verdict.reason = kNoVerdict;
        record(job->index, verdict, !verdict.updated);
        delete job->timeout;
        delete job->update;
    }
    // What the threads sent before they ended names jobs that are gone.
    QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
    sortCut();
    m_outcome.notStarted = int(m_queue.size());
    m_queue.clear();
    m_running = false;
    return m_outcome;
}

QString BatchRunner::problem(const BatchRequest& request) {
    QList<Device_t> batch;
    // Only flagged devices are judged; the rest of the list may hold other models.
    for (int index : flaggedDevices(request))
        batch.append(request.devices.at(index));
    if (batch.isEmpty() && request.manualIp.isEmpty())
        return QStringLiteral("ERROR: Select the devices to update!");
    if (const QString refused = batchProblem(batch); !refused.isEmpty())
        return refused;
    // One model per batch: the first device and the address typed by hand stand for all.
    const QString source = request.firmwareSource.isEmpty() ? request.firmwarePath : request.firmwareSource;
    if (!batch.isEmpty()) {
        if (const QString refused = firmwareFileProblem(request.firmwarePath, source, batch.constFirst());
            !refused.isEmpty())
            return refused;
    }
    // Nothing but the address is known here, so the file is checked against an empty record.
    if (!request.manualIp.isEmpty())
        return firmwareFileProblem(request.firmwarePath, source, Device_t{});
    return {};
}

QString BatchRunner::start(const BatchRequest& request) {
    if (m_running)
        return QStringLiteral("ERROR: An update is running already!");
    const QString refused = problem(request);
    if (!refused.isEmpty())
        return refused;
    m_request = request;
    // At least one: with zero slots startNext() would start nothing and never reach finish().
    m_request.jobs = std::max(1, request.jobs);
    m_queue = batchDevices(request);
    m_outcome = {};
    const QString source = request.firmwareSource.isEmpty() ? request.firmwarePath : request.firmwareSource;
    // A file that cannot be described leaves empty facts and does not stop the batch.
    m_outcome.file = journal::describeFile(source).value_or(journal::FileFacts{});
    // The name the user gave, also when it is read through another path.
    m_outcome.file.name = QFileInfo(request.firmwarePath).fileName();
    m_running = true;
    // From the event loop: the batch's signals, its end too, come only once the caller is ready for them. A batch
    // interrupted before that, and another one started, must not start twice.
    QTimer::singleShot(0, this, [this, batch = ++m_batches] {
        // If batch 1 is abandoned and batch 2 started before the event loop runs, the first timer
        // finds 1 against 2 and does nothing. If no other batch followed, stopping() keeps the
        // abandoned one from starting.
        if (batch == m_batches)
            startNext();
    });
    return {};
}

Device_t BatchRunner::device(int index) const {
    return batchDevice(m_request, index);
}

firmwareUpgrade* BatchRunner::createUpdate(int index) {
    // The thread takes the first flagged device: only this one is.
    QList<bool> selection(m_request.devices.size(), false);
    // For the typed address no entry is set, and the address itself is passed on below.
    if (index >= 0)
        selection[index] = true;
    auto* update =
        new firmwareUpgrade(this, m_request.firmwarePath, int(m_request.devices.size()), selection, m_request.devices,
                            index == kManualAddress ? m_request.manualIp : QString(), m_request.options.durations);
    if (m_request.bridgeAccess)
        update->setSerialBridgeAccess(m_request.setupPassword, m_request.bootImagePath);
    update->setFirmwareSource(m_request.firmwareSource);
    return update;
}

// stoppedAt holds the first failure, so it ends the batch only when the request does not continue
// on errors.
bool BatchRunner::stopping() const {
    return !m_running || m_outcome.interrupted || (m_outcome.stoppedAt && !m_request.continueOnError);
}

// Skipped and refused devices take no slot, so the loop goes straight on to the next. A refusal
// counts as a failure, though, and may end the loop through stopping().
void BatchRunner::startNext() {
    while (!stopping() && !m_queue.isEmpty() && m_jobs.size() < size_t(m_request.jobs)) {
        const int index = m_queue.takeFirst();
        const Device_t target = device(index);
        const QString version = target.firmwareVersion.trimmed();
        // The typed address has no known version to compare and is always tried.
        if (index != kManualAddress && !m_request.targetVersion.isEmpty() &&
            version == m_request.targetVersion.trimmed()) {
            const QString why = QStringLiteral("it reports firmware %1 already; nothing was sent").arg(version);
            emit signalLogLine(index, QStringLiteral("%1 (%2): skipped, %3.").arg(target.mac, target.ip, why));
            const DeviceVerdict skipped{false, true, why};
            record(index, skipped, false);
            emit signalDeviceFinished(index, skipped);
            continue;
        }
        QString refusal;
        std::unique_ptr<DeviceLock> lock = DeviceLock::take(target, &refusal);
        // A device that cannot be started fails at once, before anything is sent to it.
        if (!lock) {
            const DeviceVerdict refused{false, false, refusal};
            emit signalLogLine(index, refusal);
            record(index, refused, false);
            emit signalDeviceFinished(index, refused);
            continue;
        }
        startJob(index, std::move(lock));
    }
    // A handler of the signals above may have called interrupt(), which finishes the batch when no
    // job runs; testing m_running keeps the end from being reported twice.
    if (m_running && m_jobs.empty() && (m_queue.isEmpty() || stopping()))
        finish();
}

void BatchRunner::startJob(int index, std::unique_ptr<DeviceLock> lock) {
    auto job = std::make_unique<Job>();
    // Points to the heap object, so it stays valid when the job moves into m_jobs and when that
    // list grows.
    Job* running = job.get();
    running->index = index;
    running->lock = std::move(lock);
    running->update = createUpdate(index);
    firmwareUpgrade* update = running->update;

    connect(update, &firmwareUpgrade::signalPrintMessage, this,
            [this, index](const QString& line) { emit signalLogLine(index, displayLogText(line)); });
    connect(update, &firmwareUpgrade::signalProgressBarUpdate, this, [this, running](int step) {
        running->percent = nextFirmwareProgress(running->percent, step);
        emit signalProgress(running->index, step, running->percent);
    });
    // These two only set flags; the verdict waits for the thread's end, when both are known.
    connect(update, &firmwareUpgrade::signalProcedureCompleted, this, [running] { running->completed = true; });
    connect(update, &firmwareUpgrade::signalErrorDetected, this, [running] { running->failed = true; });
    connect(update, &QThread::finished, this, [this, running] { onUpdateFinished(running); });

    running->timeout = new QTimer(this);
    running->timeout->setSingleShot(true);
    // The timeout only asks the thread to stop. The job keeps its slot and its lock until finished
    // arrives.
    connect(running->timeout, &QTimer::timeout, update, [update] {
        if (update->isRunning())
            update->requestInterruption();
    });
    // Listed before the thread starts, since onUpdateFinished() ignores a job it does not find.
    m_jobs.push_back(std::move(job));

    emit signalDeviceStarted(index, device(index));
    update->start();
    running->timeout->start(m_request.options.timeoutMs);
}

DeviceVerdict BatchRunner::verdictOf(const Job& job) {
    DeviceVerdict verdict;
    // An error wins: an update that signals both completion and an error has failed.
    verdict.updated = job.completed && !job.failed;
    if (!verdict.updated) {
        verdict.reason = displayLogText(job.update->failureReason().trimmed());
        // A thread that ends without a verdict has not updated the device.
        if (!job.failed) {
            verdict.reason = kNoVerdict;
            emit signalLogLine(job.index, kNoVerdict);
        }
    }
    return verdict;
}

void BatchRunner::onUpdateFinished(Job* job) {
    // Compares addresses only, so a job that has left the list is never dereferenced.
    const auto found = std::find_if(m_jobs.begin(), m_jobs.end(),
                                    [job](const std::unique_ptr<Job>& candidate) { return candidate.get() == job; });
    if (found == m_jobs.end())
        return;
    // Taken out before any signal goes out, so that its slot is free and an interrupt() from a
    // handler does not touch it.
    const std::unique_ptr<Job> finished = std::move(*found);
    m_jobs.erase(found);
    disconnect(finished->update, nullptr, this, nullptr);
    finished->timeout->stop();
    finished->timeout->deleteLater();
    // Deleted later, because this runs in answer to the update's own signal.
    finished->update->deleteLater();
    // Free for another update before anyone hears of the verdict.
    finished->lock.reset();

    const DeviceVerdict verdict = verdictOf(*finished);
    // An abandoned update that still completed counts as updated, not as cut.
    record(finished->index, verdict, finished->abandoned && !verdict.updated);
    emit signalDeviceFinished(finished->index, verdict);
    startNext();
}

void BatchRunner::record(int index, const DeviceVerdict& verdict, bool cut) {
    m_outcome.finished.append({index, verdict});
    if (verdict.updated) {
        ++m_outcome.updated;
    } else if (verdict.skipped) {
        ++m_outcome.skipped;
    } else {
        ++m_outcome.failed;
        // Only the first failure is kept: if devices 2 and 5 fail, stoppedAt is 2 with its reason,
        // while failed counts both.
        if (!m_outcome.stoppedAt) {
            m_outcome.stoppedAt = index;
            m_outcome.reason = verdict.reason;
        }
    }
    if (cut)
        m_outcome.cut.append(index);
}

void BatchRunner::interrupt(firmwareUpgrade::StopCause cause) {
    if (!m_running)
        return;
    m_outcome.interrupted = true;
    // With jobs running, the batch ends only when the last of them has reported through
    // onUpdateFinished().
    if (m_jobs.empty())
        finish();
    else
        abandonAll(cause);
}

void BatchRunner::abandonAll(firmwareUpgrade::StopCause cause) {
    for (const std::unique_ptr<Job>& job : m_jobs) {
        job->abandoned = true;
        job->update->abandon(cause);
    }
}

void BatchRunner::sortCut() {
    // They end in any order; they were started in the order of the batch.
    const QList<int> order = batchDevices(m_request);
    std::sort(m_outcome.cut.begin(), m_outcome.cut.end(),
              [&order](int a, int b) { return order.indexOf(a) < order.indexOf(b); });
}

void BatchRunner::finish() {
    sortCut();
    m_outcome.notStarted = int(m_queue.size());
    m_queue.clear();
    // Cleared before the signal, so that a handler may start the next batch.
    m_running = false;
    emit signalBatchFinished(m_outcome);
}

} // namespace firmware
