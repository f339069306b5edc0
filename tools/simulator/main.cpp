// kelvora-sim: answers for every instrument of a lab file, inside a private network namespace.
#include "simulator/labmodel.h"
#include "simulator/packetcapture.h"
#include "simulator/replyencoder.h"
#include "simulator/simulator.h"
#include "testsupport/netnscheck.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>

#include <cstdio>

#include <sys/resource.h>

namespace {

// Two UDP sockets per device address and a TCP server per bridge: a large lab needs more than the usual 1024.
void raiseFileLimit() {
    // Lifts the soft limit to the hard one, which a process may do without privileges. A failure
    // is not reported; the program goes on with the limit it has.
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// Returns the exit status, so that main() can report an error and leave in one statement.
int fail(const QString& text) {
    std::fprintf(stderr, "kelvora-sim: %s\n", qPrintable(text));
    return 1;
}

} // namespace

// Works in stages, each of which can end the program: options, lab file, the two modes that only
// read the lab, the namespace check, then capture and simulator. The ready signals come last, and
// only then does the event loop run. Every failure after option parsing goes through fail() and
// gives exit status 1.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kelvora-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Simulated MIRAvox instruments for tests and demos."));
    parser.addHelpOption();
    const QCommandLineOption labOption(QStringLiteral("lab"), QStringLiteral("Lab description (JSON)."),
                                       QStringLiteral("file"));
    const QCommandLineOption readyOption(QStringLiteral("ready-file"),
                                         QStringLiteral("File to create once every socket is bound."),
                                         QStringLiteral("file"));
    const QCommandLineOption listOption(QStringLiteral("list-addresses"),
                                        QStringLiteral("Print the lab's device addresses, one a line, and exit."));
    const QCommandLineOption checkOption(QStringLiteral("check"), QStringLiteral("Only check the lab file."));
    const QCommandLineOption verboseOption(
        QStringLiteral("verbose"),
        QStringLiteral("Log what the devices do on stderr (at most 16 answers of a request)."));
    const QCommandLineOption captureOption(
        QStringLiteral("capture"), QStringLiteral("Write every datagram that reaches the lab on 30718/30719 to file."),
        QStringLiteral("file"));
    const QCommandLineOption bridgeStateOption(
        QStringLiteral("bridge-state-dir"),
        QStringLiteral("Folder where the serial bridges write their settings, pins and DSP flash images."),
        QStringLiteral("folder"));
    const QCommandLineOption imagesOption(QStringLiteral("images"),
                                          QStringLiteral("Folder where the devices keep the firmware they received."),
                                          QStringLiteral("folder"));
    const QCommandLineOption settingsOption(
        QStringLiteral("settings-record"),
        QStringLiteral("File where the devices record their network settings and every change they took."),
        QStringLiteral("file"));
    parser.addOptions({labOption, readyOption, listOption, checkOption, verboseOption, captureOption, bridgeStateOption,
                       imagesOption, settingsOption});
    // Does not return for --help or an unknown option: it prints its text and exits the process.
    parser.process(app);

    if (!parser.isSet(labOption))
        return fail(QStringLiteral("--lab is required"));
    QString error;
    auto lab = labsim::loadLab(parser.value(labOption), &error);
    if (!lab)
        return fail(error);
    // This mode and the address list stand before the namespace check, so they also work outside a
    // private namespace, for instance to learn which addresses to set up in one. With both options
    // given, the check wins and no addresses are printed.
    if (parser.isSet(checkOption)) {
        std::printf("%lld devices\n", qlonglong(lab->devices.size()));
        return 0;
    }
    if (parser.isSet(listOption)) {
        for (const QHostAddress& address : lab->addresses())
            std::printf("%s\n", qPrintable(address.toString()));
        return 0;
    }

    // Nothing is bound or sent before this holds.
    QString why;
    if (!inPrivateNetworkNamespace(&why))
        return fail(QStringLiteral("refusing to run: %1").arg(why));

    // Has to come before the simulator starts, since the limit applies at the moment a socket is
    // opened.
    raiseFileLimit();
    labsim::PacketCapture capture;
    // The capture opens before the simulator, so that requests reaching the lab during its start
    // are already queued for it. The queue is read once the event loop runs. As a local declared
    // earlier, the capture is also destroyed after the simulator.
    if (parser.isSet(captureOption) &&
        !capture.start(parser.value(captureOption), {labsim::kBridgePort, labsim::kDiscoveryPort}, &error))
        return fail(error);
    labsim::Simulator simulator(*lab);
    simulator.setVerbose(parser.isSet(verboseOption));
    simulator.setBridgeStateDir(parser.value(bridgeStateOption));
    simulator.setImagesDir(parser.value(imagesOption));
    simulator.setSettingsRecord(parser.value(settingsOption));
    if (!simulator.start(&error))
        return fail(error);

    // Reached only after start() has succeeded, so a script may wait for the file to appear.
    // Nothing is written to it: its existence is the signal, and it is closed at the end of this
    // block.
    if (parser.isSet(readyOption)) {
        QFile ready(parser.value(readyOption));
        if (!ready.open(QIODevice::WriteOnly))
            return fail(QStringLiteral("cannot create %1: %2").arg(ready.fileName(), ready.errorString()));
    }
    std::printf("READY %lld devices\n", qlonglong(lab->devices.size()));
    // Standard output is block-buffered when it is a pipe or a file; without the flush, a parent
    // process waiting for the READY line would not see it while the event loop runs.
    std::fflush(stdout);
    return app.exec();
}
