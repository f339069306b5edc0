#pragma once

#include "core/firmwaredurations.h"
#include "core/records.h"
#include "firmware/devicechannel.h"

#include <QFile>
#include <QList>
#include <QString>
#include <QThread>

#include <atomic>

class QIODevice;

// The update of one device of a batch, in a thread of its own: it takes the first device still flagged out
// of the batch, checks it, runs the procedure of its family and reports through its signals only, ending with
// exactly one of signalProcedureCompleted or signalErrorDetected.
class firmwareUpgrade : public QThread {
    Q_OBJECT

public:
    firmwareUpgrade(QObject* parent, const QString& firmwarePath, int deviceCount, const QList<bool>& updateSelection,
                    const QList<Device_t>& devices, const QString& manualIp, const FirmwareDurations& durations = {});
    // Waits for a running thread, after abandon(): destroying a running QThread would end the program.
    ~firmwareUpgrade() override;

    // One command and its reply on a connected socket, line end included. Ends after a wait that brings
    // nothing, and on an interruption request; a reply that runs past the cap is logged as such and read as none.
    QString sendQuery(QIODevice* socket, const QString& command);
    void checkVersion();
    void dispatchByFamily();
    void updatePowerSupply(bool checkDcLink);
    void programEpcsFlash();
    void updateSerialBridgeDevice();
    void programDsp(const QString& bridgeIp, const QString& firmwarePath, int target);

    // What a serial-bridge update needs besides the durations: the bridge's setup password and the DSP boot image
    // file (empty: the built-in one). Set before start(); without it, the default password and the built-in image.
    void setSerialBridgeAccess(const QString& setupPassword, const QString& bootImagePath);
    // Where the firmware file is read when its name cannot be opened as text (firmwarePath is then how it is
    // shown); set before start().
    void setFirmwareSource(const QString& path) { firmwareSource = path; }

    // Why a run is abandoned; the last line of its log says it.
    enum class StopCause { WindowClosing, Interrupted };
    // Every wait ends at once and the procedure ends as failed.
    void abandon(StopCause cause = StopCause::WindowClosing);
    bool isAbandoned() const { return abandoned.load(); }
    // After a failed run: the log line that says why. Read once the thread has ended.
    const QString& failureReason() const { return reason; }
    // Whether the run reached its verdict of success. Read once the thread has ended.
    bool isCompleted() const { return completed; }

signals:
    void signalPrintMessage(QString message, bool append = true);
    void signalProgressBarUpdate(int value);
    void signalErrorDetected();
    void signalProcedureCompleted();
    void signalRemoveSelectedDevice(int index);

public slots:
    void onIncreaseProgressBar();
    void onErrorDetected(QString errorMessage);
    void onPrintMessage(QString message);
    void onLantronixTimeoutReset();

protected:
    void run() override;

private:
    friend struct SerialBridgeSteps;

    void log(const QString& line) { emit signalPrintMessage(line, true); }
    // The serial-bridge procedure's check of its file, before anything goes to the bridge: false, after the line
    // that says why and signalErrorDetected, when the file cannot be programmed.
    bool dspFileUsable();
    void fail(const QString& line);
    // Logs the line that names why the procedure fails, before the lines that close its log.
    void logCause(const QString& line);
    // The update time-out has expired (or the run was abandoned): nothing more goes to the device.
    bool timedOut() const { return isInterruptionRequested(); }
    void failTimedOut();
    const QString& fileToOpen() const { return firmwareSource.isEmpty() ? firmwarePath : firmwareSource; }
    void complete();
    // Once per run: the line that says why an abandoned procedure ended.
    void logStopLine();
    // What ends the waits of a procedure early: abandon() always, the interruption request where the procedure
    // gives way to the update time-out.
    StopCheck stopCheck(bool interruptible) const;

    QString firmwarePath;
    int deviceCount = 0;
    QList<bool> updateSelection;
    QList<Device_t> devices;
    QString manualIp;
    QFile firmwareFile;
    QString currentIp;
    QString currentCode;
    bool connected = false;
    std::atomic<bool> errorFlag{false};
    int dspTarget = 0;
    int linesPerProgressStep = 0;

    FirmwareDurations durations;
    QString setupPassword;
    QString dspBootImagePath;
    QString firmwareSource;
    std::atomic<bool> abandoned{false};
    std::atomic<StopCause> stopCause{StopCause::WindowClosing};
    bool completed = false;
    bool stopLogged = false;
    QString reason;
};
