// Runs a command only inside a private network namespace, for test scripts that send but cannot ask
// inPrivateNetworkNamespace() themselves:  kelvora-netns-guard COMMAND [ARGS...]
#include "testsupport/netnscheck.h"

#include <cstdio>

#include <unistd.h>

int main(int argc, char* argv[]) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s COMMAND [ARGS...]\n", argv[0]);
        return 2;
    }
    QString why;
    if (!inPrivateNetworkNamespace(&why)) {
        std::fprintf(stderr, "netns-guard: not running %s: %s\n", argv[1], qPrintable(why));
        return 2;
    }
    execvp(argv[1], argv + 1);
    std::perror(argv[1]);
    return 127;
}
