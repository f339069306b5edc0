#pragma once

#include "core/records.h"

#include <QLockFile>
#include <QString>

#include <memory>

namespace firmware {

// One update of a device at a time, whichever program runs it: a lock file per device in the user's runtime folder
// (the temporary folder when there is none), held for the length of the update. The lock of a process that has
// gone is taken over.
class DeviceLock {
public:
    // The device's lock, by its MAC (by its address when it is known by that alone); nullptr, with the refusal in
    // `refusal`, when another update holds it.
    static std::unique_ptr<DeviceLock> take(const Device_t& device, QString* refusal);
    // Where the lock files are.
    static QString folder();

    explicit DeviceLock(const QString& path);

private:
    QLockFile m_file;
};

} // namespace firmware
