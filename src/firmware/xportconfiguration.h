#pragma once

#include "core/firmwaredurations.h"
#include "firmware/socketwaits.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <QTcpSocket>

// The bridge's setup menu on TCP 9999: sets the serial speed of channel 1 and stores it (the bridge reboots).
// Created without parent in the update thread. The setup password is never logged.
class xPortConfiguration : public QObject {
    Q_OBJECT

public:
    static constexpr quint16 kSetupPort = 9999;

    xPortConfiguration(const FirmwareDurations& durations, const QString& setupPassword, QObject* parent = nullptr);
    ~xPortConfiguration() override;

    // Every wait of the dialogue ends at once when `flag` is set.
    void setStopFlag(socketwaits::StopFlag flag) { stop = flag; }

    // False, after signalError, when the menu could not be reached or a prompt did not come.
    bool setBaudRate(const QString& bridgeIp, unsigned baud);
    // Whether the last setBaudRate got as far as asking the bridge to store the speed: from then on the bridge may
    // run at it, even when the dialogue failed.
    bool askedToStore() const { return saveSent; }
    // After a save: waits at most `ms` until the bridge has closed the connection, as it does when it restarts with
    // the stored settings; true when it has.
    bool waitForRestart(int ms) { return socketwaits::waitUntilClosed(socket, ms, stop); }

    // The bytes one text of the dialogue becomes: text + CR LF when the line end is appended, otherwise a bare CR LF.
    static QByteArray textBytes(const QString& text, bool appendLineEnd);

signals:
    void signalIncreaseProgressBar();
    void signalError(QString message);

private:
    bool runSetupDialogue();
    bool exchange(const QString& send, const QString& expect);
    bool sendText(const QString& text);
    void readUntilQuiet();
    bool expectText(const QString& text);
    bool setChannelParameter(const QString& menuChoice, const QString& prompt, const QString& value);
    bool saveAndExit();
    bool fail(const QString& message);

    QTcpSocket socket;
    bool appendLineEndOnce = true;
    bool sendBeforeRead = false;
    bool expectedSeen = false;
    QByteArray received;  // what the exchange has gathered, from its start
    qsizetype sentAt = 0; // where in it the text since the last send begins
    bool lastReadEmpty = true;
    QString baudRate;
    QString setupPassword;
    FirmwareDurations durations;
    socketwaits::StopFlag stop = nullptr;
    bool failed = false;
    bool saveSent = false;
};
