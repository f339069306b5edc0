#pragma once

#include "core/firmwaredurations.h"
#include "firmware/socketwaits.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

class ParseHex;
class QTcpSocket;

// Writes a DSP firmware file through the bootloader that dspProgMode loaded: parse, erase, then page by page.
// Created without parent in the update thread.
class SendFirmware : public QObject {
    Q_OBJECT

public:
    explicit SendFirmware(const FirmwareDurations& durations = {}, QObject* parent = nullptr);
    ~SendFirmware() override;

    // Every wait ends at once when `flag` is set.
    void setStopFlag(socketwaits::StopFlag flag) { stop = flag; }

    // False when a failure was reported through signalErrorDetected.
    bool programFirmware(const QString& bridgeIp, const QString& firmwarePath);

    static bool isOutsideProgramRange(quint32 wordAddress);

signals:
    void signalIncreaseProgressBar();
    void signalErrorDetected(QString errorMessage);
    void signalPrintMessage(QString message);

private:
    bool sendPacket(const QByteArray& packet);
    QString readReply(int quietMs);
    QString eraseFlash(int sectorSelection);
    bool writeMemory();
    bool writeBlock(quint32 address, const QByteArray& data);
    bool pauseWatchingConnection(int ms);
    void report(const QString& message);

    std::unique_ptr<ParseHex> parser;
    std::unique_ptr<QTcpSocket> socket;
    FirmwareDurations durations;
    socketwaits::StopFlag stop = nullptr;
    bool reported = false;
};
