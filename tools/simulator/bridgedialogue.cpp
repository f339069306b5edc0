#include "simulator/bridgedialogue.h"

#include <algorithm>

namespace labsim {

namespace {

constexpr int kMaxCommandLength = 256; // a client that never ends its line does not grow the buffer for ever
const QString kLumaCode = QStringLiteral("4200");

} // namespace

BridgeDialogue::BridgeDialogue(LabDevice device)
    : m_device(std::move(device)) {}

QList<QByteArray> BridgeDialogue::receive(const QByteArray& bytes) {
    QList<QByteArray> answers;
    m_pending.append(bytes);
    for (;;) {
        const auto terminator =
            std::find_if(m_pending.cbegin(), m_pending.cend(), [](char c) { return c == '\r' || c == '\n'; });
        if (terminator == m_pending.cend())
            break;
        const qsizetype end = terminator - m_pending.cbegin();
        const QByteArray command = m_pending.left(end).trimmed();
        m_pending.remove(0, end + 1);
        if (command.isEmpty())
            continue;
        const QByteArray line = answer(m_device, command);
        if (!line.isEmpty())
            answers.append(line + '\r');
    }
    if (m_pending.size() > kMaxCommandLength)
        m_pending.clear();
    return answers;
}

QByteArray BridgeDialogue::answer(const LabDevice& device, const QByteArray& command) {
    // A bridge with nothing that speaks this dialogue behind it (a plain xPort) answers nothing of its own.
    const bool lumaBehind = device.code == kLumaCode;
    if (command == "MVER") {
        if (device.faults.identification)
            return device.faults.identification->toUtf8();
        return lumaBehind ? "#MVER:LUMA-DRIVER:x:" + device.firmware.toUtf8() : QByteArray();
    }
    if (command == "MRG:22" && lumaBehind)
        return device.serial.toUtf8();
    return {};
}

} // namespace labsim
