#pragma once

#include "records.h"

#include <QList>

// A small lab of every kind of instrument, as a scan would return it.
QList<Device_t> sampleDevices();
