// Firmware update speed against the simulator, inside a private network (tools/netns-run.sh with
// bench/firmware-bench-lab.json): the power-supply upload of 64 MiB against a plain TCP send of the same file to
// the same device, and the beamline programming of 10,000 lines against the floor of its 1 ms pause per line.
#include "firmware/firmwareprotocol.h"
#include "firmware/firmwareupgrade.h"
#include "firmware/srecordscan.h"
#include "testsupport/netnscheck.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>

namespace {

// Two measurements run in turn on files that main generates in a temporary folder. The first
// alternates plainSend and runUpdate over several rounds and compares the medians of their times
// as rates. The second programs one device once and compares the whole run with pauses computed
// from the file. runUpdate serves both: it lets the update thread run to its end and takes its
// times from the signals emitted there. A failed update ends the program before its result is
// printed.
const QString kPowerSupply = QStringLiteral("10.77.0.11");
const QString kBeamline = QStringLiteral("10.77.0.21");
constexpr qint64 kUploadBytes = 64LL * 1024 * 1024;
constexpr int kFlashLines = 10000;
constexpr int kRounds = 3;

struct Timing {
    qint64 uploadNs = -1; // from "Firmware upload in progress..." to "Fiwmware uploaded!"
    qint64 totalNs = -1;  // the whole procedure
    bool completed = false;
};

// One update; the log lines are timed where they are emitted, in the update thread.
Timing runUpdate(const QList<Device_t>& devices, const QString& manualIp, const QString& path) {
    Timing timing;
    QElapsedTimer clock;
    firmwareUpgrade update(nullptr, path, int(devices.size()), QList<bool>(devices.size(), true), devices, manualIp);
    qint64 uploadStart = -1;
    // A direct connection runs the lambda in the emitting thread. The receiver belongs to the
    // calling thread, which blocks in wait() without an event loop, so a queued call would not run
    // before timing is returned.
    QObject::connect(
        &update, &firmwareUpgrade::signalPrintMessage, &update,
        [&](const QString& line) {
            // Both texts are compared whole, with the leading newline and the spelling as emitted.
            // If the closing line never matches, uploadNs stays -1 and main counts the round as
            // failed.
            if (line == QStringLiteral("\nFirmware upload in progress..."))
                uploadStart = clock.nsecsElapsed();
            else if (line == QStringLiteral("Fiwmware uploaded!"))
                timing.uploadNs = clock.nsecsElapsed() - uploadStart;
        },
        Qt::DirectConnection);
    QObject::connect(
        &update, &firmwareUpgrade::signalProcedureCompleted, &update, [&] { timing.completed = true; },
        Qt::DirectConnection);
    clock.start();
    update.start();
    // The thread must have ended before timing is read and before the captured locals go out of
    // scope, because the lambdas write to them from that thread.
    update.wait();
    timing.totalNs = clock.nsecsElapsed();
    return timing;
}

// The same file sent as one plain TCP stream in pieces of the same size, timed until every byte was written.
qint64 plainSend(const QByteArray& image) {
    QTcpSocket socket;
    socket.connectToHost(kPowerSupply, kFirmwareUploadPort);
    if (!socket.waitForConnected(5000))
        return -1;
    QElapsedTimer clock;
    clock.start();
    for (qint64 at = 0; at < image.size(); at += kUploadPieceBytes) {
        socket.write(image.constData() + at, std::min(kUploadPieceBytes, image.size() - at));
        socket.waitForBytesWritten(500);
    }
    // write() only queues in Qt's buffer, so whatever the waits in the loop above left there is
    // pushed out before the clock is read.
    while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(5000)) {
    }
    const qint64 elapsed = clock.nsecsElapsed();
    socket.disconnectFromHost();
    return elapsed;
}

