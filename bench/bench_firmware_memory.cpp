// Peak memory of a whole kelvora-cli update run against power supplies that misbehave: one whose version reply never
// ends (no CR, as fast as the link takes it) and one that drips its replies at a byte a second, each against the
// same run updating a well-behaved power supply, measured in the same invocation (target: at most 64 MB for the
// whole run). It updates, so it runs only inside the private test network:
//   tools/netns-run.sh --lab bench/firmware-memory-bench-lab.json -- build/bench/bench_firmware_memory
#include "clihome.h"
#include "machineload.h"
#include "testsupport/netnscheck.h"
#include "testsupport/testnetwork.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kTimeoutS = 10;
constexpr double kTargetMb = 64;

struct Run {
    double peakMb = -1;
    qint64 elapsedMs = 0;
    int status = -1;
};

// kelvora-cli with these arguments as a child process, its peak resident memory from the kernel's account.
Run runCli(const QStringList& arguments, const CliHome& home) {
    std::vector<QByteArray> bytes{QByteArray(KELVORA_CLI)};
    for (const QString& argument : arguments)
        bytes.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& argument : bytes)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    // The environment is made before the fork: the child only opens, duplicates and executes.
    std::vector<QByteArray> environment;
    for (const QString& entry : home.environment().toStringList())
        environment.push_back(entry.toLocal8Bit());
    std::vector<char*> envp;
    for (QByteArray& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    Run run;
    QElapsedTimer clock;
    clock.start();
    const pid_t child = fork();
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execve(argv.front(), argv.data(), envp.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child > 0 && wait4(child, &status, 0, &usage) == child) {
        run.elapsedMs = clock.elapsed();
        run.peakMb = double(usage.ru_maxrss) / 1024.0;
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return run;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString why;
    if (!inPrivateNetworkNamespace(&why)) {
        std::fprintf(stderr, "bench_firmware_memory: refusing to update: %s\n", qPrintable(why));
        return 2;
    }
    if (testnet::labFile().isEmpty()) {
        std::fprintf(stderr, "bench_firmware_memory: run it through tools/netns-run.sh --lab "
                             "bench/firmware-memory-bench-lab.json\n");
        return 2;
    }
    const CliHome home(QByteArray(1024 * 1024, 'm'));
    if (home.image.isEmpty())
        return 2;

    const auto update = [&](const char* ip) {
        return runCli({QStringLiteral("update"), QStringLiteral("--file"), home.image, QStringLiteral("--ip"),
                       QString::fromLatin1(ip), QStringLiteral("--timeout"), QString::number(kTimeoutS),
                       QStringLiteral("--time"), QStringLiteral("300"), QStringLiteral("--wait"), QStringLiteral("5")},
                      home);
    };
    const Run reference = update("10.77.0.11");
    const Run flood = update("10.77.0.12");
    const Run drip = update("10.77.0.13");
    if (reference.status != 0 || flood.status != 1 || drip.status != 1) {
        std::fprintf(stderr, "bench_firmware_memory: unexpected exit statuses %d, %d, %d (wanted 0, 1, 1)\n",
                     reference.status, flood.status, drip.status);
        return 1;
    }
    std::printf("reference, a well-behaved power supply (1 MiB image): peak %.1f MB in %lld ms\n", reference.peakMb,
                reference.elapsedMs);
    std::printf("a version reply that never ends: peak %.1f MB, %.2f x the reference (target: at most %.0f MB), "
                "refused in %lld ms\n",
                flood.peakMb, flood.peakMb / reference.peakMb, kTargetMb, flood.elapsedMs);
    std::printf("replies dripped a byte a second: peak %.1f MB, %.2f x the reference (target: at most %.0f MB), "
                "ended in %lld ms with the %d s time-out\n",
                drip.peakMb, drip.peakMb / reference.peakMb, kTargetMb, drip.elapsedMs, kTimeoutS);
    std::printf("%s\n", qPrintable(machineLoad()));
    return 0;
}
