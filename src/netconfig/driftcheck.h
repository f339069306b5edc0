#pragma once

#include "core/records.h"
#include "netconfig/addressplan.h"

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Whether the devices still are as a plan says: the plan is an address plan (the table dialog's six columns) or a
// device list (File → "Export Device List…", scan --format csv), with optional "Firmware" and "DHCP" columns; every
// value the plan fills in is what the device must report, an empty one is not checked.
namespace netconfig {

struct DriftPlanRow {
    int line = 0;
    QString family; // the device's group, as the device list shows it
    QString serialNumber;
    QString mac;
    QString ip;
    QString netmask;
    QString gateway;
    QString dhcp; // "1", "0", a placeholder the device reports ("NA", "Unknown"), or empty
    QString firmware;
};

struct DriftPlan {
    QList<DriftPlanRow> rows;
    // Lines that cannot be checked against: no readable MAC, a value that is no address, a device or an address
    // given twice, an unknown column.
    QList<PlanProblem> problems;
};

// The plan by the rules of csv::read. A first line that names a MAC column is the header and says which column is
// which ("MAC Address" or "mac", ...; case aside); without one the columns are the address plan's six.
DriftPlan readDriftPlan(QByteArrayView text);
// The plan in a regular file of at most kMaxPlanBytes; nullopt, with the reason in `why`, when it cannot be read.
std::optional<DriftPlan> readDriftPlanFile(const QString& path, QString* why);

enum class Drift {
    Missing,   // planned, did not answer
    NotInPlan, // answered, has no row
    OtherAddress,
    OtherNetmask,
    OtherGateway,
    OtherDhcp,
    OtherFirmware,
    OtherFamily,
    OtherSerialNumber,
    SharedAddress, // another answering device has the same address
};

// "missing", "not-in-plan", "address", ...: for programs that read the report.
QString driftKey(Drift drift);

struct Difference {
    Drift drift = Drift::Missing;
    QString planned;
    QString found; // for SharedAddress: the other devices' MACs, comma-separated
};

struct DeviceReport {
    int line = 0; // the plan's row; 0 for a device not in the plan
    QString mac;  // as the plan writes it, or as the device reports it
    QString ip;   // where the device answered; empty when it did not
    QString family;
    QList<Difference> differences;

    bool asPlanned() const { return differences.isEmpty(); }
    // "as planned", or each difference in plain words: "address 10.77.0.12, planned 10.77.0.112; firmware ...".
    QString text() const;
};

// One report per plan row in the plan's order, then one per answering device without a row in scan order.
QList<DeviceReport> checkDrift(const QList<DriftPlanRow>& plan, const QList<Device_t>& devices);

} // namespace netconfig
