#pragma once

#include "core/records.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

// The socket-free part of identifying the instrument behind a serial bridge.
namespace discovery {

// An answer is one line of at most this many printable ASCII characters (white space around it aside), ended by CR.
inline constexpr qsizetype kMaxAnswerChars = 256;
// Bytes read for one answer before a CR must have come: the line, its CR LF and a little white space around it.
inline constexpr qsizetype kMaxReplyLineBytes = kMaxAnswerChars + 8;
// A scan keeps at most this many bridges and connects to at most this many bridge addresses.
inline constexpr qsizetype kMaxBridges = 1024;

enum class AnswerStatus {
    Silent,   // nothing arrived
    Complete, // a line by the rules
    Broken,   // no CR in time, too long, or not printable: the peer is not an instrument that can be trusted
};

struct AnswerLine {
    AnswerStatus status = AnswerStatus::Silent;
    QString text; // without the white space around it; empty unless Complete
};

// Judges what was read for one answer: everything up to and with the chunk that brought the first CR.
AnswerLine judgeAnswer(QByteArrayView bytes);

// Collects the answer to one command from the chunks a socket delivers: done once a CR has arrived or
// kMaxReplyLineBytes are held. Bytes after the first CR that came in the same chunk belong to the answer.
class LineCollector {
public:
    explicit LineCollector(qsizetype maxBytes = kMaxReplyLineBytes);

    // Appends as much of the chunk as fits; returns isComplete().
    bool feed(QByteArrayView chunk);
    bool isComplete() const { return m_hasCr || m_bytes.size() >= m_maxBytes; }
    // Bytes that may still be appended.
    qsizetype room() const { return m_maxBytes - m_bytes.size(); }
    const QByteArray& bytes() const { return m_bytes; }
    AnswerLine answer() const { return judgeAnswer(m_bytes); }

private:
    qsizetype m_maxBytes;
    QByteArray m_bytes;
    bool m_hasCr = false;
};

// The longest a probe may take however its peer trickles: the connection wait plus, for each of the two
// commands, the write and the read wait.
qint64 probeBudgetMs(int waitConnectedMs, int waitWrittenMs, int waitReadMs);

// What the answer to "MVER\r\n" says.
struct VersionAnswer {
    bool identified = false; // began with "#MVER": the catalog names the bridge
    bool luma = false;       // exactly "#MVER:LUMA-DRIVER:<unused>:<firmware>"
    QString firmwareVersion; // the fourth field, when luma
};
VersionAnswer interpretVersionAnswer(const QString& answer);

// A bridge before identification: code "4100", upper-case MAC, the address and the placeholders.
Device_t bridgeRecord(const QString& ip, const QString& mac);
// Completes the record from the two answers (the second is Silent when it was not asked): code and firmware,
// serial and module ID from the serial answer (LUMA-DRIVER only), group and description from the catalog when
// identified. A Broken answer leaves the record as bridgeRecord made it.
void applyBridgeIdentification(Device_t& record, const AnswerLine& versionLine, const AnswerLine& serialLine);

// Which bridges a scan connects to: the first record of each address (one bridge answering for several MACs is
// asked once), at most maxProbes of them, in list order. The others are listed unidentified.
struct BridgeProbePlan {
    QList<Device_t> probed;
    QList<Device_t> unprobed;
};
BridgeProbePlan planBridgeProbes(const QList<Device_t>& bridges, qsizetype maxProbes = kMaxBridges);

} // namespace discovery
