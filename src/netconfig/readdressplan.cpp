/*
 * Works out what a device would be sent and whether it may be, before anything goes out.
 * planReaddress starts from values for one device, planRowReaddress from a row of a plan; both
 * fill a Draft and pass it to conclude. There the rules of the device's kind first replace values
 * in the draft, then Planner judges what is left, and last the numbers and the verdict go into the
 * Readdress. Problems gather in it as Findings, either refusals or questions, and the checks look
 * up earlier refusals to decide what they can still judge.
 */
#include "netconfig/readdressplan.h"

#include "discovery/catalog.h"
#include "netconfig/addressplan.h"
#include "netconfig/changenetworkconfiguration.h"

#include <algorithm>

using namespace addresses;

namespace netconfig {

namespace {

// A mask of /31 or /32 leaves no network or broadcast address of its own.
constexpr quint32 kWidestHostMask = 0xFFFFFFFCu;

// The result points into the list itself, so it holds only until the list is next changed; null
// means there is no finding for the field.
const Finding* firstAbout(const QList<Finding>& findings, Field field) {
    const auto found = std::find_if(findings.cbegin(), findings.cend(),
                                    [field](const Finding& finding) { return finding.field == field; });
    return found == findings.cend() ? nullptr : &*found;
}

QString sentences(const QList<Finding>& findings) {
    QStringList lines;
    for (const Finding& finding : findings)
        lines.append(finding.sentence);
    return lines.join(QLatin1Char('\n'));
}

// How plans, sentences and applyConfiguration name a value.
struct FieldNames {
    QString column;   // of a plan: "IP Address"
    QString sentence; // "the new IP address"
    RefusedValue refused = RefusedValue::None;
};

// Device and Dhcp have no names and get the empty set with RefusedValue::None. The switch has no
// default label, so a compiler can warn when a new Field is added.
FieldNames namesOf(Field field) {
    switch (field) {
    case Field::Mac:
        // The sentence is empty because refuse and question, which build on it, are called for
        // address, mask and gateway only; findings about the MAC bring their own sentences.
        return {planColumns().at(kPlanMacColumn), QString(), RefusedValue::Mac};
    case Field::Address:
        return {planColumns().at(kPlanAddressColumn), QStringLiteral("IP address"), RefusedValue::Address};
    case Field::Netmask:
        return {planColumns().at(kPlanNetmaskColumn), QStringLiteral("subnet mask"), RefusedValue::Netmask};
    case Field::Gateway:
        return {planColumns().at(kPlanGatewayColumn), QStringLiteral("gateway"), RefusedValue::Gateway};
    case Field::Device:
    case Field::Dhcp:
        break;
    }
    return {};
}

// Why no device can have an address of a special block; empty for any other address.
QString blockReason(quint32 address) {
    switch (specialBlock(address)) {
    case SpecialBlock::ThisNetwork:
        return QStringLiteral("in 0.0.0.0/8 (\"this network\"), which no device can have");
    case SpecialBlock::Loopback:
        return QStringLiteral("a loopback address (127.0.0.0/8), which no device can have");
    case SpecialBlock::Multicast:
        return QStringLiteral("a multicast address (224.0.0.0/4), which no device can have");
    case SpecialBlock::Reserved:
        return QStringLiteral("in the reserved block 240.0.0.0/4, which no device can have");
    case SpecialBlock::None:
        break;
    }
    return {};
}

// Why an address cannot stand for one device in the subnet of `address` and `mask`; empty when it can.
QString subnetReason(quint32 value, quint32 address, quint32 mask) {
    if (mask > kWidestHostMask)
        return {};
    const QString subnet = subnetText(address, mask);
    if (value == (address & mask))
        return QStringLiteral("the network address of the subnet %1, which no device can have").arg(subnet);
    if (value == ((address & mask) | ~mask))
        return QStringLiteral("the broadcast address of the subnet %1: a message to it reaches every device there")
            .arg(subnet);
    return {};
}

// The values about to be sent, as text, and which of them the user gave: the rules for addresses judge those.
// A locked value is the device's own, a fixed one the kind's, and with DHCP on the server decides.
struct Draft {
    // Null when the MAC of a plan row is not in the scan; the checks that depend on the kind of
    // device are then skipped.
    const Device_t* device = nullptr;
    QString mac;
    QString ip;
    QString netmask;
    QString gateway;
    // These two flags switch off the rules for addresses only. checkValues still reads all three
    // texts.
    bool addressGiven = true;
    bool netmaskAndGatewayGiven = true;
};

// Runs the checks over one draft and appends what it finds to the plan. It holds references to
// everything it is given, so it must not outlive the call in conclude that creates it.
class Planner {
public:
    Planner(Readdress& plan, const Draft& draft, const QList<Device_t>& scanned, const QStringList& moving)
        : m_plan(plan)
        , m_draft(draft)
        , m_scanned(scanned)
        , m_moving(moving) {}

