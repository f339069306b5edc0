#pragma once

#include "core/records.h"

#include <QList>

// A small lab of every kind of instrument, as a scan would return it.
QList<Device_t> sampleDevices();
