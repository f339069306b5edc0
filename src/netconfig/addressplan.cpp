/*
 * Turns CSV text into plan rows and judges them before anything is sent. Both file readers end in
 * readAddressPlan, which sorts records into rows of exactly six fields and problems tied to their
 * line. The check relies on that width when it indexes the columns. It combines the verdict on
 * each row with conflicts between rows, and allProblems merges reading and check into one list by
 * line.
 */
#include "netconfig/addressplan.h"

#include "core/addresses.h"
#include "core/csv.h"
#include "core/filereading.h"

#include <QFile>
#include <QHash>

#include <algorithm>

using namespace addresses;

namespace netconfig {

namespace {

constexpr int kPlanFields = 6;

QStringList trimmed(const QStringList& fields) {
    QStringList out;
    out.reserve(fields.size());
    for (const QString& field : fields)
        out.append(field.trimmed());
    return out;
}

bool allEmpty(const QStringList& fields, qsizetype from = 0) {
    // The start is clamped to the size, so a list shorter than `from` counts as empty; callers
    // that need six fields test the size first.
    return std::all_of(fields.cbegin() + std::min(from, fields.size()), fields.cend(),
                       [](const QString& field) { return field.isEmpty(); });
}

bool isHeader(const QStringList& fields) {
    if (fields.size() < kPlanFields || !allEmpty(fields, kPlanFields))
        return false;
    for (int i = 0; i < kPlanFields; ++i) {
        if (fields.at(i).compare(planColumns().at(i), Qt::CaseInsensitive) != 0)
            return false;
    }
    return true;
}

} // namespace

const QStringList& planColumns() {
    static const QStringList columns{QStringLiteral("Family"),      QStringLiteral("Serial Number"),
                                     QStringLiteral("MAC Address"), QStringLiteral("IP Address"),
                                     QStringLiteral("Subnet Mask"), QStringLiteral("Gateway")};
    return columns;
}

AddressPlan readAddressPlan(QByteArrayView text) {
    const csv::Table table = csv::read(text);
    AddressPlan plan;
    for (qsizetype i = 0; i < table.records.size(); ++i) {
        const csv::Record& record = table.records.at(i);
        const QStringList fields = trimmed(record.fields);
        // Only the first record can be the header; the same six names further down are read as a
        // row.
        if (allEmpty(fields) || (i == 0 && isHeader(fields)))
            continue;
        // Trailing empty columns are tolerated: eight fields with the last two empty pass and are
        // cut to six below, while five fields, or text in the seventh, make a problem.
        if (fields.size() < kPlanFields || !allEmpty(fields, kPlanFields)) {
            plan.problems.append({record.line, QStringLiteral("%1 fields where a row has six (%2)")
                                                   .arg(fields.size())
                                                   .arg(planColumns().join(QStringLiteral(", ")))});
            continue;
        }
        plan.rows.append({record.line, fields.mid(0, kPlanFields)});
    }
    // Rows gathered before the error stay in the plan, so a plan that has rows may still be
    // incomplete.
    if (!table.error.isEmpty())
        plan.problems.append({table.errorLine, table.error + QStringLiteral("; nothing after it is read")});
    return plan;
}

std::optional<AddressPlan> readAddressPlanFile(const QString& path, QString* why) {
    return readAddressPlanFile(QFile::encodeName(path), why);
}

std::optional<AddressPlan> readAddressPlanFile(const QByteArray& localPath, QString* why) {
    const std::optional<QByteArray> text = readRegularFile(localPath, kMaxPlanBytes, why);
    if (!text)
        return std::nullopt;
    return readAddressPlan(*text);
}

QByteArray writeAddressPlan(const QList<QStringList>& rows) {
    // The header comes from the list isHeader compares with, so readAddressPlan skips it when the
    // file is read back.
    QList<QStringList> lines{planColumns()};
    lines.append(rows);
    return csv::write(lines);
}

QList<qsizetype> earlierRowsWithAddress(const QList<QStringList>& rows) {
    QHash<quint32, qsizetype> first;
    QList<qsizetype> earlier;
    earlier.reserve(rows.size());
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const std::optional<quint32> address = readIpv4(rows.at(r).value(kPlanAddressColumn));
        // Looked up before this row is inserted, and only the first holder is kept: addresses A,
        // B, A, A give -1, -1, 0, 0.
        earlier.append(address ? first.value(*address, -1) : -1);
        if (address && !first.contains(*address))
            first.insert(*address, r);
    }
    return earlier;
}

PlanCheck checkAddressPlan(const QList<PlanRow>& rows, const QList<Device_t>& devices) {
    QStringList moving;
    QList<QStringList> values;
    // The MACs of all rows are gathered first, because each row is judged with the whole plan
    // moving, later rows included.
    for (const PlanRow& row : rows) {
        moving.append(row.values.at(kPlanMacColumn));
        values.append(row.values);
    }
    const QList<qsizetype> sameAddress = earlierRowsWithAddress(values);
    PlanCheck check;
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const PlanRow& row = rows.at(r);
        // The reference points into the growing list, so it must not be kept past this pass: the
        // next emplace_back may move the elements.
        const Readdress& readdress = check.readdresses.emplace_back(planRowReaddress(row.values, devices, moving));
        for (const Finding& finding : readdress.refusals)
            (finding.conflict ? check.conflicts : check.refused).append({row.line, rowText(finding)});
        for (const Finding& finding : readdress.questions)
            check.questioned.append({row.line, rowText(finding)});

        const QString& mac = row.values.at(kPlanMacColumn);
        const QString& address = row.values.at(kPlanAddressColumn);
        const bool macReads = readMacBytes(mac).has_value();
        // Each earlier row with the same MAC is reported, so a third row for one device adds two
        // conflicts; a repeated address adds one, naming its first row.
        for (qsizetype earlier = 0; earlier < r; ++earlier) {
            const PlanRow& other = rows.at(earlier);
            if (macReads && sameMac(mac, other.values.at(kPlanMacColumn)))
                check.conflicts.append(
                    {row.line, QStringLiteral("the device %1 has a row on line %2 already").arg(mac).arg(other.line)});
        }
        if (const qsizetype other = sameAddress.at(r); other >= 0)
            check.conflicts.append({row.line, QStringLiteral("the IP Address %1 is given on line %2 already")
                                                  .arg(address)
                                                  .arg(rows.at(other).line)});
        // An unreadable MAC is left out here, as it could match no device and would only be
        // reported as unanswered too.
        if (macReads && !deviceWithMac(devices, mac))
            check.unmatched.append(
                {row.line, QStringLiteral("no device with the MAC Address %1 answered the scan").arg(mac)});
    }
    return check;
}

QList<PlanProblem> allProblems(const AddressPlan& plan, const PlanCheck& check) {
    QList<PlanProblem> problems = plan.problems;
    problems << check.refused << check.conflicts << check.unmatched;
    // The sort is stable, so problems on one line keep the order appended above: reading, refused,
    // conflicts, unmatched.
    std::stable_sort(problems.begin(), problems.end(),
                     [](const PlanProblem& a, const PlanProblem& b) { return a.line < b.line; });
    return problems;
}

} // namespace netconfig
