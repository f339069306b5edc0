#pragma once

#include "core/options.h"
#include "core/records.h"

#include <QEventLoop>
#include <QList>
#include <QObject>
#include <QString>

class firmwareUpgrade;

// The firmware page's batch without the page: one firmwareUpgrade thread per device, in list order, each asked to
// stop when the update time-out expires; the batch ends at the first device that fails.
class UpdateBatch : public QObject {
    Q_OBJECT

public:
    UpdateBatch(const QList<Device_t>& devices, const QString& firmwarePath, const UpdateOptions& options);
    ~UpdateBatch() override;

    // What serial-bridge devices need; see firmwareUpgrade::setSerialBridgeAccess.
    void setSerialBridgeAccess(const QString& setupPassword, const QString& bootImagePath);

    // Runs the whole batch in a local event loop; true when every device reported its update completed.
    bool run();
    // The device the batch stopped at; nullptr when none failed.
    const Device_t* failedDevice() const;
    // How many devices of the batch were not started.
    int devicesLeft() const;

public slots:
    // Ends the batch early: the running update is abandoned and ends as failed, and no further one starts.
    void interrupt();

signals:
    void signalDeviceStarted(const Device_t& device);
    void signalLogLine(const QString& line);
    // The progress bar of the firmware page, 0 to 100, after each step of the running device.
    void signalProgress(int value);

private:
    void startNext();
    void onThreadFinished();

    QList<Device_t> m_devices;
    QList<bool> m_selection;
    QString m_firmwarePath;
    UpdateOptions m_options;
    QString m_setupPassword;
    QString m_bootImagePath;
    bool m_bridgeAccess = false;

    firmwareUpgrade* m_running = nullptr;
    int m_current = -1;
    int m_progress = 0;
    bool m_completed = false;
    bool m_failed = false;
    bool m_interrupted = false;
    QEventLoop m_loop;
};
