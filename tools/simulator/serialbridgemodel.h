#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// The serial bridge's own services and the two DSPs of the LUMA-DRIVER behind it, as pure state machines: bytes in,
// bytes out. The socket side is serialbridgeservices.h.
namespace labsim {

enum class GpioAnswerFault { Right, Wrong, ExtraBytes, WrongOnce };
enum class AutobaudFault { Echo, None, Twice, Upper };
enum class EraseFault { Ack, Refused, Silent };

// The lab's "bridge" object of a device.
struct BridgeSettings {
    QString password = QStringLiteral("Bramwix");        // empty: the menu asks for none
    quint32 baud = 921600;                               // the stored speed of channel 1 at start
    int extraChannelQuestions = 17;                      // questions of menu item 1 after "Baudrate"
    int rebootMs = 0;                                    // unreachable this long after a save
    int eraseMs = 100;                                   // the bootloader answers the erase after this
    int pageWriteMs = 20;                                // and ignores what arrives while it writes a page
    int setupPieces = 1;                                 // the setup menu sends each of its texts in this many pieces
    int setupPieceGapMs = 0;                             // this far apart
    GpioAnswerFault gpioAnswer = GpioAnswerFault::Right; // for the set-directions command
    bool pinsRefused = false;                            // nothing listens on 30704
    AutobaudFault autobaud = AutobaudFault::Echo;
    EraseFault erase = EraseFault::Ack;
    int dropAfterPages = 0;     // the tunnel closes after this many page writes (0: never)
    bool goneAfterSave = false; // after its first save the bridge answers on none of its ports again
};

// Reads a "bridge" object; nullopt with the reason in `error`.
std::optional<BridgeSettings> parseBridgeSettings(const QJsonObject& object, QString* error);

// The setup menu on TCP 9999.
class SetupMenu {
public:
    SetupMenu(const BridgeSettings& settings, quint32 storedBaud, const QString& mac);

    struct Output {
        QByteArray bytes;
        bool close = false;
        std::optional<quint32> store; // item 9: the speed to store before the reboot
    };
    QByteArray greeting() const;
    Output receive(QByteArrayView bytes);

    static QList<QByteArray> channelQuestions();

private:
    enum class State { Password, Banner, Menu, Question, Closed };
    void line(const QByteArray& text, Output& out);
    QByteArray banner() const;
    QByteArray menu() const;
    QByteArray question(int index) const;

    BridgeSettings m_settings;
    quint32 m_storedBaud;
    quint32 m_pendingBaud;
    QString m_mac;
    State m_state;
    int m_question = 0;
    QByteArray m_line;
    bool m_afterCr = false;
};

// A text of the setup menu cut into `count` pieces of nearly equal size, in order (the whole text when count < 2).
QList<QByteArray> setupPieces(const QByteArray& text, int count);

// The configurable pins on TCP 30704.
struct PinState {
    quint32 directions = 0;   // 1: output
    quint32 activeLevels = 0; // 1: active low
    quint32 states = 0;
    // Which DSP pins 0-2 put into programming mode: 1 Communication, 2 Control, 0 none.
    int selectedDsp() const;
};
// One 9-byte command; the answer to send.
QByteArray answerPinCommand(PinState& pins, QByteArrayView command, GpioAnswerFault fault);

// One DSP: boot ROM (autobaud, boot stream) and the bootloader that the stream loads. Times are milliseconds on
// the caller's clock.
class DspModel {
public:
    enum class Mode { Running, AwaitAutobaud, BootStream, Bootloader };
    static constexpr quint32 kFlashFirstWord = 0x3E8000;
    static constexpr quint32 kFlashWords = 0x11000;

    explicit DspModel(const BridgeSettings& settings);

    void enterBootRom();
    void run();
    Mode mode() const { return m_mode; }

    // Bytes from the tunnel, read at nowMs, that arrived no earlier than sinceMs (the previous read; nowMs when
    // they are known to have arrived at once); the answer to send at once. A packet that makes the bootloader busy
    // is taken to have come at sinceMs: a read that the simulator made late cannot tell that the sender paused.
    QByteArray receive(QByteArrayView bytes, qint64 nowMs, std::optional<qint64> sinceMs = std::nullopt);
    // A delayed answer (the erase acknowledgement) that is due by `nowMs`.
    QByteArray takeDue(qint64 nowMs);
    std::optional<qint64> nextDue() const;

    const QByteArray& flash() const { return m_flash; }
    QJsonObject status() const;
    int pagesWritten() const { return m_pages; }

private:
    void bootStreamByte(char byte);
    void packets(qint64 nowMs, qint64 arrivedMs);
    void execute(quint8 command, const QByteArray& payload, qint64 arrivedMs);

    BridgeSettings m_settings;
    Mode m_mode = Mode::Running;
    QByteArray m_flash;
    QByteArray m_stream;
    qint64 m_streamNeeded = 0;
    int m_streamStage = 0;
    qint64 m_bootImageBytes = 0;
    QByteArray m_buffer;
    QByteArray m_page;
    quint32 m_address = 0;
    qint64 m_busyUntil = 0;
    QByteArray m_dueAnswer;
    qint64 m_dueAt = -1;
    int m_pages = 0;
    int m_erases = 0;
    int m_ignoredBytes = 0;
    int m_protocolErrors = 0;
};

} // namespace labsim
