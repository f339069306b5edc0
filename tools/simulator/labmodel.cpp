/*
 * Turns a lab file into the list of simulated devices and refuses it with a reason when an entry
 * is unusable. loadLab reads the file, parseLab walks the entries, and each goes to parseLabDevice
 * directly or through expandCopies, which clones one parsed device over many MACs and addresses.
 * An EntryReader carries the first error through the reading of an entry, so the fields are read
 * in a row and checked once at the end. Errors gain context on the way up: the key, then the
 * entry's index, then the path.
 */
#include "simulator/labmodel.h"

#include "discovery/catalog.h"
#include "simulator/hostiletraffic.h"
#include "simulator/replyencoder.h"
#include "simulator/serialbridgemodel.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>

namespace labsim {

namespace {

// The keys an entry may have; a new one must be added here or entries that use it are refused.
// "copies" is absent because expandCopies takes it out before the entry is parsed.
const QSet<QString> kDeviceKeys{
    QStringLiteral("name"),        QStringLiteral("code"),     QStringLiteral("mac"),    QStringLiteral("ip"),
    QStringLiteral("netmask"),     QStringLiteral("gateway"),  QStringLiteral("dhcp"),   QStringLiteral("serial"),
    QStringLiteral("firmware"),    QStringLiteral("moduleId"), QStringLiteral("brand"),  QStringLiteral("group"),
    QStringLiteral("description"), QStringLiteral("extra"),    QStringLiteral("reply"),  QStringLiteral("behindBridge"),
    QStringLiteral("faults"),      QStringLiteral("bridge"),   QStringLiteral("update"),
};
const QSet<QString> kFaultKeys{
    QStringLiteral("noAnswer"),
    QStringLiteral("answerTwice"),
    QStringLiteral("delayMs"),
    QStringLiteral("tcpDelayMs"),
    QStringLiteral("malformed"),
    QStringLiteral("tcp"),
    QStringLiteral("identification"),
    QStringLiteral("flood"),
    QStringLiteral("claimMacs"),
    QStringLiteral("trickleMs"),
    QStringLiteral("ignoreConfiguration"),
};

// Reads typed values out of one entry. A reading method that meets a wrong value notes the error
// and still returns something usable, so callers can go on reading but must ask failed() before
// they use the result. It keeps a reference to the entry, which must outlive it.
class EntryReader {
public:
    EntryReader(const QJsonObject& entry, QString* error)
        : m_entry(entry)
        , m_error(error) {}

    bool failed() const { return m_failed; }

    // The first error wins; later ones are often only its consequences. A null error pointer is
    // allowed and still marks the reader as failed.
    bool fail(const QString& text) {
        if (!m_failed && m_error)
            *m_error = text;
        m_failed = true;
        return false;
    }

    // The fallback is for an absent key only. A JSON null counts as a wrong type and fails.
    QString text(const QJsonObject& object, const QString& key, const QString& fallback = {}) {
        const QJsonValue value = object.value(key);
        if (value.isUndefined())
            return fallback;
        if (!value.isString())
            fail(QStringLiteral("\"%1\" must be a string").arg(key));
        return value.toString();
    }

    bool flag(const QJsonObject& object, const QString& key) {
        const QJsonValue value = object.value(key);
        if (value.isUndefined())
            return false;
        if (!value.isBool())
            fail(QStringLiteral("\"%1\" must be true or false").arg(key));
        return value.toBool();
    }

    int wholeNumber(const QJsonObject& object, const QString& key, const char* unit) {
        const QJsonValue value = object.value(key);
        if (value.isUndefined())
            return 0;
        // toInt(-1) gives -1 for fractions and for numbers outside the int range, so 2.5, -3 and
        // 1e12 are all refused here.
        if (!value.isDouble() || value.toInt(-1) < 0)
            fail(QStringLiteral("\"%1\" must be a whole number of %2").arg(key, QLatin1String(unit)));
        return value.toInt(0);
    }

    // With an empty fallback the key is in effect required, since an empty text is no address;
    // "ip" is read that way.
    QHostAddress address(const QString& key, const QString& fallback) {
        const QString written = text(m_entry, key, fallback);
        QHostAddress address;
        if (!address.setAddress(written) || address.protocol() != QAbstractSocket::IPv4Protocol)
            fail(QStringLiteral("\"%1\" is not an IPv4 address: \"%2\"").arg(key, written));
        return address;
    }

