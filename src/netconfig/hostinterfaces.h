#pragma once

#include "core/records.h"

#include <QList>

// The host's local IPv4 addresses that discovery and the configuration broadcasts may use.
namespace netconfig {

// One entry per IPv4 address of every host interface, 127.0.0.1 left out, all ticked.
QList<interfaces_t> hostInterfaceEntries();
// fresh with each entry's tick taken from the first old entry of the same name; new names stay ticked.
QList<interfaces_t> keepChoicesByName(QList<interfaces_t> fresh, const QList<interfaces_t>& old);
// The host's entries as they are now, with the user's choices of `current` kept by interface name.
QList<interfaces_t> refreshedInterfaces(const QList<interfaces_t>& current);

} // namespace netconfig
