#pragma once

#include "core/firmwaredurations.h"
#include "firmware/gpiosequence.h"
#include "firmware/socketwaits.h"

#include <QObject>
#include <QString>
#include <QTcpSocket>

// The bridge's pin control that puts a DSP into programming mode (TCP 30704), and the load of the bootloader into
// the DSP's boot ROM through the serial tunnel (TCP 10001). Created without parent in the update thread; failures
// go out through signalError, and each operation also returns whether it reported none.
class dspProgMode : public QObject {
    Q_OBJECT

public:
    // `bootImagePath` empty: the built-in boot image.
    explicit dspProgMode(const FirmwareDurations& durations = {}, const QString& bootImagePath = {},
                         QObject* parent = nullptr);
    ~dspProgMode() override;

    // Every wait ends at once when `flag` is set.
    void setStopFlag(socketwaits::StopFlag flag) { stop = flag; }

    // Drives pins 0-2 for `target` (gpio::kNormalOperation, kCommunicationDsp or kControlDsp).
    bool setProgrammingMode(int target, const QString& bridgeIp);
    // Autobaud, then the boot image, at the address of the last setProgrammingMode.
    bool loadBootloader();

    const QString& bridgeAddress() const { return bridgeIp; }

signals:
    void signalIncreaseProgressBar();
    void signalError(QString message);

private:
    void applyGpioSequence();
    void sendGpioCommand(const QByteArray& command);
    void checkGpioReply(const QByteArray& expected);
    void drainInput(int quietMs);
    struct ConnectAttempts {
        quint16 port;
        int count;
        int eachMs;
        int pauseMs; // after a failed attempt
        int totalMs;
        bool stepBefore; // the progress step before each attempt, or after each failed one
    };
    bool connectWithAttempts(const ConnectAttempts& attempts);
    void step();
    void report(const QString& message);

    QTcpSocket socket;
    QString bridgeIp = QStringLiteral("192.168.10.10");
    gpio::Step lastStep = gpio::unsetTargetStep();
    FirmwareDurations durations;
    QString bootImagePath;
    socketwaits::StopFlag stop = nullptr;
    bool reported = false;
};
