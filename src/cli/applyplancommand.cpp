#include "cli/applyplancommand.h"

#include "cli/verification.h"
#include "core/addresses.h"
#include "netconfig/addressplan.h"
#include "netconfig/changenetworkconfiguration.h"
#include "netconfig/readdressplan.h"

using namespace addresses;
using namespace netconfig;

namespace {

QString lineLabel(const PlanRow& row) {
    return QStringLiteral("line %1: ").arg(row.line);
}

// What the row sends: "02:00:00:00:00:11: 10.77.0.11 -> 10.77.0.111, mask ..., gateway ..., DHCP off".
QString changeText(const PlanRow& row, const Readdress& readdress, const Device_t* device) {
    const QString before = device ? device->ip : QStringLiteral("?");
    return QStringLiteral("%1: %2 -> %3, mask %4, gateway %5, DHCP %6")
        .arg(row.values.at(kPlanMacColumn), before, ipv4Text(readdress.ip), ipv4Text(readdress.netmask),
             ipv4Text(readdress.gateway), readdress.dhcp ? QStringLiteral("on") : QStringLiteral("off"));
}

} // namespace

ApplyPlanCommand::ApplyPlanCommand()
    : m_dryRun(QStringLiteral("dry-run"), QStringLiteral("Check the plan and show what would be sent; send nothing."))
    , m_noVerify(QStringLiteral("no-verify"), QStringLiteral("Do not scan for the devices at their new addresses."))
    , m_wait(QStringLiteral("wait"),
             QStringLiteral("How long to scan for the devices at their new addresses, in seconds (default 10)."),
             QStringLiteral("S"), QStringLiteral("10")) {
    for (const QCommandLineOption* option : {&m_dryRun, &m_noVerify, &m_wait})
        addOption(*option);
}

QString ApplyPlanCommand::summary() const {
    return QStringLiteral("readdress devices from an address plan (CSV)");
}

QString ApplyPlanCommand::synopsis() const {
    return QStringLiteral("FILE.csv [--dry-run] [--no-verify] [--wait S]");
}

QString ApplyPlanCommand::description() const {
    return QStringLiteral(
        "FILE.csv has the columns of the table dialog: \"Family\", \"Serial Number\", \"MAC Address\", \"IP "
        "Address\", \"Subnet Mask\", \"Gateway\" (a first line of these names is skipped), separated by commas or "
        "semicolons, in UTF-8 with or without byte-order mark. The plan is checked against a fresh scan: values a "
        "device would not take, MACs no device has, two rows for one device or one new address, an address that a "
        "device outside the plan keeps, and rows without six fields. With any problem, every problem is printed with "
        "its line and nothing is sent. Otherwise every row is sent, with DHCP off, as the table dialog sends it, and a "
        "scan shows for each row whether the device answers at its new address.");
}

int ApplyPlanCommand::runScanning(const QCommandLineParser& parser) {
    const QString path = parser.positionalArguments().constFirst();
    const std::optional<int> waitS = intOption(parser, m_wait, 10, 0, 3600);
    if (!waitS)
        return kExitUsage;
    QString why;
    const std::optional<AddressPlan> read = readAddressPlanFile(path, &why);
    if (!read)
        return fail(kExitFailure, QStringLiteral("%1: %2; nothing was sent").arg(path, why));
    const AddressPlan& plan = *read;
    if (plan.rows.isEmpty() && plan.problems.isEmpty())
        return fail(kExitFailure, QStringLiteral("%1 holds no rows; nothing was sent").arg(path));

    const QList<Device_t> devices = scan();
    const QList<PlanProblem> problems = allProblems(plan, checkAddressPlan(plan.rows, devices));
    if (!problems.isEmpty()) {
        for (const PlanProblem& problem : problems)
            standardError() << path << ' ' << problem.toString() << Qt::endl;
        return fail(kExitFailure,
                    QStringLiteral("%1 problem(s) in %2; nothing was sent").arg(problems.size()).arg(path));
    }

    QStringList moving;
    for (const PlanRow& row : plan.rows)
        moving.append(row.values.at(kPlanMacColumn));
    QList<Readdress> readdresses;
    QList<Device_t> wanted;
    for (const PlanRow& row : plan.rows) {
        readdresses.append(planRowReaddress(row.values, devices, moving));
        const Device_t* device = deviceWithMac(devices, row.values.at(kPlanMacColumn));
        wanted.append(readdresses.constLast().expected(device ? *device : Device_t()));
    }

    QTextStream& out = standardOutput();
    if (parser.isSet(m_dryRun)) {
        for (qsizetype i = 0; i < plan.rows.size(); ++i) {
            const PlanRow& row = plan.rows.at(i);
            out << lineLabel(row)
                << changeText(row, readdresses.at(i), deviceWithMac(devices, row.values.at(kPlanMacColumn)))
                << Qt::endl;
        }
        standardError() << "Dry run: nothing was sent." << Qt::endl;
        return kExitSuccess;
    }

    changeNetworkConfiguration change;
    change.applyReaddresses(interfaces(), readdresses);
    const QList<int>& unsent = change.unsentRows();
    QList<Device_t> after;
    const bool verify = !parser.isSet(m_noVerify);
    if (verify && unsent.size() < plan.rows.size()) {
        after = scanUntil(*waitS * 1000, [&wanted, &unsent](const QList<Device_t>& scanned) {
            for (qsizetype i = 0; i < wanted.size(); ++i) {
                if (!unsent.contains(int(i)) && !answersAsWanted(scanned, wanted.at(i)))
                    return false;
            }
            return true;
        });
    }

    int failed = 0;
    for (qsizetype i = 0; i < plan.rows.size(); ++i) {
        out << lineLabel(plan.rows.at(i));
        if (unsent.contains(int(i))) {
            ++failed;
            out << wanted.at(i).mac << ": FAILED, " << nothingSentText() << Qt::endl;
        } else if (!verify) {
            out << sentLine(wanted.at(i)) << Qt::endl;
        } else if (answersAsWanted(after, wanted.at(i))) {
            out << answerLine(*deviceWithMac(after, wanted.at(i).mac)) << Qt::endl;
        } else {
            ++failed;
            out << "FAILED, " << notAnsweringText(after, wanted.at(i), *waitS) << Qt::endl;
        }
    }
    if (failed > 0)
        return fail(kExitFailure, QStringLiteral("%1 of %2 row(s) failed").arg(failed).arg(plan.rows.size()));
    return kExitSuccess;
}
