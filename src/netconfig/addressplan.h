#pragma once

#include "core/records.h"
#include "netconfig/readdressplan.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// An address plan: the six columns of the table dialog as a CSV file, one device a row, which the window's table
// dialog exports and imports and the command line applies.
namespace netconfig {

// "Family", "Serial Number", "MAC Address", "IP Address", "Subnet Mask", "Gateway".
const QStringList& planColumns();
inline constexpr int kPlanMacColumn = 2;
inline constexpr int kPlanAddressColumn = 3;
inline constexpr int kPlanNetmaskColumn = 4;
inline constexpr int kPlanGatewayColumn = 5;

struct PlanRow {
    int line = 0;       // where the row stands in the file, from 1
    QStringList values; // the six fields, without the spaces around them
};

struct PlanProblem {
    int line = 0;
    QString text;

    QString toString() const { return QStringLiteral("line %1: %2").arg(line).arg(text); }
    friend bool operator==(const PlanProblem& a, const PlanProblem& b) { return a.line == b.line && a.text == b.text; }
};

struct AddressPlan {
    QList<PlanRow> rows;
    // Lines that are no row of six fields, and text that cannot be read as CSV.
    QList<PlanProblem> problems;
};

// Far more than any lab's plan; a larger file is no address plan.
inline constexpr qint64 kMaxPlanBytes = 16 * 1024 * 1024;

// Reads a plan by the rules of csv::read. A first line of the six column names is the header; lines whose fields
// are all empty (a spreadsheet's blank rows) are skipped; a row must have six fields, or more when the others are
// empty.
AddressPlan readAddressPlan(QByteArrayView text);
// The plan in a regular file of at most kMaxPlanBytes; nullopt, with the reason in `why`, when it cannot be read.
std::optional<AddressPlan> readAddressPlanFile(const QString& path, QString* why);
// The same for a path as the system spells it, also one that is not UTF-8.
std::optional<AddressPlan> readAddressPlanFile(const QByteArray& localPath, QString* why);

// The table as a plan file: the header, then one line per row.
QByteArray writeAddressPlan(const QList<QStringList>& rows);

// For each of `rows` (the six fields each), the index of the first earlier row that gives the same new IP address, or
// -1; also -1 for a row whose address does not read. Two devices must never be sent one address.
QList<qsizetype> earlierRowsWithAddress(const QList<QStringList>& rows);

// What stands in the way of sending a plan's rows, before anything is sent: each row's readdress plan
// (planRowReaddress) and what the rows mean together.
struct PlanCheck {
    QList<PlanProblem> refused;   // a MAC that cannot be read, an address, mask or gateway no device should get
    QList<PlanProblem> conflicts; // two rows for one device or with one new address, an address held by a scanned
                                  // device that the plan does not readdress, a bridge that another one would follow
    QList<PlanProblem> unmatched; // rows whose MAC no scanned device has
    // Unusual values, sent only once the user confirms them; no problem otherwise.
    QList<PlanProblem> questioned;
    // What each row sends, in the order of the rows: judged with every row of the plan moving.
    QList<Readdress> readdresses;
    bool isEmpty() const { return refused.isEmpty() && conflicts.isEmpty() && unmatched.isEmpty(); }
};
PlanCheck checkAddressPlan(const QList<PlanRow>& rows, const QList<Device_t>& devices);

// Every problem of the reading and of the check, in line order; the questioned values are no problem.
QList<PlanProblem> allProblems(const AddressPlan& plan, const PlanCheck& check);

} // namespace netconfig
