/*
 * Puts the process into a network namespace of its own and builds a veth pair there by running ip
 * through the shell. enterPrivateNetwork comes first; both functions check the namespace before
 * running ip, since the commands would otherwise change the machine's own links.
 */
#include "testsupport/privatenetwork.h"

#include "testsupport/netnscheck.h"

#include <sched.h>

#include <cstdlib>
#include <string>

namespace privatenet {

namespace {

bool run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

} // namespace

QString enterPrivateNetwork() {
    if (unshare(CLONE_NEWNET) != 0)
        return QStringLiteral("cannot create a network namespace (needs root)");
    if (!inPrivateNetworkNamespace())
        return QStringLiteral("not provably outside the machine's network namespace");
    const std::string host = kHostAddress;
    const std::string device = kDeviceAddress;
    // The chain stops at the first failure. v0 must be up before the default route can use it.
    const bool ready = run("ip link set lo up") && run("ip link add v0 type veth peer name v1") &&
                       run("ip addr add " + host + "/24 dev v0") && run("ip addr add " + device + "/24 dev v1") &&
                       run("ip link set v0 up") && run("ip link set v1 up") && run("ip route add default dev v0");
    return ready ? QString() : QStringLiteral("cannot set up the test network (ip, veth)");
}

QStringList addDeviceAddresses(int count) {
    if (!inPrivateNetworkNamespace())
        return {};
    QStringList added;
    // Capped at 100 addresses, .100 to .199. A failed command returns an empty list, though
    // addresses added before it stay on v1.
    for (int i = 0; i < count && i < 100; ++i) {
        const QString address = QStringLiteral("10.77.0.%1").arg(100 + i);
        if (!run("ip addr replace " + address.toStdString() + "/32 dev v1"))
            return {};
        added.append(address);
    }
    return added;
}

} // namespace privatenet
