#include "firmware/updateprocedure.h"

#include "discovery/catalog.h"

namespace firmware {

// The first match decides: the ZOLQ belongs to the power-supply family and still takes the flash programming.
UpdateProcedure procedureOf(const QString& code) {
    if (isZolq(code))
        return UpdateProcedure::Flash;
    if (isSerialBridgeDevice(code))
        return UpdateProcedure::SerialBridge;
    if (isPlix(code))
        return UpdateProcedure::PowerSupplyDcLinkSafe;
    if (isPowerSupplyFamily(code))
        return UpdateProcedure::PowerSupply;
    if (isBeamlineFamily(code))
        return UpdateProcedure::Flash;
    if (isCurrentTransducerFamily(code))
        return UpdateProcedure::CurrentTransducer;
    return UpdateProcedure::Unknown;
}

} // namespace firmware
