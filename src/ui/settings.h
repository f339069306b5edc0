#pragma once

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

    float shownScanTimeMs = 200;
    float newScanTimeMs = 200;
    float shownUpdateTimeoutMs = 20000;
    float newUpdateTimeoutMs = 20000;
    bool shownManualIp = false;
    bool newManualIp = false;
    int shownThreads = 10;
    int newThreads = 10;
    int shownWaitWrittenMs = 1000;
    int newWaitWrittenMs = 1000;
    int shownWaitReadMs = 1000;
    int newWaitReadMs = 1000;
    int shownWaitConnectedMs = 1000;
    int newWaitConnectedMs = 1000;
    QString shownDspBootImage;
};
