#pragma once

#include "core/records.h"

#include <QList>
#include <QString>

// Which devices may be updated together, as the firmware page's check boxes allow them: devices of one model
// only, a serial-bridge device alone, and no current transducer.
namespace firmware {

// Why these devices cannot form one batch; empty when they can.
QString batchProblem(const QList<Device_t>& devices);

} // namespace firmware
