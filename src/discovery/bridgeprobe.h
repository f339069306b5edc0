#pragma once

#include "records.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The socket-free part of identifying the instrument behind a serial bridge.
namespace discovery {

// A reply line is never longer than this: a peer that keeps sending without a CR is cut off here.
inline constexpr qsizetype kMaxReplyLineBytes = 64 * 1024;
// Nor does reading one take longer than this many times the configured read wait, however steadily a peer
// trickles data.
inline constexpr int kReplyLineWaitFactor = 10;

// Collects the answer to one command from the chunks a socket delivers: complete once a CR has arrived or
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
    // The answer: the bytes as UTF-8 without leading and trailing white space.
    QString text() const;

private:
    qsizetype m_maxBytes;
    QByteArray m_bytes;
    bool m_hasCr = false;
};

// What the answer to "MVER\r\n" says.
struct VersionAnswer {
    bool identified = false; // began with "#MVER": the catalog names the bridge
    bool luma = false;       // exactly "#MVER:LUMA-DRIVER:<unused>:<firmware>"
    QString firmwareVersion; // the fourth field, when luma
};
VersionAnswer interpretVersionAnswer(const QString& answer);

// A bridge before identification: code "4100", upper-case MAC, the address and the placeholders.
Device_t bridgeRecord(const QString& ip, const QString& mac);
// Completes the record from the answers: code and firmware, serial and module ID from the serial answer
// (LUMA-DRIVER only), group and description from the catalog when identified.
void applyBridgeIdentification(Device_t& record, const VersionAnswer& version, const QString& serialAnswer);

} // namespace discovery
