/*
 * Changes the network settings of one device, found by its MAC address. Input that can be judged
 * alone is checked first; then a scan finds the device, planReaddress() weighs the wanted values
 * against it and the other devices found, and the plan is sent. A second round of scans then looks
 * for the device as the plan expects it. Once sending is tried, the journal gets one entry
 * whatever the outcome; runs that stop earlier leave none.
 */
#include "cli/setipcommand.h"

#include "cli/commandjournal.h"
#include "cli/verification.h"
#include "core/addresses.h"
#include "netconfig/changenetworkconfiguration.h"
#include "netconfig/readdressplan.h"

#include <QHostAddress>

using namespace addresses;
using namespace netconfig;

SetIpCommand::SetIpCommand()
    : m_ip(QStringLiteral("ip"), QStringLiteral("The new IPv4 address."), QStringLiteral("A"))
    , m_mask(QStringLiteral("mask"), QStringLiteral("The new subnet mask; default: the device's present one."),
             QStringLiteral("M"))
    , m_gateway(QStringLiteral("gateway"), QStringLiteral("The new gateway; default: the device's present one."),
                QStringLiteral("G"))
    , m_dhcp(QStringLiteral("dhcp"),
             QStringLiteral("Switch DHCP on (power supplies only); the address, mask and gateway default to the "
                            "present ones."))
    , m_direct(QStringLiteral("direct"),
               QStringLiteral("Send the direct copy to this address instead of the one the device answered from."),
               QStringLiteral("A"))
    , m_force(QStringLiteral("force"),
              QStringLiteral("Send unusual values (a mask that is not contiguous, a gateway outside the subnet) "
                             "anyway; refused values are never sent."))
    , m_noVerify(QStringLiteral("no-verify"), QStringLiteral("Do not scan for the device at its new address."))
    , m_wait(QStringLiteral("wait"),
             QStringLiteral("How long to scan for the device at its new address, in seconds (default 10)."),
             QStringLiteral("S"), QStringLiteral("10")) {
    // Registered without the scan group that the base class uses for its own options.
    for (const QCommandLineOption* option :
         {&m_ip, &m_mask, &m_gateway, &m_dhcp, &m_direct, &m_force, &m_noVerify, &m_wait})
        addOption(*option);
}

QString SetIpCommand::summary() const {
    return QStringLiteral("change one device's address, mask, gateway or DHCP");
}

QString SetIpCommand::synopsis() const {
    return QStringLiteral("MAC --ip A [--mask M] [--gateway G] [--dhcp] [--direct A] [--force] [--no-verify]");
}

QString SetIpCommand::description() const {
    return QStringLiteral(
        "Scans for the device with this MAC address, checks the new values as the configuration page does and sends "
        "them as the page does: straight to the device and by broadcast on every interface. A value no device should "
        "get is named and nothing is sent: an address, mask or gateway that is no IPv4 address, 0.0.0.0 or "
        "255.255.255.255, an address or gateway in 0.0.0.0/8, 127.0.0.0/8, 224.0.0.0/4 or 240.0.0.0/4 or at the "
        "network or broadcast address of the new subnet, a gateway equal to the address, or an address that another "
        "device of the scan has. A serial bridge is refused while another bridge of the scan ends in the same two MAC "
        "bytes, since the bridge address message would move both. A mask that is not contiguous or a gateway outside "
        "the new subnet is sent only with --force. Serial bridges and the GPIO tester always get mask 255.255.255.0 "
        "and gateway 192.168.0.1; devices in recovery mode keep their settings. Afterwards the command scans until "
        "the device answers at its new address (the tester takes it only when it restarts).");
}

