#pragma once

#include "core/records.h"

#include <QList>

// A small lab of every kind of instrument, as a scan would return it.
QList<Device_t> sampleDevices();

// count devices made from those of sampleDevices() in turn, each with an address, a MAC and a serial number of its own
// and every text a copy of its own, as decoded replies have them. The addresses are not in the list's order.
QList<Device_t> manySampleDevices(int count);