    template <typename Enum>
    Enum choice(const QJsonObject& object, const QString& key, const QList<std::pair<QString, Enum>>& names) {
        const QString written = text(object, key, names.first().first);
        for (const auto& [name, value] : names) {
            if (name == written)
                return value;
        }
        fail(QStringLiteral("\"%1\" has the unknown value \"%2\"").arg(key, written));
        return names.first().second;
    }

    // Makes a misspelt key an error; otherwise it would be ignored and the device would quietly
    // behave as if it were not there.
    void onlyKnownKeys(const QJsonObject& object, const QSet<QString>& known) {
        for (const QString& key : object.keys()) {
            if (!known.contains(key))
                fail(QStringLiteral("unknown key \"%1\"").arg(key));
        }
    }

private:
    const QJsonObject& m_entry;
    QString* m_error;
    bool m_failed = false;
};

// An absent "faults" gives a device without faults. Errors go to the entry's reader, so the caller
// learns of them from its failed().
Faults readFaults(EntryReader& reader, const QJsonValue& value) {
    Faults faults;
    if (value.isUndefined())
        return faults;
    if (!value.isObject()) {
        reader.fail(QStringLiteral("\"faults\" must be an object"));
        return faults;
    }
    const QJsonObject object = value.toObject();
    reader.onlyKnownKeys(object, kFaultKeys);
    faults.noAnswer = reader.flag(object, QStringLiteral("noAnswer"));
    const QJsonValue twice = object.value(QStringLiteral("answerTwice"));
    // "answerTwice" has two forms: true repeats the same answer, an object repeats it with those
    // entry keys changed.
    if (twice.isObject()) {
        faults.answerTwice = true;
        faults.secondCopyChanged = true;
        faults.secondCopyChanges = twice.toObject();
    } else {
        faults.answerTwice = reader.flag(object, QStringLiteral("answerTwice"));
    }
    faults.delayMs = reader.wholeNumber(object, QStringLiteral("delayMs"), "milliseconds");
    faults.tcpDelayMs = reader.wholeNumber(object, QStringLiteral("tcpDelayMs"), "milliseconds");
    faults.malformed = reader.choice<Malformed>(object, QStringLiteral("malformed"),
                                                {{QStringLiteral("none"), Malformed::None},
                                                 {QStringLiteral("prefix"), Malformed::Prefix},
                                                 {QStringLiteral("truncated"), Malformed::Truncated}});
    faults.tcp = reader.choice<TcpBehaviour>(object, QStringLiteral("tcp"),
                                             {{QStringLiteral("answer"), TcpBehaviour::Answer},
                                              {QStringLiteral("refused"), TcpBehaviour::Refused},
                                              {QStringLiteral("silent"), TcpBehaviour::Silent}});
    if (object.contains(QStringLiteral("identification")))
        faults.identification = reader.text(object, QStringLiteral("identification"));
    if (object.contains(QStringLiteral("flood"))) {
        // Collected apart from the reader's error, so that it goes through fail() and cannot
        // replace an earlier one.
        QString why;
        faults.flood = parseReplyFlood(object.value(QStringLiteral("flood")), &why);
        if (!faults.flood)
            reader.fail(why);
    }
    faults.claimMacs = reader.wholeNumber(object, QStringLiteral("claimMacs"), "MACs");
    faults.trickleMs = reader.wholeNumber(object, QStringLiteral("trickleMs"), "milliseconds");
    faults.ignoreConfiguration = reader.flag(object, QStringLiteral("ignoreConfiguration"));
    return faults;
}

// Gives upper case with colons, so "02-00-00-0a-0b-0c" becomes "02:00:00:0A:0B:0C"; empty for
// anything that is not six pairs. Code that searches for the MAC in a text or counts from it
// relies on this one form.
QString normalisedMac(const QString& written) {
    static const QRegularExpression form(QStringLiteral("^[0-9A-Fa-f]{2}([:-][0-9A-Fa-f]{2}){5}$"));
    if (!form.match(written).hasMatch())
        return {};
    QString mac = written.toUpper();
    mac.replace(QLatin1Char('-'), QLatin1Char(':'));
    return mac;
}

// Bounds both the number of copies and the length of the address list.
constexpr int kMaxCopies = 1 << 20;
constexpr quint64 kLastMac = (quint64(1) << 48) - 1;

// The reverse of reading a MAC as one 48-bit number, highest byte first: 0x02000000012C gives
// "02:00:00:00:01:2C". Each byte is padded to two digits.
QString macOf(quint64 value) {
    QString mac;
    for (int i = 5; i >= 0; --i) {
        if (!mac.isEmpty())
            mac += QLatin1Char(':');
        mac += QStringLiteral("%1").arg((value >> (8 * i)) & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
    }
    return mac;
}

// "10.77.0.2" or "10.77.0.2-10.77.0.253": the addresses, ascending; empty for anything else.
QList<QHostAddress> addressesOf(const QString& text) {
    const QStringList ends = text.split(QLatin1Char('-'));
    if (ends.size() > 2)
        return {};
    QHostAddress first;
    QHostAddress last;
    // A single address is its own first and last, as the split then gives one part. A range whose
    // end lies before its start is refused.
    if (!first.setAddress(ends.first()) || first.protocol() != QAbstractSocket::IPv4Protocol ||
        !last.setAddress(ends.last()) || last.protocol() != QAbstractSocket::IPv4Protocol ||
        last.toIPv4Address() < first.toIPv4Address())
        return {};
    QList<QHostAddress> addresses;
    for (quint64 value = first.toIPv4Address(); value <= last.toIPv4Address(); ++value)
        addresses.append(QHostAddress(quint32(value)));
    return addresses;
}

// The entry with `changes` applied and without faults: the content of a second copy of an answer.
QJsonObject changedEntry(QJsonObject entry, const QJsonObject& changes) {
    for (auto it = changes.begin(); it != changes.end(); ++it)
        entry.insert(it.key(), it.value());
    // Removed after the changes went in, so they cannot bring faults back. This also ends the
    // recursion: parseLabDevice checks the changed entry by calling itself, and without faults
    // that call has no second copy to check.
    entry.remove(QStringLiteral("faults"));
    return entry;
}

} // namespace

QString LabDevice::label() const {
    return name.isEmpty() ? QStringLiteral("%1 at %2").arg(code, ip.toString()) : name;
}

// Each address once, in the order of the first device that has it. The set grows only for a new
// address, which is what the size comparison detects.
QList<QHostAddress> Lab::addresses() const {
    QList<QHostAddress> result;
    QSet<quint32> seen;
    for (const LabDevice& device : devices) {
        const qsizetype before = seen.size();
        seen.insert(device.ip.toIPv4Address());
        if (seen.size() != before)
            result.append(device.ip);
    }
    return result;
}

// Works in two stages: first all plain fields, with one check for errors, then the parts that need
// a finished device. `error` may be null.
std::optional<LabDevice> parseLabDevice(const QJsonObject& entry, QString* error) {
    EntryReader reader(entry, error);
    reader.onlyKnownKeys(entry, kDeviceKeys);

    LabDevice device;
    // The entry is kept as written because secondCopy builds the changed device from it.
    device.source = entry;
    device.name = reader.text(entry, QStringLiteral("name"));
    const QString code = reader.text(entry, QStringLiteral("code"));
    static const QRegularExpression codeForm(QStringLiteral("^[0-9A-Fa-f]{4}$"));
    if (!codeForm.match(code).hasMatch())
        reader.fail(QStringLiteral("\"code\" must be four hexadecimal digits: \"%1\"").arg(code));
    // Set before the group and the description are read, since their defaults are looked up in the
    // catalog by this code.
    device.code = code.toUpper();
    const QString mac = reader.text(entry, QStringLiteral("mac"));
    device.mac = normalisedMac(mac);
    if (device.mac.isEmpty())
        reader.fail(QStringLiteral("\"mac\" must be six hexadecimal pairs: \"%1\"").arg(mac));
    device.ip = reader.address(QStringLiteral("ip"), {});
    device.netmask = reader.address(QStringLiteral("netmask"), QStringLiteral("255.255.255.0"));
    device.gateway = reader.address(QStringLiteral("gateway"), QStringLiteral("0.0.0.0"));
    device.dhcp = reader.flag(entry, QStringLiteral("dhcp"));
    device.serial = reader.text(entry, QStringLiteral("serial"));
    device.firmware = reader.text(entry, QStringLiteral("firmware"));
    device.moduleId = reader.text(entry, QStringLiteral("moduleId"));
    device.brand = reader.text(entry, QStringLiteral("brand"));
    device.group = reader.text(entry, QStringLiteral("group"), catalogGroup(device.code));
    device.description = reader.text(entry, QStringLiteral("description"), catalogDescription(device.code));
    const QJsonValue extra = entry.value(QStringLiteral("extra"));
    if (!extra.isUndefined() && !extra.isObject())
        reader.fail(QStringLiteral("\"extra\" must be an object"));
    device.extra = extra.toObject();
    device.reply = reader.choice<ReplyForm>(
        entry, QStringLiteral("reply"),
        {{QStringLiteral("binary"), ReplyForm::Binary}, {QStringLiteral("json"), ReplyForm::Json}});
    device.behindBridge = reader.flag(entry, QStringLiteral("behindBridge"));
    device.faults = readFaults(reader, entry.value(QStringLiteral("faults")));
    const QJsonValue bridge = entry.value(QStringLiteral("bridge"));
    QString bridgeError;
    // The settings are parsed here only to find errors early; the device keeps the object itself.
    if (!bridge.isUndefined() && (!bridge.isObject() || !parseBridgeSettings(bridge.toObject(), &bridgeError)))
        reader.fail(bridge.isObject() ? bridgeError : QStringLiteral("\"bridge\" must be an object"));
    device.bridge = bridge.toObject();
    // From here on the device is complete enough to be passed on. Each later check fails at once
    // with its own reason.
    if (reader.failed())
        return std::nullopt;

    QString why;
    if (entry.contains(QStringLiteral("update"))) {
        // Needs the device read so far, because the default procedure depends on its code.
        device.update = parseFirmwareBehaviour(entry.value(QStringLiteral("update")), device, &why);
        if (!device.update) {
            reader.fail(why);
            return std::nullopt;
        }
    }
    // A trial encoding: a device whose fields do not fit the binary reply is refused at load time
    // and not when the first request arrives. Devices behind a bridge and those that reply in JSON
    // skip it.
    if (!device.behindBridge && device.reply == ReplyForm::Binary && encodeBinaryReply(device, &why).isEmpty()) {
        reader.fail(why);
        return std::nullopt;
    }
    // Checks the changed entry now, so that a bad change is reported with the lab file.
    if (device.faults.secondCopyChanged &&
        !parseLabDevice(changedEntry(entry, device.faults.secondCopyChanges), &why)) {
        reader.fail(QStringLiteral("second copy: %1").arg(why));
        return std::nullopt;
    }
    return device;
}

// Builds the content of the second answer by parsing the entry again with the changes in it.
// Without changes, or if that parse gave nothing, it is the device itself.
LabDevice secondCopy(const LabDevice& device) {
    if (!device.faults.secondCopyChanged)
        return device;
    return parseLabDevice(changedEntry(device.source, device.faults.secondCopyChanges), nullptr).value_or(device);
}

namespace {

// An entry with "copies": that many devices, the MACs counting up from the entry's, spread over the addresses.
std::optional<QList<LabDevice>> expandCopies(const QJsonObject& entry, QString* error) {
    // A copy without "copies", which parseLabDevice would refuse as an unknown key.
    QJsonObject single = entry;
    const QJsonValue value = single.take(QStringLiteral("copies"));
    const auto fail = [error](const QString& text) {
        if (error)
            *error = QStringLiteral("\"copies\": %1").arg(text);
        return std::nullopt;
    };
    if (!value.isObject())
        return fail(QStringLiteral("must be an object"));
    const QJsonObject copies = value.toObject();
    for (const QString& key : copies.keys()) {
        if (key != QLatin1String("count") && key != QLatin1String("addresses"))
            return fail(QStringLiteral("unknown key \"%1\"").arg(key));
    }
    const int count = copies.value(QStringLiteral("count")).toInt(-1);
    if (count < 1 || count > kMaxCopies)
        return fail(QStringLiteral("\"count\" must be a whole number from 1 to %1").arg(kMaxCopies));
    // Parsed once; the copies then differ from it in MAC, address and name only, so an error in
    // the entry is reported a single time.
    std::optional<LabDevice> first = parseLabDevice(single, error);
    if (!first)
        return std::nullopt;
    QList<QHostAddress> addresses;
    if (copies.contains(QStringLiteral("addresses"))) {
        for (const QJsonValue& range : copies.value(QStringLiteral("addresses")).toArray()) {
            const QList<QHostAddress> part = addressesOf(range.toString());
            // A value that is not a string becomes an empty text here and is refused like any
            // other bad range.
            if (part.isEmpty() || addresses.size() + part.size() > kMaxCopies)
                return fail(QStringLiteral("\"%1\" is not an address or a range FIRST-LAST").arg(range.toString()));
            addresses.append(part);
        }
        // Reached for an empty array and for a value that is not an array, as toArray() gives an
        // empty one for it.
        if (addresses.isEmpty())
            return fail(QStringLiteral("\"addresses\" must be a non-empty array"));
    } else {
        addresses.append(first->ip);
    }
    // The MAC as one number, so that counting carries from byte to byte: after 02:00:00:00:00:FF
    // comes 02:00:00:00:01:00.
    const quint64 mac = QString(first->mac).remove(QLatin1Char(':')).toULongLong(nullptr, 16);
    // The last copy has the highest MAC, so one check covers all. From FF:FF:FF:FF:FF:FE two
    // copies fit and three do not.
    if (mac + quint64(count - 1) > kLastMac)
        return fail(QStringLiteral("the MACs counted from %1 run past FF:FF:FF:FF:FF:FF").arg(first->mac));

    QList<LabDevice> devices;
    devices.reserve(count);
    // In blocks, so that the devices of one address follow each other.
    const qsizetype perAddress = (count + addresses.size() - 1) / addresses.size();
    for (int k = 0; k < count; ++k) {
        LabDevice device = *first;
        device.mac = macOf(mac + quint64(k));
        device.ip = addresses.at(k / perAddress);
        // Numbered from 1. A device without a name stays without one, and its label is then made
        // from its code and address.
        if (!device.name.isEmpty())
            device.name += QStringLiteral(" #%1").arg(k + 1);
        devices.append(device);
    }
    return devices;
}

} // namespace

// All or nothing: the first unusable entry ends the parse, and no partial lab is returned.
std::optional<Lab> parseLab(const QByteArray& json, QString* error) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        if (error)
            *error =
                QStringLiteral("not valid JSON at offset %1: %2").arg(parseError.offset).arg(parseError.errorString());
        return std::nullopt;
    }
    QJsonArray entries;
    if (document.isArray())
        entries = document.array();
    else if (document.object().value(QStringLiteral("devices")).isArray())
        entries = document.object().value(QStringLiteral("devices")).toArray();
    else {
        if (error)
            *error = QStringLiteral("a lab is an array of devices or an object with a \"devices\" array");
        return std::nullopt;
    }