// Takes a copy, so sorting leaves the caller's list in round order. With three rounds the index is
// 3 / 2 = 1, the middle value; the list must not be empty.
qint64 median(QList<qint64> values) {
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// Builds S-record text with a header, lines - 2 data records of 32 bytes and an end record. For
// 10,000 lines the last address is 9,997 * 32 = 319,904, beyond 16 bits, hence S2 records with
// three address bytes.
QByteArray flashFile(int lines) {
    QByteArray text = "S00F000068656C6C6F202020202000003C\n";
    for (int i = 0; i < lines - 2; ++i) {
        const quint32 address = quint32(i) * 32;
        QByteArray body;
        body.append(char(36));
        body.append(char(address >> 16)).append(char(address >> 8)).append(char(address));
        for (int b = 0; b < 32; ++b)
            body.append(char((address + b) * 7));
        quint8 sum = 0;
        for (char byte : body)
            sum += quint8(byte);
        // The checksum is the complement of the low byte of the sum over count, address and data.
        // In the first record the data add up to 3,472, low byte 144; with the count of 36 that
        // makes 180 (0xB4), so the record ends in 4B.
        body.append(char(~sum));
        text += "S2" + body.toHex().toUpper() + "\n";
    }
    return text + "S804000000FB\n";
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString why;
    if (!inPrivateNetworkNamespace(&why)) {
        std::fprintf(stderr, "refusing to run: %s; run through tools/netns-run.sh\n", qPrintable(why));
        return 2;
    }
    QTemporaryDir folder;
    QByteArray image(kUploadBytes, Qt::Uninitialized);
    QRandomGenerator generator(1);
    // The buffer starts uninitialized and is filled as 32-bit words, so its size must be a
    // multiple of four or the last bytes would stay unset.
    generator.fillRange(reinterpret_cast<quint32*>(image.data()), image.size() / 4);
    const QString imagePath = folder.filePath(QStringLiteral("bench.updt"));
    const QByteArray flash = flashFile(kFlashLines);
    const QString flashPath = folder.filePath(QStringLiteral("bench.flash"));
    if (!writeFile(imagePath, image) || !writeFile(flashPath, flash)) {
        std::fprintf(stderr, "cannot write the files\n");
        return 2;
    }

    QList<qint64> plain;
    QList<qint64> upload;
    for (int round = 0; round < kRounds; ++round) {
        plain << plainSend(image);
        // The device keeps each image it received; let it finish before the next round.
        QThread::msleep(1000);
        const Timing timing = runUpdate({}, kPowerSupply, imagePath);
        if (!timing.completed || timing.uploadNs <= 0 || plain.last() <= 0) {
            std::fprintf(stderr, "the power-supply update failed\n");
            return 1;
        }
        upload << timing.uploadNs;
        QThread::msleep(1000);
    }
    const double mib = double(kUploadBytes) / (1024.0 * 1024.0);
    const double plainRate = mib / (double(median(plain)) / 1e9);
    const double uploadRate = mib / (double(median(upload)) / 1e9);
    std::printf("power-supply upload, 64 MiB, median of %d: %.0f MiB/s; plain TCP send: %.0f MiB/s; "
                "ratio %.2f (target >= 0.8)\n",
                kRounds, uploadRate, plainRate, uploadRate / plainRate);

    Device_t beamline;
    beamline.code = QStringLiteral("2100");
    beamline.ip = kBeamline;
    const Timing timing = runUpdate({beamline}, {}, flashPath);
    if (!timing.completed) {
        std::fprintf(stderr, "the beamline update failed\n");
        return 1;
    }
    QFile file(flashPath);
    file.open(QIODevice::ReadOnly);
    const int sectors = int(scanSRecordFile(file).sectors.size());
    const FirmwareDurations durations;
    // The header and end record count as lines too. At 1 ms each the floor is 10,000 ms, so a run
    // of 12,000 ms gives a ratio of 1.2. The second figure adds an erase pause per sector and one
    // connection pause.
    const double floorMs = double(kFlashLines) * durations.linePauseMs;
    const double pausesMs = floorMs + double(sectors) * durations.erasePauseMs + durations.flashConnectPauseMs;
    const double totalMs = double(timing.totalNs) / 1e6;
    std::printf("beamline programming, %d lines (%d sectors): %.0f ms; floor of 1 ms a line: %.0f ms; ratio %.3f "
                "(target <= 1.3); against every fixed pause (%.0f ms): %.3f\n",
                kFlashLines, sectors, totalMs, floorMs, totalMs / floorMs, pausesMs, totalMs / pausesMs);
    return 0;
}
