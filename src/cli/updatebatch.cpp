/*
 * Updates devices one after another, each in a firmwareUpgrade thread of its own, while run()
 * keeps its caller in a local event loop. startNext creates the thread and connects its signals,
 * which record the device it took and its verdict; onThreadFinished then calls startNext again or
 * ends the loop. m_selection is true for each device not yet taken, so it is both the queue and
 * the count of what is left.
 */
#include "cli/updatebatch.h"

#include "discovery/catalog.h"
#include "firmware/firmwareprogress.h"
#include "firmware/firmwareupgrade.h"

#include <QTimer>

UpdateBatch::UpdateBatch(const QList<Device_t>& devices, const QString& firmwarePath, const UpdateOptions& options)
    : m_devices(devices)
    , m_selection(devices.size(), true)
    , m_firmwarePath(firmwarePath)
    , m_options(options) {}

UpdateBatch::~UpdateBatch() {
    // A thread still running (the batch left early) ends before its object goes.
    if (m_running) {
        // Disconnected first, so that the end of the thread cannot call onThreadFinished and start
        // another device during destruction.
        disconnect(m_running, nullptr, this, nullptr);
        m_running->abandon();
        delete m_running;
    }
}

void UpdateBatch::setSerialBridgeAccess(const QString& setupPassword, const QString& bootImagePath) {
    m_setupPassword = setupPassword;
    m_bootImagePath = bootImagePath;
    m_bridgeAccess = true;
}

bool UpdateBatch::run() {
    // Queued so that startNext runs inside exec(): a quit() made before the loop runs has no
    // effect, and an empty batch would then never return.
    QTimer::singleShot(0, this, &UpdateBatch::startNext);
    m_loop.exec();
    return !m_failed && !m_selection.contains(true);
}

const Device_t* UpdateBatch::failedDevice() const {
    // Also nullptr when the batch failed before its thread named a device, as m_current is then
    // still -1.
    return m_failed && m_current >= 0 ? &m_devices.at(m_current) : nullptr;
}

int UpdateBatch::devicesLeft() const {
    return int(m_selection.count(true));
}

void UpdateBatch::interrupt() {
    m_interrupted = true;
    // The loop ends once the abandoned thread has finished; between two devices at once.
    if (m_running)
        m_running->abandon(firmwareUpgrade::StopCause::Interrupted);
    else
        m_loop.quit();
}

void UpdateBatch::startNext() {
    if (m_interrupted || !m_selection.contains(true)) {
        m_loop.quit();
        return;
    }
    // Reset for each device; m_failed is not, because the first failure ends the batch.
    m_completed = false;
    // Set once the thread names the device it took: one that fails or is stopped before that has touched none.
    m_current = -1;
    auto* update = new firmwareUpgrade(this, m_firmwarePath, int(m_devices.size()), m_selection, m_devices, QString(),
                                       m_options.durations);
    m_running = update;
    const int next = int(m_selection.indexOf(true));
    if (m_bridgeAccess && isSerialBridgeDevice(m_devices.at(next).code))
        update->setSerialBridgeAccess(m_setupPassword, m_bootImagePath);

    connect(update, &firmwareUpgrade::signalPrintMessage, this,
            [this](const QString& line) { emit signalLogLine(line); });
    connect(update, &firmwareUpgrade::signalProgressBarUpdate, this, [this](int value) {
        m_progress = nextFirmwareProgress(m_progress, value);
        emit signalProgress(m_progress);
    });
    connect(update, &firmwareUpgrade::signalRemoveSelectedDevice, this, [this](int index) {
        if (index < 0 || index >= m_selection.size())
            return;
        // Taking the device off the selection here is what moves the next startNext on to the
        // following one.
        m_selection[index] = false;
        m_current = index;
        m_progress = 0;
        emit signalDeviceStarted(m_devices.at(index));
    });
    connect(update, &firmwareUpgrade::signalProcedureCompleted, this, [this] { m_completed = true; });
    connect(update, &firmwareUpgrade::signalErrorDetected, this, [this] { m_failed = true; });
    connect(update, &QThread::finished, this, &UpdateBatch::onThreadFinished);

    // A child of the thread object, so it goes with it and cannot fire for a later device.
    auto* timeout = new QTimer(update);
    timeout->setSingleShot(true);
    connect(timeout, &QTimer::timeout, update, [update] {
        if (update->isRunning())
            update->requestInterruption();
    });
    update->start();
    timeout->start(m_options.timeoutMs);
}

void UpdateBatch::onThreadFinished() {
    firmwareUpgrade* finished = m_running;
    // Cleared before startNext sets it again, so that interrupt() and the destructor do not reach
    // a finished thread.
    m_running = nullptr;
    finished->deleteLater();
    // A thread that ends without its verdict has not updated the device.
    if (m_failed || !m_completed) {
        m_failed = true;
        m_loop.quit();
        return;
    }
    startNext();
}
