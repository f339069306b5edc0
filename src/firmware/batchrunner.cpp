#include "firmware/batchrunner.h"

#include "core/displaytext.h"
#include "firmware/batchrules.h"
#include "firmware/devicelock.h"
#include "firmware/firmwarefile.h"
#include "firmware/firmwareprogress.h"

#include <QTimer>

#include <algorithm>

namespace firmware {

namespace {

const QString kNoVerdict = QStringLiteral("ERROR: The update ended without a verdict!");

QList<int> flaggedDevices(const BatchRequest& request) {
    QList<int> flagged;
    for (int i = 0; i < request.devices.size(); ++i) {
        if (request.selection.isEmpty() || request.selection.value(i))
            flagged.append(i);
    }
    return flagged;
}

} // namespace

BatchRunner::BatchRunner(QObject* parent)
    : QObject(parent) {}

BatchRunner::~BatchRunner() {
    for (const std::unique_ptr<Job>& job : m_jobs)
        disconnect(job->update, nullptr, this, nullptr);
    abandonAll(firmwareUpgrade::StopCause::WindowClosing);
    // Each thread object waits for its thread to end.
    for (const std::unique_ptr<Job>& job : m_jobs)
        delete job->update;
}

QString BatchRunner::problem(const BatchRequest& request) {
    QList<Device_t> batch;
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
    m_queue = flaggedDevices(request);
    if (!request.manualIp.isEmpty())
        m_queue.append(kManualAddress);
    m_outcome = {};
    m_running = true;
    // From the event loop: the batch's signals, its end too, come only once the caller is ready for them. A batch
    // interrupted before that, and another one started, must not start twice.
    QTimer::singleShot(0, this, [this, batch = ++m_batches] {
        if (batch == m_batches)
            startNext();
    });
    return {};
}

Device_t BatchRunner::device(int index) const {
    if (index >= 0 && index < m_request.devices.size())
        return m_request.devices.at(index);
    Device_t typed;
    typed.ip = m_request.manualIp;
    return typed;
}

firmwareUpgrade* BatchRunner::createUpdate(int index) {
    // The thread takes the first flagged device: only this one is.
    QList<bool> selection(m_request.devices.size(), false);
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

void BatchRunner::startNext() {
    // Interrupted before the first device.
    if (!m_running)
        return;
    if (m_queue.isEmpty()) {
        finish();
        return;
    }
    auto job = std::make_unique<Job>();
    Job* running = job.get();
    running->index = m_queue.takeFirst();
    QString refusal;
    running->lock = DeviceLock::take(device(running->index), &refusal);
    if (!running->lock) {
        refuse(running->index, refusal);
        return;
    }
    running->update = createUpdate(running->index);
    firmwareUpgrade* update = running->update;
    const int index = running->index;

    connect(update, &firmwareUpgrade::signalPrintMessage, this,
            [this, index](const QString& line) { emit signalLogLine(index, displayLogText(line)); });
    connect(update, &firmwareUpgrade::signalProgressBarUpdate, this, [this, running](int step) {
        running->percent = nextFirmwareProgress(running->percent, step);
        emit signalProgress(running->index, step, running->percent);
    });
    connect(update, &firmwareUpgrade::signalProcedureCompleted, this, [running] { running->completed = true; });
    connect(update, &firmwareUpgrade::signalErrorDetected, this, [running] { running->failed = true; });
    connect(update, &QThread::finished, this, [this, running] { onUpdateFinished(running); });

    running->timeout = new QTimer(this);
    running->timeout->setSingleShot(true);
    connect(running->timeout, &QTimer::timeout, update, [update] {
        if (update->isRunning())
            update->requestInterruption();
    });
    m_jobs.push_back(std::move(job));

    emit signalDeviceStarted(index, device(index));
    update->start();
    running->timeout->start(m_request.options.timeoutMs);
}

void BatchRunner::onUpdateFinished(Job* job) {
    const auto found = std::find_if(m_jobs.begin(), m_jobs.end(),
                                    [job](const std::unique_ptr<Job>& candidate) { return candidate.get() == job; });
    if (found == m_jobs.end())
        return;
    const std::unique_ptr<Job> finished = std::move(*found);
    m_jobs.erase(found);
    disconnect(finished->update, nullptr, this, nullptr);
    finished->timeout->stop();
    finished->timeout->deleteLater();
    finished->update->deleteLater();

    DeviceVerdict verdict;
    verdict.updated = finished->completed && !finished->failed;
    if (!verdict.updated) {
        verdict.reason = displayLogText(finished->update->failureReason().trimmed());
        // A thread that ends without a verdict has not updated the device.
        if (!finished->failed) {
            verdict.reason = kNoVerdict;
            emit signalLogLine(finished->index, kNoVerdict);
        }
    }
    emit signalDeviceFinished(finished->index, verdict);

    if (verdict.updated) {
        ++m_outcome.updated;
    } else if (!m_outcome.stoppedAt) {
        m_outcome.stoppedAt = finished->index;
        m_outcome.reason = verdict.reason;
    }
    if (m_outcome.stoppedAt || m_outcome.interrupted) {
        if (m_jobs.empty())
            finish();
        return;
    }
    startNext();
}

// A device that cannot be started fails at once, before anything is sent to it.
void BatchRunner::refuse(int index, const QString& reason) {
    emit signalLogLine(index, reason);
    emit signalDeviceFinished(index, DeviceVerdict{false, reason});
    m_outcome.stoppedAt = index;
    m_outcome.reason = reason;
    finish();
}

void BatchRunner::interrupt(firmwareUpgrade::StopCause cause) {
    if (!m_running)
        return;
    m_outcome.interrupted = true;
    if (m_jobs.empty())
        finish();
    else
        abandonAll(cause);
}

void BatchRunner::abandonAll(firmwareUpgrade::StopCause cause) {
    for (const std::unique_ptr<Job>& job : m_jobs)
        job->update->abandon(cause);
}

void BatchRunner::finish() {
    m_outcome.notStarted = int(m_queue.size());
    m_queue.clear();
    m_running = false;
    emit signalBatchFinished(m_outcome);
}

} // namespace firmware
