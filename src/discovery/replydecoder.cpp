#include "discovery/replydecoder.h"

#include "core/constants.h"
#include "discovery/catalog.h"
#include "discovery/discoveryprotocol.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStringList>

#include <algorithm>

namespace discovery {

namespace {

constexpr int kCodeOffset = 12;
constexpr int kMacOffset = 14;
constexpr int kIpOffset = 20;
constexpr int kNetmaskOffset = 24;
constexpr int kGatewayOffset = 28;
constexpr int kBeamlineIdOffset = 36;
constexpr int kFirmwareOffset = 44;
constexpr int kSerialOffset = 48;
constexpr int kDeviceTextOffset = 44;
constexpr int kModuleTextOffset = 52;
constexpr int kTextEnd = 248;

// A model code whose Beamline variant the catalog lacks falls back to the base model.
const QString kBeamlineBaseCode = QStringLiteral("2100");
const QString kZolqCode = QStringLiteral("1600");
const QString kUnknown = QStringLiteral("Unknown");

constexpr char kHexUpper[] = "0123456789ABCDEF";
constexpr char kHexLower[] = "0123456789abcdef";

// A short Latin-1 text built without temporaries: a flood of replies is decoded at hundreds of thousands a second.
class DecimalText {
public:
    void put(char c) { m_text[m_size++] = c; }
    void put(quint8 value) {
        if (value >= 100)
            put(char('0' + value / 100));
        if (value >= 10)
            put(char('0' + value / 10 % 10));
        put(char('0' + value % 10));
    }
    QString toString() const { return QString::fromLatin1(m_text, m_size); }

private:
    char m_text[32] = {};
    int m_size = 0;
};

// Read access to a reply as if it were zero-filled to 2048 bytes.
class ReplyBytes {
public:
    explicit ReplyBytes(QByteArrayView datagram)
        : m_data(datagram.first(std::min<qsizetype>(datagram.size(), kReplyBufferSize))) {}

    quint8 at(int offset) const { return offset < m_data.size() ? quint8(m_data[offset]) : 0; }

    // Bytes [from, to) as local 8-bit text, ending at the first NUL byte.
    QString localText(int from, int to) const {
        if (from >= m_data.size())
            return {};
        QByteArrayView part = m_data.sliced(from, std::min<qsizetype>(to, m_data.size()) - from);
        const qsizetype nul = part.indexOf('\0');
        if (nul >= 0)
            part.truncate(nul);
        return QString::fromLocal8Bit(part);
    }

    QString dotted(int offset) const {
        DecimalText text;
        for (int i = 0; i < 4; ++i) {
            if (i > 0)
                text.put('.');
            text.put(at(offset + i));
        }
        return text.toString();
    }

