/*
 * Reads back, step by step, the datagrams recorded in a capture file that another process appends
 * to. open() has to succeed first: it takes the path from the environment and remembers the file's
 * current end, so that earlier records are skipped. takeNew() then sends a marker datagram to each
 * link and reads on from that offset until as many markers as links have turned up, which shows
 * that the capture has caught up with the sending.
 */
#include "testsupport/labcapture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QUdpSocket>

namespace e2e {

namespace {

// Generous: it bounds only a failure, and an instrumented simulator on a loaded machine writes late.
constexpr int kFenceWaitMs = 15000;
constexpr int kPollMs = 10;
constexpr quint16 kFencePort = 30719;
// The lab's own address on each link: it takes datagrams, but no device answers there.
const char* const kFenceTargets[] = {"10.77.0.254", "10.79.0.254"};
const QByteArray kFencePrefix = QByteArrayLiteral("kelvora capture fence ");

} // namespace

bool LabCapture::open(QString* why) {
    m_path = qEnvironmentVariable(labsim::kCaptureEnvironment);
    if (m_path.isEmpty()) {
        *why = QStringLiteral("%1 is not set: run this test through tools/netns-run.sh --lab")
                   .arg(QLatin1String(labsim::kCaptureEnvironment));
        return false;
    }
    QFile file(m_path);
    if (!file.exists()) {
        *why = QStringLiteral("no capture file %1").arg(m_path);
        return false;
    }
    m_offset = file.size();
    return true;
}

std::optional<QList<labsim::CapturedDatagram>> LabCapture::takeNew(QString* why) {
    // Process id and counter make the fence differ from call to call, so that one still arriving
    // from a call that timed out does not end this wait early.
    const QByteArray fence =
        kFencePrefix + QByteArray::number(QCoreApplication::applicationPid()) + ' ' + QByteArray::number(++m_fences);
    QUdpSocket socket;
    for (const char* target : kFenceTargets)
        socket.writeDatagram(fence, QHostAddress(QLatin1String(target)), kFencePort);

    QList<labsim::CapturedDatagram> result;
    int fencesSeen = 0;
    QElapsedTimer timer;
    timer.start();
    QFile file(m_path);
    while (fencesSeen < int(std::size(kFenceTargets))) {
        if (timer.elapsed() > kFenceWaitMs) {
            *why = QStringLiteral("the capture fences did not arrive within %1 ms").arg(kFenceWaitMs);
            return std::nullopt;
        }
        if (!file.open(QIODevice::ReadOnly) || !file.seek(m_offset)) {
            *why = QStringLiteral("cannot read %1: %2").arg(m_path, file.errorString());
            return std::nullopt;
        }
        const QByteArray text = file.readAll();
        file.close();
        // Only whole lines: the simulator may be in the middle of writing one.
        const qsizetype end = text.lastIndexOf('\n') + 1;
        // Moves past whole lines only, so a partial one is read again from its start in the next
        // round. Without any newline lastIndexOf gives -1, end is 0 and the offset stays.
        m_offset += end;
        for (const QByteArray& line : text.left(end).split('\n')) {
            if (line.isEmpty())
                continue;
            auto captured = labsim::parseCaptureLine(line);
            if (!captured) {
                *why = QStringLiteral("unreadable capture line: %1").arg(QString::fromLatin1(line));
                return std::nullopt;
            }
            if (captured->datagram.data == fence)
                ++fencesSeen;
            else if (!captured->datagram.data.startsWith(kFencePrefix)) // a late one of an earlier call
                result.append(*captured);
        }
        if (fencesSeen < int(std::size(kFenceTargets)))
            QThread::msleep(kPollMs);
    }
    return result;
}

} // namespace e2e
