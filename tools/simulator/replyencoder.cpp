/*
 * Turns one lab device into the datagrams it answers with. encodeDiscoveryReply picks the JSON or
 * the binary form and then spoils the bytes if a malformation is set. The binary form starts as a
 * zeroed buffer of fixed size, gets a header common to all families, and then the fields of the
 * layout that replyLayout chooses from the code. The serial helpers run a client's decoding
 * backwards, so a text that no client could have produced has no byte form. They report that as an
 * empty optional, which encodeBinaryReply turns into an empty reply with a reason.
 */
#include "simulator/replyencoder.h"

#include "core/constants.h"
#include "discovery/catalog.h"

#include <QJsonDocument>
#include <QRegularExpression>

namespace labsim {

namespace {

constexpr int kCodeOffset = 12;
constexpr int kMacOffset = 14;
constexpr int kIpOffset = 20;
constexpr int kNetmaskOffset = 24;
constexpr int kGatewayOffset = 28;
constexpr int kBeamlineModuleOffset = 36;
constexpr int kFirmwareOffset = 44;
// Firmware bytes and device text share offset 44 because they belong to different layouts, and a
// reply carries one or the other.
constexpr int kDeviceTextOffset = 44;
constexpr int kSerialOffset = 48;
constexpr int kModuleTextOffset = 52;
constexpr int kDeviceTextSize = kBinaryReplySize - kDeviceTextOffset;
constexpr int kModuleTextSize = kBinaryReplySize - kModuleTextOffset;
constexpr int kTruncatedSize = 20; // prefix, code and MAC only

// Replaces as many bytes as it writes, so nothing behind them moves. This holds while the bytes
// end inside the buffer; past its end the buffer would grow, which is why the text fields are
// measured first.
void put(QByteArray& buffer, int offset, const QByteArray& bytes) {
    buffer.replace(offset, bytes.size(), bytes);
}

QByteArray addressBytes(const QHostAddress& address) {
    const quint32 value = address.toIPv4Address();
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = char((value >> (24 - 8 * i)) & 0xFF);
    return bytes;
}

// fromHex skips characters that are not hex digits, so colons between the pairs do no harm.
QByteArray macBytes(const QString& mac) {
    return QByteArray::fromHex(mac.toLatin1());
}

// Two characters "lh" as a client writes them (low half-byte first) back into one byte.
std::optional<char> swappedHexByte(QStringView pair) {
    bool ok = false;
    const int value = pair.toString().toInt(&ok, 16);
    if (!ok || pair.size() != 2)
        return std::nullopt;
    // "a1" reads as 0xA1 and leaves as 0x1A.
    return char(((value & 0x0F) << 4) | ((value >> 4) & 0x0F));
}

std::optional<QByteArray> swappedHexBytes(const QString& pairs) {
    QByteArray bytes;
    // Works pair by pair, and an odd last character would be ignored; the callers pass eight
    // digits, which give the four serial bytes.
    for (int i = 0; i + 1 < pairs.size(); i += 2) {
        const auto byte = swappedHexByte(QStringView(pairs).mid(i, 2));
        if (!byte)
            return std::nullopt;
        bytes.append(*byte);
    }
    return bytes;
}

// The pair is read as decimal, so one with a hex letter such as "1a" is out of range, just as "15"
// and "71" are.
bool inYearRange(const QString& firstPair) {
    bool ok = false;
    const int year = firstPair.toInt(&ok, 10);
    return ok && year >= 16 && year <= 70;
}

// Returns the empty array that stands for a refused reply, so a caller can report and leave in one
// statement. The reason is dropped when `error` is null.
QByteArray failure(QString* error, const LabDevice& device, const QString& text) {
    if (error)
        *error = QStringLiteral("%1: %2").arg(device.label(), text);
    return {};
}

// A CR LF inside a value would add a line and shift the ones behind it, and a NUL would look like
// the zero padding after the text. A CR or LF alone is let through.
bool fitsAsLine(const QString& text) {
    return !text.contains(QLatin1String("\r\n")) && !text.contains(QChar(0));
}

} // namespace

QString decodedCode(const QString& code) {
    const QString upper = code.toUpper();
    // If "21a7" is not in the catalog, it is reported as "2100". Codes that start with another
    // digit are only put in upper case.
    if (upper.startsWith(QLatin1Char('2')) && catalogFamily(upper).isEmpty())
        return upper.left(2) + QStringLiteral("00");
    return upper;
}

ReplyLayout replyLayout(const QString& code) {
    const QString reported = decodedCode(code);
    // 1600 is looked up as 2100 and so takes that model's layout, although its own catalog family
    // may be another one. The tests below tie each layout to a position in familyNames, so
    // reordering that list changes the replies.
    const QString family = catalogFamily(reported == QLatin1String("1600") ? QStringLiteral("2100") : reported);
    if (family == familyNames.value(0))
        return ReplyLayout::PowerSupply;
    if (family == familyNames.value(1))
        return ReplyLayout::Beamline;
    if (family == familyNames.value(2))
        return ReplyLayout::CurrentTransducer;
    if (family == familyNames.value(3))
        return ReplyLayout::Tools;
    return ReplyLayout::Other;
}

bool isDiscoveryRequest(const QByteArray& datagram) {
    return datagram == discovery::discoveryRequest();
}

bool isBridgeQuery(const QByteArray& datagram) {
    // The length test comes first because at(3) needs four bytes. Nothing but the fourth byte is
    // compared, so longer datagrams count too.
    return datagram.size() >= 4 && quint8(datagram.at(3)) == 0xF6;
}

std::optional<QByteArray> firmwareBytes(const QString& firmware) {
    const QStringList numbers = firmware.split(QLatin1Char('.'));
    // Empty parts are kept by the split, so "1..3.4" has four parts but fails below on the empty
    // one.
    if (numbers.size() != 4)
        return std::nullopt;
    QByteArray bytes;
    for (const QString& number : numbers) {
        bool ok = false;
        const uint value = number.toUInt(&ok);
        if (!ok || value > 255)
            return std::nullopt;
        bytes.append(char(value));
    }
    return bytes;
}

std::optional<QByteArray> beamlineSerialBytes(const QString& serial) {
    static const QRegularExpression shortForm(QStringLiteral("^(0|[1-9][0-9]{0,4})$"));
    static const QRegularExpression longForm(QStringLiteral("^([1-9][0-9])Y([0-9]{2})W([0-9]+)$"));
    QString digits;
    if (shortForm.match(serial).hasMatch()) {
        digits = serial;
    } else if (const auto match = longForm.match(serial); match.hasMatch()) {
        // The long form is the same number with letters put in: "16Y05W123" gives 1605123, sent as
        // 00 18 7E 03.
        digits = match.captured(1) + match.captured(2) + match.captured(3);
    } else {
        return std::nullopt;
    }
    bool ok = false;
    const qulonglong value = digits.toULongLong(&ok);
    // The value has to fit in four bytes; "42Y94W967295" gives 4294967295, the largest that does.
    if (!ok || value > 0xFFFFFFFFull || digits.size() > 10)
        return std::nullopt;
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = char((value >> (24 - 8 * i)) & 0xFF);
    return bytes;
}

std::optional<QByteArray> transducerSerialBytes(const QString& serial) {
    // Year and week form, for a first pair of 16 to 70.
    static const QRegularExpression yearForm(QStringLiteral("^([0-9]{2})Y([0-9a-f]{2})W([0-9a-f]{4})$"));
    // The other form: the client inserts "A" after the first pair unless the third digit already reads as one, so
    // a device whose third digit is the half-byte a shows "A" and keeps all eight digits.
    static const QRegularExpression letterForm(QStringLiteral("^([0-9A-F]{2})A([0-9A-F]{2})X([0-9A-F]{3})$"));
    if (const auto match = yearForm.match(serial); match.hasMatch()) {
        if (!inYearRange(match.captured(1)))
            return std::nullopt;
        // "17Y2aW0b3c" becomes the digits 172a0b3c and the bytes 71 A2 B0 C3.
        return swappedHexBytes(match.captured(1) + match.captured(2) + match.captured(3));
    }
    if (const auto match = letterForm.match(serial); match.hasMatch()) {
        const QString first = match.captured(1).toLower();
        // A first pair from 16 to 70 is shown in the year form, so no device could show it in this
        // one.
        if (inYearRange(first))
            return std::nullopt;
        // The "A" in the text is itself the third digit and has to go back in: "0FA1BX2C3" becomes
        // 0fa1b2c3, then F0 1A 2B 3C.
        return swappedHexBytes(first + QLatin1Char('a') + (match.captured(2) + match.captured(3)).toLower());
    }
    return std::nullopt;
}

// Looks like the transducer's year form, but the first pair may be any two hex digits and has no
// year range.
std::optional<QByteArray> toolSerialBytes(const QString& serial) {
    static const QRegularExpression form(QStringLiteral("^([0-9a-f]{2})Y([0-9a-f]{2})W([0-9a-f]{4})$"));
    const auto match = form.match(serial);
    if (!match.hasMatch())
        return std::nullopt;
    return swappedHexBytes(match.captured(1) + match.captured(2) + match.captured(3));
}

QByteArray powerSupplyText(const LabDevice& device) {
    // The "x" fills the unused fourth line, which keeps the DHCP flag on the fifth.
    const QString text = device.firmware + QStringLiteral("\r\n") + device.serial + QStringLiteral("\r\n") +
                         device.moduleId + QStringLiteral("\r\nx\r\n") +
                         (device.dhcp ? QStringLiteral("1") : QStringLiteral("0")) + QStringLiteral("\r\n");
    return text.toLocal8Bit();
}

QByteArray encodeBinaryReply(const LabDevice& device, QString* error) {
    QByteArray reply(kBinaryReplySize, '\0');
    put(reply, 0, kBinaryReplyPrefix);
    // The code goes out as the device has it. The fallback in decodedCode happens at the client
    // and serves here just to choose the layout.
    put(reply, kCodeOffset, QByteArray::fromHex(device.code.toLatin1()));
    put(reply, kMacOffset, macBytes(device.mac));
    put(reply, kIpOffset, addressBytes(device.ip));
    put(reply, kNetmaskOffset, addressBytes(device.netmask));
    put(reply, kGatewayOffset, addressBytes(device.gateway));

    const ReplyLayout layout = replyLayout(device.code);
    // This layout has to leave before the firmware bytes are written, since its text starts at the
    // same offset.
    if (layout == ReplyLayout::PowerSupply) {
        if (!fitsAsLine(device.firmware) || !fitsAsLine(device.serial) || !fitsAsLine(device.moduleId))
            return failure(error, device, QStringLiteral("a device text line holds CR LF or NUL"));
        const QByteArray text = powerSupplyText(device);
        // Measured after the conversion to bytes, as one character can take several. The limit is
        // 248 - 44 = 204.
        if (text.size() > kDeviceTextSize)
            return failure(error, device, QStringLiteral("the device text is longer than 204 bytes"));
        put(reply, kDeviceTextOffset, text);
        return reply;
    }

    const auto firmware = firmwareBytes(device.firmware);
    if (!firmware)
        return failure(error, device, QStringLiteral("firmware must be four numbers 0-255 (a.b.c.d)"));
    put(reply, kFirmwareOffset, *firmware);

    std::optional<QByteArray> serial;
    switch (layout) {
    case ReplyLayout::Beamline:
        serial = beamlineSerialBytes(device.serial);
        break;
    case ReplyLayout::CurrentTransducer:
        serial = transducerSerialBytes(device.serial);
        break;
    case ReplyLayout::Tools:
        serial = toolSerialBytes(device.serial);
        break;
    default:
        return reply; // no module id or serial number is read for other families
    }
    // Families without a serial field have already returned, so an empty value here means that the
    // text could not be converted.
    if (!serial)
        return failure(error, device,
                       QStringLiteral("serial \"%1\" has no byte form in this family's reply").arg(device.serial));
    put(reply, kSerialOffset, *serial);

    // With this layout, the first family in familyNames can appear below just for code 1600, which
    // replyLayout looks up as 2100. The four line ends at offset 52 close the line holding the
    // eight bytes and leave three empty ones, so the flag becomes line five.
    if (layout == ReplyLayout::Beamline) {
        if (device.moduleId.size() > 4 || device.moduleId.toLatin1().size() != device.moduleId.size())
            return failure(error, device, QStringLiteral("a Beamline module id is at most four Latin-1 characters"));
        put(reply, kBeamlineModuleOffset, device.moduleId.toLatin1());
        // ZOLQ: a client reads its DHCP flag as the fifth line of the text at 44, behind the firmware and serial
        // bytes; it only gets there when none of those eight bytes is zero.
        if (catalogFamily(decodedCode(device.code)) == familyNames.value(0))
            put(reply, kModuleTextOffset,
                QByteArrayLiteral("\r\n\r\n\r\n\r\n") + (device.dhcp ? "1" : "0") + QByteArrayLiteral("\r\n"));
        return reply;
    }

    const QByteArray moduleText = device.moduleId.toLocal8Bit();
    // Equal length is refused as well, so at least one zero byte is left to end the text: 196 - 1
    // = 195.
    if (moduleText.size() >= kModuleTextSize || moduleText.contains('\0'))
        return failure(error, device, QStringLiteral("the module text is longer than 195 bytes"));
    put(reply, kModuleTextOffset, moduleText);
    return reply;
}

QByteArray encodeJsonReply(const LabDevice& device) {
    // The positions in columnKeys have to match the values listed here. The DHCP flag is written
    // as the text "1" or "0", not as a JSON boolean.
    QJsonObject object{
        {columnKeys.value(0), device.code},
        {columnKeys.value(1), device.moduleId},
        {columnKeys.value(2), device.group},
        {columnKeys.value(3), device.description},
        {columnKeys.value(4), device.brand},
        {columnKeys.value(5), device.serial},
        {columnKeys.value(6), device.firmware},
        {columnKeys.value(7), device.mac},
        {columnKeys.value(8), device.ip.toString()},
        {columnKeys.value(9), device.netmask.toString()},
        {columnKeys.value(10), device.gateway.toString()},
        {columnKeys.value(11), device.dhcp ? QStringLiteral("1") : QStringLiteral("0")},
    };
    for (auto it = device.extra.begin(); it != device.extra.end(); ++it)
        object.insert(it.key(), it.value());
    return QByteArray(kJsonReplyPrefix) + QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray encodeDiscoveryReply(const LabDevice& device) {
    QByteArray reply = device.reply == ReplyForm::Json ? encodeJsonReply(device) : encodeBinaryReply(device);
    switch (device.faults.malformed) {
    case Malformed::Prefix:
        // Index 11 is the colon that ends both twelve-character prefixes.
        reply[11] = ';';
        break;
    case Malformed::Truncated:
        // A binary reply keeps its code and MAC; a JSON reply loses its closing brace.
        reply.truncate(device.reply == ReplyForm::Json ? reply.size() / 2 : kTruncatedSize);
        break;
    case Malformed::None:
        break;
    }
    return reply;
}

QByteArray encodeBridgeReply(const LabDevice& device) {
    QByteArray reply(discovery::kBridgeReplyMinSize, '\0');
    reply[3] = char(0xF7);
    put(reply, discovery::kBridgeReplyMacOffset, macBytes(device.mac));
    // Either malformation makes the reply one byte shorter than the minimum size.
    if (device.faults.malformed != Malformed::None)
        reply.chop(1);
    return reply;
}

// Has to compare each device field that the encoders above read. If an encoder starts to use
// another field and it is not added here, a device keeps sending its old reply after that field
// changes.
bool sameReplies(const LabDevice& a, const LabDevice& b) {
    return a.code == b.code && a.mac == b.mac && a.ip == b.ip && a.netmask == b.netmask && a.gateway == b.gateway &&
           a.dhcp == b.dhcp && a.serial == b.serial && a.firmware == b.firmware && a.moduleId == b.moduleId &&
           a.brand == b.brand && a.group == b.group && a.description == b.description && a.reply == b.reply &&
           a.faults.malformed == b.faults.malformed && a.extra == b.extra;
}

} // namespace labsim
