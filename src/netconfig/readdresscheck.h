#pragma once

#include "core/journal.h"
#include "core/records.h"

#include <QList>
#include <QString>

#include <optional>

// How a scan after a readdress shows whether each device took its change: the window's page and table dialog and
// kelvora-cli's set-ip and apply-plan say it in the same words.
namespace netconfig {

// True when the scan has the device as `expected` (Readdress::expected) says: at its new address, or with DHCP on
// at any address.
bool answersAsPlanned(const QList<Device_t>& scan, const Device_t& expected);
// "02:00:00:00:00:11 answers at 10.77.0.111, mask 255.255.255.0, gateway 10.77.0.254, DHCP off".
QString answerLine(const Device_t& device);
// "02:00:00:00:00:11: sent 10.77.0.111, mask ..., gateway ..., DHCP off".
QString sentLine(const Device_t& expected);
// Why the device does not count as changed, `when` saying how long it was looked for ("within 10 s"): where it
// answered instead, or that it did not answer at all.
QString notAnsweringText(const QList<Device_t>& scan, const Device_t& expected, const QString& when);

struct Readdress;

// The journal entry of one readdress: `before` the device as the scan before the change showed it, `sent` whether
// anything went out. `after` is the scan that looked for it, nullopt when none did (`when` as for
// notAnsweringText): a device seen at its new settings succeeded, with the values the scan shows; one that was not
// seen failed, and says where it answers instead. A change sent but not looked for counts as done, and says so.
journal::Entry readdressEntry(const Device_t& before, const Readdress& readdress, bool sent,
                              const std::optional<QList<Device_t>>& after, const QString& when);

} // namespace netconfig
