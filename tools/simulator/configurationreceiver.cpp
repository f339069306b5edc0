/*
 * Applies the settings messages that arrive on two UDP ports to the lab's devices and keeps a JSON
 * record of what each device took. start() creates the record and adds one handler per port; a
 * handler filters by the first bytes, decodes, and passes the change to applyToRecipients(). That
 * finds the devices reached and meant, has the context move the address, stores the new settings
 * and reports to SettingsRecord. Device indexes tie the lab's list to the record's, so both must
 * keep the same order. settingsRecordJson() and parseSettingsRecord() are the two directions of
 * the file format.
 */
#include "simulator/configurationreceiver.h"

#include "simulator/configurationdecoder.h"
#include "simulator/replyencoder.h"
#include "simulator/udpport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTimer>

namespace labsim {

// The changes each device took, written whole to the record file a moment after the latest: a plan for thousands
// of devices rewrites it a few times, not once per device.
class SettingsRecord {
public:
    // Makes one empty list per device, which took() relies on when it indexes, and writes at once,
    // so that the record shows the starting settings before any message has come.
    SettingsRecord(LabContext& context, QObject* owner)
        : m_context(context)
        , m_owner(owner)
        , m_taken(context.devices().size()) {
        write();
    }

    // The first change starts the timer and later ones only join the list until it fires: changes
    // at 0, 5 and 15 ms end up in one write at about 20 ms. The index must be that of a device
    // present when the record was made.
    void took(int index, const TakenChange& change) {
        m_taken[index].append(change);
        if (m_pending || m_context.settingsRecord.isEmpty())
            return;
        m_pending = true;
        // This class is no QObject, so the owner serves as context: once it is destroyed, the
        // timer no longer calls back. Until then the record has to outlive a pending write.
        QTimer::singleShot(kWriteDelayMs, m_owner, [this] {
            m_pending = false;
            write();
        });
    }

private:
    static constexpr int kWriteDelayMs = 20;

    void write() const {
        if (m_context.settingsRecord.isEmpty())
            return;
        QList<RecordedDevice> devices;
        // Settings are read at the time of writing, not when the change came in, so a delayed
        // write shows the latest ones.
        const QList<LabDevice>& lab = m_context.lab().devices;
        for (qsizetype i = 0; i < lab.size(); ++i) {
            const LabDevice& device = lab.at(i);
            // value() gives an empty list for an index past the end of m_taken, where at() would
            // assert.
            devices.append(
                {device.mac, device.name, device.ip, device.netmask, device.gateway, device.dhcp, m_taken.value(i)});
        }
        // QSaveFile writes to a temporary file and puts it in place on commit(), so a reader sees
        // the old record or the new one, never half of one. After a failure the old record stays.
        QSaveFile file(m_context.settingsRecord);
        if (!file.open(QIODevice::WriteOnly) || file.write(settingsRecordJson(devices)) < 0 || !file.commit())
            m_context.log(QStringLiteral("cannot write the settings record %1: %2")
                              .arg(m_context.settingsRecord, file.errorString()));
    }

    LabContext& m_context;
    QObject* m_owner;
    QList<QList<TakenChange>> m_taken;
    bool m_pending = false;
};

namespace {

const QByteArray kConfigurationPrefix = QByteArrayLiteral("MIRAvox Set:");
// The first bytes of the bridge address message; the bridge query on the same port begins otherwise.
const QByteArray kBridgeMessageStart = QByteArray::fromHex("000000fc");

QString describe(const ReceivedDatagram& datagram) {
    return QStringLiteral("from %1:%2 to %3")
        .arg(datagram.sender.toString())
        .arg(datagram.senderPort)
        .arg(datagram.destination.toString());
}

// What the message may change: a bridge reports no mask, gateway or DHCP flag of its own.
QString settings(const LabDevice& device) {
    // This text is also what applyToRecipients() compares to see whether anything changed, so a
    // setting left out here would not count as a change.
    if (device.behindBridge)
        return device.ip.toString();
    return QStringLiteral("%1 mask %2 gateway %3 DHCP %4")
        .arg(device.ip.toString(), device.netmask.toString(), device.gateway.toString(),
             device.dhcp ? QStringLiteral("on") : QStringLiteral("off"));
}

QString messageName(const ConfigurationChange&) {
    return QStringLiteral("configuration");
}

QString messageName(const BridgeAddressChange&) {
    return QStringLiteral("bridge address");
}

// Every device the datagram reached that takes the change gets the settings `changed` works out for it.
template <typename Change>
void applyToRecipients(LabContext& context, const ReceivedDatagram& datagram, const Change& change, const QString& what,
                       SettingsRecord& record) {
    // A broadcast reaches all devices on the interface it came in on, a direct datagram only those
    // at its destination address; takesChange() then picks out the ones that are meant.
    const QList<int> recipients =
        datagram.broadcast ? context.devicesOnLink(datagram.interfaceIndex) : context.devicesAt(datagram.destination);
    bool taken = false;
    for (int index : recipients) {
        // A copy, because the list entry is overwritten below while the old settings are still
        // needed for the log.
        const LabDevice device = context.devices().at(index);
        if (!takesChange(device, change))
            continue;
        // Set before the other checks: a device that ignores the message, already has the settings
        // or cannot move was still named, so the closing log line must not deny it.
        taken = true;
        if (device.faults.ignoreConfiguration) {
            context.log(QStringLiteral("%1 ignores the %2 %3").arg(device.label(), what, describe(datagram)));
            continue;
        }
        const LabDevice changed = withChange(device, change);
        if (settings(changed) == settings(device)) {
            // The broadcast copy after the direct one, or a repeated change.
            context.log(QStringLiteral("%1 already has %2 (%3 %4)")
                            .arg(device.label(), settings(device), what, describe(datagram)));
            continue;
        }
        QString why;
        // The move comes before the settings are stored. If it fails, the device keeps its old
        // mask, gateway and DHCP flag too, not just its address. A change of the mask alone also
        // passes through here, with the address it already has.
        if (!context.moveDevice(index, changed.ip, &why)) {
            context.log(QStringLiteral("%1 keeps %2: %3").arg(device.label(), settings(device), why));
            continue;
        }
        context.devices()[index] = changed;
        // Only changes that went through reach the record; ignored, repeated and failed ones
        // appear in the log alone. The overload of messageName() picks the kind of message from
        // the type of the change.
        record.took(index, {messageName(change), changed.ip});
        context.log(QStringLiteral("%1 takes %2 (%3 %4), was %5")
                        .arg(device.label(), settings(changed), what, describe(datagram), settings(device)));
    }
    if (!taken)
        context.log(QStringLiteral("%1 %2 names no device it reached").arg(what, describe(datagram)));
}

} // namespace

QByteArray settingsRecordJson(const QList<RecordedDevice>& devices) {
    QJsonArray list;
    for (const RecordedDevice& device : devices) {
        QJsonArray taken;
        for (const TakenChange& change : device.taken)
            taken.append(
                QJsonObject{{QStringLiteral("message"), change.message}, {QStringLiteral("ip"), change.ip.toString()}});
        list.append(QJsonObject{{QStringLiteral("mac"), device.mac},
                                {QStringLiteral("name"), device.name},
                                {QStringLiteral("ip"), device.ip.toString()},
                                {QStringLiteral("netmask"), device.netmask.toString()},
                                {QStringLiteral("gateway"), device.gateway.toString()},
                                {QStringLiteral("dhcp"), device.dhcp},
                                {QStringLiteral("taken"), taken}});
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("devices"), list}}).toJson();
}

