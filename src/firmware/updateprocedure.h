#pragma once

#include <QString>

namespace firmware {

// The procedure that updates a device of a model, once its version check has passed.
enum class UpdateProcedure {
    PowerSupply,           // the image upload
    PowerSupplyDcLinkSafe, // the image upload, refused while the DC link is too high
    Flash,                 // the S-record flash programming
    SerialBridge,          // one DSP behind the serial bridge
    CurrentTransducer,     // not supported
    Unknown,               // no known family
};

UpdateProcedure procedureOf(const QString& code);

} // namespace firmware