    QByteArrayView view() const { return m_data; }

private:
    QByteArrayView m_data;
};

QString upperHexPair(quint8 first, quint8 second) {
    const char text[4] = {kHexUpper[first >> 4], kHexUpper[first & 0xF], kHexUpper[second >> 4],
                          kHexUpper[second & 0xF]};
    return QString::fromLatin1(text, 4);
}

// The byte as two lower-case hex digits, low half-byte first: 0x21 gives "12".
QString swappedNibbles(quint8 value) {
    const char text[2] = {kHexLower[value & 0xF], kHexLower[value >> 4]};
    return QString::fromLatin1(text, 2);
}

QString yearWeekSerial(const QString& s0, const QString& s1, const QString& s2, const QString& s3) {
    return s0 + QLatin1Char('Y') + s1 + QLatin1Char('W') + s2 + s3;
}

QString currentTransducerSerial(const ReplyBytes& b) {
    const QString s0 = swappedNibbles(b.at(kSerialOffset));
    const QString s1 = swappedNibbles(b.at(kSerialOffset + 1));
    const QString s2 = swappedNibbles(b.at(kSerialOffset + 2));
    const QString s3 = swappedNibbles(b.at(kSerialOffset + 3));
    bool ok = false;
    int year = s0.toInt(&ok, 10);
    if (!ok)
        year = 0;
    if (year >= 16 && year <= 70)
        return yearWeekSerial(s0, s1, s2, s3);
    QString t = s0 + s1 + s2 + s3;
    if (t.at(2).toUpper() != QLatin1Char('A')) {
        t.insert(2, QLatin1Char('A'));
        t.remove(8, 1);
    }
    t.insert(5, QLatin1Char('X'));
    return t.toUpper();
}

QString beamlineSerial(const ReplyBytes& b) {
    const quint32 value = quint32(b.at(kSerialOffset)) << 24 | quint32(b.at(kSerialOffset + 1)) << 16 |
                          quint32(b.at(kSerialOffset + 2)) << 8 | quint32(b.at(kSerialOffset + 3));
    QString text = QString::number(value);
    if (text.size() > 5) {
        text.insert(2, QLatin1Char('Y'));
        text.insert(5, QLatin1Char('W'));
    }
    return text;
}

QString toolSerial(const ReplyBytes& b) {
    return yearWeekSerial(swappedNibbles(b.at(kSerialOffset)), swappedNibbles(b.at(kSerialOffset + 1)),
                          swappedNibbles(b.at(kSerialOffset + 2)), swappedNibbles(b.at(kSerialOffset + 3)));
}

bool startsWithPrefix(QByteArrayView datagram, const char* prefix) {
    return datagram.size() >= kPrefixLength && datagram.first(kPrefixLength) == QByteArrayView(prefix, kPrefixLength);
}

} // namespace

ReplyKind replyKind(QByteArrayView datagram) {
    if (startsWithPrefix(datagram, kBinaryReplyPrefix))
        return ReplyKind::Binary;
    if (startsWithPrefix(datagram, kJsonReplyPrefix))
        return ReplyKind::Json;
    return ReplyKind::Other;
}

QByteArray replyBufferOf(QByteArrayView datagram) {
    QByteArray buffer(kReplyBufferSize, '\0');
    const qsizetype n = std::min<qsizetype>(datagram.size(), kReplyBufferSize);
    if (n > 0)
        std::copy_n(datagram.data(), n, buffer.data());
    return buffer;
}

Device_t decodeBinaryReply(QByteArrayView datagram) {
    const ReplyBytes b(datagram);
    Device_t device;

    device.code = upperHexPair(b.at(kCodeOffset), b.at(kCodeOffset + 1));
    QString codeFamily = catalogFamily(device.code);
    if (device.code.startsWith(QLatin1Char('2')) && codeFamily.isEmpty()) {
        device.code = device.code.left(2) + QStringLiteral("00");
        codeFamily = catalogFamily(device.code);
    }
    // ZOLQ is listed as a power supply but speaks the Beamline layout, apart from its DHCP flag.
    const QString family = device.code == kZolqCode ? catalogFamily(kBeamlineBaseCode) : codeFamily;
    static const QString kPowerSupplies = familyNames.value(0);
    static const QString kBeamline = familyNames.value(1);
    static const QString kTransducers = familyNames.value(2);
    static const QString kTools = familyNames.value(3);
    const bool ps = family == kPowerSupplies;
    const bool bl = family == kBeamline;
    const bool ct = family == kTransducers;
    const bool tl = family == kTools;
    const bool psDhcp = codeFamily == kPowerSupplies;

    // Only the power supplies carry the device text.
    const QStringList lines =
        ps || psDhcp ? b.localText(kDeviceTextOffset, kTextEnd).split(QStringLiteral("\r\n"), Qt::KeepEmptyParts)
                     : QStringList();
    const bool linesComplete = lines.size() >= 4;

    if (ps) {
        device.moduleId = linesComplete ? lines.at(2) : kUnknown;
    } else if (bl) {
        for (int i = 0; i < 4; ++i)
            device.moduleId.append(QLatin1Char(char(b.at(kBeamlineIdOffset + i))));
    } else if (ct || tl) {
        device.moduleId = b.localText(kModuleTextOffset, kTextEnd);
        if (device.moduleId.isEmpty())
            device.moduleId = kUnknown;
    } else {
        device.moduleId = kUnknown;
    }

    device.group = catalogGroup(device.code);
    device.description = catalogDescription(device.code);

    if (ps)
        device.serialNumber = linesComplete ? lines.at(1) : kUnknown;
    else if (ct)
        device.serialNumber = currentTransducerSerial(b);
    else if (bl)
        device.serialNumber = beamlineSerial(b);
    else if (tl)
        device.serialNumber = toolSerial(b);
    else
        device.serialNumber = kUnknown;

    if (ps) {
        device.firmwareVersion = linesComplete ? lines.at(0) : kUnknown;
    } else {
        DecimalText text;
        text.put(b.at(kFirmwareOffset));
        text.put('.');
        text.put(b.at(kFirmwareOffset + 1));
        text.put('.');
        text.put(b.at(kFirmwareOffset + 2));
        text.put(b.at(kFirmwareOffset + 3));
        device.firmwareVersion = text.toString();
    }

    char mac[6];
    for (int i = 0; i < 6; ++i)
        mac[i] = char(b.at(kMacOffset + i));
    device.mac = macText(QByteArrayView(mac, 6));
    device.ip = b.dotted(kIpOffset);
    device.netmask = b.dotted(kNetmaskOffset);
    device.gateway = b.dotted(kGatewayOffset);

    if (psDhcp)
        device.dhcp = lines.size() >= 6 ? lines.at(4) : kUnknown;
    return device;
}

std::optional<Device_t> decodeJsonReply(const QString& text) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;

