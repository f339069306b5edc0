/*
 * Models a serial bridge and the DSP behind it as plain state machines that take bytes and return
 * bytes. parseBridgeSettings turns the JSON settings into timings and faults, SetupMenu plays the
 * text dialogue that changes the baud rate, answerPinCommand works on the pins that select a DSP,
 * and DspModel goes from autobaud through the boot image to a bootloader that erases and writes
 * flash. Nothing here waits or reads a clock: the caller passes the time in, fetches delayed
 * answers with nextDue and takeDue, and acts on the store and close results of the menu.
 */
#include "simulator/serialbridgemodel.h"

#include <QtEndian>

#include <QJsonValue>
#include <QSet>

namespace labsim {

namespace {

// A missing key counts as success and leaves *value at the default it came with; the two readers
// below do the same. A value that is not a string reads as empty text and so matches none of the
// names in use.
template <typename Enum>
bool readChoice(const QJsonObject& object, const QString& key, const QList<std::pair<QString, Enum>>& names,
                Enum* value, QString* error) {
    const QJsonValue written = object.value(key);
    if (written.isUndefined())
        return true;
    for (const auto& [name, choice] : names) {
        if (written.toString() == name) {
            *value = choice;
            return true;
        }
    }
    *error = QStringLiteral("\"%1\" has the unknown value \"%2\"").arg(key, written.toVariant().toString());
    return false;
}

bool readCount(const QJsonObject& object, const QString& key, int* value, QString* error) {
    const QJsonValue written = object.value(key);
    if (written.isUndefined())
        return true;
    // toInt(-1) falls back to -1 for a fraction or a number too large for an int, so 2.5 is
    // refused by the same test as -3.
    if (!written.isDouble() || written.toInt(-1) < 0) {
        *error = QStringLiteral("\"%1\" must be a whole number of at least 0").arg(key);
        return false;
    }
    *value = written.toInt();
    return true;
}

bool readFlag(const QJsonObject& object, const QString& key, bool* value, QString* error) {
    const QJsonValue written = object.value(key);
    if (written.isUndefined())
        return true;
    // Only a JSON boolean will do; 1 or "true" is an error.
    if (!written.isBool()) {
        *error = QStringLiteral("\"%1\" must be true or false").arg(key);
        return false;
    }
    *value = written.toBool();
    return true;
}

// Catches misspelt keys, which the readers above would take for missing ones and silently replace
// by the default.
bool onlyKeys(const QJsonObject& object, const QSet<QString>& known, QString* error) {
    for (const QString& key : object.keys()) {
        if (!known.contains(key)) {
            *error = QStringLiteral("unknown key \"%1\"").arg(key);
            return false;
        }
    }
    return true;
}

// The channel questions of a real XPort after the speed, with their current values.
const QList<QByteArray> kChannelQuestions{
    "I/F Mode (4C) ? ",
    "Flow (00) ? ",
    "Port No (10001) ? ",
    "ConnectMode (C0) ? ",
    "Send '+++' in Modem Mode  (Y) ? ",
    "Show IP addr after 'RING'  (Y) ? ",
    "Auto increment source port  (N) ? ",
    "Remote IP Address : (000) ",
    ".(000) ",
    ".(000) ",
    ".(000) ",
    "Remote Port  (0) ? ",
    "DisConnMode (00) ? ",
    "FlushMode   (00) ? ",
    "DisConnTime (00:00) ?",
    "SendChar 1  (00) ? ",
    "SendChar 2  (00) ? ",
};

// A packet is 0C 0E, command, length, payload, 0E. The end byte equals the second start byte, so
// packets() tells them apart by position alone.
constexpr char kPacketStart0 = 0x0C;
constexpr char kPacketStart1 = 0x0E;
constexpr char kPacketEnd = 0x0E;
constexpr int kPageBytes = 512;
constexpr quint16 kBootKey = 0x08AA;
constexpr char kErasedByte = char(0xFF);
constexpr char kOldFirmwareByte = char(0x5A); // what the flash holds before a run: not the erased value

} // namespace

std::optional<BridgeSettings> parseBridgeSettings(const QJsonObject& object, QString* error) {
    // Starts from the defaults of BridgeSettings, and each reader overwrites a field only when its
    // key is present and valid.
    BridgeSettings settings;
    QString why;
    const QSet<QString> keys{QStringLiteral("password"),
                             QStringLiteral("baud"),
                             QStringLiteral("extraChannelQuestions"),
                             QStringLiteral("rebootMs"),
                             QStringLiteral("eraseMs"),
                             QStringLiteral("pageWriteMs"),
                             QStringLiteral("setupPieces"),
                             QStringLiteral("setupPieceGapMs"),
                             QStringLiteral("faults")};
    const QSet<QString> faultKeys{QStringLiteral("gpioAnswer"),     QStringLiteral("pinsPort"),
                                  QStringLiteral("autobaud"),       QStringLiteral("erase"),
                                  QStringLiteral("dropAfterPages"), QStringLiteral("goneAfterSave")};
    // Without a "faults" object this is an empty one, so each fault keeps its default.
    const QJsonObject faults = object.value(QStringLiteral("faults")).toObject();
    // Held as an int because readCount fills one. It is known not to be negative by the time it is
    // converted back below.
    int baud = int(settings.baud);
    bool ok = onlyKeys(object, keys, &why) && onlyKeys(faults, faultKeys, &why);
    if (ok && object.contains(QStringLiteral("password"))) {
        ok = object.value(QStringLiteral("password")).isString();
        settings.password = object.value(QStringLiteral("password")).toString();
        if (!ok)
            why = QStringLiteral("\"password\" must be a string");
    }
    bool pinsRefused = false;
    // The chain stops at the first failure, so `why` names that one. Settings filled in before it
    // do no harm, as the function then returns nothing.
    ok = ok && readCount(object, QStringLiteral("baud"), &baud, &why) &&
         readCount(object, QStringLiteral("extraChannelQuestions"), &settings.extraChannelQuestions, &why) &&
         readCount(object, QStringLiteral("rebootMs"), &settings.rebootMs, &why) &&
         readCount(object, QStringLiteral("eraseMs"), &settings.eraseMs, &why) &&
         readCount(object, QStringLiteral("pageWriteMs"), &settings.pageWriteMs, &why) &&
         readCount(object, QStringLiteral("setupPieces"), &settings.setupPieces, &why) &&
         readCount(object, QStringLiteral("setupPieceGapMs"), &settings.setupPieceGapMs, &why) &&
         readCount(faults, QStringLiteral("dropAfterPages"), &settings.dropAfterPages, &why) &&
         readFlag(faults, QStringLiteral("goneAfterSave"), &settings.goneAfterSave, &why) &&
         readChoice<GpioAnswerFault>(faults, QStringLiteral("gpioAnswer"),
                                     {{QStringLiteral("right"), GpioAnswerFault::Right},
                                      {QStringLiteral("wrong"), GpioAnswerFault::Wrong},
                                      {QStringLiteral("extraBytes"), GpioAnswerFault::ExtraBytes},
                                      {QStringLiteral("wrongOnce"), GpioAnswerFault::WrongOnce}},
                                     &settings.gpioAnswer, &why) &&
         readChoice<bool>(faults, QStringLiteral("pinsPort"),
                          {{QStringLiteral("open"), false}, {QStringLiteral("refused"), true}}, &pinsRefused, &why) &&
         readChoice<AutobaudFault>(faults, QStringLiteral("autobaud"),
                                   {{QStringLiteral("echo"), AutobaudFault::Echo},
                                    {QStringLiteral("none"), AutobaudFault::None},
                                    {QStringLiteral("twice"), AutobaudFault::Twice},
                                    {QStringLiteral("upper"), AutobaudFault::Upper}},
                                   &settings.autobaud, &why) &&
         readChoice<EraseFault>(faults, QStringLiteral("erase"),
                                {{QStringLiteral("ack"), EraseFault::Ack},
                                 {QStringLiteral("refused"), EraseFault::Refused},
                                 {QStringLiteral("silent"), EraseFault::Silent}},
                                &settings.erase, &why);
    if (ok && settings.setupPieces < 1) {
        why = QStringLiteral("\"setupPieces\" is at least 1");
        ok = false;
    }
    // question() uses this count to index kChannelQuestions. With the 17 entries above, question
    // 17 reads the last one and 18 would read past the end.
    if (ok && settings.extraChannelQuestions > kChannelQuestions.size()) {
        why = QStringLiteral("\"extraChannelQuestions\" is at most %1").arg(kChannelQuestions.size());
        ok = false;
    }
    if (!ok) {
        if (error)
            *error = QStringLiteral("bridge: %1").arg(why);
        return std::nullopt;
    }
    settings.baud = quint32(baud);
    settings.pinsRefused = pinsRefused;
    return settings;
}

// Without a password the dialogue starts at the banner. The pending rate starts as the stored one,
// so saving without a change stores the same rate again.
SetupMenu::SetupMenu(const BridgeSettings& settings, quint32 storedBaud, const QString& mac)
    : m_settings(settings)
    , m_storedBaud(storedBaud)
    , m_pendingBaud(storedBaud)
    , m_mac(mac)
    , m_state(settings.password.isEmpty() ? State::Banner : State::Password) {}

QList<QByteArray> SetupMenu::channelQuestions() {
    return kChannelQuestions;
}

QByteArray SetupMenu::banner() const {
    return "*** Lantronix XPort Device Server ***\r\nMAC address " +
           QString(m_mac).remove(QLatin1Char(':')).toLatin1() +
           "\r\nSoftware version V6.11.0.3 (161214) XPTEXE\r\n\r\nPress Enter for Setup Mode \r\n\r\n";
}

QByteArray SetupMenu::menu() const {
    // Shows the stored rate, not the pending one: a rate just typed in does not appear here before
    // it is saved.
    return "*** Channel 1\r\nBaudrate " + QByteArray::number(m_storedBaud) +
           ", I/F Mode 4C, Flow 00\r\nPort 10001\r\n\r\n"
           "Change Setup:\r\n  0 Server\r\n  1 Channel 1\r\n  3 E-mail\r\n  5 Expert\r\n  6 Security\r\n"
           "  7 Defaults\r\n  8 Exit without save\r\n  9 Save and exit            Your choice ? ";
}

// Question 0 is the baud rate and shows the pending value. The others sit one place lower in the
// list, so question 1 is entry 0.
QByteArray SetupMenu::question(int index) const {
    if (index == 0)
        return "\r\nBaudrate (" + QByteArray::number(m_pendingBaud) + ") ? ";
    return kChannelQuestions.at(index - 1);
}

// The text for a new connection, before any input. It does not advance the state; after a right
// password, line() sends the banner itself.
QByteArray SetupMenu::greeting() const {
    return m_state == State::Password ? QByteArray("\r\nPassword  :") : banner();
}

// Collects characters in m_line across calls, so it does not matter how the input is cut into
// pieces. Whatever follows the line that closes the dialogue is dropped.
SetupMenu::Output SetupMenu::receive(QByteArrayView bytes) {
    Output out;
    for (const char c : bytes) {
        if (m_state == State::Closed)
            break;
        // CR LF is one line end, as is a CR or a LF alone.
        if (c == '\n' && m_afterCr) {
            m_afterCr = false;
            continue;
        }
        // Remembered between calls too, so a CR at the end of one piece and the LF at the start of
        // the next still end just one line.
        m_afterCr = c == '\r';
        if (c == '\r' || c == '\n') {
            line(m_line, out);
            m_line.clear();
        } else if (m_line.size() < 256) {
            // What goes beyond 256 characters is dropped, which bounds the memory that input
            // without a line end can take.
            m_line.append(c);
        }
    }
    return out;
}

// Handles one complete line and moves the dialogue on by one step. Output and requests to the
// caller are gathered in `out`.
void SetupMenu::line(const QByteArray& text, Output& out) {
    switch (m_state) {
    case State::Password:
        // Compared without trimming, so a stray space makes the password wrong.
        if (text != m_settings.password.toLatin1()) {
            // A real bridge drops the connection after a wrong password.
            out.close = true;
            m_state = State::Closed;
            return;
        }
        out.bytes += banner();
        m_state = State::Banner;
        return;
    case State::Banner:
        // Any line opens the menu, an empty one included.
        out.bytes += menu();
        m_state = State::Menu;
        return;
    case State::Menu:
        if (text.trimmed() == "1") {
            m_state = State::Question;
            m_question = 0;
            out.bytes += question(0);
        } else if (text.trimmed() == "9") {
            out.bytes += "\r\nParameters stored ...\r\n";
            // The one place that asks the caller to store a rate; leaving with 8 closes without
            // it.
            out.store = m_pendingBaud;
            out.close = true;
            m_state = State::Closed;
        } else if (text.trimmed() == "8") {
            out.bytes += "\r\nExiting without save !\r\n";
            out.close = true;
            m_state = State::Closed;
        } else {
            out.bytes += "\r\n" + menu();
        }
        return;
    case State::Question: {
        bool numeric = false;
        const quint32 value = text.trimmed().toUInt(&numeric);
        // An empty line, a text that is no number, or 0 keeps the rate. Answers to the later
        // questions are taken but not used.
        if (m_question == 0 && numeric && value > 0)
            m_pendingBaud = value;
        ++m_question;
        // With two extra questions, the answers to questions 0 and 1 bring up 1 and 2, and the
        // third answer leads back to the menu.
        if (m_question <= m_settings.extraChannelQuestions) {
            out.bytes += question(m_question);
        } else {
            m_state = State::Menu;
            out.bytes += "\r\n" + menu();
        }
        return;
    }
    case State::Closed:
        return;
    }
}

QList<QByteArray> setupPieces(const QByteArray& text, int count) {
    if (count < 2 || text.size() < 2)
        return {text};
    QList<QByteArray> pieces;
    // No more pieces than bytes, so none is empty. The cuts at size * i / parts lose nothing: 10
    // bytes in 3 pieces give 3, 3 and 4.
    const qsizetype parts = qMin<qsizetype>(count, text.size());
    for (qsizetype i = 0; i < parts; ++i) {
        const qsizetype from = text.size() * i / parts;
        pieces.append(text.mid(from, text.size() * (i + 1) / parts - from));
    }
    return pieces;
}

int PinState::selectedDsp() const {
    const auto level = [this](int pin) {
        const quint32 bit = 1u << pin;
        if (!(directions & bit))
            return true; // an input is pulled up
        // An output is high when its state bit and its active-level bit differ: a set state is
        // high on an active-high pin and low on an active-low one.
        return bool(states & bit) != bool(activeLevels & bit);
    };
    // Pin 2 has to be high and exactly one of pins 0 and 1 low: pin 1 low selects DSP 1, pin 0 low
    // DSP 2. With all pins as inputs everything reads high, and the result is 0.
    if (level(2) && !level(1) && level(0))
        return 1;
    if (level(2) && level(1) && !level(0))
        return 2;
    return 0;
}

QByteArray answerPinCommand(PinState& pins, QByteArrayView command, GpioAnswerFault fault) {
    // The command must hold nine bytes: the code, a mask and a value, both little-endian. Mask and
    // value are read for the query codes too, which do not use them.
    const quint8 code = quint8(command.at(0));
    const quint32 mask = qFromLittleEndian<quint32>(command.data() + 1);
    const quint32 value = qFromLittleEndian<quint32>(command.data() + 5);
    const auto set = [mask, value](quint32& field) {
        // Changes just the bits in the mask and returns the whole field: 0x5 with mask 0x3 and
        // value 0x2 becomes 0x6.
        field = (field & ~mask) | (value & mask);
        return field;
    };
    quint32 result = 0;
    switch (code) {
    case 0x10:
        result = 0x7; // pins 0-2 are general-purpose
        break;
    case 0x11:
        result = pins.directions;
        break;
    case 0x12:
        result = pins.activeLevels;
        break;
    case 0x13:
        result = pins.states;
        break;
    case 0x19:
        // The directions have already changed when the Wrong fault replaces the answer with a
        // single FF.
        result = set(pins.directions);
        if (fault == GpioAnswerFault::Wrong)
            return QByteArray(1, char(0xFF));
        break;
    case 0x1A:
        result = set(pins.activeLevels);
        break;
    case 0x1B:
        result = set(pins.states);
        break;
    default:
        return QByteArray(1, char(0xFF));
    }
    // The answer repeats the code and adds the field as it stands after the command, lowest byte
    // first.
    QByteArray answer(5, '\0');
    answer[0] = char(code);
    qToLittleEndian(result, answer.data() + 1);
    if (code == 0x19 && fault == GpioAnswerFault::ExtraBytes)
        answer += QByteArray::fromHex("0000");
    return answer;
}

// The flash starts with the old firmware byte so that a missing erase shows: writing 0x0F over
// 0x5A leaves 0x0A, over erased flash 0x0F.
DspModel::DspModel(const BridgeSettings& settings)
    : m_settings(settings)
    , m_flash(int(kFlashWords * 2), kOldFirmwareByte) {}

// Forgets the boot stream, a half-filled page and a pending answer, as a reset would. The flash
// and the counters for erases, pages, ignored bytes and protocol errors are kept. Two bytes are
// needed first, for the key.
void DspModel::enterBootRom() {
    m_mode = Mode::AwaitAutobaud;
    m_stream.clear();
    m_streamStage = 0;
    m_streamNeeded = 2;
    m_bootImageBytes = 0;
    m_buffer.clear();
    m_page.clear();
    m_busyUntil = 0;
    m_dueAnswer.clear();
    m_dueAt = -1;
}

void DspModel::run() {
    m_mode = Mode::Running;
    // Cancels an erase answer still due, so takeDue returns nothing after the start.
    m_dueAt = -1;
}

QByteArray DspModel::receive(QByteArrayView bytes, qint64 nowMs, std::optional<qint64> sinceMs) {
    switch (m_mode) {
    case Mode::Running:
        return {};
    case Mode::AwaitAutobaud: {
        if (bytes.isEmpty() || m_settings.autobaud == AutobaudFault::None)
            return {};
        const char c = bytes.at(0);
        // Set before the rest of the piece is fed in, because bootStreamByte may change the mode
        // again. The first byte is the autobaud character whatever its value.
        m_mode = Mode::BootStream;
        for (const char byte : bytes.sliced(1))
            bootStreamByte(byte);
        switch (m_settings.autobaud) {
        case AutobaudFault::Twice:
            return QByteArray(2, c);
        case AutobaudFault::Upper:
            return QByteArray(1, char(QChar::toUpper(uint(uchar(c)))));
        default:
            return QByteArray(1, c);
        }
    }
    case Mode::BootStream:
        for (const char byte : bytes) {
            // A wrong key or the closing block can change the mode in the middle of a piece; the
            // bytes behind it are dropped.
            if (m_mode != Mode::BootStream)
                break;
            bootStreamByte(byte);
        }
        return {};
    case Mode::Bootloader:
        if (nowMs < m_busyUntil) {
            m_ignoredBytes += int(bytes.size());
            return {};
        }
        m_buffer.append(bytes.data(), bytes.size());
        // Busy times count from when the bytes arrived, which may be earlier than now but is not
        // allowed to be later.
        packets(nowMs, qMin(nowMs, sinceMs.value_or(nowMs)));
        return {};
    }
    return {};
}

// Key, 8 reserved words, entry point, then blocks of (size in words, address, data) up to a block of size 0.
void DspModel::bootStreamByte(char byte) {
    ++m_bootImageBytes;
    m_stream.append(byte);
    // m_streamNeeded is the total length at which the current stage is complete, not the number of
    // bytes still to come, as m_stream keeps the whole image.
    if (m_stream.size() < m_streamNeeded)
        return;
    const auto word = [this](int at) { return qFromLittleEndian<quint16>(m_stream.constData() + at); };
    switch (m_streamStage) {
    case 0: // key
        if (word(0) != kBootKey) {
            m_mode = Mode::Running; // a wrong key boots from flash
            return;
        }
        m_streamStage = 1;
        // 22 bytes in all: the key, eight reserved words and a four-byte entry point.
        m_streamNeeded = 2 + 16 + 4;
        return;
    case 1: // reserved words and entry point read: a block size follows
    case 3: // a block's data read
        m_streamStage = 2;
        m_streamNeeded = m_stream.size() + 2;
        return;
    case 2: { // block size
        const quint16 size = word(int(m_stream.size()) - 2);
        if (size == 0) {
            m_mode = Mode::Bootloader;
            m_stream.clear();
            return;
        }
        m_streamStage = 4;
        // Four address bytes and two for each data word: a block of size 3 needs 10 more bytes.
        m_streamNeeded = m_stream.size() + 4 + 2 * qint64(size);
        return;
    }
    case 4: // address and data of a block: complete
        m_streamStage = 2;
        m_streamNeeded = m_stream.size() + 2;
        return;
    }
}

void DspModel::packets(qint64 nowMs, qint64 arrivedMs) {
    while (m_buffer.size() >= 4) {
        // Drops one byte and looks again until a packet start is in front. Each byte dropped this
        // way counts as a protocol error.
        if (m_buffer.at(0) != kPacketStart0 || m_buffer.at(1) != kPacketStart1) {
            ++m_protocolErrors;
            m_buffer.remove(0, 1);
            continue;
        }
        const int length = quint8(m_buffer.at(3));
        // An incomplete packet stays in the buffer until the next call. The length is a single
        // byte, so a full page of 512 bytes takes at least three data packets.
        if (m_buffer.size() < 5 + length)
            return;
        if (m_buffer.at(4 + length) != kPacketEnd) {
            ++m_protocolErrors;
            // Removes just the first byte, since a real packet may begin inside what looked like
            // this one.
            m_buffer.remove(0, 1);
            continue;
        }
        const quint8 command = quint8(m_buffer.at(2));
        const QByteArray payload = m_buffer.mid(4, length);
        m_buffer.remove(0, 5 + length);
        execute(command, payload, arrivedMs);
        // If the bytes arrived long enough ago, the busy time is already over, and the packets
        // behind this one are still carried out.
        if (nowMs < m_busyUntil) {
            // Whatever came with the packet that keeps the bootloader busy is lost.
            m_ignoredBytes += int(m_buffer.size());
            m_buffer.clear();
            return;
        }
    }
}

void DspModel::execute(quint8 command, const QByteArray& payload, qint64 arrivedMs) {
    switch (command) {
    case 0x0A:
        if (payload.size() != 4) {
            ++m_protocolErrors;
            return;
        }
        // Highest byte first, unlike the little-endian words of the boot image.
        m_address = qFromBigEndian<quint32>(payload.constData());
        return;
    case 0x0C:
        // A payload that would overfill the page is refused whole, and what the page already holds
        // stays.
        if (m_page.size() + payload.size() > kPageBytes) {
            ++m_protocolErrors;
            return;
        }
        m_page.append(payload);
        return;
    case 0x0B: {
        // Addresses count 16-bit words, so 256 words past the first lie 512 bytes into the flash.
        // The signed 64-bit type makes an address below the flash negative, which the next test
        // catches.
        const qint64 offset = 2 * (qint64(m_address) - kFlashFirstWord);
        if (!payload.isEmpty() || offset < 0 || offset + m_page.size() > m_flash.size()) {
            ++m_protocolErrors;
        } else {
            // Flash bits only go from 1 to 0 without an erase.
            for (int i = 0; i < m_page.size(); ++i)
                m_flash[offset + i] = char(m_flash.at(offset + i) & m_page.at(i));
            ++m_pages;
        }
        // A refused write also empties the page and takes the page time, so the next page starts
        // from nothing.
        m_page.clear();
        m_busyUntil = arrivedMs + m_settings.pageWriteMs;
        return;
    }
    case 0x0E:
        if (payload.size() != 1) {
            ++m_protocolErrors;
            return;
        }
        ++m_erases;
        m_busyUntil = arrivedMs + m_settings.eraseMs;
        // A refused erase leaves the flash as it was, yet it is counted and takes the full erase
        // time before NAK falls due.
        if (m_settings.erase == EraseFault::Refused) {
            m_dueAnswer = "NAK\n";
        } else {
            m_flash.fill(kErasedByte);
            m_dueAnswer = m_settings.erase == EraseFault::Ack ? QByteArray("ACK\n") : QByteArray();
        }
        // A silent erase has nothing due, but the bootloader stays busy for the erase time all the
        // same.
        m_dueAt = m_dueAnswer.isEmpty() ? -1 : m_busyUntil;
        return;
    default:
        ++m_protocolErrors;
        return;
    }
}

QByteArray DspModel::takeDue(qint64 nowMs) {
    if (m_dueAt < 0 || nowMs < m_dueAt)
        return {};
    // Cleared so that an answer is handed out once; nextDue then reports nothing until another
    // erase.
    m_dueAt = -1;
    return std::exchange(m_dueAnswer, QByteArray());
}

std::optional<qint64> DspModel::nextDue() const {
    return m_dueAt < 0 ? std::nullopt : std::optional<qint64>(m_dueAt);
}

QJsonObject DspModel::status() const {
    // Indexed by the value of m_mode, so the names have to follow the order of the Mode
    // enumerators.
    static const char* const modes[] = {"running", "autobaud", "bootStream", "bootloader"};
    return {{QStringLiteral("mode"), QLatin1String(modes[int(m_mode)])},
            {QStringLiteral("bootImageBytes"), m_bootImageBytes},
            {QStringLiteral("erases"), m_erases},
            {QStringLiteral("pagesWritten"), m_pages},
            {QStringLiteral("ignoredBytes"), m_ignoredBytes},
            {QStringLiteral("protocolErrors"), m_protocolErrors}};
}

} // namespace labsim
