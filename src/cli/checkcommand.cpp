/*
 * Compares the devices of one scan with a plan file and prints a report for each device as a
 * table, JSON or CSV. The format and the plan are checked first, and a fault in either ends the
 * command before the scan. checkDrift then turns the plan rows and the scanned devices into
 * reports, from which all three formats are written. The reports go to standard output and the
 * closing count to standard error, so redirected output holds only the data.
 */
#include "cli/checkcommand.h"

#include "cli/texttable.h"
#include "core/csv.h"
#include "netconfig/driftcheck.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

using namespace netconfig;

namespace {

// A report whose line is not above 0 has no line in the plan to point to.
QString lineText(const DeviceReport& report) {
    return report.line > 0 ? QString::number(report.line) : QStringLiteral("-");
}

// One key for each difference, in the order of the report, for the Drift column of the CSV; a
// device as planned gives an empty list.
QStringList driftKeys(const DeviceReport& report) {
    QStringList keys;
    for (const Difference& difference : report.differences)
        keys.append(driftKey(difference.drift));
    return keys;
}

QJsonArray reportsJson(const QList<DeviceReport>& reports) {
    QJsonArray array;
    for (const DeviceReport& report : reports) {
        QJsonObject object;
        // A missing line becomes null, not 0, so that a reader of the JSON cannot take it for a
        // line number; an empty address below is null as well.
        object.insert(QLatin1String("line"), report.line > 0 ? QJsonValue(report.line) : QJsonValue());
        object.insert(QLatin1String("mac"), report.mac);
        object.insert(QLatin1String("ip"), report.ip.isEmpty() ? QJsonValue() : QJsonValue(report.ip));
        object.insert(QLatin1String("family"), report.family);
        object.insert(QLatin1String("asPlanned"), report.asPlanned());
        // Present even when the device is as planned, then as an empty array, so readers need no
        // test for a missing key.
        QJsonArray differences;
        for (const Difference& difference : report.differences) {
            QJsonObject entry;
            entry.insert(QLatin1String("drift"), driftKey(difference.drift));
            entry.insert(QLatin1String("planned"), difference.planned);
            entry.insert(QLatin1String("found"), difference.found);
            differences.append(entry);
        }
        object.insert(QLatin1String("differences"), differences);
        object.insert(QLatin1String("text"), report.text());
        array.append(object);
    }
    return array;
}

} // namespace

CheckCommand::CheckCommand()
    : m_format(QStringLiteral("format"),
               QStringLiteral("table (aligned columns, the default), json (an array of objects, one per device) or "
                              "csv (with a header line)."),
               QStringLiteral("FORMAT"), QStringLiteral("table")) {
    addOption(m_format);
}

QString CheckCommand::summary() const {
    return QStringLiteral("compare the devices with a plan (CSV)");
}

QString CheckCommand::synopsis() const {
    return QStringLiteral("PLAN.csv [--format table|json|csv]");
}

QString CheckCommand::description() const {
    return QStringLiteral(
        "PLAN.csv is an address plan (the table dialog's \"Family\", \"Serial Number\", \"MAC Address\", \"IP "
        "Address\", \"Subnet Mask\", \"Gateway\") or a device list (File > Export Device List, scan --format csv), "
        "with optional \"Firmware\" and \"DHCP\" columns when it has a header line. Every value the plan gives is "
        "what the device must report; an empty one is not checked. After one scan, each device is reported: as "
        "planned, missing, not in the plan, with another address, mask, gateway, DHCP, firmware, family or serial "
        "number, or with an address that another device answers from too. Exit status 0 when every device is as "
        "planned, 1 when any is not, 2 when the plan cannot be used (every problem is printed with its line; nothing "
        "is scanned then). Nothing is sent but the scan.");
}

int CheckCommand::runScanning(const QCommandLineParser& parser) {
    const QString format = parser.value(m_format);
    // Tested before the plan is read, so a mistyped format does not cost a scan. The comparison is
    // case-sensitive: "JSON" is refused.
    if (format != QLatin1String("table") && format != QLatin1String("json") && format != QLatin1String("csv"))
        return fail(kExitUsage, QStringLiteral("--format: \"%1\" is none of table, json, csv").arg(format));
    const QString path = parser.positionalArguments().constFirst();
    QString why;
    const std::optional<DriftPlan> plan = readDriftPlanFile(path, &why);
    // Every fault of the call or the plan ends with kExitUsage, which keeps kExitFailure for
    // devices that differ from the plan.
    if (!plan)
        return fail(kExitUsage, QStringLiteral("%1: %2").arg(path, why));
    // One problem is enough to stop, but all of them are printed first, so the plan can be
    // corrected in one go.
    if (!plan->problems.isEmpty()) {
        for (const PlanProblem& problem : plan->problems)
            standardError() << path << ' ' << problem.toString() << Qt::endl;
        return fail(kExitUsage,
                    QStringLiteral("%1 problem(s) in %2; nothing was scanned").arg(plan->problems.size()).arg(path));
    }
    // Comes after the problems, so a plan with nothing but faulty lines reports those instead of
    // being called empty.
    if (plan->rows.isEmpty())
        return fail(kExitUsage, QStringLiteral("%1 holds no rows").arg(path));

    // The only scan of the command; it is reached only with a plan that has rows and no problems.
    const QList<DeviceReport> reports = checkDrift(plan->rows, scan());
    QTextStream& out = standardOutput();
    if (format == QLatin1String("json")) {
        out << QString::fromUtf8(QJsonDocument(reportsJson(reports)).toJson(QJsonDocument::Indented));
    } else if (format == QLatin1String("csv")) {
        // Unlike the table, the CSV leaves a missing line number empty and has the extra Drift
        // column, whose keys are joined by spaces so that they stay in one field.
        QList<QStringList> rows{{QStringLiteral("Line"), QStringLiteral("MAC Address"), QStringLiteral("IP Address"),
                                 QStringLiteral("Family"), QStringLiteral("Drift"), QStringLiteral("Result")}};
        for (const DeviceReport& report : reports)
            rows.append({report.line > 0 ? QString::number(report.line) : QString(), report.mac, report.ip,
                         report.family, driftKeys(report).join(QLatin1Char(' ')), report.text()});
        out << QString::fromUtf8(csv::write(rows, QLatin1Char(','), QByteArrayLiteral("\n")));
    } else {
        // The header is the first row of the table, so its titles count towards the column widths.
        QList<QStringList> rows{{QStringLiteral("LINE"), QStringLiteral("MAC ADDRESS"), QStringLiteral("IP ADDRESS"),
                                 QStringLiteral("FAMILY"), QStringLiteral("RESULT")}};
        for (const DeviceReport& report : reports)
            rows.append({lineText(report), report.mac, report.ip, report.family, report.text()});
        out << alignedTable(rows);
    }
    // Sends the reports out before the closing count, so that they appear in this order when both
    // streams go to one terminal.
    out.flush();

    // Counted over the reports, not the plan rows: with 10 reports of which 8 are as planned, the
    // last line says 2 of 10 and the command returns kExitFailure.
    const qsizetype planned =
        std::count_if(reports.cbegin(), reports.cend(), [](const DeviceReport& report) { return report.asPlanned(); });
    if (planned == reports.size()) {
        standardError() << "All " << planned << " device(s) as planned." << Qt::endl;
        return kExitSuccess;
    }
    standardError() << reports.size() - planned << " of " << reports.size() << " device(s) not as planned." << Qt::endl;
    return kExitFailure;
}
