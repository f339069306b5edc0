/*
 * Reads a plan of expected device settings from CSV and compares it with the devices that answered
 * a scan. Reading maps columns by header or by fixed order, checks each row and splits the input
 * into usable rows and problems with line numbers. Checking then matches rows to devices by MAC,
 * lists the differing values, adds the devices without a row, and last marks addresses held by
 * more than one device. The comparison relies on reading having brought DHCP values to one
 * spelling and having rejected repeated MACs. No state is kept between calls.
 */
#include "netconfig/driftcheck.h"

#include "core/addresses.h"
#include "core/csv.h"
#include "core/filereading.h"
#include "netconfig/addressplan.h"

#include <QFile>
#include <QHash>

#include <algorithm>

namespace netconfig {

namespace {

// Ignored stands both for known columns that are not checked and for names the header reader does
// not recognise.
enum class Column { Family, SerialNumber, Mac, Ip, Netmask, Gateway, Dhcp, Firmware, Ignored };

// The address plan's names, the device list's field names and the two further columns, in lower case.
const QHash<QString, Column>& columnNames() {
    // Keys must be lower case, because header names are lowered before the lookup; a key with a
    // capital would never match.
    static const QHash<QString, Column> names{
        {QStringLiteral("family"), Column::Family},
        {QStringLiteral("group"), Column::Family},
        {QStringLiteral("serial number"), Column::SerialNumber},
        {QStringLiteral("serialnumber"), Column::SerialNumber},
        {QStringLiteral("mac address"), Column::Mac},
        {QStringLiteral("mac"), Column::Mac},
        {QStringLiteral("ip address"), Column::Ip},
        {QStringLiteral("ip"), Column::Ip},
        {QStringLiteral("subnet mask"), Column::Netmask},
        {QStringLiteral("netmask"), Column::Netmask},
        {QStringLiteral("gateway"), Column::Gateway},
        {QStringLiteral("dhcp"), Column::Dhcp},
        {QStringLiteral("firmware"), Column::Firmware},
        {QStringLiteral("firmwareversion"), Column::Firmware},
        // The device list's other fields say nothing the devices are checked for.
        {QStringLiteral("code"), Column::Ignored},
        {QStringLiteral("moduleid"), Column::Ignored},
        {QStringLiteral("description"), Column::Ignored},
        {QStringLiteral("brand"), Column::Ignored},
        {QStringLiteral("extrainfo"), Column::Ignored},
    };
    return names;
}

const QList<Column> kPlanOrder{Column::Family, Column::SerialNumber, Column::Mac,
                               Column::Ip,     Column::Netmask,      Column::Gateway};

// What a device reports where it has no value: compared as text.
bool isPlaceholder(const QString& value) {
    // The match is exact and minds case. A planned placeholder passes the IPv4 check in
    // readDriftPlan and can then only equal a device that reports the same text.
    return value == QLatin1String("NA") || value == QLatin1String("Unknown");
}

// Brings the accepted spellings to "1" or "0", so "Yes" becomes "1". Empty text and placeholders
// come back unchanged, and nullopt marks a value the plan may not hold; "na" is one, since
// placeholders are matched with their case.
std::optional<QString> readDhcp(const QString& value) {
    const QString lower = value.toLower();
    for (const char* on : {"1", "true", "on", "yes"}) {
        if (lower == QLatin1String(on))
            return QStringLiteral("1");
    }
    for (const char* off : {"0", "false", "off", "no"}) {
        if (lower == QLatin1String(off))
            return QStringLiteral("0");
    }
    if (value.isEmpty() || isPlaceholder(value))
        return value;
    return std::nullopt;
}

QString dhcpText(const QString& dhcp) {
    if (dhcp == QLatin1String("1"))
        return QStringLiteral("on");
    if (dhcp == QLatin1String("0"))
        return QStringLiteral("off");
    return dhcp.isEmpty() ? QStringLiteral("not reported") : dhcp;
}

bool sameValue(const QString& planned, const QString& found) {
    const std::optional<quint32> a = addresses::readIpv4(planned);
    const std::optional<quint32> b = addresses::readIpv4(found);
    if (a || b)
        return a && b && *a == *b;
    return planned == found.trimmed();
}

// One cell naming the MAC column is enough. A first line without such a cell is read as a data row
// in the fixed order.
bool isHeader(const QStringList& fields) {
    return std::any_of(fields.cbegin(), fields.cend(), [](const QString& field) {
        return columnNames().value(field.toLower(), Column::Ignored) == Column::Mac;
    });
}

QStringList trimmed(const QStringList& fields) {
    QStringList out;
    for (const QString& field : fields)
        out.append(field.trimmed());
    return out;
}

QString differenceText(const Difference& difference) {
    const auto other = [&difference](const char* what) {
        // The three values are filled in by one arg call, so a "%3" inside a value the device
        // reported is not taken for a place marker.
        return QStringLiteral("%1 %2, planned %3").arg(QLatin1String(what), difference.found, difference.planned);
    };
    switch (difference.drift) {
    case Drift::Missing:
        return difference.planned.isEmpty() ? QStringLiteral("missing")
                                            : QStringLiteral("missing (planned at %1)").arg(difference.planned);
    case Drift::NotInPlan:
        return QStringLiteral("not in the plan");
    case Drift::OtherAddress:
        return other("address");
    case Drift::OtherNetmask:
        return other("mask");
    case Drift::OtherGateway:
        return other("gateway");
    case Drift::OtherDhcp:
        return QStringLiteral("DHCP %1, planned %2").arg(dhcpText(difference.found), dhcpText(difference.planned));
    case Drift::OtherFirmware:
        return other("firmware");
    case Drift::OtherFamily:
        return other("family");
    case Drift::OtherSerialNumber:
        return other("serial number");
    case Drift::SharedAddress:
        return QStringLiteral("address shared with %1").arg(difference.found);
    }
    return QString();
}

} // namespace

// Kept apart from differenceText, so the sentences for people can be reworded without changing
// what programs read.
QString driftKey(Drift drift) {
    switch (drift) {
    case Drift::Missing:
        return QStringLiteral("missing");
    case Drift::NotInPlan:
        return QStringLiteral("not-in-plan");
    case Drift::OtherAddress:
        return QStringLiteral("address");
    case Drift::OtherNetmask:
        return QStringLiteral("netmask");
    case Drift::OtherGateway:
        return QStringLiteral("gateway");
    case Drift::OtherDhcp:
        return QStringLiteral("dhcp");
    case Drift::OtherFirmware:
        return QStringLiteral("firmware");
    case Drift::OtherFamily:
        return QStringLiteral("family");
    case Drift::OtherSerialNumber:
        return QStringLiteral("serial-number");
    case Drift::SharedAddress:
        return QStringLiteral("shared-address");
    }
    return QString();
}

QString DeviceReport::text() const {
    if (asPlanned())
        return QStringLiteral("as planned");
    QStringList parts;
    for (const Difference& difference : differences)
        parts.append(differenceText(difference));
    return parts.join(QStringLiteral("; "));
}

DriftPlan readDriftPlan(QByteArrayView text) {
    const csv::Table table = csv::read(text);
    DriftPlan plan;
    // The fixed order holds unless a header replaces it. From here on, the position in this list
    // is the position of the cell in a row.
    QList<Column> columns = kPlanOrder;
    bool named = false;
    qsizetype first = 0;
    if (!table.records.isEmpty() && isHeader(trimmed(table.records.constFirst().fields))) {
        const csv::Record& header = table.records.constFirst();
        named = true;
        first = 1;
        columns.clear();
        for (const QString& name : trimmed(header.fields)) {
            const auto known = columnNames().constFind(name.toLower());
            if (known == columnNames().cend()) {
                // A blank header cell is ignored without a problem.
                if (!name.isEmpty())
                    plan.problems.append(
                        {header.line, QStringLiteral("the column \"%1\" is none of Family, Serial Number, MAC Address, "
                                                     "IP Address, Subnet Mask, Gateway, DHCP, Firmware")
                                          .arg(name)});
                // The unknown column still takes its place in the list; without it, the cells
                // after it would be read under the wrong names.
                columns.append(Column::Ignored);
                continue;
            }
            // Different names for the same column count as a repeat: "MAC" and "MAC Address" both
            // map to Column::Mac. Ignored columns may occur any number of times.
            if (*known != Column::Ignored && columns.contains(*known))
                plan.problems.append({header.line, QStringLiteral("the column \"%1\" is there twice").arg(name)});
            columns.append(*known);
        }
    }

    for (qsizetype i = first; i < table.records.size(); ++i) {
        const csv::Record& record = table.records.at(i);
        const QStringList fields = trimmed(record.fields);
        // Also true for a record with no fields at all, so blank lines are passed over without a
        // problem.
        if (std::all_of(fields.cbegin(), fields.cend(), [](const QString& field) { return field.isEmpty(); }))
            continue;
        // Only filled cells beyond the known columns count, so trailing commas do no harm. With
        // six columns and eight fields, the last two are examined; the min keeps the start within
        // a row shorter than the column list.
        const bool extra = std::any_of(fields.cbegin() + std::min(fields.size(), columns.size()), fields.cend(),
                                       [](const QString& field) { return !field.isEmpty(); });
        if (extra) {
            plan.problems.append({record.line, named ? QStringLiteral("more fields than the header names")
                                                     : QStringLiteral("more than six fields: a header line names the "
                                                                      "Firmware and DHCP columns")});
            continue;
        }
        DriftPlanRow row;
        row.line = record.line;
        for (qsizetype c = 0; c < columns.size(); ++c) {
            // A short row yields an empty string here for each cell it lacks, and empty values are
            // not compared later.
            const QString value = fields.value(c);
            switch (columns.at(c)) {
            case Column::Family:
                row.family = value;
                break;
            case Column::SerialNumber:
                row.serialNumber = value;
                break;
            case Column::Mac:
                row.mac = value;
                break;
            case Column::Ip:
                row.ip = value;
                break;
            case Column::Netmask:
                row.netmask = value;
                break;
            case Column::Gateway:
                row.gateway = value;
                break;
            case Column::Dhcp:
                row.dhcp = value;
                break;
            case Column::Firmware:
                row.firmware = value;
                break;
            case Column::Ignored:
                break;
            }
        }

        // Collected per row, so several faults in one line are all reported, and the row joins the
        // plan only if this stays empty.
        QStringList problems;
        if (!addresses::readMacBytes(row.mac))
            problems.append(QStringLiteral("the MAC Address \"%1\" cannot be read").arg(row.mac));
        // The pointers refer to the local row and are used only within this pass of the loop. The
        // list's name does not hide the namespace in addresses::readIpv4, since only namespaces
        // and types are considered before "::".
        const QList<std::pair<QString, const QString*>> addresses{{QStringLiteral("IP Address"), &row.ip},
                                                                  {QStringLiteral("Subnet Mask"), &row.netmask},
                                                                  {QStringLiteral("Gateway"), &row.gateway}};
        for (const auto& [name, value] : addresses) {
            if (!value->isEmpty() && !isPlaceholder(*value) && !addresses::readIpv4(*value))
                problems.append(QStringLiteral("%1 \"%2\" is not an IPv4 address").arg(name, *value));
        }
        const std::optional<QString> dhcp = readDhcp(row.dhcp);
        // Stores the normalised value, because checkDrift compares DHCP as plain text.
        if (dhcp)
            row.dhcp = *dhcp;
        else
            problems.append(QStringLiteral("DHCP \"%1\" is none of 1, 0, on, off, true, false").arg(row.dhcp));
        // Only accepted rows are compared against, so a row that was rejected does not claim its
        // MAC or address.
        for (const DriftPlanRow& earlier : std::as_const(plan.rows)) {
            if (problems.isEmpty() && addresses::sameMac(earlier.mac, row.mac))
                problems.append(
                    QStringLiteral("the device %1 has a row on line %2 already").arg(row.mac).arg(earlier.line));
            // Compared as numbers. An empty or placeholder address gives no value and may
            // therefore occur in several rows.
            const std::optional<quint32> address = addresses::readIpv4(row.ip);
            if (address && address == addresses::readIpv4(earlier.ip))
                problems.append(
                    QStringLiteral("the IP Address %1 is given on line %2 already").arg(row.ip).arg(earlier.line));
        }
        for (const QString& problem : std::as_const(problems))
            plan.problems.append({record.line, problem});
        if (problems.isEmpty())
            plan.rows.append(row);
    }
    // Records read before the CSV error stay in the plan; the problem tells the user that the rest
    // is absent.
    if (!table.error.isEmpty())
        plan.problems.append({table.errorLine, table.error + QStringLiteral("; nothing after it is read")});
    // Stable, so problems on the same line keep the order in which they were found.
    std::stable_sort(plan.problems.begin(), plan.problems.end(),
                     [](const PlanProblem& a, const PlanProblem& b) { return a.line < b.line; });
    return plan;
}

std::optional<DriftPlan> readDriftPlanFile(const QString& path, QString* why) {
    // nullopt is for a file that cannot be read. A file with faulty lines still returns a plan,
    // with its problems listed.
    const std::optional<QByteArray> text = readRegularFile(QFile::encodeName(path), kMaxPlanBytes, why);
    if (!text)
        return std::nullopt;
    return readDriftPlan(*text);
}

// Works in three passes: plan rows, devices without a row, then shared addresses. The last pass
// adds to reports made by the first two, so it must come after them.
QList<DeviceReport> checkDrift(const QList<DriftPlanRow>& plan, const QList<Device_t>& devices) {
    QList<DeviceReport> reports;
    // The report of each device, by its place in `devices`.
    QList<qsizetype> reportOfDevice(devices.size(), -1);
    for (const DriftPlanRow& row : plan) {
        DeviceReport report;
        report.line = row.line;
        report.mac = row.mac;
        report.family = row.family;
        // The first device with the row's MAC takes the row.
        const auto found = std::find_if(devices.cbegin(), devices.cend(), [&row](const Device_t& device) {
            return addresses::sameMac(device.mac, row.mac);
        });
        if (found == devices.cend()) {
            report.differences.append({Drift::Missing, row.ip, QString()});
            reports.append(report);
            continue;
        }
        const Device_t& device = *found;
        // The current size is the index this report will get when it is appended at the end of the
        // pass, so nothing else may be appended in between.
        reportOfDevice[found - devices.cbegin()] = reports.size();
        report.ip = device.ip;
        // The report shows the family the device gives; the planned one is still compared below
        // and appears as a difference.
        report.family = device.group;
        const auto compare = [&report](Drift drift, const QString& planned, const QString& value, bool address) {
            if (planned.isEmpty())
                return;
            // Addresses are compared by value, the rest as exact text with case, after trimming
            // spaces from the device's side.
            if (address ? !sameValue(planned, value) : planned != value.trimmed())
                report.differences.append({drift, planned, value});
        };
        compare(Drift::OtherAddress, row.ip, device.ip, true);
        compare(Drift::OtherNetmask, row.netmask, device.netmask, true);
        compare(Drift::OtherGateway, row.gateway, device.gateway, true);
        compare(Drift::OtherDhcp, row.dhcp, device.dhcp, false);
        compare(Drift::OtherFirmware, row.firmware, device.firmwareVersion, false);
        compare(Drift::OtherFamily, row.family, device.group, false);
        compare(Drift::OtherSerialNumber, row.serialNumber, device.serialNumber, false);
        reports.append(report);
    }
    for (qsizetype i = 0; i < devices.size(); ++i) {
        if (reportOfDevice.at(i) >= 0)
            continue;
        const Device_t& device = devices.at(i);
        reportOfDevice[i] = reports.size();
        reports.append({0, device.mac, device.ip, device.group, {{Drift::NotInPlan, QString(), QString()}}});
    }

    // Groups the devices by numeric address. One whose address cannot be read is in no group and
    // is never reported as sharing.
    QHash<quint32, QList<qsizetype>> atAddress;
    for (qsizetype i = 0; i < devices.size(); ++i) {
        if (const std::optional<quint32> address = addresses::readIpv4(devices.at(i).ip))
            atAddress[*address].append(i);
    }
    for (qsizetype i = 0; i < devices.size(); ++i) {
        const std::optional<quint32> address = addresses::readIpv4(devices.at(i).ip);
        // A group of one is the device itself.
        if (!address || atAddress.value(*address).size() < 2)
            continue;
        QStringList others;
        for (const qsizetype other : atAddress.value(*address)) {
            if (other != i)
                others.append(devices.at(other).mac);
        }
        // By now every device has a report, so the index is valid. If A, B and C answer at one
        // address, A's report names B and C, B's names A and C, and C's names A and B. This can
        // also put a difference on a device that otherwise matches its row.
        reports[reportOfDevice.at(i)].differences.append(
            {Drift::SharedAddress, QString(), others.join(QStringLiteral(", "))});
    }
    return reports;
}

} // namespace netconfig
