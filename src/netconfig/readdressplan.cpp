#include "netconfig/readdressplan.h"

#include "netconfig/addressplan.h"
#include "netconfig/changenetworkconfiguration.h"

#include <algorithm>

using namespace addresses;

namespace netconfig {

namespace {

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

QString columnName(Field field) {
    switch (field) {
    case Field::Mac:
        return planColumns().at(kPlanMacColumn);
    case Field::Address:
        return planColumns().at(kPlanAddressColumn);
    case Field::Netmask:
        return planColumns().at(kPlanNetmaskColumn);
    case Field::Gateway:
        return planColumns().at(kPlanGatewayColumn);
    case Field::Device:
    case Field::Dhcp:
        break;
    }
    return {};
}

RefusedValue refusedValueOf(Field field) {
    switch (field) {
    case Field::Mac:
        return RefusedValue::Mac;
    case Field::Address:
        return RefusedValue::Address;
    case Field::Netmask:
        return RefusedValue::Netmask;
    case Field::Gateway:
        return RefusedValue::Gateway;
    case Field::Device:
    case Field::Dhcp:
        break;
    }
    return RefusedValue::None;
}

// The values as they are about to be sent, in text, and the device they are for.
struct Draft {
    const Device_t* device = nullptr;
    QString mac;
    QString ip;
    QString netmask;
    QString gateway;
};

// Whether each value can be sent to a device at all: what applyConfiguration itself checks, named per value.
void checkValues(const Draft& draft, Readdress& plan) {
    if (!readMacBytes(draft.mac))
        plan.refusals.append({Field::Mac, draft.mac, QStringLiteral("the MAC address cannot be read"),
                              refusalText(RefusedValue::Mac, draft.mac, draft.ip, draft.netmask, draft.gateway)});
    for (const auto& [field, text] : {std::pair{Field::Address, &draft.ip}, std::pair{Field::Netmask, &draft.netmask},
                                      std::pair{Field::Gateway, &draft.gateway}}) {
        const QString problem = addressProblem(*text);
        if (!problem.isEmpty())
            plan.refusals.append(
                {field, *text, problem,
                 refusalText(refusedValueOf(field), draft.mac, draft.ip, draft.netmask, draft.gateway)});
    }
}

void conclude(const Draft& draft, Readdress& plan) {
    checkValues(draft, plan);
    plan.mac = draft.mac;
    plan.ip = ipv4Value(draft.ip);
    plan.netmask = ipv4Value(draft.netmask);
    plan.gateway = ipv4Value(draft.gateway);
    plan.dhcpChanges = draft.device && (draft.device->dhcp == QLatin1String("1")) != plan.dhcp;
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
    Q_UNUSED(scanned)
    Readdress plan;
    plan.rules = configurationRules(device.code);
    const ConfigurationRules& rules = plan.rules;
    Draft draft{&device, device.mac, requested.ip.trimmed(), requested.netmask.trimmed(), requested.gateway.trimmed()};

    if (requested.dhcp && !rules.dhcpOffered)
        plan.refusals.append(
            {Field::Dhcp, QStringLiteral("on"), QStringLiteral("only power supplies in normal mode take DHCP"),
             QStringLiteral("%1 takes no DHCP: only power supplies in normal mode do; nothing was sent")
                 .arg(describedDevice(device))});
    plan.dhcp = requested.dhcp && rules.dhcpOffered;

    // Locked values are the device's own: what is sent is what it has.
    const auto changed = [](const QString& wanted, const QString& stored) { return !sameAddress(wanted, stored); };
    const bool addressLocked = rules.address == ValueCell::Locked;
    const bool othersLocked = rules.netmaskAndGateway == ValueCell::Locked;
    if ((addressLocked && changed(draft.ip, device.ip)) ||
        (othersLocked && (changed(draft.netmask, device.netmask) || changed(draft.gateway, device.gateway))))
        plan.refusals.append(
            {Field::Device, QString(),
             QStringLiteral("in recovery mode: its address, mask and gateway stay as they are"),
             QStringLiteral("%1 is in recovery mode: its address, mask and gateway stay as they are; nothing was sent")
                 .arg(describedDevice(device))});
    if (addressLocked)
        draft.ip = device.ip;
    if (othersLocked) {
        draft.netmask = device.netmask;
        draft.gateway = device.gateway;
    }

    if (rules.fixedNetmaskAndGateway) {
        const auto given = [](const QString& text, const QString& fixed) {
            return readIpv4(text) && !sameAddress(text, fixed);
        };
        if (given(draft.netmask, kFixedNetmask) || given(draft.gateway, kFixedGateway))
            plan.notes.append(QStringLiteral("%1 keeps its mask and gateway in its own set-up: it is sent %2 and %3.")
                                  .arg(describedDevice(device), kFixedNetmask, kFixedGateway));
        draft.netmask = kFixedNetmask;
        draft.gateway = kFixedGateway;
    }

    plan.direct = requested.direct.isNull() ? QHostAddress(device.ip) : requested.direct;
    conclude(draft, plan);
    return plan;
}

Readdress planRowReaddress(const QStringList& row, const QList<Device_t>& scanned, const QStringList& moving) {
    Q_UNUSED(moving)
    Readdress plan;
    const auto value = [&row](int column) { return column < row.size() ? row.at(column).trimmed() : QString(); };
    Draft draft{deviceWithMac(scanned, value(kPlanMacColumn)), value(kPlanMacColumn), value(kPlanAddressColumn),
                value(kPlanNetmaskColumn), value(kPlanGatewayColumn)};
    conclude(draft, plan);
    return plan;
}

QString rowText(const Finding& finding) {
    if (finding.conflict)
        return finding.reason;
    switch (finding.field) {
    case Field::Mac:
        return QStringLiteral("the MAC Address \"%1\" cannot be read").arg(finding.value);
    case Field::Address:
    case Field::Netmask:
    case Field::Gateway:
        return QStringLiteral("%1 \"%2\": %3").arg(columnName(finding.field), finding.value, finding.reason);
    case Field::Device:
    case Field::Dhcp:
        break;
    }
    return finding.reason;
}

QString describedDevice(const Device_t& device) {
    return QStringLiteral("%1 (%2 at %3)")
        .arg(device.mac, device.group.isEmpty() ? device.code : device.group, device.ip);
}

} // namespace netconfig
