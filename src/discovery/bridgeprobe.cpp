#include "bridgeprobe.h"

#include "catalog.h"
#include "discoveryprotocol.h"

#include <QStringList>

#include <algorithm>

namespace discovery {

LineCollector::LineCollector(qsizetype maxBytes)
    : m_maxBytes(std::max<qsizetype>(maxBytes, 1)) {}

bool LineCollector::feed(QByteArrayView chunk) {
    const QByteArrayView accepted = chunk.first(std::min(chunk.size(), room()));
    if (accepted.contains('\r'))
        m_hasCr = true;
    m_bytes.append(accepted);
    return isComplete();
}

QString LineCollector::text() const {
    return QString::fromUtf8(m_bytes).trimmed();
}

VersionAnswer interpretVersionAnswer(const QString& answer) {
    VersionAnswer result;
    result.identified = answer.startsWith(QLatin1String(kVersionAnswerTag));
    if (!result.identified)
        return result;
    const QStringList fields = answer.split(QLatin1Char(':'), Qt::KeepEmptyParts);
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

void applyBridgeIdentification(Device_t& record, const VersionAnswer& version, const QString& serialAnswer) {
    if (version.luma) {
        record.code = QLatin1String(kLumaBridgeCode);
        record.firmwareVersion = version.firmwareVersion;
        record.serialNumber = serialAnswer;
        record.moduleId = serialAnswer;
    }
    if (version.identified) {
        record.group = catalogGroup(record.code);
        record.description = catalogDescription(record.code);
    }
}

} // namespace discovery
