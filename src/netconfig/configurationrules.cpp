/*
 * Sorts a model code into one of three groups, first match first, and fills in the editing and
 * sending rules from which the text shown after a save is chosen.
 */
#include "netconfig/configurationrules.h"

#include "discovery/catalog.h"

namespace netconfig {

ConfigurationRules configurationRules(const QString& code) {
    ConfigurationRules rules;
    // The address keeps its Editable default here; only the recovery models below have it locked.
    if (isSerialBridgeDevice(code) || isPinwellTester(code)) {
        rules.netmaskAndGateway = ValueCell::Unknown;
        rules.fixedNetmaskAndGateway = true;
        rules.restartNeeded = isPinwellTester(code);
    } else if (isPowerSupplyRecovery(code) || isBeamlineRecovery(code)) {
        rules.address = ValueCell::Locked;
        rules.netmaskAndGateway = ValueCell::Locked;
    } else {
        rules.dhcpOffered = isPowerSupplyFamily(code);
    }
    return rules;
}

QString configurationSentText(const ConfigurationRules& rules) {
    return rules.restartNeeded ? QStringLiteral("IP changed! reboot device to apply.")
                               : QStringLiteral("Wait for the configuration to be applied");
}

} // namespace netconfig