int SetIpCommand::runScanning(const QCommandLineParser& parser) {
    // Takes the first positional argument, which must exist by now: constFirst() needs a list that
    // is not empty.
    const QString mac = parser.positionalArguments().constFirst().trimmed();
    if (!readMacBytes(mac))
        return fail(
            kExitUsage,
            QStringLiteral("\"%1\" is not a MAC address (six hexadecimal pairs, e.g. 00:1A:2B:3C:4D:5E)").arg(mac));
    // A mask or gateway alone is not enough; to change just those, the present address has to be
    // given with --ip.
    if (!parser.isSet(m_ip) && !parser.isSet(m_dhcp))
        return fail(kExitUsage, QStringLiteral("give the new address with --ip, or switch DHCP on with --dhcp"));
    // Text that is no address at all is refused before the scan; the values a device refuses after it, where its
    // kind decides which values count.
    for (const auto& [option, refused] :
         {std::pair{&m_ip, RefusedValue::Address}, std::pair{&m_mask, RefusedValue::Netmask},
          std::pair{&m_gateway, RefusedValue::Gateway}}) {
        const QString value = parser.value(*option);
        if (parser.isSet(*option) && !readIpv4(value))
            return fail(kExitUsage, refusalText(refused, mac, value, value, value));
    }
    if (parser.isSet(m_direct) && !readIpv4(parser.value(m_direct)))
        return fail(kExitUsage, QStringLiteral("--direct: \"%1\" is not an IPv4 address").arg(parser.value(m_direct)));
    // Zero is allowed and still gives one verifying scan. The upper limit keeps the later
    // conversion to milliseconds within int: 3600 becomes 3600000.
    const std::optional<int> waitS = intOption(parser, m_wait, 10, 0, 3600);
    if (!waitS)
        return kExitUsage;

    const QList<Device_t> found = scan();
    // A null pointer means that no device with this MAC is in the list, and the command ends with
    // nothing sent.
    const Device_t* match = deviceWithMac(found, mac);
    if (!match)
        return fail(kExitFailure,
                    QStringLiteral("no device with the MAC address %1 answered the scan; nothing was sent").arg(mac));
    // Copied, because the device as it was before the change is needed later for the journal and
    // for the expected result.
    const Device_t device = *match;
    Requested requested;
    // Unless given, the values stay as the device has them.
    requested.ip = parser.isSet(m_ip) ? parser.value(m_ip) : device.ip;
    requested.netmask = parser.isSet(m_mask) ? parser.value(m_mask) : device.netmask;
    requested.gateway = parser.isSet(m_gateway) ? parser.value(m_gateway) : device.gateway;
    // There is no option to switch DHCP off: without --dhcp the request carries false, whatever
    // the device has now.
    requested.dhcp = parser.isSet(m_dhcp);
    if (parser.isSet(m_direct))
        requested.direct = QHostAddress(ipv4Value(parser.value(m_direct)));
    // The whole scan result goes in, as some refusals depend on the other devices, such as an
    // address already in use.
    const Readdress plan = planReaddress(device, requested, found);
    // Notes are printed before the verdict is looked at, so they appear for a refused plan too.
    for (const QString& note : plan.notes)
        standardError() << note << Qt::endl;
    if (plan.refused()) {
        // Every refusal is written, so several wrong values show up in one run. The code that
        // fail() returns is not needed, as the exit code is the same for all.
        for (const Finding& refusal : plan.refusals)
            fail(kExitUsage, refusal.sentence);
        return kExitUsage;
    }
    // Refusals have already returned above, so --force cannot override them. The questions are
    // printed with or without it, which tells the user what is being forced.
    if (plan.verdict == Verdict::Questioned) {
        for (const Finding& question : plan.questions)
            standardError() << "kelvora-cli " << name() << ": " << question.sentence << Qt::endl;
        if (!parser.isSet(m_force))
            return fail(kExitUsage, QStringLiteral("nothing was sent; --force sends these values anyway"));
        standardError() << "Sent anyway: --force is given." << Qt::endl;
    }

    changeNetworkConfiguration change;
    // When nothing could be sent, the attempt is still journalled, with false for sent and no scan
    // result.
    if (!change.applyReaddress(interfaces(), plan)) {
        commandJournal().append(readdressEntry(device, plan, false, std::nullopt, QString()));
        return fail(kExitFailure, nothingSentText());
    }
    const ConfigurationRules& rules = plan.rules;
    standardError() << configurationSentText(rules) << Qt::endl;

    // Verification compares with what the plan expects, not with the options typed: a serial
    // bridge, for instance, gets a fixed mask and gateway whatever was asked for.
    const Device_t wanted = plan.expected(device);
    // A device that needs a restart is not scanned for even without --no-verify, since it would
    // still answer at its old address and the wait would end in a false failure. The journal entry
    // carries no scan result, and the command succeeds on sending alone.
    if (parser.isSet(m_noVerify) || rules.restartNeeded) {
        commandJournal().append(readdressEntry(device, plan, true, std::nullopt, QString()));
        standardOutput() << sentLine(wanted) << Qt::endl;
        if (rules.restartNeeded)
            standardError() << "Not verified: the tester takes the new address when it restarts." << Qt::endl;
        return kExitSuccess;
    }

    // Ends early once a scan shows the device as planned; otherwise the last scan's devices come
    // back. Capturing wanted by reference is fine because the lambda is used during this call.
    const QList<Device_t> after = scanUntil(
        *waitS * 1000, [&wanted](const QList<Device_t>& devices) { return answersAsPlanned(devices, wanted); });
    // Written before the result is judged, so a device that did not come back is journalled as
    // well.
    commandJournal().append(readdressEntry(device, plan, true, after, QStringLiteral("within %1 s").arg(*waitS)));
    if (!answersAsPlanned(after, wanted))
        return fail(kExitFailure, notAnsweringText(after, wanted, QStringLiteral("within %1 s").arg(*waitS)));
    // The lookup is dereferenced without a null check, so it has to stay behind the
    // answersAsPlanned() test above.
    standardOutput() << answerLine(*deviceWithMac(after, wanted.mac)) << Qt::endl;
    return kExitSuccess;
}
