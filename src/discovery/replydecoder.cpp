#include "discovery/replydecoder.h"

#include "core/constants.h"
#include "discovery/catalog.h"
#include "discovery/discoveryprotocol.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>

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

    // Bytes [from, to), ending at the first NUL byte.
    QByteArrayView part(int from, int to) const {
        if (from >= m_data.size())
            return {};
        QByteArrayView part = m_data.sliced(from, std::min<qsizetype>(to, m_data.size()) - from);
        const qsizetype nul = part.indexOf('\0');
        if (nul >= 0)
            part.truncate(nul);
        return part;
    }

    // Bytes [from, to) as local 8-bit text, ending at the first NUL byte.
    QString localText(int from, int to) const { return QString::fromLocal8Bit(part(from, to)); }

    // `count` bytes from `from`, each one Latin-1 character, NUL bytes included.
    QString latin1(int from, int count) const {
        char text[8] = {};
        for (int i = 0; i < count; ++i)
            text[i] = char(at(from + i));
        return QString::fromLatin1(text, count);
    }

    quint32 number(int offset) const {
        return quint32(at(offset)) << 24 | quint32(at(offset + 1)) << 16 | quint32(at(offset + 2)) << 8 |
               quint32(at(offset + 3));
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

private:
    QByteArrayView m_data;
};

// The text of the last address seen at one offset, reused while the next reply carries the same.
class DottedCache {
public:
    QString text(const ReplyBytes& b, int offset) {
        const quint32 value = b.number(offset);
        if (!m_valid || value != m_value) {
            m_text = b.dotted(offset);
            m_value = value;
            m_valid = true;
        }
        return m_text;
    }

private:
    quint32 m_value = 0;
    bool m_valid = false;
    QString m_text;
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
    QString text = QString::number(b.number(kSerialOffset));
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

enum class Layout { PowerSupply, Beamline, CurrentTransducer, Tools, Other };

// What the catalog says about one pair of code bytes, looked up once per process: a flood of replies would
// otherwise cost several catalog lookups each.
struct CodeInfo {
    QString code; // as reported: an unlisted Beamline variant falls back to its base model
    QString group;
    QString description;
    Layout layout = Layout::Other; // how the reply is laid out; ZOLQ "1600" as Beamline
    bool powerSupplyDhcp = false;  // the DHCP flag of the device text, by the code's own family
};

CodeInfo lookUpCode(quint8 first, quint8 second) {
    CodeInfo info;
    info.code = upperHexPair(first, second);
    QString codeFamily = catalogFamily(info.code);
    if (info.code.startsWith(QLatin1Char('2')) && codeFamily.isEmpty()) {
        info.code = info.code.left(2) + QStringLiteral("00");
        codeFamily = catalogFamily(info.code);
    }
    // ZOLQ is listed as a power supply but speaks the Beamline layout, apart from its DHCP flag.
    const QString family = info.code == kZolqCode ? catalogFamily(kBeamlineBaseCode) : codeFamily;
    if (family == familyNames.value(0))
        info.layout = Layout::PowerSupply;
    else if (family == familyNames.value(1))
        info.layout = Layout::Beamline;
    else if (family == familyNames.value(2))
        info.layout = Layout::CurrentTransducer;
    else if (family == familyNames.value(3))
        info.layout = Layout::Tools;
    info.powerSupplyDhcp = codeFamily == familyNames.value(0);
    info.group = catalogGroup(info.code);
    info.description = catalogDescription(info.code);
    return info;
}

const CodeInfo& codeInfo(quint8 first, quint8 second) {
    // Filled as codes are met, from any thread; an entry, once published, never changes.
    static std::array<std::atomic<const CodeInfo*>, 1 << 16> known{};
    std::atomic<const CodeInfo*>& slot = known[size_t(first) << 8 | second];
    if (const CodeInfo* info = slot.load(std::memory_order_acquire))
        return *info;
    auto fresh = std::make_unique<const CodeInfo>(lookUpCode(first, second));
    const CodeInfo* published = nullptr;
    if (slot.compare_exchange_strong(published, fresh.get(), std::memory_order_acq_rel))
        return *fresh.release();
    return *published;
}

// The Power Supply device text split at every CR LF, empty parts kept, as far as the decoder looks: how many parts
// there are (counted up to 6) and the bytes of the first five.
class DeviceTextLines {
public:
    int count = 0;

