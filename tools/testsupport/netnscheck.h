#pragma once

#include <QString>

// True only when this process provably runs in a network namespace of its own, not the machine's: anything that
// broadcasts or scans must call this first and refuse when it is false. `why` (optional) receives the reason.
bool inPrivateNetworkNamespace(QString* why = nullptr);
