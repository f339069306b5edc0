/*
 * Programs a DSP through a TCP connection to its bridge. The file is read, checked and parsed
 * before the socket is created; then the flash is erased and the blocks are written page by page.
 * Failures go out through report(), whose flag decides what programFirmware() returns. The sending
 * and reading helpers use the socket that programFirmware() creates, so they must not run before
 * it.
 */
#include "firmware/sendfirmware.h"

#include "core/filereading.h"
#include "firmware/bootloaderpackets.h"
#include "firmware/dsphexcheck.h"
#include "firmware/parsehex.h"
#include "firmware/socketwaits.h"

#include <QDeadlineTimer>
#include <QTcpSocket>

SendFirmware::SendFirmware(const FirmwareDurations& durations_, QObject* parent)
    : QObject(parent)
    , durations(durations_) {}

SendFirmware::~SendFirmware() {
    // No socket exists if no run got past the parse.
    if (socket)
        socket->abort();
}

bool SendFirmware::isOutsideProgramRange(quint32 wordAddress) {
    return bootloader::isOutsideProgramRange(wordAddress);
}

void SendFirmware::report(const QString& message) {
    // Stays set until the next run. writeBlock() can report a block and still return true, so
    // programFirmware() returns this flag and not the result of writeMemory().
    reported = true;
    emit signalErrorDetected(message);
}

bool SendFirmware::programFirmware(const QString& bridgeIp, const QString& firmwarePath) {
    reported = false;
    emit signalIncreaseProgressBar();
    parser = std::make_unique<ParseHex>();
    // Read once and checked as it is programmed: a file changed since the procedure checked it is refused before
    // the erase, as one without data, with data beyond the flash or with records that disagree would be.
    const std::optional<QByteArray> content = readWholeFile(firmwarePath, ParseHex::kMaxFileSize);
    std::optional<firmware::HexDefect> defect =
        content ? firmware::dspHexDefect(*content) : firmware::HexDefect{0, QStringLiteral("cannot be read")};
    // Parses the very bytes that were checked, not the file again; writeMemory() later takes its
    // blocks from this parser.
    if (!defect && parser->parseContent(*content) != ParseHex::LineAccepted)
        defect = firmware::HexDefect{0, QStringLiteral("not read")};
    emit signalIncreaseProgressBar();
    if (defect) {
        emit signalPrintMessage(firmware::dspHexProblem(firmwarePath, *defect));
        report(QStringLiteral("ERROR: Parsing Failed!"));
        return false;
    }

    socket = std::make_unique<QTcpSocket>();
    if (!socketwaits::connect(*socket, bridgeIp, bootloader::kTunnelPort, durations.programConnectMs, stop)) {
        report(QStringLiteral("ERROR: Connection Failed!!"));
        return false;
    }
    // The result can be ignored: after a stop, sendPacket() refuses to write, so the erase fails
    // and the run ends there.
    socketwaits::pause(durations.eraseSettleMs, stop);
    // The whole reply must equal the expected answer. Missing or extra bytes count as a failed
    // erase, and no page is written.
    if (eraseFlash(bootloader::kEraseAllSectors) != QString::fromLatin1(bootloader::kEraseAnswer)) {
        socket->abort();
        report(QStringLiteral("ERROR: Flash Erase failed!"));
        return false;
    }
    emit signalPrintMessage(QStringLiteral("Memory erased!"));
    writeMemory();
    return !reported;
}

bool SendFirmware::sendPacket(const QByteArray& packet) {
    return socketwaits::writeAll(*socket, packet, durations.writtenMs, stop);
}

// The reply has no length to go by: it is taken as complete once quietMs pass without a byte, or
// when quietReadMaxMs is used up.
QString SendFirmware::readReply(int quietMs) {
    return QString::fromUtf8(
        socketwaits::readUntilQuiet(*socket, durations.replyFirstWaitMs, quietMs, durations.quietReadMaxMs, stop));
}

QString SendFirmware::eraseFlash(int sectorSelection) {
    emit signalIncreaseProgressBar();
    emit signalPrintMessage(QStringLiteral("Send Erase Packet..."));
    if (!sendPacket(bootloader::erasePacket(quint8(sectorSelection))))
        return {};
    emit signalPrintMessage(QStringLiteral("Erase Timeout 20s"));
    return readReply(durations.eraseQuietMs);
}

bool SendFirmware::writeMemory() {
    emit signalPrintMessage(QStringLiteral("Write memory..."));
    const FirmwareBlocks blocks = parser->contiguousBlocks();
    for (int i = 0; i < blocks.addresses.size(); ++i) {
        // A lost connection ends the run here; the remaining blocks are not tried.
        if (!writeBlock(blocks.addresses.at(i), blocks.data.at(i))) {
            socket->abort();
            return false;
        }
    }
    emit signalPrintMessage(QStringLiteral("Writing completed!"));
    socketwaits::disconnect(*socket, durations.disconnectMs, stop);
    return true;
}

// False only when the connection is gone: a block outside the range is reported and the next block is written.
bool SendFirmware::writeBlock(quint32 address, const QByteArray& data) {
    const bootloader::BlockPlan plan = bootloader::planBlock(address, data);
    int pieceCounter = 0;
    for (const bootloader::Page& page : plan.pages) {
        bool sent = sendPacket(bootloader::setAddressPacket(page.address));
        for (int i = 0; sent && i < page.pieces.size(); ++i) {
            // The counter runs on across the pages of a block and restarts at 1 because the
            // current piece already counts. Were the constant 10, steps would come before pieces
            // 11, 21 and 31.
            if (pieceCounter >= bootloader::kPiecesPerProgressStep) {
                emit signalIncreaseProgressBar();
                pieceCounter = 1;
            } else {
                ++pieceCounter;
            }
            sent = sendPacket(page.pieces.at(i));
        }
        // The short-circuit keeps the order: the write-page packet goes out only after the address
        // and all pieces of the page were sent, so a partly sent page is not written.
        if (!sent || !sendPacket(bootloader::writePagePacket()) || !pauseWatchingConnection(durations.pagePauseMs)) {
            report(QStringLiteral("ERROR: Connection lost while writing!"));
            return false;
        }
    }
    if (plan.leavesRange)
        report(QStringLiteral("ERROR: address are outside the programmable address range"));
    return true;
}

// The pause while the DSP writes a page; a dropped connection ends it at once.
bool SendFirmware::pauseWatchingConnection(int ms) {
    const QDeadlineTimer deadline(ms);
    // A stop ends the pause but not the result, which tells only whether the connection stands;
    // the next sendPacket() then returns false.
    while (!deadline.hasExpired() && !socketwaits::stopped(stop)) {
        if (socket->state() != QAbstractSocket::ConnectedState)
            return false;
        // Reading empties the buffer. Left there, the bytes would make waitForData() return at
        // once each time and the loop would spin until the deadline.
        if (socketwaits::waitForData(*socket, int(deadline.remainingTime()), stop))
            socket->readAll(); // a page answer, if the bootloader sends one, is not looked at
    }
    return socket->state() == QAbstractSocket::ConnectedState;
}
