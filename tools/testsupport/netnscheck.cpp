#include "testsupport/netnscheck.h"

#include <QFile>

#include <sys/stat.h>

namespace {

struct NamespaceId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const NamespaceId& other) const { return device == other.device && inode == other.inode; }
};

bool namespaceOf(const char* path, NamespaceId* id) {
    struct stat info {};
    if (::stat(path, &info) != 0)
        return false;
    id->device = info.st_dev;
    id->inode = info.st_ino;
    return true;
}

void setReason(QString* why, const QString& text) {
    if (why)
        *why = text;
}

} // namespace

bool inPrivateNetworkNamespace(QString* why) {
    NamespaceId self;
    if (!namespaceOf("/proc/self/ns/net", &self)) {
        setReason(why, QStringLiteral("cannot read the network namespace of this process (/proc/self/ns/net)"));
        return false;
    }

    // Processes that never leave the machine's namespace: init, and the kernel thread daemon. PID 1 is often
    // unreadable in a sandbox; PID 2 only counts when it really is kthreadd, since inside a PID namespace it can be
    // any process.
    QList<NamespaceId> machine;
    NamespaceId reference;
    if (namespaceOf("/proc/1/ns/net", &reference))
        machine.append(reference);
    QFile comm(QStringLiteral("/proc/2/comm"));
    if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "kthreadd" &&
        namespaceOf("/proc/2/ns/net", &reference))
        machine.append(reference);

    if (machine.isEmpty()) {
        setReason(why, QStringLiteral("cannot tell the machine's network namespace: neither /proc/1/ns/net nor "
                                      "kthreadd's /proc/2/ns/net is readable"));
        return false;
    }
    for (const NamespaceId& id : machine) {
        if (id == self) {
            setReason(why, QStringLiteral("this process runs in the machine's own network namespace (net:[%1]); "
                                          "run it through tools/netns-run.sh")
                               .arg(qulonglong(self.inode)));
            return false;
        }
    }
    setReason(why, QStringLiteral("private network namespace net:[%1]").arg(qulonglong(self.inode)));
    return true;
}
