#pragma once

#include "core/addresses.h"
#include "core/records.h"
#include "netconfig/configurationrules.h"

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

// The readdress plan: from a device of the last scan and the values the user gave for it, either why nothing may
// be sent or exactly what is sent. The configuration page, the table dialog and kelvora-cli's set-ip and apply-plan
// decide through it alone, so that each rule is written once.
namespace netconfig {

// What the user gave for one device on the configuration page or to set-ip.
struct Requested {
    QString ip;
    QString netmask;
    QString gateway;
    bool dhcp = false;
    // Where the direct copy goes; none: to the address the device answered the scan from.
    QHostAddress direct;
};

// The value a finding is about; Device for the change as a whole.
enum class Field { Device, Dhcp, Mac, Address, Netmask, Gateway };

struct Finding {
    Field field = Field::Device;
    QString value;    // as given
    QString reason;   // for a table cell or a plan line: "not four numbers from 0 to 255 separated by dots"
    QString sentence; // whole, for one device in a box or on the terminal
    // About another device of the scan rather than the value itself: a plan lists it among its conflicts.
    bool conflict = false;
};

enum class Verdict {
    Send,       // nothing stands in the way
    Questioned, // sent once the user confirms the unusual values: the window asks, the command line wants --force
    Refused,    // never sent
};

struct Readdress {
    Verdict verdict = Verdict::Send;
    QList<Finding> refusals;
    QList<Finding> questions;
    // Told to the user, changes nothing: a bridge is sent its fixed mask whatever was given.
    QStringList notes;

    // What is sent once the verdict allows it: the values after the rules of the device's kind.
    QString mac;
    quint32 ip = 0;
    quint32 netmask = 0;
    quint32 gateway = 0;
    bool dhcp = false;
    bool dhcpChanges = false; // the device's present DHCP flag is the other one
    QHostAddress direct;      // the direct copy's target; none for the rows of a table or a plan
    // The 20-byte message that names its target by the last two bytes of the MAC only.
    bool bridgeAddressMessage = true;
    ConfigurationRules rules;

    bool refused() const { return verdict == Verdict::Refused; }
    // The refusal, or the question, about `field`; nullptr when there is none.
    const Finding* refusalFor(Field field) const;
    const Finding* questionFor(Field field) const;
    // The sentences of the refusals or of the questions, one a line.
    QString refusalText() const;
    QString questionText() const;
    // The device as a scan shows it once it has taken the change.
    Device_t expected(const Device_t& before) const;
};

// One device of the last scan; `scanned` is the whole of that scan, for the rules that look at the other devices.
Readdress planReaddress(const Device_t& device, const Requested& requested, const QList<Device_t>& scanned);

// A row of the table dialog or of an address plan (the six planColumns) for the device of `scanned` with the row's
// MAC, if one answered: sent with DHCP off and without a direct copy. `moving` are the MACs of the devices that the
// same table or plan readdresses: the addresses they leave are free.
Readdress planRowReaddress(const QStringList& row, const QList<Device_t>& scanned, const QStringList& moving = {});

// How a plan line or a table names a finding: "Gateway "0.0.0.0": 0.0.0.0 cannot be sent to a device".
QString rowText(const Finding& finding);

// "02:00:00:00:00:11 (TORMA-PS at 10.77.0.11)".
QString describedDevice(const Device_t& device);

} // namespace netconfig