    // checkValues has to come first: it sets the numbers the other checks compute with and refuses
    // the texts that have a problem. Each later check asks usable() first, so a field that is
    // already refused gets no second finding based on a number that means nothing. The bridge
    // check depends on the MAC alone and therefore runs with DHCP on as well.
    void run() {
        checkValues();
        checkBridgeSuffix();
        if (m_draft.addressGiven && usable(Field::Address))
            checkAddress();
        // A question and not a refusal, so such a mask can still be sent once it is confirmed.
        if (m_draft.netmaskAndGatewayGiven && usable(Field::Netmask) && !isContiguousMask(m_netmask))
            question(Field::Netmask, m_draft.netmask,
                     QStringLiteral("not contiguous: its one bits do not stand together from the left as in "
                                    "255.255.255.0, which few networks use"));
        if (m_draft.netmaskAndGatewayGiven && usable(Field::Gateway))
            checkGateway();
    }

private:
    // What applyConfiguration itself checks, named per value.
    void checkValues() {
        const Draft& d = m_draft;
        if (!readMacBytes(d.mac))
            m_plan.refusals.append({Field::Mac, d.mac, QStringLiteral("the MAC address cannot be read"),
                                    refusalText(RefusedValue::Mac, d.mac, d.ip, d.netmask, d.gateway)});
        // The loop covers locked, fixed and DHCP-governed values too: a mask with a problem
        // refuses the plan even when the server will decide the address. The pairs hold pointers
        // into the draft, which outlives the loop.
        for (const auto& [field, text] : {std::pair{Field::Address, &d.ip}, std::pair{Field::Netmask, &d.netmask},
                                          std::pair{Field::Gateway, &d.gateway}}) {
            const QString problem = addressProblem(*text);
            if (!problem.isEmpty())
                m_plan.refusals.append(
                    {field, *text, problem, refusalText(namesOf(field).refused, d.mac, d.ip, d.netmask, d.gateway)});
        }
        // Set even for a text that was just refused, so these numbers count only where usable() is
        // true for their field.
        m_ip = ipv4Value(d.ip);
        m_netmask = ipv4Value(d.netmask);
        m_gateway = ipv4Value(d.gateway);
    }

    // The bridge address message names its target by the last two MAC bytes: every serial bridge that ends
    // alike would take the address as well.
    void checkBridgeSuffix() {
        const Device_t* device = m_draft.device;
        const std::optional<MacBytes> own = readMacBytes(m_draft.mac);
        // An unreadable MAC has already been refused by checkValues, so leaving here hides
        // nothing.
        if (!device || !own || !isSerialBridgeDevice(device->code))
            return;
        QStringList others;
        QStringList othersShort;
        for (const Device_t& other : m_scanned) {
            const std::optional<MacBytes> bytes = readMacBytes(other.mac);
            // Bytes 4 and 5 are the last two. 02:00:00:00:12:34 and 02:00:00:01:12:34 collide, as
            // both end in 12:34. The comparison of the whole MAC skips the device itself. The
            // moving list plays no part: a bridge that is to move as well would still take this
            // message.
            if (!bytes || *bytes == *own || !isSerialBridgeDevice(other.code) || (*bytes)[4] != (*own)[4] ||
                (*bytes)[5] != (*own)[5])
                continue;
            // The full descriptions go into the sentence, which stands alone; the bare MACs go
            // into the shorter reason shown for a plan row.
            others.append(describedDevice(other));
            othersShort.append(other.mac);
        }
        if (others.isEmpty())
            return;
        // Each byte is padded to two hex digits, so 0x05 and 0xAB give "05:AB".
        const QString tail = QStringLiteral("%1:%2")
                                 .arg((*own)[4], 2, 16, QLatin1Char('0'))
                                 .arg((*own)[5], 2, 16, QLatin1Char('0'))
                                 .toUpper();
        const QString how = QStringLiteral("the bridge address message names a bridge by the last two bytes of its "
                                           "MAC only");
        Finding finding{Field::Mac, m_draft.mac,
                        QStringLiteral("the serial bridge %1 ends in %2 as well: %3, so it would take the new "
                                       "address too")
                            .arg(othersShort.join(QStringLiteral(", ")), tail, how),
                        QStringLiteral("Nothing was sent: %1 and the serial bridge %2 both end in %3, and %4: both "
                                       "would take the new address.")
                            .arg(describedDevice(*device), others.join(QStringLiteral(", ")), tail, how),
                        true};
        m_plan.refusals.append(finding);
    }

