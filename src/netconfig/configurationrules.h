#pragma once

#include <QString>

// Which network settings a device of a given model takes: what the configuration page lets the user edit and
// what a save sends. The window's page and the command line apply the same rules.
namespace netconfig {

enum class ValueCell {
    Editable, // the stored value, which the user may change
    Locked,   // the stored value, sent as it is
    Unknown,  // the device does not report it; a save sends the fixed value
};

struct ConfigurationRules {
    ValueCell address = ValueCell::Editable;
    ValueCell netmaskAndGateway = ValueCell::Editable;
    // Only power supplies in normal mode take the DHCP flag; every other device is sent DHCP off.
    bool dhcpOffered = false;
    // Serial bridges and the GPIO tester keep their mask and gateway in their own set-up: a save sends
    // kFixedNetmask and kFixedGateway whatever was typed.
    bool fixedNetmaskAndGateway = false;
    // The GPIO tester takes its new address only when it restarts.
    bool restartNeeded = false;
};

inline const QString kFixedNetmask = QStringLiteral("255.255.255.0");
inline const QString kFixedGateway = QStringLiteral("192.168.0.1");

ConfigurationRules configurationRules(const QString& code);

// What the user is told once the settings have been sent.
QString configurationSentText(const ConfigurationRules& rules);

} // namespace netconfig