    Lab lab;
    for (int i = 0; i < entries.size(); ++i) {
        QString why;
        const QJsonObject entry = entries.at(i).toObject();
        std::optional<QList<LabDevice>> devices;
        // Tested on the value itself, since toObject() turns anything else into an empty object.
        // `why` stays empty in this case, which selects the "not an object" text below.
        if (!entries.at(i).isObject())
            devices = std::nullopt;
        else if (entry.contains(QStringLiteral("copies")))
            devices = expandCopies(entry, &why);
        else if (std::optional<LabDevice> device = parseLabDevice(entry, &why))
            devices = QList<LabDevice>{*std::move(device)};
        if (!devices) {
            // The number is the entry's position in the array, from 0; an entry with copies counts
            // as one.
            if (error)
                *error =
                    QStringLiteral("device %1: %2").arg(i).arg(why.isEmpty() ? QStringLiteral("not an object") : why);
            return std::nullopt;
        }
        lab.devices.append(*devices);
    }
    return lab;
}

std::optional<Lab> loadLab(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    // A separate text, so that the path can be put in front of whatever parseLab reports.
    QString why;
    auto lab = parseLab(file.readAll(), &why);
    if (!lab && error)
        *error = QStringLiteral("%1: %2").arg(path, why);
    return lab;
}

} // namespace labsim
