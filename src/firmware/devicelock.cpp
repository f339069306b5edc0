#include "firmware/devicelock.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace firmware {

namespace {

QString lockName(const Device_t& device) {
    QString key = device.mac.toUpper();
    key.remove(QLatin1Char(':')).remove(QLatin1Char('-'));
    if (key.isEmpty())
        key = device.ip;
    return QStringLiteral("kelvora-update-%1.lock").arg(key);
}

QString named(const Device_t& device) {
    return device.mac.isEmpty() ? device.ip : QStringLiteral("%1 (%2)").arg(device.mac, device.ip);
}

// The name the lock file gives the holder's program, else the one the system has, where it can be read.
QString programOf(qint64 pid, const QString& recorded) {
    if (!recorded.isEmpty())
        return recorded;
    return QFileInfo(QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget()).fileName();
}

} // namespace

QString DeviceLock::folder() {
    // Without XDG_RUNTIME_DIR, Qt makes up a folder of its own and warns about it on standard error.
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        if (!runtime.isEmpty())
            return runtime;
    }
    return QDir::tempPath();
}

DeviceLock::DeviceLock(const QString& path)
    : m_file(path) {
    // Only a lock whose process is gone is stale: an update may take far longer than any fixed age.
    m_file.setStaleLockTime(0);
}

std::unique_ptr<DeviceLock> DeviceLock::take(const Device_t& device, QString* refusal) {
    auto lock = std::make_unique<DeviceLock>(QDir(folder()).filePath(lockName(device)));
    if (lock->m_file.tryLock(0))
        return lock;
    qint64 pid = 0;
    QString host;
    QString program;
    if (lock->m_file.error() == QLockFile::LockFailedError && lock->m_file.getLockInfo(&pid, &host, &program)) {
        program = programOf(pid, program);
        *refusal = program.isEmpty()
                       ? QStringLiteral("ERROR: %1 is being updated by process %2!").arg(named(device)).arg(pid)
                       : QStringLiteral("ERROR: %1 is being updated by process %2 (%3)!")
                             .arg(named(device))
                             .arg(pid)
                             .arg(program);
    } else {
        *refusal = QStringLiteral("ERROR: The update lock of %1 cannot be taken in %2!").arg(named(device), folder());
    }
    return nullptr;
}

} // namespace firmware