// Strict only about the outermost value, which must be a JSON object. Missing keys become empty
// texts, null addresses or false, and without a "devices" array the result is an empty list, not
// nullopt. The error pointer must not be null, as it is written without a test.
std::optional<QList<RecordedDevice>> parseSettingsRecord(const QByteArray& json, QString* error) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        *error = QStringLiteral("the settings record is no JSON object: %1").arg(parseError.errorString());
        return std::nullopt;
    }
    QList<RecordedDevice> devices;
    for (const QJsonValue& value : document.object().value(QStringLiteral("devices")).toArray()) {
        const QJsonObject entry = value.toObject();
        RecordedDevice device{entry.value(QStringLiteral("mac")).toString(),
                              entry.value(QStringLiteral("name")).toString(),
                              QHostAddress(entry.value(QStringLiteral("ip")).toString()),
                              QHostAddress(entry.value(QStringLiteral("netmask")).toString()),
                              QHostAddress(entry.value(QStringLiteral("gateway")).toString()),
                              entry.value(QStringLiteral("dhcp")).toBool(),
                              {}};
        for (const QJsonValue& change : entry.value(QStringLiteral("taken")).toArray())
            device.taken.append({change.toObject().value(QStringLiteral("message")).toString(),
                                 QHostAddress(change.toObject().value(QStringLiteral("ip")).toString())});
        devices.append(device);
    }
    return devices;
}

bool ConfigurationReceiver::start(LabContext& context, PortRegistry& ports, QObject* owner, QString* error) {
    UdpPort* settingsPort = ports.udpPort(kDiscoveryPort, error);
    // The second port is not asked for when the first has failed, so the error text of the first
    // stays; the one test below then covers both.
    UdpPort* bridgePort = settingsPort ? ports.udpPort(kBridgePort, error) : nullptr;
    if (!bridgePort)
        return false;
    // Both handlers share this one record, so changes from either port land in the same file. They
    // hold a plain pointer to it, which is good only as long as m_record keeps the object alive.
    m_record = std::make_shared<SettingsRecord>(context, owner);
    SettingsRecord* record = m_record.get();
    settingsPort->addHandler([&context, record](const ReceivedDatagram& datagram) {
        // Anything else on this port is passed over without a log line; only a message that begins
        // correctly and then fails to decode is reported as malformed.
        if (!datagram.data.startsWith(kConfigurationPrefix))
            return;
        const auto change = decodeConfigurationMessage(datagram.data);
        if (!change) {
            context.log(QStringLiteral("malformed configuration message of %1 bytes %2 ignored")
                            .arg(datagram.data.size())
                            .arg(describe(datagram)));
            return;
        }
        applyToRecipients(
            context, datagram, *change,
            QStringLiteral("configuration message for %1").arg(QString::fromLatin1(change->mac.toHex(':').toUpper())),
            *record);
    });
    bridgePort->addHandler([&context, record](const ReceivedDatagram& datagram) {
        // Four bytes are enough to claim the message here. The decoder compares its longer header
        // and the size, so a message that differs only later is logged as malformed instead of
        // vanishing.
        if (!datagram.data.startsWith(kBridgeMessageStart))
            return;
        const auto change = decodeBridgeAddressMessage(datagram.data);
        if (!change) {
            context.log(QStringLiteral("malformed bridge address message of %1 bytes %2 ignored")
                            .arg(datagram.data.size())
                            .arg(describe(datagram)));
            return;
        }
        // Only the end of the MAC is known here, so the log shows a tail of 00 20 as "..:00:20".
        applyToRecipients(context, datagram, *change,
                          QStringLiteral("bridge address message for ..:%1")
                              .arg(QString::fromLatin1(change->macTail.toHex(':').toUpper())),
                          *record);
    });
    return true;
}

} // namespace labsim