    QString text(int part) const {
        const QByteArrayView bytes = m_parts[part];
        // The flag is "1" or "0" in nearly every reply.
        if (bytes == QByteArrayView("1", 1))
            return kOne;
        if (bytes == QByteArrayView("0", 1))
            return kZero;
        return QString::fromLocal8Bit(bytes);
    }

    void add(QByteArrayView part) {
        if (count < kKept)
            m_parts[count] = part;
        ++count;
    }

private:
    static constexpr int kKept = 5;
    static inline const QString kOne = QStringLiteral("1");
    static inline const QString kZero = QStringLiteral("0");
    QByteArrayView m_parts[kKept];
};

// CR LF never occurs inside a character of the local encoding (UTF-8), so splitting the bytes splits the text.
DeviceTextLines deviceTextLines(QByteArrayView text) {
    DeviceTextLines lines;
    qsizetype from = 0;
    while (lines.count < 6) {
        const qsizetype end = text.indexOf(QByteArrayView("\r\n", 2), from);
        if (end < 0) {
            lines.add(text.sliced(from));
            break;
        }
        lines.add(text.sliced(from, end - from));
        from = end + 2;
    }
    return lines;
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
    const CodeInfo& info = codeInfo(b.at(kCodeOffset), b.at(kCodeOffset + 1));
    Device_t device;
    device.code = info.code;
    const Layout layout = info.layout;

    // Only the power supplies carry the device text.
    DeviceTextLines lines;
    if (layout == Layout::PowerSupply || info.powerSupplyDhcp)
        lines = deviceTextLines(b.part(kDeviceTextOffset, kTextEnd));
    const bool linesComplete = lines.count >= 4;

    switch (layout) {
    case Layout::PowerSupply:
        device.moduleId = linesComplete ? lines.text(2) : kUnknown;
        device.serialNumber = linesComplete ? lines.text(1) : kUnknown;
        device.firmwareVersion = linesComplete ? lines.text(0) : kUnknown;
        break;
    case Layout::Beamline:
        device.moduleId = b.latin1(kBeamlineIdOffset, 4);
        device.serialNumber = beamlineSerial(b);
        break;
    case Layout::CurrentTransducer:
    case Layout::Tools:
        device.moduleId = b.localText(kModuleTextOffset, kTextEnd);
        if (device.moduleId.isEmpty())
            device.moduleId = kUnknown;
        device.serialNumber = layout == Layout::Tools ? toolSerial(b) : currentTransducerSerial(b);
        break;
    case Layout::Other:
        device.moduleId = kUnknown;
        device.serialNumber = kUnknown;
        break;
    }

    device.group = info.group;
    device.description = info.description;

    if (layout != Layout::PowerSupply) {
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
    // A network's devices share their mask and gateway: one text serves them all.
    thread_local DottedCache masks;
    thread_local DottedCache gateways;
    device.netmask = masks.text(b, kNetmaskOffset);
    device.gateway = gateways.text(b, kGatewayOffset);

    if (info.powerSupplyDhcp)
        device.dhcp = lines.count >= 6 ? lines.text(4) : kUnknown;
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
    if (sixBytes.isEmpty())
        return {};
    // Built in place: every reply of a flood carries one.
    QString text(3 * sixBytes.size() - 1, Qt::Uninitialized);
    QChar* out = text.data();
    for (qsizetype i = 0; i < sixBytes.size(); ++i) {
        const quint8 value = quint8(sixBytes[i]);
        if (i > 0)
            *out++ = QLatin1Char(':');
        *out++ = QLatin1Char(kHexUpper[value >> 4]);
        *out++ = QLatin1Char(kHexUpper[value & 0xF]);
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
