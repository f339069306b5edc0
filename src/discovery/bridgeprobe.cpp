/*
 * Turns the raw bytes a serial bridge sends back into a completed device record, without touching
 * a socket. Chunks gather in a LineCollector until a CR or the byte limit ends the answer,
 * judgeAnswer grades them, and applyBridgeIdentification writes what the graded lines say into a
 * record made by bridgeRecord. planBridgeProbes comes before all this and picks the bridges to
 * contact.
 */
#include "discovery/bridgeprobe.h"

#include "discovery/catalog.h"
#include "discovery/discoveryprotocol.h"

#include <QSet>
#include <QStringList>

#include <algorithm>

namespace discovery {

namespace {

bool printableAscii(QChar c) {
    return c.unicode() >= 0x20 && c.unicode() <= 0x7E;
}

} // namespace

AnswerLine judgeAnswer(QByteArrayView bytes) {
    AnswerLine line;
    if (bytes.isEmpty())
        return line;
    line.status = AnswerStatus::Broken;
    // Looked for before trimming, which would strip the closing CR.
    if (!bytes.contains('\r'))
        return line;
    // Only the ends are trimmed: "AB\r\n" becomes "AB", while "AB\rCD" keeps its CR and fails the
    // printable check. A lone CR is Complete with empty text.
    const QString text = QString::fromLatin1(bytes).trimmed();
    if (text.size() > kMaxAnswerChars || !std::all_of(text.cbegin(), text.cend(), printableAscii))
        return line;
    line.status = AnswerStatus::Complete;
    line.text = text;
    return line;
}

LineCollector::LineCollector(qsizetype maxBytes)
    : m_maxBytes(std::max<qsizetype>(maxBytes, 1)) {}

bool LineCollector::feed(QByteArrayView chunk) {
    // A CR beyond the room is cut off and does not count. The cut also keeps room() from going
    // negative.
    const QByteArrayView accepted = chunk.first(std::min(chunk.size(), room()));
    if (accepted.contains('\r'))
        m_hasCr = true;
    m_bytes.append(accepted);
    return isComplete();
}

qint64 probeBudgetMs(int waitConnectedMs, int waitWrittenMs, int waitReadMs) {
    // Waits of 1000, 500 and 2000 give 1000 + 2 * (500 + 2000) = 6000. Widening before the sums
    // keeps large waits from overflowing int.
    return qint64(std::max(waitConnectedMs, 0)) + 2 * (qint64(std::max(waitWrittenMs, 0)) + std::max(waitReadMs, 0));
}

VersionAnswer interpretVersionAnswer(const QString& answer) {
    VersionAnswer result;
    result.identified = answer.startsWith(QLatin1String(kVersionAnswerTag));
    if (!result.identified)
        return result;
    const QStringList fields = answer.split(QLatin1Char(':'), Qt::KeepEmptyParts);
    // Empty parts are kept so that an empty third field still leaves the firmware at index 3.
    if (fields.size() == 4 && fields.at(0) == QLatin1String(kVersionAnswerTag) &&
        fields.at(1) == QLatin1String(kLumaModel)) {
        result.luma = true;
        result.firmwareVersion = fields.at(3);
    }
    return result;
}

Device_t bridgeRecord(const QString& ip, const QString& mac) {
    Device_t record;
    record.code = QLatin1String(kBridgeCode);
    record.mac = mac.toUpper();
    record.ip = ip;
    record.netmask = QLatin1String(kBridgeNetmask);
    record.gateway = QLatin1String(kBridgeGateway);
    record.dhcp = QLatin1String(kBridgeDhcp);
    return record;
}

void applyBridgeIdentification(Device_t& record, const AnswerLine& versionLine, const AnswerLine& serialLine) {
    if (versionLine.status == AnswerStatus::Broken || serialLine.status == AnswerStatus::Broken)
        return;
    const VersionAnswer version = interpretVersionAnswer(versionLine.text);
    if (version.luma) {
        record.code = QLatin1String(kLumaBridgeCode);
        record.firmwareVersion = version.firmwareVersion;
        record.serialNumber = serialLine.text;
        record.moduleId = serialLine.text;
    }
    if (version.identified) {
        // Looked up after the code may have changed, so a LUMA-DRIVER bridge gets the texts of its
        // new code.
        record.group = catalogGroup(record.code);
        record.description = catalogDescription(record.code);
    }
}

BridgeProbePlan planBridgeProbes(const QList<Device_t>& bridges, qsizetype maxProbes) {
    BridgeProbePlan plan;
    QSet<QString> addresses;
    for (const Device_t& bridge : bridges) {
        // With maxProbes 2, the addresses A, A, B, C give A and B probed, the second A and C
        // unprobed.
        if (!addresses.contains(bridge.ip) && plan.probed.size() < maxProbes) {
            addresses.insert(bridge.ip);
            plan.probed.append(bridge);
        } else {
            plan.unprobed.append(bridge);
        }
    }
    return plan;
}

} // namespace discovery
