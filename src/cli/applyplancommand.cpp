/*
 * Readdresses devices from a CSV plan in stages: read the file, check its rows against a scan,
 * send, then scan again to see which devices answer as planned. A return before the send stage
 * changes no device. The plan rows, the readdresses and the wanted records run in parallel, so one
 * index serves all three, and the unsent rows are given as such indexes too. Results go to
 * standard output, problems and notes to standard error, and after sending each row also gets an
 * entry in the command journal.
 */
#include "cli/applyplancommand.h"

#include "cli/argumentbytes.h"
#include "cli/commandjournal.h"
#include "cli/verification.h"
#include "core/addresses.h"
#include "netconfig/addressplan.h"
#include "netconfig/changenetworkconfiguration.h"
#include "netconfig/readdressplan.h"

#include <QFile>

using namespace addresses;
using namespace netconfig;

namespace {

QString lineLabel(const PlanRow& row) {
    return QStringLiteral("line %1: ").arg(row.line);
}

// What the row sends: "02:00:00:00:00:11: 10.77.0.11 -> 10.77.0.111, mask ..., gateway ..., DHCP off".
QString changeText(const PlanRow& row, const Readdress& readdress, const Device_t* device) {
    // The question mark stands in for the present address when the caller found no scanned device
    // with the row's MAC.
    const QString before = device ? device->ip : QStringLiteral("?");
    return QStringLiteral("%1: %2 -> %3, mask %4, gateway %5, DHCP %6")
        .arg(row.values.at(kPlanMacColumn), before, ipv4Text(readdress.ip), ipv4Text(readdress.netmask),
             ipv4Text(readdress.gateway), readdress.dhcp ? QStringLiteral("on") : QStringLiteral("off"));
}

} // namespace

ApplyPlanCommand::ApplyPlanCommand()
    : m_dryRun(QStringLiteral("dry-run"), QStringLiteral("Check the plan and show what would be sent; send nothing."))
    , m_force(QStringLiteral("force"),
              QStringLiteral("Send unusual values (a mask that is not contiguous, a gateway outside the subnet) "
                             "anyway; refused values are never sent."))
    , m_noVerify(QStringLiteral("no-verify"), QStringLiteral("Do not scan for the devices at their new addresses."))
    , m_wait(QStringLiteral("wait"),
             QStringLiteral("How long to scan for the devices at their new addresses, in seconds (default 10)."),
             QStringLiteral("S"), QStringLiteral("10")) {
    for (const QCommandLineOption* option : {&m_dryRun, &m_force, &m_noVerify, &m_wait})
        addOption(*option);
}

QString ApplyPlanCommand::summary() const {
    return QStringLiteral("readdress devices from an address plan (CSV)");
}

QString ApplyPlanCommand::synopsis() const {
    return QStringLiteral("FILE.csv [--dry-run] [--force] [--no-verify] [--wait S]");
}

QString ApplyPlanCommand::description() const {
    return QStringLiteral(
        "FILE.csv has the columns of the table dialog: \"Family\", \"Serial Number\", \"MAC Address\", \"IP "
        "Address\", \"Subnet Mask\", \"Gateway\" (a first line of these names is skipped), separated by commas or "
        "semicolons, in UTF-8 with or without byte-order mark; it must be a regular file. The plan is checked against "
        "a fresh scan as set-ip checks one device: values no device should get, MACs no device has, two rows for one "
        "device or one new address, an address that a device outside the plan keeps, a serial bridge whose last two "
        "MAC bytes another bridge of the scan shares, and rows without six fields. With any problem, every problem is "
        "printed with its line and nothing is sent. Unusual values (a mask that is not contiguous, a gateway outside "
        "the subnet) are sent only with --force. Otherwise every row is sent, with DHCP off, as the table dialog sends "
        "it, and a scan shows for each row whether the device answers at its new address.");
}

