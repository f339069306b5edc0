#include "firmware/xportconfiguration.h"

#include "firmware/socketwaits.h"

#include <algorithm>

namespace {

const QString kLineEnd = QStringLiteral("\r\n");
// What one exchange gathers while it waits for its prompt: far more than any menu, and only the end is kept.
constexpr qsizetype kMaxGathered = 64 * 1024;

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// A question or a prompt ends in '?', ':' or ')', a line in its line end: a text that ends otherwise, or holds
// nothing but line ends, is a piece of what is still to come.
bool isPiece(QByteArrayView text) {
    while (!text.isEmpty() && isBlank(text.back()))
        text.chop(1);
    if (text.isEmpty())
        return false;
    if (std::all_of(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n' || isBlank(c); }))
        return true;
    const char last = text.back();
    return last != '?' && last != ':' && last != ')' && last != '\r' && last != '\n';
}

// The last line that holds more than blanks: where a bridge that waits for input shows its prompt. The prompt
// words also appear in the settings the menu lists ("Baudrate 921600, ..."), never on its last line.
QByteArrayView lastTextLine(QByteArrayView text) {
    while (!text.isEmpty()) {
        const qsizetype end = std::max(text.lastIndexOf('\r'), text.lastIndexOf('\n'));
        const QByteArrayView line = text.sliced(end + 1);
        if (!std::all_of(line.begin(), line.end(), isBlank))
            return line;
        text.truncate(qMax<qsizetype>(end, 0));
    }
    return {};
}

} // namespace

xPortConfiguration::xPortConfiguration(const FirmwareDurations& durations_, const QString& password, QObject* parent)
    : QObject(parent)
    , setupPassword(password)
    , durations(durations_) {}

xPortConfiguration::~xPortConfiguration() {
    socket.abort();
}

QByteArray xPortConfiguration::textBytes(const QString& text, bool appendLineEnd) {
    return (appendLineEnd ? text + kLineEnd : kLineEnd).toLocal8Bit();
}

bool xPortConfiguration::fail(const QString& message) {
    if (!failed) {
        failed = true;
        emit signalError(message);
    }
    return false;
}

bool xPortConfiguration::setBaudRate(const QString& bridgeIp, unsigned baud) {
    failed = false;
    saveSent = false;
    baudRate = QString::number(baud);
    if (!socketwaits::connect(socket, bridgeIp, kSetupPort, durations.setupConnectMs, stop))
        return fail(QStringLiteral("ERROR: Connection to port 9999 failed!"));
    return runSetupDialogue();
}

bool xPortConfiguration::runSetupDialogue() {
    if (!exchange(setupPassword + QLatin1Char('\r'), QStringLiteral("Password  :")))
        return false;
    socketwaits::pause(durations.setupPasswordPauseMs, stop);
    if (!exchange(QStringLiteral("\r"), QStringLiteral("Press Enter for Setup Mode")) ||
        !exchange(QString(), QStringLiteral("Your choice ?")))
        return false;
    sendBeforeRead = true;
    return setChannelParameter(QStringLiteral("1"), QStringLiteral("Baudrate"), baudRate) && saveAndExit();
}

bool xPortConfiguration::exchange(const QString& send, const QString& expect) {
    // Each exchange waits for its own prompt: what was read before belonged to the one before.
    received.clear();
    sentAt = 0;
    if (sendBeforeRead) {
        if (!sendText(send))
            return false;
        readUntilQuiet();
        return expectText(expect);
    }
    readUntilQuiet();
    return expectText(expect) && sendText(send);
}

bool xPortConfiguration::sendText(const QString& text) {
    bool written = true;
    if (!text.isEmpty()) {
        const QByteArray bytes = textBytes(text, appendLineEndOnce);
        appendLineEndOnce = false;
        socketwaits::pause(durations.setupTextPauseMs, stop);
        written = socketwaits::writeAll(socket, bytes, durations.writtenMs, stop);
        sentAt = received.size();
    }
    emit signalIncreaseProgressBar();
    return written || fail(QStringLiteral("ERROR: Bridge setup failed, connection lost!"));
}

// Appends to what the exchange has gathered: a prompt may come in pieces, further apart than the quiet time.
void xPortConfiguration::readUntilQuiet() {
    const QByteArray bytes = socketwaits::readUntilQuiet(socket, durations.setupQuietMs, durations.setupQuietMs,
                                                         durations.quietReadMaxMs, stop);
    lastReadEmpty = bytes.isEmpty();
    received.append(bytes);
    if (received.size() > kMaxGathered) {
        const qsizetype dropped = received.size() - kMaxGathered;
        received.remove(0, dropped);
        sentAt = qMax<qsizetype>(0, sentAt - dropped);
    }
}

// Reads on until the prompt shows, within the step's overall wait. While the bridge is still sending, or stopped in
// the middle of a line, its text is read on and never answered: an Enter sent into a question half shown would
// answer it. Before the menu a prompt that never shows is read for again; once in the menu Enter is pressed for
// each further question, and to wake a silent bridge. Enter presses and silent reads are bounded in number, so a
// bridge that never shows the prompt, or a lost connection, ends the dialogue with an error.
bool xPortConfiguration::expectText(const QString& text) {
    const QByteArray prompt = text.toLatin1();
    // Nothing to wait for, as after the save, where the bridge closes the connection.
    if (prompt.isEmpty()) {
        expectedSeen = true;
        return true;
    }
    const QDeadlineTimer deadline(durations.setupPromptTotalMs);
    for (int attempts = 0;;) {
        const bool piece = isPiece(QByteArrayView(received).sliced(sentAt));
        if (!piece && lastTextLine(received).contains(prompt)) {
            expectedSeen = true;
            return true;
        }
        const bool talking = !lastReadEmpty || piece;
        if (expectedSeen && !talking)
            return true;
        if (socket.state() != QAbstractSocket::ConnectedState && socket.bytesAvailable() == 0)
            return fail(QStringLiteral("ERROR: Bridge setup failed, connection lost!"));
        if (attempts >= durations.setupPromptAttempts || deadline.hasExpired() || socketwaits::stopped(stop))
            return fail(QStringLiteral("ERROR: Bridge setup failed, no \"%1\" prompt!").arg(text));
        if (sendBeforeRead && !piece) {
            ++attempts;
            if (!sendText(kLineEnd))
                return false;
        } else if (lastReadEmpty) {
            ++attempts;
        }
        readUntilQuiet();
    }
}

bool xPortConfiguration::setChannelParameter(const QString& menuChoice, const QString& prompt, const QString& value) {
    appendLineEndOnce = true;
    expectedSeen = false;
    if (!exchange(menuChoice, prompt))
        return false;
    appendLineEndOnce = true;
    expectedSeen = false;
    return exchange(value, QStringLiteral("Your choice ?"));
}

bool xPortConfiguration::saveAndExit() {
    appendLineEndOnce = true;
    // From here the bridge may store the new speed, whatever this side sees of it.
    saveSent = true;
    // The bridge stores, reboots and closes: nothing to wait for.
    if (!exchange(QStringLiteral("9"), QString()))
        return false;
    socketwaits::pause(durations.setupSavePauseMs, stop);
    return true;
}
