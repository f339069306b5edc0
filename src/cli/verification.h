#pragma once

#include "core/records.h"
#include "netconfig/readdressplan.h"

#include <QList>
#include <QString>

// What the commands that change devices tell about them, and how they recognise a device that took its change.

// "02:00:00:00:00:11 (TORMA-PS at 10.77.0.11)".
using netconfig::describedDevice;
// True when the device answers as `wanted` says: at its address, or with DHCP on at any address.
bool answersAsWanted(const QList<Device_t>& devices, const Device_t& wanted);
// "02:00:00:00:00:11 answers at 10.77.0.111, mask 255.255.255.0, gateway 10.77.0.254, DHCP off".
QString answerLine(const Device_t& device);
// "02:00:00:00:00:11: sent 10.77.0.111, mask ..., gateway ..., DHCP off".
QString sentLine(const Device_t& wanted);
// Why the device does not count as changed: where it answered instead, or that it did not answer at all.
QString notAnsweringText(const QList<Device_t>& devices, const Device_t& wanted, int waitedS);
