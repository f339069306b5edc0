#pragma once

#include "core/records.h"

#include <QList>
#include <QString>

// Which devices may be updated together, as the firmware page's check boxes allow them: devices of one model
// only, a serial-bridge device alone, and no current transducer.
namespace firmware {

// Why these devices cannot form one batch; empty when they can.
QString batchProblem(const QList<Device_t>& devices);
// Why `device` cannot join `batch`, devices that form a batch already; empty when it can.
QString joinProblem(const QList<Device_t>& batch, const Device_t& device);
// Whether joinProblem is empty, without making its text.
bool mayJoin(const QList<Device_t>& batch, const Device_t& device);

} // namespace firmware
