/*
 * Moves the caller into a network namespace of its own and sets up a veth pair there with a host
 * and a device address; an empty string means success, other text gives the reason for failure.
 */
#include "privatenetwork.h"

#include <sched.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace privatenet {

namespace {

bool namespaceInode(const char* path, ino_t& inode) {
    struct stat info {};
    if (stat(path, &info) != 0)
        return false;
    inode = info.st_ino;
    return true;
}

bool run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

} // namespace

bool inPrivateNetwork() {
    ino_t own = 0;
    ino_t host = 0;
    // Process 2 is normally a kernel thread in the machine's own network namespace, so a different
    // inode means we have left it. If either link cannot be read, the answer is false.
    return namespaceInode("/proc/self/ns/net", own) && namespaceInode("/proc/2/ns/net", host) && own != host;
}

QString enterPrivateNetwork() {
    if (unshare(CLONE_NEWNET) != 0)
        return QStringLiteral("cannot create a network namespace (needs root)");
    if (!inPrivateNetwork())
        return QStringLiteral("not provably outside the machine's network namespace");
    const std::string host = kHostAddress;
    const std::string device = kDeviceAddress;
    const bool ready = run("ip link set lo up") && run("ip link add v0 type veth peer name v1") &&
                       run("ip addr add " + host + "/24 dev v0") && run("ip addr add " + device + "/24 dev v1") &&
                       run("ip link set v0 up") && run("ip link set v1 up") && run("ip route add default dev v0");
    return ready ? QString() : QStringLiteral("cannot set up the test network (ip, veth)");
}

} // namespace privatenet
