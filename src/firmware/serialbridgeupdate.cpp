// The serial-bridge procedure: not in this version, so it reports a failure and never a success.
#include "firmwareupgrade.h"

void firmwareUpgrade::updateSerialBridgeDevice() {
    fail(QStringLiteral("ERROR: Updating serial-bridge devices is not available in this version."));
}

void firmwareUpgrade::programDsp(const QString&, const QString&, int target) {
    dspTarget = target;
    onErrorDetected(QStringLiteral("ERROR: Programming the DSPs is not available in this version."));
}

void firmwareUpgrade::onLantronixTimeout() {}

void firmwareUpgrade::onLantronixTimeoutReset() {}