    // Stops at the first reason found, from the address alone through its subnet to the other
    // devices, so it adds at most one refusal.
    void checkAddress() {
        const QString& text = m_draft.ip;
        QString reason = blockReason(m_ip);
        // Without a usable mask there is no subnet to test against, but the tests for special
        // blocks and for other holders still run.
        if (reason.isEmpty() && usable(Field::Netmask))
            reason = subnetReason(m_ip, m_ip, m_netmask);
        if (!reason.isEmpty()) {
            refuse(Field::Address, text, reason);
            return;
        }
        // Two devices at one address would both be lost.
        for (const Device_t& holder : m_scanned) {
            // The address first: it rules out nearly every device, and reads faster than two MACs.
            if (readIpv4(holder.ip) != m_ip || sameMac(holder.mac, m_draft.mac) || moving(holder.mac))
                continue;
            // The last member marks a conflict with another device; rowText then shows the reason
            // as it stands, since it already names the address.
            m_plan.refusals.append(
                {Field::Address, text,
                 QStringLiteral("the IP Address %1 is the address of the device %2, which the plan leaves where it is")
                     .arg(text, holder.mac),
                 QStringLiteral("Nothing was sent: the new IP address \"%1\" is the address of %2 in the last scan; "
                                "two devices at one address could both not be reached.")
                     .arg(text, describedDevice(holder)),
                 true});
            return;
        }
    }

    void checkGateway() {
        const QString& text = m_draft.gateway;
        QString reason = blockReason(m_gateway);
        const bool addressKnown = usable(Field::Address) && usable(Field::Netmask);
        // Needs the new address but not the mask, so this test still works when the mask was
        // refused.
        if (reason.isEmpty() && usable(Field::Address) && m_gateway == m_ip)
            reason = QStringLiteral("the device's own new address, and a device cannot be its own gateway");
        // The gateway is tested against the subnet of the new address, not that of the current
        // one.
        if (reason.isEmpty() && addressKnown)
            reason = subnetReason(m_gateway, m_ip, m_netmask);
        if (!reason.isEmpty()) {
            refuse(Field::Gateway, text, reason);
            return;
        }
        if (addressKnown && (m_gateway & m_netmask) != (m_ip & m_netmask))
            question(Field::Gateway, text,
                     QStringLiteral("outside the subnet %1 of the new address, so the device cannot reach it "
                                    "directly")
                         .arg(subnetText(m_ip, m_netmask)));
    }

    // Looks at the refusals gathered so far, including those applyKindRules added before run();
    // questions do not make a field unusable.
    bool usable(Field field) const { return !m_plan.refusalFor(field); }

    bool moving(const QString& mac) const {
        return std::any_of(m_moving.cbegin(), m_moving.cend(),
                           [&mac](const QString& other) { return sameMac(other, mac); });
    }

    // The reason is worded to follow "is", as the sentence puts it directly behind the quoted
    // value; rowText puts it after a colon.
    void refuse(Field field, const QString& value, const QString& reason) {
        m_plan.refusals.append(
            {field, value, reason,
             QStringLiteral("Nothing was sent: the new %1 \"%2\" is %3.").arg(namesOf(field).sentence, value, reason)});
    }

    void question(Field field, const QString& value, const QString& reason) {
        m_plan.questions.append(
            {field, value, reason,
             QStringLiteral("The new %1 \"%2\" is %3.").arg(namesOf(field).sentence, value, reason)});
    }