    const QJsonObject object = document.object();
    QStringList names = object.keys();
    std::sort(names.begin(), names.end());

    Device_t device;
    for (const QString& name : std::as_const(names)) {
        const QJsonValue value = object.value(name);
        const QString valueText = value.isString() ? value.toString() : QString();
        QString* field = nullptr;
        for (int i = 0; i < Device_t::fieldCount && !field; ++i) {
            if (columnKeys.value(i) == name)
                field = device.field(i);
        }
        if (field)
            *field = valueText;
        else
            device.extraInfo.append({{name, valueText}});
    }
    return device;
}

QString jsonTextOfBroadcastReply(QByteArrayView datagram) {
    QByteArrayView data = datagram.first(std::min<qsizetype>(datagram.size(), kReplyBufferSize));
    const qsizetype nul = data.indexOf('\0');
    if (nul >= 0)
        data.truncate(nul);
    QString text = QString::fromUtf8(data);
    text.remove(QLatin1String(kJsonReplyPrefix, kPrefixLength));
    return text;
}

QString jsonTextOfUnicastReply(QByteArrayView datagram) {
    const qsizetype end = std::min<qsizetype>(datagram.size(), kReplyBufferSize);
    if (end <= kPrefixLength)
        return {};
    return QString::fromUtf8(datagram.sliced(kPrefixLength, end - kPrefixLength));
}

std::optional<Device_t> decodeBridgeReply(QByteArrayView datagram, const QHostAddress& sender) {
    if (datagram.size() < kBridgeReplyMinSize)
        return std::nullopt;
    Device_t device;
    device.code = QLatin1String(kBridgeCode);
    device.mac = macText(datagram.sliced(kBridgeReplyMacOffset, 6));
    device.ip = ipv4Text(sender);
    return device;
}

QString macText(QByteArrayView sixBytes) {
    QString text(sixBytes.isEmpty() ? 0 : 3 * sixBytes.size() - 1, QLatin1Char(':'));
    for (qsizetype i = 0; i < sixBytes.size(); ++i) {
        const quint8 value = quint8(sixBytes[i]);
        text[3 * i] = QLatin1Char(kHexUpper[value >> 4]);
        text[3 * i + 1] = QLatin1Char(kHexUpper[value & 0xF]);
    }
    return text;
}

QString ipv4Text(const QHostAddress& address) {
    bool ok = false;
    const quint32 value = address.toIPv4Address(&ok);
    return ok ? QHostAddress(value).toString() : address.toString();
}

void removeDuplicates(QList<Device_t>& devices) {
    // One pass with a hash of the MACs seen: a flood of replies must not cost a comparison of every pair.
    QSet<QString> seen;
    seen.reserve(devices.size());
    qsizetype kept = 0;
    for (qsizetype i = 0; i < devices.size(); ++i) {
        const qsizetype before = seen.size();
        seen.insert(devices.at(i).mac);
        if (seen.size() == before)
            continue;
        if (kept != i)
            devices[kept] = std::move(devices[i]);
        ++kept;
    }
    devices.resize(kept);
}

} // namespace discovery