int ApplyPlanCommand::runScanning(const QCommandLineParser& parser) {
    // The raw bytes open the file and the shown form goes into messages only: a name with escaped
    // bytes would not lead back to the file.
    const QByteArray path = argumentBytes(parser.positionalArguments().constFirst());
    const QString shown = shownName(path);
    // "kelvora-cli apply-plan: FILE: why".
    const auto failWithName = [this, &shown](int status, const QString& before, const QString& after) {
        standardError() << QStringLiteral("kelvora-cli %1: ").arg(name()) << before << shown << after << Qt::endl;
        return status;
    };
    // Checked before the file is read and the network scanned, so a wait outside 0 to 3600 seconds
    // ends the command at once.
    const std::optional<int> waitS = intOption(parser, m_wait, 10, 0, 3600);
    if (!waitS)
        return kExitUsage;
    QString why;
    const std::optional<AddressPlan> read = readAddressPlanFile(path, &why);
    if (!read)
        return failWithName(kExitFailure, QString(), QStringLiteral(": %1; nothing was sent").arg(why));
    const AddressPlan& plan = *read;
    // A file whose lines are all malformed can have problems but no rows; it goes on, so that its
    // problems are printed below instead of this message.
    if (plan.rows.isEmpty() && plan.problems.isEmpty())
        return failWithName(kExitFailure, QString(), QStringLiteral(" holds no rows; nothing was sent"));

    const QList<Device_t> devices = scan();
    const PlanCheck check = checkAddressPlan(plan.rows, devices);
    // Joins what reading the file found with what the check against the scan found, so one run
    // prints both kinds.
    const QList<PlanProblem> problems = allProblems(plan, check);
    for (const PlanProblem& problem : problems)
        standardError() << shown << QLatin1Char(' ') << problem.toString() << Qt::endl;
    for (const PlanProblem& question : check.questioned)
        standardError() << shown << QLatin1Char(' ') << question.toString() << QStringLiteral(" (unusual)") << Qt::endl;
    // Problems end the command whether or not --force is given; that option lets only the
    // questioned values below through. Both tests come before the dry run, which therefore fails
    // on the same plans as a real run.
    if (!problems.isEmpty())
        return failWithName(kExitFailure, QStringLiteral("%1 problem(s) in ").arg(problems.size()),
                            QStringLiteral("; nothing was sent"));
    if (!check.questioned.isEmpty() && !parser.isSet(m_force))
        return failWithName(kExitUsage, QStringLiteral("%1 unusual value(s) in ").arg(check.questioned.size()),
                            QStringLiteral("; nothing was sent; --force sends them anyway"));

    // From here on the plan has no problems, and the code relies on one readdress per plan row, in
    // the same order.
    const QList<Readdress>& readdresses = check.readdresses;
    QList<Device_t> wanted;
    for (qsizetype i = 0; i < plan.rows.size(); ++i) {
        const PlanRow& row = plan.rows.at(i);
        const Device_t* device = deviceWithMac(devices, row.values.at(kPlanMacColumn));
        // The record the device should show after the change, built from its scanned record; the
        // later scan is compared with it.
        wanted.append(readdresses.at(i).expected(device ? *device : Device_t()));
        for (const QString& note : readdresses.at(i).notes)
            standardError() << lineLabel(row) << note << Qt::endl;
    }

    QTextStream& out = standardOutput();
    // Returns before anything is sent or written to the journal; the notes above have been printed
    // by then.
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
    // Holds row indexes and refers to the list inside change, so change must live as long as the
    // reports below use it.
    const QList<int>& unsent = change.unsentRows();
    // The tester takes its address only when it restarts: it is not looked for.
    const auto looked = [&readdresses, &unsent](qsizetype i) {
        return !unsent.contains(int(i)) && !readdresses.at(i).rules.restartNeeded;
    };
    QList<Device_t> after;
    const bool verify = !parser.isSet(m_noVerify);
    // When no row was sent there is nothing to find: with 3 rows and 3 unsent, 3 < 3 is false, the
    // scan is skipped and the list stays empty.
    if (verify && unsent.size() < plan.rows.size()) {
        // The limit is passed in milliseconds, 10 s as 10000. The condition holds once every row
        // that is looked for answers as planned; rows that are not looked for cannot hold it back.
        after = scanUntil(*waitS * 1000, [&wanted, &looked](const QList<Device_t>& scanned) {
            for (qsizetype i = 0; i < wanted.size(); ++i) {
                if (looked(i) && !answersAsPlanned(scanned, wanted.at(i)))
                    return false;
            }
            return true;
        });
    }

    const QString within = QStringLiteral("within %1 s").arg(*waitS);
    for (qsizetype i = 0; i < plan.rows.size(); ++i) {
        // The earlier scan supplies the state before the change, since a device may be missing
        // from the later one.
        const Device_t* before = deviceWithMac(devices, plan.rows.at(i).values.at(kPlanMacColumn));
        const bool looking = verify && looked(i);
        // An empty optional tells the entry that the device was not looked for, which differs from
        // a scan that did not find it. The journal is written before the results are printed.
        commandJournal().append(readdressEntry(before ? *before : Device_t(), readdresses.at(i),
                                               !unsent.contains(int(i)), looking ? std::optional(after) : std::nullopt,
                                               within));
    }
    int failed = 0;
    for (qsizetype i = 0; i < plan.rows.size(); ++i) {
        out << lineLabel(plan.rows.at(i));
        // Unsent rows must be tested first: looked is false for them too, so the next branch would
        // report them as sent.
        if (unsent.contains(int(i))) {
            ++failed;
            // The MAC comes from the wanted record because the row has no result from a scan.
            out << wanted.at(i).mac << ": FAILED, " << nothingSentText() << Qt::endl;
        } else if (!verify || !looked(i)) {
            out << sentLine(wanted.at(i)) << Qt::endl;
        } else if (answersAsPlanned(after, wanted.at(i))) {
            // The dereference relies on answersAsPlanned being true only when the scan holds a
            // device with this MAC.
            out << answerLine(*deviceWithMac(after, wanted.at(i).mac)) << Qt::endl;
        } else {
            ++failed;
            out << "FAILED, " << notAnsweringText(after, wanted.at(i), within) << Qt::endl;
        }
    }
    // Counts unsent rows and rows that did not answer as planned; a row that was sent but not
    // looked for is no failure. With 5 rows, one unsent and one silent, the message says 2 of 5.
    if (failed > 0)
        return fail(kExitFailure, QStringLiteral("%1 of %2 row(s) failed").arg(failed).arg(plan.rows.size()));
    return kExitSuccess;
}
