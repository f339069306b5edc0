#pragma once

#include "core/options.h"

#include <QDialog>
#include <QHostAddress>
#include <QString>

namespace Ui {
class Settings;
}

// Edits the scan, firmware-update and TCP options. Stores nothing itself: "Apply" emits one signal per changed
// value (times in milliseconds) and the main window puts each into effect and persists it.
class Settings : public QDialog {
    Q_OBJECT

public:
    explicit Settings(QWidget* parent = nullptr);
    ~Settings() override;

    // Loading, before the dialog is shown.
    void setScanTime(float ms);
    void setUpdateTimeout(float ms);
    void setManualIp(bool enabled);
    void setUnicast(bool enabled);
    void setStartIp(const QHostAddress& address);
    void setEndIp(const QHostAddress& address);
    void setThreads(int count);
    void setWaitWritten(int ms);
    void setWaitRead(int ms);
    void setWaitConnected(int ms);
    void setDspBootImage(const QString& path);

    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void signalChangeBroadcastTime(int time);
    void signalChangeTimeout(int time);
    void signalChangeFlagManualIP(bool flag);
    void signalChangeFlagUnicast(bool flag);
    void signalChangeStartIp(QHostAddress);
    void signalChangeEndIp(QHostAddress);
    void signalClose();
    void signalChangeNumbeOfThreads(int number);
    void signalChangeWaitForBytesWritten(int time);
    void signalChangeWaitForReadyRead(int time);
    void signalChangeWaitForConnected(int time);
    // Emitted on "Apply" only when a new bridge setup-mode password was typed; meant for the keyring, never the INI.
    void signalChangeSetupPassword(const QString& password);
    // An empty path: the built-in boot image again.
    void signalChangeDspBootImage(const QString& path);

public slots:
    void onChangeBroadcastTime();
    void onChangeTimeout();
    void onChangeChangeFlagManualIP();
    void onChangeChangeFlagUnicast();
    void onApply();
    void onClose();
    void onIpLineEditTextChanged(const QString& text);
    void onChangeNumbeOfThreads();
    void onChangeWaitForBytesWritten();
    void onChangeWaitForReadyRead();
    void onChangeWaitForConnected();
    void onChooseDspBootImage();

private:
    void updateApplyEnabled();
    void updateRangeNote(bool rangeValid);

    Ui::Settings* ui;

    // The defaults, until the window loads the values in effect.
    float shownScanTimeMs = float(ScanOptions().scanTimeMs);
    float newScanTimeMs = shownScanTimeMs;
    float shownUpdateTimeoutMs = float(UpdateOptions().timeoutMs);
    float newUpdateTimeoutMs = shownUpdateTimeoutMs;
    bool shownManualIp = false;
    bool newManualIp = false;
    int shownThreads = ScanOptions().threadCount;
    int newThreads = shownThreads;
    int shownWaitWrittenMs = ScanOptions().waitWrittenMs;
    int newWaitWrittenMs = shownWaitWrittenMs;
    int shownWaitReadMs = ScanOptions().waitReadMs;
    int newWaitReadMs = shownWaitReadMs;
    int shownWaitConnectedMs = ScanOptions().waitConnectedMs;
    int newWaitConnectedMs = shownWaitConnectedMs;
    QString shownDspBootImage;
};