    Readdress& m_plan;
    const Draft& m_draft;
    const QList<Device_t>& m_scanned;
    const QStringList& m_moving;
    quint32 m_ip = 0;
    quint32 m_netmask = 0;
    quint32 m_gateway = 0;
};

// The rules of the device's kind: locked values stay the device's own, fixed ones are the kind's.
void applyKindRules(const Device_t* device, Draft& draft, Readdress& plan) {
    if (!device)
        return;
    const ConfigurationRules& rules = plan.rules;
    // Compares as addresses through sameAddress, so a locked value given back unchanged raises no
    // refusal.
    const auto changed = [](const QString& wanted, const QString& stored) { return !sameAddress(wanted, stored); };
    if (rules.address == ValueCell::Locked || rules.netmaskAndGateway == ValueCell::Locked) {
        QList<std::pair<Field, QString>> changes;
        if (rules.address == ValueCell::Locked && changed(draft.ip, device->ip))
            changes.append({Field::Address, draft.ip});
        if (rules.netmaskAndGateway == ValueCell::Locked && changed(draft.netmask, device->netmask))
            changes.append({Field::Netmask, draft.netmask});
        if (rules.netmaskAndGateway == ValueCell::Locked && changed(draft.gateway, device->gateway))
            changes.append({Field::Gateway, draft.gateway});
        // One refusal stands for all changed values and is filed under the first: if mask and
        // gateway both differ, it is found under Netmask.
        if (!changes.isEmpty())
            plan.refusals.append(
                {changes.first().first, changes.first().second,
                 QStringLiteral("in recovery mode: its address, mask and gateway stay as they are"),
                 QStringLiteral(
                     "%1 is in recovery mode: its address, mask and gateway stay as they are; nothing was sent")
                     .arg(describedDevice(*device))});
    }
    // The device's own values replace the user's only after the comparison above, which needs the
    // user's text.
    if (rules.address == ValueCell::Locked) {
        draft.ip = device->ip;
        draft.addressGiven = false;
    }
    if (rules.netmaskAndGateway == ValueCell::Locked) {
        draft.netmask = device->netmask;
        draft.gateway = device->gateway;
        draft.netmaskAndGatewayGiven = false;
    }
    if (rules.fixedNetmaskAndGateway) {
        const auto given = [](const QString& text, const QString& fixed) {
            // An empty or unreadable text earns no note; it is simply replaced by the fixed value
            // below.
            return readIpv4(text) && !sameAddress(text, fixed);
        };
        if (given(draft.netmask, kFixedNetmask) || given(draft.gateway, kFixedGateway))
            plan.notes.append(QStringLiteral("%1 keeps its mask and gateway in its own set-up: it is sent %2 and %3.")
                                  .arg(describedDevice(*device), kFixedNetmask, kFixedGateway));
        // Replaced before Planner runs, so a mistyped mask or gateway cannot refuse a plan for a
        // device that would not use it.
        draft.netmask = kFixedNetmask;
        draft.gateway = kFixedGateway;
        draft.netmaskAndGatewayGiven = false;
    }
}

// The order is fixed: the kind's rules edit the draft, Planner reads the edited draft, and the
// verdict needs every refusal and question in place. Refusals added earlier, such as the one for
// DHCP, count as well.
void conclude(Draft& draft, Readdress& plan, const QList<Device_t>& scanned, const QStringList& moving) {
    applyKindRules(draft.device, draft, plan);
    if (plan.dhcp) {
        draft.addressGiven = false;
        draft.netmaskAndGatewayGiven = false;
    }
    Planner(plan, draft, scanned, moving).run();
    // Filled in for a refused plan too, so the verdict has to be looked at before these values are
    // used.
    plan.mac = draft.mac;
    plan.ip = ipv4Value(draft.ip);
    plan.netmask = ipv4Value(draft.netmask);
    plan.gateway = ipv4Value(draft.gateway);
    // Anything the device reports other than "1" counts as off: an empty report with DHCP off in
    // the plan is no change, while "1" with DHCP off is one.
    plan.dhcpChanges = draft.device && (draft.device->dhcp == QLatin1String("1")) != plan.dhcp;
    // Only serial bridges take it, and each whose MAC ends alike does.
    plan.bridgeAddressMessage = draft.device && isSerialBridgeDevice(draft.device->code);
    // A single refusal outranks any number of questions.
    plan.verdict = !plan.refusals.isEmpty()    ? Verdict::Refused
                   : !plan.questions.isEmpty() ? Verdict::Questioned
                                               : Verdict::Send;
}

} // namespace

const Finding* Readdress::refusalFor(Field field) const {
    return firstAbout(refusals, field);
}

const Finding* Readdress::questionFor(Field field) const {
    return firstAbout(questions, field);
}

QString Readdress::refusalText() const {
    return sentences(refusals);
}

QString Readdress::questionText() const {
    return sentences(questions);
}

// Starts from a copy, so fields a readdress does not touch, such as serial number and group, carry
// over. A `before` without a MAC takes the plan's, because the later scan is searched by MAC.
Device_t Readdress::expected(const Device_t& before) const {
    Device_t device = before;
    if (device.mac.isEmpty())
        device.mac = mac;
    device.ip = ipv4Text(ip);
    device.netmask = ipv4Text(netmask);
    device.gateway = ipv4Text(gateway);
    device.dhcp = dhcp ? QStringLiteral("1") : QStringLiteral("0");
    return device;
}

Readdress planReaddress(const Device_t& device, const Requested& requested, const QList<Device_t>& scanned) {
    Readdress plan;
    plan.rules = configurationRules(device.code);
    if (requested.dhcp && !plan.rules.dhcpOffered)
        plan.refusals.append(
            {Field::Dhcp, QStringLiteral("on"), QStringLiteral("only power supplies in normal mode take DHCP"),
             QStringLiteral("%1 takes no DHCP: only power supplies in normal mode do; nothing was sent")
                 .arg(describedDevice(device))});
    // After a DHCP refusal the plan goes on with DHCP off, so the given address, mask and gateway
    // are still judged and their problems show up in the same answer.
    plan.dhcp = requested.dhcp && plan.rules.dhcpOffered;
    // Read as the user's values are: the system parser takes "010.077.000.001" for 8.63.0.1.
    const std::optional<quint32> answered = readIpv4(device.ip);
    // A requested direct address wins, then the device's current one if it can be read; otherwise
    // the result is a null QHostAddress.
    plan.direct = !requested.direct.isNull() ? requested.direct : answered ? QHostAddress(*answered) : QHostAddress();
    Draft draft{&device, device.mac, requested.ip.trimmed(), requested.netmask.trimmed(), requested.gateway.trimmed()};
    // With no moving devices, the address of every other device in the scan counts as taken.
    conclude(draft, plan, scanned, {});
    return plan;
}

Readdress planRowReaddress(const QStringList& row, const QList<Device_t>& scanned, const QStringList& moving) {
    // A row that is too short yields empty texts for its missing cells instead of an index out of
    // range.
    const auto value = [&row](int column) { return column < row.size() ? row.at(column).trimmed() : QString(); };
    Readdress plan;
    Draft draft{deviceWithMac(scanned, value(kPlanMacColumn)), value(kPlanMacColumn), value(kPlanAddressColumn),
                value(kPlanNetmaskColumn), value(kPlanGatewayColumn)};
    if (draft.device)
        plan.rules = configurationRules(draft.device->code);
    // A row sets the device's address by hand.
    plan.rules.dhcpOffered = false;
    conclude(draft, plan, scanned, moving);
    return plan;
}

QString rowText(const Finding& finding) {
    // Must come before the switch: a bridge conflict is filed under Mac, and the Mac case would
    // claim that the address cannot be read.
    if (finding.conflict)
        return finding.reason;
    switch (finding.field) {
    case Field::Mac:
        return QStringLiteral("the MAC Address \"%1\" cannot be read").arg(finding.value);
    case Field::Address:
    case Field::Netmask:
    case Field::Gateway:
        return QStringLiteral("%1 \"%2\": %3").arg(namesOf(finding.field).column, finding.value, finding.reason);
    case Field::Device:
    case Field::Dhcp:
        break;
    }
    return finding.reason;
}

// The group names the device where it is known, otherwise its code does, as in the model of a
// journal entry.
QString describedDevice(const Device_t& device) {
    return QStringLiteral("%1 (%2 at %3)")
        .arg(device.mac, device.group.isEmpty() ? device.code : device.group, device.ip);
}

} // namespace netconfig
